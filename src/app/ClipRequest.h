// What the "Save clip…" command asks for before the engine copies (the
// proposed time range, the check that the target is not the recording), and
// what the status line says afterwards: the outcome with its reason.
#pragma once

#include <cstdint>
#include <string>

#include "ClipCopy.h"    // ClipFailure: why the engine wrote no clip
#include "Files.h"       // SameFile: the check that the target is not the recording
#include "RealPlayCore.h"

struct ClipSeconds {
    int32_t start = 0;
    int32_t end = 0;
    bool operator==(const ClipSeconds &) const = default;
};

// Ten seconds around `played` (five before, five after), moved to stay
// within 0..`total`; the whole recording when it is shorter than that.
ClipSeconds DefaultClipRange(uint32_t played, uint32_t total);

// A range the engine can copy: 0 <= start < end <= total.
bool ValidClipRange(const ClipSeconds &range, uint32_t total);

// The proposed clip name: beside the recording, "<name> <start>-<end>s.<ext>".
std::string SuggestedClipPath(const std::string &recording, const ClipSeconds &range);

// What the status line shows after "Save clip…": a short text that says
// what happened and why, and the details (with the clip's path) for its
// tool tip.
struct ClipMessage {
    std::string text;
    std::string detail;
    bool operator==(const ClipMessage &) const = default;
};

// The refusal of a chosen range that ValidClipRange refuses.
ClipMessage RangeRefusedMessage(const ClipSeconds &range, uint32_t total);

// Saves the clip through the engine, refusing first a target that is the
// recording itself (under any name), and answers what the status shows.
ClipMessage SaveClipThrough(TRPCBase &engine, const std::string &target, const ClipSeconds &range);

// The message for an engine's answer and the clip copy's reason. A false
// answer without a reason (ClipFailure::None) is the engine's library
// finding no key frame for the range (it may still be reading the
// recording). `detail` is what the file system or libavformat said.
ClipMessage ClipOutcomeMessage(bool saved, ClipFailure failure, const std::string &detail,
                               const std::string &target, const ClipSeconds &range);

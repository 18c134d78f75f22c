// What the "Save clip…" command asks for before the engine copies: the
// proposed time range and the check that the target is not the recording.
#pragma once

#include <cstdint>
#include <string>

#include "Files.h"  // SameFile: the check that the target is not the recording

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

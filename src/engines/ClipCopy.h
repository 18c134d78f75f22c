// Writing a stretch of a recording as a clip file. Every engine's SaveClip
// finds the stretch through its library (the file head length and the byte
// offsets of two key frames) and hands it to CopyClip, which writes what the
// recording needs:
//
// - a recording in one of the device series' containers gets its own file
//   head (none when it has none) followed by the bytes between the two key
//   frames, which is a valid file of that container;
// - a recording in a container only FFmpeg reads (MP4, MKV, AVI, TS, ...)
//   cannot be cut by copying bytes: its packets between the two key frames
//   are written again, unchanged, as a file of the same container
//   (ClipRemux.h), or the clip is refused when that container cannot be
//   written.
//
// The clip is written under a hidden name beside the target and takes the
// target's name only once it opens again with at least one picture, so an
// older file of that name stays as it was until then. The recording is only
// ever read.
#pragma once

#include <cstdint>
#include <string>

struct ClipRange {
    int64_t headLength = 0;   // bytes of file head the library names
    int64_t startOffset = 0;  // byte offset of the start key frame
    int64_t endOffset = 0;    // byte offset of the end key frame (exclusive)
    bool operator==(const ClipRange &) const = default;
};

// Why a clip was not written. SaveClip answers only true or false (every
// engine keeps that contract); the reason is kept beside it, per thread, for
// the caller that wants to tell the user (LastClipReport).
enum class ClipFailure {
    None,
    RecordingUnreadable,   // the recording cannot be opened or read
    TargetIsRecording,     // the target is the recording itself, under any name
    NoPicture,             // the range holds no picture
    TargetUnwritable,      // the clip cannot be written there (folder, rights, full disk)
    ContainerNotWritable,  // the recording's container cannot be written
    DoesNotReopen,         // the clip written does not open again with a picture
};

// The last clip asked for on a thread: the stretch an engine handed over
// and what came of it.
struct ClipReport {
    ClipRange range;
    ClipFailure failure = ClipFailure::None;
    std::string detail;  // what the file system or libavformat said, may be empty
};

// The report of the last CopyClip (or CopyClipBytes) on the calling thread;
// an empty one after ClearLastClipReport. An engine may answer false before
// it asks for a copy (its library found no key frame): callers clear the
// report before SaveClip and read it after, so an empty report then means
// the engine asked for nothing.
const ClipReport &LastClipReport();
void ClearLastClipReport();

// Writes the clip of `range` of `recording` as `target` (see the top of the
// file), copying through one buffer of `bufferSize` bytes. False, with the
// reason in LastClipReport, when no clip was written; the target is then
// as it was.
bool CopyClip(const std::string &recording, const std::string &target, const ClipRange &range,
              int64_t bufferSize);

// The byte copy alone: `range.headLength` bytes from the start of the
// recording, then the bytes from `startOffset` up to `endOffset`, written to
// `target` whole or not at all. A head longer than the buffer is copied
// whole; a range running past the end of the recording is copied up to its
// end; an end at or before the start gives only the head. False, with the
// reason in LastClipReport, when the recording cannot be read, the target
// is the recording itself, or the target cannot be written.
bool CopyClipBytes(const std::string &recording, const std::string &target, const ClipRange &range,
                   int64_t bufferSize);

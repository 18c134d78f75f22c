// Copying a stretch of a recording into a clip file: the recording's file
// head, then the bytes between two key-frame offsets. Every engine's SaveClip
// finds the offsets through its library and copies with this.
#pragma once

#include <cstdint>
#include <string>

struct ClipRange {
    int64_t headLength = 0;   // bytes of file head copied from the start
    int64_t startOffset = 0;  // byte offset of the start key frame
    int64_t endOffset = 0;    // byte offset of the end key frame (exclusive)
};

// Copies through one buffer of `bufferSize` bytes. A head longer than the
// buffer is copied whole; a range running past the end of the recording is
// copied up to its end; an end at or before the start gives a clip that
// holds only the head. Answers false, touching no file, when the recording
// cannot be opened or the target is the recording itself; false too when
// the target cannot be created or a write fails. The recording is only read.
bool CopyClip(const std::string &recording, const std::string &target, const ClipRange &range,
              int64_t bufferSize);

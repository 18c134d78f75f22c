// Where a recording's data ends and how long it lasts, known at open from a
// few small reads instead of a walk through the whole file.
//
// Recorders write into files they allocated beforehand, so a copied
// recording is often a valid recording followed by gigabytes of zeros. The
// readers look for frames only before the zeros, and take the length from
// the last real frame (or, for raw streams, from bytes and frame rate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ByteSource.h"
#include "ContainerReader.h"

namespace playback {

// How much of a file's end is read at a time to find its last frame: the
// readers start with the first and widen to the next when it holds none.
inline constexpr int64_t kTailWindows[] = {1 << 20, 8 << 20, 40 << 20};

// The offset just past the last byte that is not zero, when the file ends
// in zeros; otherwise (and for a stream, or when the source fails) its
// size. Bytes from `dataStart` on are the recording's; the search reads a
// few 64-KiB blocks: a binary search for the start of the trailing run of
// zeros, then samples after it, so that a run of zeros in the middle of the
// data (damage, not the end) is not taken for the end. The source's
// position is kept.
int64_t FindDataEnd(ByteSource &source, int64_t dataStart);

// True when the source holds nothing but zeros from `from` to its end (or
// nothing at all there): the first 64 KiB there are read, the rest is
// sampled as FindDataEnd samples it. False for a stream and when the source
// fails. The source's position is kept.
bool OnlyZerosFrom(ByteSource &source, int64_t from);

// True when the `size` bytes at `data` are all zero.
bool AllZero(const uint8_t *data, size_t size);

// The first offset in [from, size) where `data` holds `byte`; `size` when
// none does. A scan over zeros runs at memory speed.
size_t FindByte(const uint8_t *data, size_t from, size_t size, uint8_t byte);

// One frame's duration at `frameRate`, in microseconds, as the frame index
// counts it.
int64_t FrameDurationUs(AVRational frameRate);

// The length the frame index will answer for video whose earliest frame is
// at `firstPts` and whose latest is at `lastPts` (video time base): from
// the first frame's start to the last frame's end.
int64_t LengthUs(const StreamInfo &info, int64_t firstPts, int64_t lastPts);

// A view of the first `end` bytes of `source`: reads stop there, and Size()
// answers `end`. For readers whose parsing is not ours (libavformat), so
// that they never look into the zeros after a recording.
std::unique_ptr<ByteSource> LimitSource(std::unique_ptr<ByteSource> source, int64_t end);

}  // namespace playback

// The pictures of a raw H.264/H.265 stream (Annex B), found by their bytes.
//
// A raw stream carries no times and no count of its pictures: a picture's
// number is the count of pictures before it. Before the frame index has
// counted that far, a picture's place is estimated from the stream's bytes
// per picture, and key pictures are found near a byte offset by their
// start codes. Every search here reads a bounded amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ByteSource.h"
#include "FFmpegPtr.h"

namespace playback {

// Where a picture begins, and whether decoding can start at it.
struct PictureStart {
    int64_t offset = 0;  // its access unit: parameter sets and SEI before its first slice, the start code's zero byte
    int64_t slice = 0;   // its first slice's start code
    bool key = false;    // an IDR picture (H.265: IRAP)
};

// The pictures whose first slice starts in `size` bytes of an Annex B
// stream (`at` is the offset of `data` in the file). Each picture starts
// with a slice that says it is its picture's first; other units (parameter
// sets, SEI) belong to the picture that follows them.
std::vector<PictureStart> FindPictures(const uint8_t *data, size_t size, int64_t at, AVCodecID codec);

// What a picture costs in bytes: on average over the whole groups of
// pictures seen (key pictures are larger, so only whole groups), and the
// least and the most over any run of a quarter of those groups (at least
// one): how far the stream's cost strays at the longest scale seen, which
// bounds where a picture far on may lie as long as the stream strays no
// further. Zeros when too few were seen.
struct BytesPerPicture {
    double average = 0;
    double least = 0;
    double most = 0;
};
BytesPerPicture MeasureBytesPerPicture(const std::vector<PictureStart> &seen);

// How far back a key picture is looked for.
inline constexpr int64_t kRawKeyLookBack = 32 << 20;

// The last key picture whose access unit starts after `floor` and whose
// first slice starts at or before `at`, looked for in windows twice as long each time, back to
// `floor` or kRawKeyLookBack. Nothing when there is none there or the
// source failed. The source's position is left anywhere.
std::optional<PictureStart> FindKeyPictureAtOrBefore(ByteSource &source, AVCodecID codec, int64_t floor,
                                                     int64_t at);

// The pictures whose first slice starts in [from, to); -1 when the source
// failed.
int64_t CountPictures(ByteSource &source, AVCodecID codec, int64_t from, int64_t to);

}  // namespace playback

// The hxv-series container (series 10): a 16-byte file head, then blocks with
// a 16-byte header each, and a fixed-size key-frame index at the end. The
// layout is described in README.md; this header has its numbers and the
// small helpers the reader and the writer share. All numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hxv {

constexpr size_t kHeadLength = 16;        // "HXVS"/"HXVT", width, height, padding
constexpr size_t kBlockHeaderLength = 16;  // tag, byte count, time (ms), flags
constexpr size_t kIndexTableBytes = 200000;
constexpr size_t kIndexEntryBytes = 8;     // offset, time relative to the first frame
constexpr size_t kIndexEntries = kIndexTableBytes / kIndexEntryBytes;
constexpr size_t kIndexBlockLength = kBlockHeaderLength + kIndexTableBytes;
constexpr size_t kAudioPrefixBytes = 4;    // fake start code and type before the A-law bytes
constexpr int kAudioSampleRate = 8000;     // G.711 A-law, mono: one byte per sample
constexpr uint32_t kFlagKeyFrame = 1;

constexpr uint32_t Tag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kTagH264File = Tag('H', 'X', 'V', 'S');
constexpr uint32_t kTagH265File = Tag('H', 'X', 'V', 'T');
constexpr uint32_t kTagVideo = Tag('H', 'X', 'V', 'F');
constexpr uint32_t kTagAudio = Tag('H', 'X', 'A', 'F');
constexpr uint32_t kTagIndex = Tag('H', 'X', 'F', 'I');

// Picture sizes a head may give; anything else is not a head of this container.
constexpr uint32_t kMinPictureSide = 16;
constexpr uint32_t kMaxPictureSide = 16384;

inline uint32_t ReadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void AppendLE32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

enum class VideoCodec { H264, H265 };

struct FileHead {
    VideoCodec codec = VideoCodec::H264;
    uint32_t width = 0;
    uint32_t height = 0;
};

// True when `data` starts with "HXVS" or "HXVT".
bool HasHxvMagic(const uint8_t *data, size_t size);
// The head of `data` when it is one of ours: the magic and a usable picture size.
bool ParseFileHead(const uint8_t *data, size_t size, FileHead &head);
std::vector<uint8_t> SerializeFileHead(const FileHead &head);

// One 16-byte block header.
struct BlockHeader {
    uint32_t tag = 0;
    uint32_t bytes = 0;
    uint32_t timeMs = 0;
    uint32_t flags = 0;
};
BlockHeader ParseBlockHeader(const uint8_t *p);  // reads 16 bytes
void AppendBlockHeader(std::vector<uint8_t> &out, const BlockHeader &header);

// The length of the Annex B start code at `p` (3 or 4), 0 when there is none.
size_t StartCodeLength(const uint8_t *p, size_t size);

// The NAL units of an Annex B access unit, each with its own start code
// (a 3-byte start code is kept as it is). Bytes before the first start code
// are dropped.
struct NalSpan {
    size_t offset = 0;
    size_t size = 0;
};
std::vector<NalSpan> SplitAnnexB(const uint8_t *data, size_t size);

// Whether the NAL unit starting with `nalHeader` (the byte after the start
// code) codes a picture a decoder can start from: an IDR slice (H.264) or an
// IRAP picture (H.265).
bool IsRandomAccessNal(VideoCodec codec, uint8_t nalHeader);
// Whether the NAL unit codes (a slice of) a picture, as opposed to parameter
// sets and supplemental data.
bool IsPictureNal(VideoCodec codec, uint8_t nalHeader);

}  // namespace hxv

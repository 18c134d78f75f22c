/*
 * Reads and writes the fixed little-endian fields of the hxv head and block headers, splits Annex
 * B access units into NAL spans, and classifies NAL header bytes. ParseFileHead accepts only a
 * magic with a picture size in range; SerializeFileHead writes the same 16 bytes with the last
 * word zero.
 */
#include "HxvLayout.h"

namespace hxv {

bool HasHxvMagic(const uint8_t *data, size_t size)
{
    // A null pointer or fewer than 4 bytes never counts as a magic.
    if (!data || size < 4)
        return false;
    const uint32_t tag = ReadLE32(data);
    return tag == kTagH264File || tag == kTagH265File;
}

bool ParseFileHead(const uint8_t *data, size_t size, FileHead &head)
{
    // The size is checked first because width and height are read from bytes 4..11.
    if (size < kHeadLength || !HasHxvMagic(data, size))
        return false;
    FileHead h;
    h.codec = ReadLE32(data) == kTagH265File ? VideoCodec::H265 : VideoCodec::H264;
    h.width = ReadLE32(data + 4);
    h.height = ReadLE32(data + 8);
    if (h.width < kMinPictureSide || h.width > kMaxPictureSide || h.height < kMinPictureSide ||
        h.height > kMaxPictureSide)
        return false;
    // `head` is changed only when the whole head is accepted.
    head = h;
    return true;
}

std::vector<uint8_t> SerializeFileHead(const FileHead &head)
{
    std::vector<uint8_t> out;
    out.reserve(kHeadLength);
    AppendLE32(out, head.codec == VideoCodec::H265 ? kTagH265File : kTagH264File);
    AppendLE32(out, head.width);
    AppendLE32(out, head.height);
    // The fourth word is padding.
    AppendLE32(out, 0);
    return out;
}

BlockHeader ParseBlockHeader(const uint8_t *p)
{
    // The caller must make sure 16 bytes can be read at `p`; nothing here checks.
    return {ReadLE32(p), ReadLE32(p + 4), ReadLE32(p + 8), ReadLE32(p + 12)};
}

void AppendBlockHeader(std::vector<uint8_t> &out, const BlockHeader &header)
{
    AppendLE32(out, header.tag);
    AppendLE32(out, header.bytes);
    AppendLE32(out, header.timeMs);
    AppendLE32(out, header.flags);
}

size_t StartCodeLength(const uint8_t *p, size_t size)
{
    // A 4-byte code fails this test (its third byte is 0) and is caught by the next one.
    if (size >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return 3;
    if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        return 4;
    return 0;
}

std::vector<NalSpan> SplitAnnexB(const uint8_t *data, size_t size)
{
    // Start positions of every start code (including a leading zero byte of
    // a 4-byte code).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= size;) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // A zero byte just before 00 00 01 is counted as part of the start code. Example: 00
            // 00 00 01 65 at offset 0 matches at i = 1 and records a start of 0.
            starts.push_back(i > 0 && data[i - 1] == 0 && (starts.empty() || starts.back() < i - 1) ? i - 1 : i);
            // Skipping all three bytes keeps the matched code from being found again.
            i += 3;
        } else {
            ++i;
        }
    }
    std::vector<NalSpan> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        nals.push_back({starts[k], end - starts[k]});
    }
    return nals;
}

bool IsRandomAccessNal(VideoCodec codec, uint8_t nalHeader)
{
    if (codec == VideoCodec::H264)
        return (nalHeader & 0x1F) == 5;
    // The H.265 type is in bits 6..1; types 16..21 are the BLA, IDR and CRA pictures.
    const int type = (nalHeader >> 1) & 0x3F;
    return type >= 16 && type <= 21;
}

bool IsPictureNal(VideoCodec codec, uint8_t nalHeader)
{
    if (codec == VideoCodec::H264) {
        const int type = nalHeader & 0x1F;
        // H.264 types 1..5 are coded slices, including data partitions and IDR.
        return type >= 1 && type <= 5;
    }
    // H.265 types 0..31 are slice (VCL) units; 32 and above are parameter sets, SEI and similar.
    return ((nalHeader >> 1) & 0x3F) <= 31;
}

}  // namespace hxv

#include "RawPictures.h"

#include <algorithm>
#include <cstdio>

#include "RecordingEnd.h"

namespace playback {
namespace {

// Bytes read before a window, so that the parameter sets in front of a key
// picture's first slice are seen with it, and after it, so that a start
// code at its end shows its unit's header.
constexpr int64_t kLead = 4 << 10;
constexpr int64_t kTail = 8;
constexpr int64_t kFirstWindow = 256 << 10;

bool IsSlice(AVCodecID codec, const uint8_t *nal, bool *first, bool *key)
{
    if (codec == AV_CODEC_ID_H264) {
        const int type = nal[0] & 0x1F;
        *first = (nal[1] & 0x80) != 0;  // first_mb_in_slice == 0
        *key = type == 5;
        return type >= 1 && type <= 5;
    }
    const int type = (nal[0] >> 1) & 0x3F;
    *first = (nal[2] & 0x80) != 0;  // first_slice_segment_in_pic_flag
    *key = type >= 16 && type <= 21;
    return type <= 31;
}

// Units that open an access unit ahead of its first slice: parameter sets,
// access unit delimiters, SEI.
bool OpensAccessUnit(AVCodecID codec, const uint8_t *nal)
{
    if (codec == AV_CODEC_ID_H264) {
        const int type = nal[0] & 0x1F;
        return (type >= 6 && type <= 9) || type == 14 || type == 15;
    }
    const int type = (nal[0] >> 1) & 0x3F;
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44);
}

// Reads [from, to) of `source` (cut at its end) into `out`; false when the
// source failed.
bool ReadRange(ByteSource &source, int64_t from, int64_t to, std::vector<uint8_t> &out)
{
    out.clear();
    if (to <= from)
        return true;
    if (source.Seek(from, SEEK_SET) != from)
        return false;
    out.resize(size_t(to - from));
    size_t got = 0;
    while (got < out.size()) {
        const int n = source.Read(out.data() + got, int(std::min<size_t>(out.size() - got, 1 << 30)));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

std::vector<PictureStart> FindPictures(const uint8_t *data, size_t size, int64_t at, AVCodecID codec)
{
    std::vector<PictureStart> pictures;
    int64_t unitStart = -1;  // where the access unit of the next picture began, -1: at its slice
    const size_t header = codec == AV_CODEC_ID_H264 ? 2 : 3;
    for (size_t i = FindByte(data, 2, size, 0x01); i + header < size; i = FindByte(data, i + 1, size, 0x01)) {
        if (data[i - 1] != 0 || data[i - 2] != 0)
            continue;
        const int64_t start = at + int64_t(i) - (i >= 3 && data[i - 3] == 0 ? 3 : 2);
        const uint8_t *nal = data + i + 1;
        bool first = false, key = false;
        if (IsSlice(codec, nal, &first, &key)) {
            if (first)
                pictures.push_back({unitStart >= 0 ? unitStart : start, start, key});
            unitStart = -1;
        } else if (unitStart < 0 && OpensAccessUnit(codec, nal)) {
            unitStart = start;
        }
    }
    return pictures;
}

BytesPerPicture MeasureBytesPerPicture(const std::vector<PictureStart> &seen)
{
    std::vector<size_t> keys;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].key)
            keys.push_back(i);
    const auto cost = [&](size_t from, size_t to) {
        return double(seen[to].offset - seen[from].offset) / double(to - from);
    };
    BytesPerPicture rate;
    if (keys.size() >= 2) {
        rate.average = cost(keys.front(), keys.back());
        const size_t groups = keys.size() - 1;
        const size_t run = std::max<size_t>(1, groups / 4);
        rate.least = rate.most = cost(keys[0], keys[run]);
        for (size_t k = 1; k + run < keys.size(); ++k) {
            rate.least = std::min(rate.least, cost(keys[k], keys[k + run]));
            rate.most = std::max(rate.most, cost(keys[k], keys[k + run]));
        }
    } else if (seen.size() >= 2) {
        // Less than one whole group: every picture seen, the key one included.
        rate.average = rate.least = rate.most = cost(0, seen.size() - 1);
    }
    return rate;
}

std::optional<PictureStart> FindKeyPictureAtOrBefore(ByteSource &source, AVCodecID codec, int64_t floor,
                                                     int64_t at)
{
    std::vector<uint8_t> bytes;
    int64_t end = at + 1;  // slices starting before `end` count
    for (int64_t span = kFirstWindow; end > floor && at + 1 - end < kRawKeyLookBack; span *= 2) {
        const int64_t start = std::max(floor, end - span);
        const int64_t readFrom = std::max<int64_t>(0, start - kLead);
        if (!ReadRange(source, readFrom, end + kTail, bytes))
            return std::nullopt;
        const std::vector<PictureStart> pictures = FindPictures(bytes.data(), bytes.size(), readFrom, codec);
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it)
            if (it->key && it->slice >= start && it->slice < end && it->offset > floor)
                return *it;
        end = start;
    }
    return std::nullopt;
}

int64_t CountPictures(ByteSource &source, AVCodecID codec, int64_t from, int64_t to)
{
    constexpr int64_t kBlock = 4 << 20;
    std::vector<uint8_t> bytes;
    int64_t count = 0;
    for (int64_t start = from; start < to; start += kBlock) {
        const int64_t end = std::min(to, start + kBlock);
        // A start code may straddle two blocks: each block is read with the
        // few bytes before it that complete one.
        const int64_t readFrom = std::max(from, start - kTail);
        if (!ReadRange(source, readFrom, end + kTail, bytes))
            return -1;
        for (const PictureStart &p : FindPictures(bytes.data(), bytes.size(), readFrom, codec))
            count += p.slice >= start && p.slice < end ? 1 : 0;
    }
    return count;
}

}  // namespace playback

/*
 * Converts tan-series record headers and the 48-byte file head to and from little-endian bytes.
 * Parsing tests the check byte and the range of every field. ParseHeader is the gate for every
 * record: ParseFileHead calls it first and then checks the 32-byte payload, including two reserved
 * fields that must be zero. Start times convert to and from milliseconds through the civil-date
 * helpers, with years kept between 1970 and 2999 in both directions. No function here does I/O or
 * keeps state.
 */
#include "TanRecord.h"

#include "../CivilDate.h"

#include <algorithm>
#include <cstring>

namespace tanseries {
namespace {

using playback::CivilDate;
using playback::CivilFromDays;
using playback::DaysFromCivil;

// Writes the low byte first. Only the low 16 bits of v are kept, so Put32 writes the low half and
// then the high half through this function.
void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t *p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }

bool KnownTag(uint8_t tag)
{
    return tag == uint8_t(Tag::FileHead) || tag == uint8_t(Tag::KeyFrame) || tag == uint8_t(Tag::Frame) ||
           tag == uint8_t(Tag::Audio);
}

// Gregorian rule: 2000 is a leap year, 2100 is not.
bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, or kDays is indexed out of range. ValidStart checks the month before calling
// this, and the && chain stops there if the month fails.
unsigned DaysInMonth(unsigned y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Uses the same year range that StartTimeFromMs clamps to, so every time it produces passes this
// check.
bool ValidStart(const StartTime &s)
{
    return s.year >= 1970 && s.year <= 2999 && s.month >= 1 && s.month <= 12 && s.day >= 1 &&
           s.day <= DaysInMonth(s.year, s.month) && s.hour <= 23 && s.minute <= 59 && s.second <= 59 &&
           s.millisecond <= 999;
}

}  // namespace

// Index 5 is the check byte itself. Skipping it gives the same sum before and after the byte is
// filled in. The sum is truncated to 8 bits before the XOR, so a sum of 0x1A5 gives 0xA5 ^ 0x5A =
// 0xFF.
uint8_t HeaderCheck(const uint8_t *header)
{
    unsigned sum = 0;
    for (size_t i = 0; i < kHeaderLength; ++i)
        if (i != 5)
            sum += header[i];
    return uint8_t(sum ^ 0x5A);
}

void SerializeHeader(const RecordHeader &header, uint8_t out[kHeaderLength])
{
    std::memcpy(out, kStartCode, 4);
    out[4] = uint8_t(header.tag);
    out[5] = 0;
    Put16(out + 6, header.decodeDelayMs);
    Put32(out + 8, header.length);
    Put32(out + 12, header.timeMs);
    // Computed last, once every other header byte is in place. Payload bytes are not covered by
    // the check.
    out[5] = HeaderCheck(out);
}

std::optional<RecordHeader> ParseHeader(const uint8_t *data, size_t size)
{
    // The size test comes before the memcmp and the check, because both read header bytes.
    if (!data || size < kHeaderLength || std::memcmp(data, kStartCode, 4) != 0 || !KnownTag(data[4]) ||
        data[5] != HeaderCheck(data))
        return std::nullopt;
    RecordHeader h;
    h.tag = Tag(data[4]);
    h.decodeDelayMs = Get16(data + 6);
    h.length = Get32(data + 8);
    h.timeMs = Get32(data + 12);
    // Tested only after the check byte holds. A larger length counts as damage, so the reader
    // never allocates for it.
    if (h.length > kMaxPayload)
        return std::nullopt;
    if (h.tag == Tag::FileHead && (h.length != kHeadPayloadLength || h.timeMs != 0 || h.decodeDelayMs != 0))
        return std::nullopt;
    if (h.tag == Tag::Audio && h.decodeDelayMs != 0)
        return std::nullopt;
    if (h.tag != Tag::FileHead && h.length == 0)
        return std::nullopt;  // a frame always has data
    return h;
}

void SerializeFileHead(const FileHead &head, uint8_t out[kFileHeadLength])
{
    // timeMs and decodeDelayMs keep their default of 0, which ParseHeader requires for the head
    // tag.
    RecordHeader h;
    h.tag = Tag::FileHead;
    h.length = kHeadPayloadLength;
    uint8_t *p = out + kHeaderLength;
    std::memset(p, 0, kHeadPayloadLength);
    p[0] = 1;  // version
    p[1] = uint8_t(head.video);
    p[2] = uint8_t(head.audio);
    p[3] = head.channels;
    Put16(p + 4, head.width);
    Put16(p + 6, head.height);
    Put32(p + 8, head.frameRateNum);
    Put32(p + 12, head.frameRateDen);
    Put32(p + 16, head.sampleRate);
    Put16(p + 20, head.start.year);
    p[22] = head.start.month;
    p[23] = head.start.day;
    p[24] = head.start.hour;
    p[25] = head.start.minute;
    p[26] = head.start.second;
    Put16(p + 28, head.start.millisecond);
    SerializeHeader(h, out);
}

std::optional<FileHead> ParseFileHead(const uint8_t *data, size_t size)
{
    const auto h = ParseHeader(data, size);
    // ParseHeader needs only 16 bytes, so the full 48 bytes are tested separately before the
    // payload is read.
    if (!h || h->tag != Tag::FileHead || size < kFileHeadLength)
        return std::nullopt;
    const uint8_t *p = data + kHeaderLength;
    FileHead head;
    if (p[0] != 1 || (p[1] != uint8_t(VideoCodec::Mpeg4) && p[1] != uint8_t(VideoCodec::H264)) ||
        (p[2] != uint8_t(AudioCodec::None) && p[2] != uint8_t(AudioCodec::G711ALaw)) || p[27] != 0 ||
        Get16(p + 30) != 0)
        return std::nullopt;
    head.video = VideoCodec(p[1]);
    head.audio = AudioCodec(p[2]);
    head.channels = p[3];
    head.width = Get16(p + 4);
    head.height = Get16(p + 6);
    head.frameRateNum = Get32(p + 8);
    head.frameRateDen = Get32(p + 12);
    head.sampleRate = Get32(p + 16);
    head.start.year = Get16(p + 20);
    head.start.month = p[22];
    head.start.day = p[23];
    head.start.hour = p[24];
    head.start.minute = p[25];
    head.start.second = p[26];
    head.start.millisecond = Get16(p + 28);
    const bool sound = head.audio != AudioCodec::None;
    const auto inRate = [](uint32_t v) { return v >= 1 && v <= 1000000; };
    // Sizes run from 16 to 8192. The frame rate must lie between 1/10 and 240 per second: for
    // example, 30000/1001 passes. The products use 64 bits so that multiplying by 10 or 240 cannot
    // overflow.
    if (head.width < 16 || head.width > 8192 || head.height < 16 || head.height > 8192 ||
        !inRate(head.frameRateNum) || !inRate(head.frameRateDen) ||
        uint64_t(head.frameRateNum) * 10 < head.frameRateDen ||
        uint64_t(head.frameRateNum) > uint64_t(head.frameRateDen) * 240 ||
        (sound ? head.sampleRate != 8000 || head.channels != 1 : head.sampleRate != 0 || head.channels != 0) ||
        !ValidStart(head.start))
        return std::nullopt;
    return head;
}

int64_t StartTimeMs(const StartTime &s)
{
    const int64_t days = DaysFromCivil(s.year, s.month, s.day);
    // A start one day, one hour and 500 ms later than another adds (25 * 60) * 60000 + 500 =
    // 90,000,500 ms.
    return ((days * 24 + s.hour) * 60 + s.minute) * 60000 + int64_t(s.second) * 1000 + s.millisecond;
}

StartTime StartTimeFromMs(int64_t ms)
{
    // The bounds come from StartTimeMs itself, so the clamped value always maps back to a time
    // that ValidStart accepts.
    const int64_t lowest = StartTimeMs(StartTime{1970, 1, 1, 0, 0, 0, 0});
    const int64_t highest = StartTimeMs(StartTime{2999, 12, 31, 23, 59, 59, 999});
    ms = std::clamp(ms, lowest, highest);
    int64_t days = ms / 86400000;
    // rest counts milliseconds into the day and is split into parts below. For example, 3,723,004
    // becomes 1 h, 2 min, 3 s and 4 ms.
    int64_t rest = ms % 86400000;
    const CivilDate date = CivilFromDays(days);
    StartTime s;
    s.year = uint16_t(date.year);
    s.month = uint8_t(date.month);
    s.day = uint8_t(date.day);
    s.hour = uint8_t(rest / 3600000);
    rest %= 3600000;
    s.minute = uint8_t(rest / 60000);
    rest %= 60000;
    s.second = uint8_t(rest / 1000);
    s.millisecond = uint16_t(rest % 1000);
    return s;
}

}  // namespace tanseries

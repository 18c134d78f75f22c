/*
 * Checks, parses and serialises the xmv file head and record headers, together with the packed
 * date format and the sample-rate code table they depend on. Serialisers write little-endian
 * fields with Put16/Put32 and validate before answering. SerializeHead refuses any head that
 * ValidateHead rejects, and SerializeRecordHeader parses its own bytes back, so a writer cannot
 * emit a header that the reader would refuse. Parsers read with Get16/Get32 and give nothing on
 * any out-of-range field, which lets a scanner treat a failed parse as damage. Dates convert
 * between the 32-bit packed form and milliseconds since 1970 through the civil-day helpers.
 */
#include "XmvLayout.h"

#include "../CivilDate.h"

#include <cstring>

namespace xmv {
namespace {

using playback::CivilDate;
using playback::CivilFromDays;
using playback::DaysFromCivil;

// The index is the code, so code 0 maps to rate 0, meaning unknown.
constexpr int kSampleRates[] = {0, 4000, 8000, 11025, 16000, 20000, 22050, 32000, 44100, 48000};
// 2040 is the largest side that a record header can store as one byte counting eighths (255 * 8).
constexpr uint16_t kMaxPictureSide = 255 * 8;

uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

bool ValidDateTime(const DateTime &t)
{
    // The month is range-checked before DaysInMonth runs, because && short-circuits and a bad
    // month would otherwise index kDays out of range. The year range 2000..2063 is exactly what
    // the 6-bit year - 2000 field holds.
    return t.year >= 2000 && t.year <= 2063 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// A side of 8 is stored as 1 and 2040 as 255; sides that are not multiples of 8 cannot be stored.
bool ValidPictureSide(uint16_t side) { return side >= 8 && side <= kMaxPictureSide && side % 8 == 0; }

}  // namespace

int SampleRateOfCode(uint8_t code) { return code < std::size(kSampleRates) ? kSampleRates[code] : 0; }

uint8_t CodeOfSampleRate(int sampleRate)
{
    // The search starts at 1, so rate 0 never gets code 0 by match; a rate missing from the table
    // also answers 0.
    for (size_t i = 1; i < std::size(kSampleRates); ++i)
        if (kSampleRates[i] == sampleRate)
            return uint8_t(i);
    return 0;
}

std::optional<uint32_t> PackDateTime(const DateTime &t)
{
    if (!ValidDateTime(t))
        return std::nullopt;
    // For example, 2024-03-15 10:20:30 packs as 30 | 20 << 6 | 10 << 12 | 15 << 17 | 3 << 22 | 24
    // << 26.
    return uint32_t(t.second) | uint32_t(t.minute) << 6 | uint32_t(t.hour) << 12 | uint32_t(t.day) << 17 |
           uint32_t(t.month) << 22 | uint32_t(t.year - 2000) << 26;
}

std::optional<DateTime> UnpackDateTime(uint32_t packed)
{
    DateTime t;
    // The masks admit values the date cannot have (minute 60..63, month 0 or 13..15, 31 April),
    // which the ValidDateTime check below rejects.
    t.second = int(packed & 0x3F);
    t.minute = int((packed >> 6) & 0x3F);
    t.hour = int((packed >> 12) & 0x1F);
    t.day = int((packed >> 17) & 0x1F);
    t.month = int((packed >> 22) & 0x0F);
    t.year = 2000 + int(packed >> 26);
    if (!ValidDateTime(t))
        return std::nullopt;
    return t;
}

int64_t ToEpochMs(const DateTime &t)
{
    const int64_t days = DaysFromCivil(t.year, t.month, t.day);
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + int64_t(t.second) * 1000;
}

DateTime FromEpochMs(int64_t ms)
{
    // Floor division for times before 1970: -1 ms gives seconds 0 from truncation, and the
    // decrement makes it -1.
    int64_t seconds = ms / 1000;
    if (ms < 0 && ms % 1000)
        --seconds;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Continuing from -1 s, days is 0 and rest is -1, which becomes 86399 on day -1, so the result
    // is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    DateTime t;
    t.day = date.day;
    t.month = date.month;
    t.year = int(date.year);
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

bool HasHeadMagic(const uint8_t *data, size_t size)
{
    return data && size >= 4 && (std::memcmp(data, "XMAV", 4) == 0 || std::memcmp(data, "264D", 4) == 0);
}

std::string ValidateHead(const Head &h)
{
    if (h.videoCodec != VideoCodec::Mpeg4 && h.videoCodec != VideoCodec::H264 && h.videoCodec != VideoCodec::H265)
        return "video codec must be 1 (MPEG-4), 2 (H.264) or 3 (H.265)";
    if (!ValidPictureSide(h.width) || !ValidPictureSide(h.height))
        return "picture sides must be multiples of 8 from 8 to 2040";
    if (h.frameRate < 1 || h.frameRate > kMaxFrameRate)
        return "frame rate must be a whole number from 1 to 120";
    if (h.audioCodec == 0 && h.sampleRateCode != 0)
        return "a sample rate without audio";
    if (h.audioCodec != 0 && (h.audioCodec != kAudioALaw || SampleRateOfCode(h.sampleRateCode) == 0))
        return "audio must be G.711 A-law (0x0E) with a known sample-rate code";
    if (!UnpackDateTime(h.startTime))
        return "start date and time out of range";
    return {};
}

std::optional<std::array<uint8_t, kHeadLength>> SerializeHead(const Head &h)
{
    if (!ValidateHead(h).empty())
        return std::nullopt;
    // Zero-filled, so the reserved bytes 24..31 stay zero, as ParseHead requires.
    std::array<uint8_t, kHeadLength> b{};
    std::memcpy(b.data(), "XMAV", 4);
    Put16(&b[4], kHeadVersion);
    Put16(&b[6], uint16_t(kHeadLength));
    b[8] = uint8_t(h.videoCodec);
    b[9] = h.audioCodec;
    Put16(&b[10], h.width);
    Put16(&b[12], h.height);
    b[14] = h.frameRate;
    b[15] = h.sampleRateCode;
    Put32(&b[16], h.startTime);
    Put32(&b[20], h.frameCount);
    return b;
}

std::optional<Head> ParseHead(const uint8_t *data, size_t size)
{
    if (size < kHeadLength || !HasHeadMagic(data, size) || Get16(data + 4) != kHeadVersion ||
        Get16(data + 6) != kHeadLength)
        return std::nullopt;
    // Any nonzero reserved byte marks another layout, so it gives nothing.
    for (size_t i = 24; i < kHeadLength; ++i)
        if (data[i] != 0)
            return std::nullopt;
    Head h;
    h.videoCodec = VideoCodec(data[8]);
    h.audioCodec = data[9];
    h.width = Get16(data + 10);
    h.height = Get16(data + 12);
    h.frameRate = data[14];
    h.sampleRateCode = data[15];
    h.startTime = Get32(data + 16);
    h.frameCount = Get32(data + 20);
    // The same checks the serialiser applies, so every head that parses can be serialised again
    // unchanged.
    if (!ValidateHead(h).empty())
        return std::nullopt;
    return h;
}

size_t RecordHeader::HeaderSize() const
{
    return kind == RecordKind::KeyFrame || kind == RecordKind::Jpeg ? kPictureHeaderSize : kShortHeaderSize;
}

bool IsStartCode(const uint8_t *p, size_t size)
{
    if (size < 4 || p[0] != 0 || p[1] != 0 || p[2] != 1)
        return false;
    return p[3] == kKeyFrameCode || p[3] == kJpegCode || p[3] == kDeltaFrameCode || p[3] == kAudioCode ||
           p[3] == kInfoCode;
}

std::optional<RecordHeader> ParseRecordHeader(const uint8_t *p, size_t size)
{
    // Every kind needs the 8-byte short header; picture kinds check for 16 bytes below.
    if (!IsStartCode(p, size) || size < kShortHeaderSize)
        return std::nullopt;
    RecordHeader h;
    switch (p[3]) {
    case kKeyFrameCode:
    case kJpegCode: {
        if (size < kPictureHeaderSize)
            return std::nullopt;
        h.kind = p[3] == kKeyFrameCode ? RecordKind::KeyFrame : RecordKind::Jpeg;
        h.codec = p[4];
        h.frameRate = p[5];
        // Sides are stored in eighths; a zero byte gives side 0, which the check below rejects.
        h.width = uint16_t(p[6] * 8);
        h.height = uint16_t(p[7] * 8);
        h.dateTime = Get32(p + 8);
        h.payloadSize = Get32(p + 12);
        // Key frames carry a VideoCodec value 1..3; JPEG pictures must carry 0.
        if (h.kind == RecordKind::KeyFrame && (h.codec < 1 || h.codec > 3))
            return std::nullopt;
        if (h.kind == RecordKind::Jpeg && h.codec != 0)
            return std::nullopt;
        if (h.frameRate < 1 || h.frameRate > kMaxFrameRate || h.width == 0 || h.height == 0 ||
            !UnpackDateTime(h.dateTime) || h.payloadSize == 0 || h.payloadSize > kMaxPicturePayload)
            return std::nullopt;
        return h;
    }
    case kDeltaFrameCode:
        h.kind = RecordKind::DeltaFrame;
        h.payloadSize = Get32(p + 4);
        if (h.payloadSize == 0 || h.payloadSize > kMaxPicturePayload)
            return std::nullopt;
        return h;
    case kAudioCode:
        h.kind = RecordKind::Audio;
        h.codec = p[4];
        h.sampleRateCode = p[5];
        // The audio length field is 16 bits, so at most 65535 bytes; zero is rejected.
        h.payloadSize = Get16(p + 6);
        if (h.codec == 0 || SampleRateOfCode(h.sampleRateCode) == 0 || h.payloadSize == 0)
            return std::nullopt;
        return h;
    // Reached only for the info code, because IsStartCode admitted just five codes.
    default:  // kInfoCode
        h.kind = RecordKind::Info;
        h.infoType = p[4];
        if (p[5] != 0)
            return std::nullopt;
        h.payloadSize = Get16(p + 6);
        return h;
    }
}

std::optional<std::array<uint8_t, kMaxHeaderSize>> SerializeRecordHeader(const RecordHeader &h, size_t *headerSize)
{
    // The zero fill supplies the 00 00 of the start code and leaves unused bytes zero.
    std::array<uint8_t, kMaxHeaderSize> b{};
    b[2] = 1;
    switch (h.kind) {
    case RecordKind::KeyFrame:
    case RecordKind::Jpeg:
        b[3] = h.kind == RecordKind::KeyFrame ? kKeyFrameCode : kJpegCode;
        b[4] = h.codec;
        b[5] = h.frameRate;
        b[6] = uint8_t(h.width / 8);
        b[7] = uint8_t(h.height / 8);
        Put32(&b[8], h.dateTime);
        Put32(&b[12], h.payloadSize);
        // Checked after writing the eighths: a width of 12 would otherwise be truncated to 8 by /
        // 8.
        if (!ValidPictureSide(h.width) || !ValidPictureSide(h.height))
            return std::nullopt;
        break;
    case RecordKind::DeltaFrame:
        b[3] = kDeltaFrameCode;
        // The delta payload is not range-checked here; the parse-back below rejects 0 and anything
        // over kMaxPicturePayload.
        Put32(&b[4], h.payloadSize);
        break;
    case RecordKind::Audio:
        b[3] = kAudioCode;
        b[4] = h.codec;
        b[5] = h.sampleRateCode;
        if (h.payloadSize > 0xFFFF)
            return std::nullopt;
        Put16(&b[6], uint16_t(h.payloadSize));
        break;
    case RecordKind::Info:
        b[3] = kInfoCode;
        b[4] = h.infoType;
        if (h.payloadSize > 0xFFFF)
            return std::nullopt;
        Put16(&b[6], uint16_t(h.payloadSize));
        break;
    }
    // 16 bytes for key frames and JPEG pictures, 8 for the rest; the array holds 16 in every case.
    const size_t size = h.HeaderSize();
    // What is written must read back as the same header.
    if (!ParseRecordHeader(b.data(), size))
        return std::nullopt;
    // Callers may pass null when they do not need the length.
    if (headerSize)
        *headerSize = size;
    return b;
}

}  // namespace xmv

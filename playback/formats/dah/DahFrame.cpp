/*
 * Parses, checks and writes the fixed-layout frames of this format: a header that starts with the
 * magic "DHAV" and has little-endian fields, optional extension records, and a trailer that
 * repeats the frame's length. ParseHeader and TrailerMatches validate a frame's two ends, and
 * ParseExtensions reads the records that carry picture size, codec, frame rate and audio settings.
 * SerializeHeader and SerializeTrailer build the same layouts for writing. A 32-bit packed
 * calendar date converts to and from a seconds count through CivilDate's day arithmetic. Sample
 * rates travel as indices into one table.
 */
#include "DahFrame.h"

#include "../CivilDate.h"

#include <cstring>

namespace dah {
namespace {

using playback::CivilDate;
using playback::CivilFromDays;
using playback::DaysFromCivil;

uint32_t Le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Indices 0 and 2 both give 8000; any index beyond the last entry also reads as 8000 through
// SampleRateOfIndex.
constexpr int kSampleRates[] = {8000, 4000, 8000, 11025, 16000, 20000, 22050,
                                32000, 44100, 48000, 96000, 192000, 64000};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool IsFrameType(uint8_t type)
{
    return type == kKeyVideo || type == kVideo || type == kAudio || type == kAuxiliary;
}

bool HasFrameMagic(const uint8_t *p) { return std::memcmp(p, "DHAV", 4) == 0; }

std::optional<FrameHeader> ParseHeader(const uint8_t *p)
{
    // Reads bytes 0 to 23 of `p`, so the caller must supply that many.
    if (!HasFrameMagic(p) || !IsFrameType(p[4]))
        return std::nullopt;
    FrameHeader h;
    h.type = p[4];
    h.subtype = p[5];
    h.channel = p[6];
    h.subNumber = p[7];
    h.frameNumber = Le32(p + 8);
    h.length = Le32(p + 12);
    h.date = Le32(p + 16);
    h.stampMs = Le16(p + 20);
    h.extensionLength = p[22];
    h.checksum = p[23];
    // The length must cover at least the smallest frame plus its extension records; anything
    // outside these bounds is taken as not a frame.
    if (h.length < kMinFrameLength + h.extensionLength || h.length > kMaxFrameLength)
        return std::nullopt;
    return h;
}

bool TrailerMatches(const uint8_t *p, uint32_t length)
{
    return std::memcmp(p, "dhav", 4) == 0 && Le32(p + 4) == length;
}

FrameExtensions ParseExtensions(const uint8_t *p, size_t size)
{
    FrameExtensions e;
    size_t at = 0;
    // Each record's size comes from its tag alone, 4 or 8 bytes. When several records set the same
    // field, the later record wins.
    while (at < size) {
        const uint8_t *r = p + at;
        size_t recordSize = 0;
        switch (r[0]) {
        case 0x80:
        case 0x81:
        case 0x83:
        case 0x84:
        case 0x85:
        case 0x8B:
        case 0x94:
        case 0x96:
        case 0xA0:
        case 0xB2:
        case 0xB4:
            recordSize = 4;
            break;
        case 0x82:
        case 0x88:
        case 0x8C:
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x95:
        case 0x9A:
        case 0x9B:
        case 0xB3:
            recordSize = 8;
            break;
        default:
            // Parsing stops here, and the fields already read are kept.
            return e;  // unknown record: its length is its own business
        }
        // `at` is below `size` here, so the subtraction cannot wrap.
        if (size - at < recordSize)
            return e;  // a record cut by the extension length
        switch (r[0]) {
        case 0x80:
            if (r[2] && r[3]) {
                // The picture size is stored in units of 8 pixels, so 240 by 135 gives 1920 by
                // 1080; a zero in either byte keeps the earlier size.
                e.width = 8 * r[2];
                e.height = 8 * r[3];
            }
            break;
        case 0x81:
            e.videoCodec = r[2];
            if (r[3])
                e.frameRate = r[3];
            break;
        case 0x82:
            if (Le16(r + 4) && Le16(r + 6)) {
                e.width = Le16(r + 4);
                e.height = Le16(r + 6);
            }
            break;
        case 0x83:
            e.audioChannels = r[1];
            e.audioCodec = r[2];
            e.sampleRate = SampleRateOfIndex(r[3]);
            break;
        case 0x8C:
            e.audioChannels = r[2];
            e.audioCodec = r[3];
            e.sampleRate = SampleRateOfIndex(r[4]);
            break;
        default:
            break;
        }
        at += recordSize;
    }
    return e;
}

// The low byte of the sum of every header byte before the checksum byte, which SerializeHeader
// stores last.
uint8_t HeaderChecksum(const uint8_t *header23)
{
    unsigned sum = 0;
    for (size_t i = 0; i < kHeaderSize - 1; ++i)
        sum += header23[i];
    return uint8_t(sum);
}

std::array<uint8_t, kHeaderSize> SerializeHeader(const FrameHeader &h)
{
    std::array<uint8_t, kHeaderSize> b{};
    std::memcpy(b.data(), "DHAV", 4);
    b[4] = h.type;
    b[5] = h.subtype;
    b[6] = h.channel;
    b[7] = h.subNumber;
    Put32(&b[8], h.frameNumber);
    Put32(&b[12], h.length);
    Put32(&b[16], h.date);
    b[20] = uint8_t(h.stampMs);
    b[21] = uint8_t(h.stampMs >> 8);
    b[22] = h.extensionLength;
    b[23] = HeaderChecksum(b.data());
    return b;
}

std::array<uint8_t, kTrailerSize> SerializeTrailer(uint32_t length)
{
    std::array<uint8_t, kTrailerSize> b{};
    std::memcpy(b.data(), "dhav", 4);
    Put32(&b[4], length);
    return b;
}

uint32_t PackDate(int year, int month, int day, int hour, int minute, int second)
{
    // The fields sit from the low bits up: seconds in 6 bits, minutes in 6, hours in 5, day in 5,
    // month in 4, and years since 2000 in 6. That covers 2000 to 2063; a year outside this range,
    // or any oversized field, is masked and wraps (2064 is stored as 2000).
    return uint32_t(second & 0x3F) | uint32_t(minute & 0x3F) << 6 | uint32_t(hour & 0x1F) << 12 |
           uint32_t(day & 0x1F) << 17 | uint32_t(month & 0x0F) << 22 | uint32_t((year - 2000) & 0x3F) << 26;
}

std::optional<int64_t> DateToSeconds(uint32_t date)
{
    const int second = date & 0x3F;
    const int minute = (date >> 6) & 0x3F;
    const int hour = (date >> 12) & 0x1F;
    const int day = (date >> 17) & 0x1F;
    const int month = (date >> 22) & 0x0F;
    const int year = int((date >> 26) & 0x3F) + 2000;
    // Fields the mask allows but the calendar does not, such as minute 63 or 30 February, make the
    // date invalid.
    if (second > 59 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return std::nullopt;
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

uint32_t SecondsToDate(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Floor division for times before the epoch: -1 second gives day -1 with 86399 seconds, that
    // is 23:59:59 of the previous day.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    return PackDate(int(date.year), date.month, date.day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
}

int SampleRateOfIndex(uint8_t index)
{
    return index < std::size(kSampleRates) ? kSampleRates[index] : 8000;
}

std::optional<uint8_t> RateIndex(int sampleRate)
{
    // Index 0 and 2 both mean 8 kHz; 2 is the one written.
    for (uint8_t i = 1; i < std::size(kSampleRates); ++i)
        if (kSampleRates[i] == sampleRate)
            return i;
    return std::nullopt;
}

}  // namespace dah

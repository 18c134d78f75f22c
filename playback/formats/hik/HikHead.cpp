/*
 * Reads, checks and writes the 40-byte little-endian file head that comes before the program
 * stream. ValidateHikHead holds every field limit and is the single gate. SerializeHikHead runs it
 * before packing the fields into a zeroed array. ParseHikHead runs it after the framing checks
 * (magic, version, length, zero reserved bytes) and after unpacking. Both also reject bytes that
 * contain a program-stream start code, and the remaining functions map the codec enums to
 * stream-map types and display names.
 */
#include "HikHead.h"

#include <cstring>

namespace hik {
namespace {

constexpr uint32_t kMaxRateTerm = 1000000;  // bound on frame-rate numerator and denominator

// Stores the low byte first, matching the head's little-endian layout; PutU32 and both getters
// below use the same order.
void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t GetU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t GetU32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}

// A program-stream start code (00 00 01 followed by a system or stream id)
// inside the head would make a program-stream reader take head bytes for a
// packet. The field limits already exclude it; this keeps the promise explicit.
bool HasStartCode(const uint8_t *p, size_t n)
{
    // The test i + 3 < n keeps all four compared bytes inside the buffer and skips the loop when n
    // < 4, without the size_t underflow that n - 3 would give.
    for (size_t i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] >= 0xB9)
            return true;
    return false;
}

bool IsKnownSampleRate(uint32_t rate)
{
    for (uint32_t r : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
        if (rate == r)
            return true;
    return false;
}

}  // namespace

bool HasHikMagic(const uint8_t *data, size_t size)
{
    // The size check comes first, so memcmp never reads past a buffer shorter than the magic.
    return data && size >= 4 &&
           (std::memcmp(data, kHikMagic, 4) == 0 || std::memcmp(data, kHikAltMagic, 4) == 0);
}

std::string ValidateHikHead(const HikHead &head)
{
    // The enums are filled by casting raw 16-bit values, so any number can arrive here; only the
    // listed values pass.
    if (head.videoCodec != VideoCodec::H264 && head.videoCodec != VideoCodec::H265)
        return "unknown video codec";
    if (head.width < kMinPictureSide || head.width > kMaxPictureSide ||
        head.height < kMinPictureSide || head.height > kMaxPictureSide)
        return "picture size out of range";
    // Zero terms are rejected first, so the ratio test below never sees an undefined rate.
    if (head.frameRateNum == 0 || head.frameRateDen == 0 || head.frameRateNum > kMaxRateTerm ||
        head.frameRateDen > kMaxRateTerm)
        return "frame rate out of range";
    // Between 0.1 and kMaxFrameRate frames per second, compared without division.
    if (uint64_t(head.frameRateNum) > uint64_t(kMaxFrameRate) * head.frameRateDen ||
        uint64_t(head.frameRateNum) * 10 < head.frameRateDen)
        return "frame rate out of range";
    switch (head.audioCodec) {
    case AudioCodec::None:
        if (head.audioSampleRate != 0 || head.audioChannels != 0)
            return "audio parameters without an audio codec";
        break;
    case AudioCodec::G711ALaw:
    case AudioCodec::G711MuLaw:
        // Program-stream readers assume G.711 at 8 kHz mono.
        if (head.audioSampleRate != 8000 || head.audioChannels != 1)
            return "G.711 audio must be 8 kHz mono";
        break;
    case AudioCodec::AAC:
        if (!IsKnownSampleRate(head.audioSampleRate) || head.audioChannels < 1 ||
            head.audioChannels > 2)
            return "AAC sample rate or channels out of range";
        break;
    default:
        return "unknown audio codec";
    }
    // Any bit besides kFlagReordered rejects the head, so a new flag needs this mask widened.
    if (head.flags & ~kFlagReordered)
        return "unknown flags";
    if (head.frameCount > kMaxFrameCount)
        return "frame count out of range";
    return {};
}

std::optional<HikHeadBytes> SerializeHikHead(const HikHead &head)
{
    if (!ValidateHikHead(head).empty())
        return std::nullopt;
    // Value-initialised, so the reserved bytes from kOffReserved to the end stay zero, as
    // ParseHikHead requires.
    HikHeadBytes b{};
    std::memcpy(b.data() + kOffMagic, kHikMagic, 4);
    PutU16(b.data() + kOffVersion, kHikHeadVersion);
    PutU16(b.data() + kOffHeadLength, uint16_t(kHikHeadLength));
    PutU16(b.data() + kOffVideoCodec, uint16_t(head.videoCodec));
    PutU16(b.data() + kOffAudioCodec, uint16_t(head.audioCodec));
    PutU16(b.data() + kOffWidth, head.width);
    PutU16(b.data() + kOffHeight, head.height);
    PutU32(b.data() + kOffFrameRateNum, head.frameRateNum);
    PutU32(b.data() + kOffFrameRateDen, head.frameRateDen);
    PutU32(b.data() + kOffAudioSampleRate, head.audioSampleRate);
    PutU16(b.data() + kOffAudioChannels, head.audioChannels);
    PutU16(b.data() + kOffFlags, head.flags);
    PutU32(b.data() + kOffFrameCount, head.frameCount);
    // A head that passed validation should not hold a start code; this last check refuses to emit
    // the bytes if one appears.
    if (HasStartCode(b.data(), b.size()))
        return std::nullopt;
    return b;
}

std::optional<HikHead> ParseHikHead(const uint8_t *data, size_t size, std::string *error)
{
    auto fail = [error](const char *why) -> std::optional<HikHead> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Size is checked before any field is read, so no getter below reads beyond the 40 bytes.
    if (!data || size < kHikHeadLength)
        return fail("head shorter than 40 bytes");
    if (!HasHikMagic(data, size))
        return fail("no IMKH or 4HKH magic");
    if (GetU16(data + kOffVersion) != kHikHeadVersion)
        return fail("unknown head version");
    if (GetU16(data + kOffHeadLength) != kHikHeadLength)
        return fail("head length is not 40");
    // Nonzero reserved bytes reject the head, matching the zeros SerializeHikHead writes.
    for (size_t i = kOffReserved; i < kHikHeadLength; ++i)
        if (data[i] != 0)
            return fail("reserved bytes not zero");
    // Framing faults are reported before field limits, so a head that fails both gets the framing
    // message.
    if (HasStartCode(data, kHikHeadLength))
        return fail("start code inside the head");

    HikHead head;
    // These casts are unchecked; ValidateHikHead below rejects codec numbers outside the enums.
    head.videoCodec = VideoCodec(GetU16(data + kOffVideoCodec));
    head.audioCodec = AudioCodec(GetU16(data + kOffAudioCodec));
    head.width = GetU16(data + kOffWidth);
    head.height = GetU16(data + kOffHeight);
    head.frameRateNum = GetU32(data + kOffFrameRateNum);
    head.frameRateDen = GetU32(data + kOffFrameRateDen);
    head.audioSampleRate = GetU32(data + kOffAudioSampleRate);
    head.audioChannels = GetU16(data + kOffAudioChannels);
    head.flags = GetU16(data + kOffFlags);
    head.frameCount = GetU32(data + kOffFrameCount);
    // The validation reason is passed through unchanged, so callers see the same text
    // ValidateHikHead gives.
    const std::string why = ValidateHikHead(head);
    if (!why.empty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return head;
}

uint8_t StreamTypeOf(VideoCodec codec)
{
    return codec == VideoCodec::H265 ? kStreamTypeH265 : kStreamTypeH264;
}

uint8_t StreamTypeOf(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::G711ALaw: return kStreamTypeG711ALaw;
    case AudioCodec::G711MuLaw: return kStreamTypeG711MuLaw;
    case AudioCodec::AAC: return kStreamTypeAAC;
    default: return 0;
    }
}

const char *NameOf(VideoCodec codec) { return codec == VideoCodec::H265 ? "H.265" : "H.264"; }

const char *NameOf(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::G711ALaw: return "G.711 A-law";
    case AudioCodec::G711MuLaw: return "G.711 mu-law";
    case AudioCodec::AAC: return "AAC";
    default: return "none";
    }
}

}  // namespace hik

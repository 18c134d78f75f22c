// The 40-byte file head of series-0 recordings ("IMKH" or "4HKH"), which is
// followed by an MPEG program stream. The fields after the magic are our own
// layout (see README.md beside this file); all numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hik {

constexpr size_t kHikHeadLength = 40;
constexpr uint16_t kHikHeadVersion = 1;

// The magic we write; readers accept either. FFmpeg's "mpeg" demuxer knows
// only "IMKH" (it then maps stream type 0x91 to G.711 mu-law).
constexpr char kHikMagic[4] = {'I', 'M', 'K', 'H'};
constexpr char kHikAltMagic[4] = {'4', 'H', 'K', 'H'};

// Byte offsets of the fields.
constexpr size_t kOffMagic = 0;
constexpr size_t kOffVersion = 4;
constexpr size_t kOffHeadLength = 6;
constexpr size_t kOffVideoCodec = 8;
constexpr size_t kOffAudioCodec = 10;
constexpr size_t kOffWidth = 12;
constexpr size_t kOffHeight = 14;
constexpr size_t kOffFrameRateNum = 16;
constexpr size_t kOffFrameRateDen = 20;
constexpr size_t kOffAudioSampleRate = 24;
constexpr size_t kOffAudioChannels = 28;
constexpr size_t kOffFlags = 30;
constexpr size_t kOffFrameCount = 32;
constexpr size_t kOffReserved = 36;

enum class VideoCodec : uint16_t { H264 = 1, H265 = 2 };
enum class AudioCodec : uint16_t { None = 0, G711ALaw = 1, G711MuLaw = 2, AAC = 3 };

// Program stream types of the codecs, as written in the stream map.
constexpr uint8_t kStreamTypeH264 = 0x1B;
constexpr uint8_t kStreamTypeH265 = 0x24;
constexpr uint8_t kStreamTypeAAC = 0x0F;
constexpr uint8_t kStreamTypeG711ALaw = 0x90;
constexpr uint8_t kStreamTypeG711MuLaw = 0x91;

// Head flags.
constexpr uint16_t kFlagReordered = 0x0001;  // video has B-frames (DTS != PTS)

// Limits a head must keep to be accepted.
constexpr uint16_t kMinPictureSide = 16;
constexpr uint16_t kMaxPictureSide = 8192;
constexpr uint32_t kMaxFrameRate = 240;                 // frames per second
constexpr uint32_t kMaxFrameCount = (1u << 24) - 1;      // about 7.7 days at 25 fps

struct HikHead {
    VideoCodec videoCodec = VideoCodec::H264;
    AudioCodec audioCodec = AudioCodec::None;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t frameRateNum = 25;  // frames per second = num / den
    uint32_t frameRateDen = 1;
    uint32_t audioSampleRate = 0;  // 0 without audio
    uint16_t audioChannels = 0;    // 0 without audio
    uint16_t flags = 0;
    uint32_t frameCount = 0;  // video frames in the file; 0 = unknown

    bool operator==(const HikHead &) const = default;
};

using HikHeadBytes = std::array<uint8_t, kHikHeadLength>;

// True when `data` begins with either magic (size may be as short as 4).
bool HasHikMagic(const uint8_t *data, size_t size);

// Checks every field against the limits above; answers an empty text when the
// head is valid, otherwise what is wrong with it.
std::string ValidateHikHead(const HikHead &head);

// The 40 bytes of a valid head, starting "IMKH"; nullopt for an invalid head.
std::optional<HikHeadBytes> SerializeHikHead(const HikHead &head);

// Parses and validates a head. Never reads beyond `size`. On failure answers
// nullopt and, when `error` is given, a short reason.
std::optional<HikHead> ParseHikHead(const uint8_t *data, size_t size,
                                    std::string *error = nullptr);

// Stream types and names of the codecs.
uint8_t StreamTypeOf(VideoCodec codec);
uint8_t StreamTypeOf(AudioCodec codec);  // 0 for None
const char *NameOf(VideoCodec codec);
const char *NameOf(AudioCodec codec);

}  // namespace hik

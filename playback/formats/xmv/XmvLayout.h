// The series-18 ("xmv") container: a 32-byte file head of our own, then
// self-delimiting records, each beginning with a big-endian start code
// 00 00 01 xx. README.md beside this file describes every byte; this header
// has the offsets as constants, the checking parsers and the serialisers.
//
// Multi-byte numbers inside heads and records are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace xmv {

inline constexpr size_t kHeadLength = 32;
inline constexpr uint16_t kHeadVersion = 1;

// Record start codes (the fourth byte after 00 00 01).
inline constexpr uint8_t kKeyFrameCode = 0xFC;
inline constexpr uint8_t kJpegCode = 0xFE;
inline constexpr uint8_t kDeltaFrameCode = 0xFD;
inline constexpr uint8_t kAudioCode = 0xFA;
inline constexpr uint8_t kInfoCode = 0xF9;

inline constexpr size_t kPictureHeaderSize = 16;  // key frames and JPEG pictures
inline constexpr size_t kShortHeaderSize = 8;     // non-key frames, audio, information
inline constexpr size_t kMaxHeaderSize = kPictureHeaderSize;

// Largest payload of a picture record: a key frame of a 2040x2040 picture
// stays far below it. A larger length marks a damaged header.
inline constexpr uint32_t kMaxPicturePayload = 16u << 20;

enum class VideoCodec : uint8_t { Mpeg4 = 1, H264 = 2, H265 = 3 };
inline constexpr uint8_t kAudioALaw = 0x0E;
inline constexpr int kMaxFrameRate = 120;

// Audio sample-rate codes 1..9; 0 when the code is unknown.
int SampleRateOfCode(uint8_t code);
// The code of a sample rate; 0 when it has none.
uint8_t CodeOfSampleRate(int sampleRate);

// A date and time as the recorder's clock showed it (no time zone).
struct DateTime {
    int year = 2000;  // 2000 .. 2063
    int month = 1;    // 1 .. 12
    int day = 1;      // 1 .. days of the month
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// 32 bits: second (bits 0-5), minute (6-11), hour (12-16), day (17-21),
// month (22-25), year - 2000 (26-31). Nothing when a field is out of range.
std::optional<uint32_t> PackDateTime(const DateTime &t);
std::optional<DateTime> UnpackDateTime(uint32_t packed);
// Milliseconds since 1970-01-01 00:00, the recorder's local time read as UTC.
int64_t ToEpochMs(const DateTime &t);
// The date and time `ms` after 1970-01-01 00:00 (UTC), to the second.
DateTime FromEpochMs(int64_t ms);

struct Head {
    VideoCodec videoCodec = VideoCodec::H264;
    uint8_t audioCodec = 0;  // 0 none, kAudioALaw
    uint16_t width = 0;      // 8 .. 2040, a multiple of 8
    uint16_t height = 0;
    uint8_t frameRate = 25;  // 1 .. 120
    uint8_t sampleRateCode = 0;  // 0 without audio
    uint32_t startTime = 0;      // packed as above
    uint32_t frameCount = 0;     // video frames in the file, 0 = unknown
};

bool HasHeadMagic(const uint8_t *data, size_t size);  // "XMAV" or "264D"
// Empty when the head is valid; otherwise why not.
std::string ValidateHead(const Head &head);
std::optional<std::array<uint8_t, kHeadLength>> SerializeHead(const Head &head);
// Nothing when the bytes are not a complete head of our layout.
std::optional<Head> ParseHead(const uint8_t *data, size_t size);

enum class RecordKind { KeyFrame, Jpeg, DeltaFrame, Audio, Info };

// One record header. Fields that the kind does not carry stay zero.
struct RecordHeader {
    RecordKind kind = RecordKind::Info;
    uint32_t payloadSize = 0;
    uint8_t codec = 0;  // pictures: VideoCodec (0 for JPEG); audio: audio codec
    uint8_t frameRate = 0;
    uint16_t width = 0;   // pixels (the header stores width / 8)
    uint16_t height = 0;
    uint32_t dateTime = 0;       // packed
    uint8_t sampleRateCode = 0;  // audio
    uint8_t infoType = 0;        // information

    size_t HeaderSize() const;
    uint64_t RecordSize() const { return HeaderSize() + payloadSize; }
    bool IsVideo() const { return kind == RecordKind::KeyFrame || kind == RecordKind::DeltaFrame; }
};

// The start code alone: 00 00 01 and one of the five record codes.
bool IsStartCode(const uint8_t *data, size_t size);
// Parses and checks the header at `data` (`size` bytes available): start
// code, field ranges and payload-length limits. Nothing when the bytes are
// not a valid header, or fewer than the header needs.
std::optional<RecordHeader> ParseRecordHeader(const uint8_t *data, size_t size);
// The header's bytes; nothing when a field is out of range.
std::optional<std::array<uint8_t, kMaxHeaderSize>> SerializeRecordHeader(const RecordHeader &header,
                                                                         size_t *headerSize);

}  // namespace xmv

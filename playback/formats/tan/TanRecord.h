// The tan-series container (series 28): a file is a run of self-delimiting
// records, each a 16-byte header and a payload. The first record is the file
// head; then come key frames, non-key frames and sound. README.md beside this
// file describes the layout byte by byte.
//
// Parsing here is pure (no I/O) and checks every field, so that the reader
// can tell a real header from the same four bytes inside a payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tanseries {

constexpr uint8_t kStartCode[4] = {0x00, 0x00, 0x01, 0xB6};
constexpr size_t kHeaderLength = 16;
constexpr size_t kHeadPayloadLength = 32;
constexpr size_t kFileHeadLength = kHeaderLength + kHeadPayloadLength;  // 48
// No payload is longer: larger lengths are damage, never allocated.
constexpr uint32_t kMaxPayload = 16u * 1024 * 1024;

enum class Tag : uint8_t {
    FileHead = 0x48,  // 'H'
    KeyFrame = 0x49,  // 'I'
    Frame = 0x50,     // 'P'
    Audio = 0x41,     // 'A'
};

enum class VideoCodec : uint8_t { Mpeg4 = 1, H264 = 2 };
enum class AudioCodec : uint8_t { None = 0, G711ALaw = 1 };

struct RecordHeader {
    Tag tag = Tag::Frame;
    uint16_t decodeDelayMs = 0;  // presentation time minus decoding time
    uint32_t length = 0;         // payload bytes after the header
    uint32_t timeMs = 0;         // presentation time from the start of the recording
};

// The recorder's local date and time at the start of the recording.
struct StartTime {
    uint16_t year = 2000;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t millisecond = 0;
};

struct FileHead {
    VideoCodec video = VideoCodec::H264;
    AudioCodec audio = AudioCodec::None;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t frameRateNum = 25;
    uint32_t frameRateDen = 1;
    uint32_t sampleRate = 0;  // 8000 with sound, 0 without
    uint8_t channels = 0;     // 1 with sound, 0 without
    StartTime start;
};

// The check byte of a header: every header byte but itself, summed, XOR 0x5A.
uint8_t HeaderCheck(const uint8_t *header);

void SerializeHeader(const RecordHeader &header, uint8_t out[kHeaderLength]);
// A header whose start code, tag, check byte and length limit hold; the
// tag-specific rules (the file head's length, no decode delay for sound) too.
std::optional<RecordHeader> ParseHeader(const uint8_t *data, size_t size);

void SerializeFileHead(const FileHead &head, uint8_t out[kFileHeadLength]);
// The whole 48-byte head record (header and payload), every field in range.
std::optional<FileHead> ParseFileHead(const uint8_t *data, size_t size);

// Milliseconds since 1970-01-01 of the start time read as UTC.
int64_t StartTimeMs(const StartTime &start);
// The start time of `ms` since 1970-01-01 (UTC); out of range years are clamped.
StartTime StartTimeFromMs(int64_t ms);

}  // namespace tanseries

// The DHAV frame layout shared by the reader and the writer: the 24-byte
// header, the extension records, the 8-byte trailer, the packed date and the
// codec numbers. Everything here is plain data and bounds-checked parsing;
// no I/O. The layout is described in README.md beside this file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dah {

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kTrailerSize = 8;
inline constexpr size_t kMinFrameLength = kHeaderSize + kTrailerSize;
// Longest frame we accept. A 4K key frame is a few MB; a length above this is
// damage, and no buffer is ever sized from a length beyond it.
inline constexpr uint32_t kMaxFrameLength = 32u << 20;

enum FrameType : uint8_t {
    kKeyVideo = 0xFD,
    kVideo = 0xFC,
    kAudio = 0xF0,
    kAuxiliary = 0xF1,
};

// Video codec numbers of extension 0x81.
enum VideoCodecId : uint8_t {
    kVideoMpeg4 = 0x01,
    kVideoH264 = 0x02,
    kVideoMjpeg = 0x03,
    kVideoH264Alt1 = 0x04,
    kVideoH264Alt2 = 0x08,
    kVideoH265 = 0x0C,
};

// Audio codec numbers of extensions 0x83 and 0x8C.
enum AudioCodecId : uint8_t {
    kAudioPcm8 = 0x07,
    kAudioMuLaw = 0x0A,
    kAudioPcm16 = 0x0C,
    kAudioALaw = 0x0E,
    kAudioPcm16Alt = 0x10,
    kAudioMuLawAlt = 0x16,
    kAudioAac = 0x1A,
};

struct FrameHeader {
    uint8_t type = 0;
    uint8_t subtype = 0;
    uint8_t channel = 0;
    uint8_t subNumber = 0;
    uint32_t frameNumber = 0;
    uint32_t length = 0;  // header + extensions + payload + trailer
    uint32_t date = 0;    // packed local date and time, see PackDate
    uint16_t stampMs = 0; // millisecond clock, wraps at 65536
    uint8_t extensionLength = 0;
    uint8_t checksum = 0;
};

// What the extension records of a frame say; a field stays unset when no
// record of this frame carries it.
struct FrameExtensions {
    std::optional<int> width, height;
    std::optional<uint8_t> videoCodec;
    std::optional<int> frameRate;
    std::optional<int> audioChannels;
    std::optional<uint8_t> audioCodec;
    std::optional<int> sampleRate;
};

bool IsFrameType(uint8_t type);
// True when `p` (at least 4 bytes) starts with "DHAV".
bool HasFrameMagic(const uint8_t *p);
// Parses the 24 bytes at `p`. Nothing (no magic, an unknown type, a length
// that cannot hold header, extensions and trailer, or beyond kMaxFrameLength).
std::optional<FrameHeader> ParseHeader(const uint8_t *p);
// True when the 8 bytes at `p` are "dhav" followed by `length`.
bool TrailerMatches(const uint8_t *p, uint32_t length);
// Reads the extension records (`size` bytes at `p`). Records of unknown type
// end the walk (their length is their own); what was read before stays.
FrameExtensions ParseExtensions(const uint8_t *p, size_t size);

// Sum of the first 23 header bytes, modulo 256. Written; readers do not rely
// on it (recorders differ in what they put there).
uint8_t HeaderChecksum(const uint8_t *header23);
std::array<uint8_t, kHeaderSize> SerializeHeader(const FrameHeader &h);
std::array<uint8_t, kTrailerSize> SerializeTrailer(uint32_t length);

// Packed date: seconds bits 0-5, minutes 6-11, hours 12-16, day 17-21,
// month 22-25, year - 2000 26-31. Local time of the recorder.
uint32_t PackDate(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1970-01-01 of the packed date read as UTC; nothing when a
// field is out of range (damage, or a recorder without a clock).
std::optional<int64_t> DateToSeconds(uint32_t date);
// The packed date of `seconds` since 1970-01-01 (UTC calendar), years
// 2000..2063.
uint32_t SecondsToDate(int64_t seconds);

// Sample rate of the rate index of extensions 0x83/0x8C; 8000 for an index
// outside the table. RateIndex answers the index of a rate, nothing when the
// table has none.
int SampleRateOfIndex(uint8_t index);
std::optional<uint8_t> RateIndex(int sampleRate);

}  // namespace dah

// What a recording holds, independent of the series' container, and the
// encoded packets handed to a container writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class VideoCodecKind { H264, H265, Mpeg4 };  // Mpeg4: MPEG-4 part 2
enum class AudioCodecKind { None, G711ALaw, G711MuLaw, AAC };

// Timestamps of packets are ticks of 1/90000 s: exact for the common frame
// rates and the unit of MPEG systems.
constexpr int kTicksPerSecond = 90000;

struct RecordingFormat {
    VideoCodecKind video = VideoCodecKind::H264;
    int width = 0;
    int height = 0;
    int frameRateNum = 25;  // frames per second = num / den
    int frameRateDen = 1;
    bool reordered = false;  // B-frames: decoding order differs from display order
    AudioCodecKind audio = AudioCodecKind::None;
    int sampleRate = 0;
    int channels = 0;
    bool keyFrameIndex = true;  // the container's own key-frame index, where it has one
    // The recorder's clock at the first picture (milliseconds since
    // 1970-01-01, its local time read as UTC); -1: the writer's own. The
    // clock of a later packet is this plus its time.
    int64_t clockStartMs = -1;
};

struct EncodedPacket {
    std::vector<uint8_t> data;  // Annex B access unit, MPEG-4 part 2 picture, G.711 bytes or ADTS frame
    int64_t pts = 0;
    int64_t dts = 0;
    bool keyFrame = false;
};

const char *NameOf(VideoCodecKind codec);
const char *NameOf(AudioCodecKind codec);

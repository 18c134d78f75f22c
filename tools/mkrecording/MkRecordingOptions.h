// Command line of mkrecording and the job it describes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingFormat.h"

struct MkRecordingOptions {
    std::string series;
    bool synthetic = false;
    std::string input;   // conversion only
    std::string output;

    int frames = 250;      // synthetic: pictures to write; conversion: upper limit (0 = all)
    int frameRateNum = 25;
    int frameRateDen = 1;
    int width = 704;
    int height = 576;
    int gop = 25;
    int bframes = 0;
    int crf = 23;
    std::string preset = "veryfast";
    VideoCodecKind codec = VideoCodecKind::H264;
    AudioCodecKind audio = AudioCodecKind::G711ALaw;

    // Which options were given: a conversion keeps the input's values for the
    // others, and copies H.264/H.265 video when nothing asks for re-encoding.
    bool framesGiven = false;
    bool frameRateGiven = false;
    bool sizeGiven = false;
    bool gopGiven = false;
    bool bframesGiven = false;
    bool codecGiven = false;
    bool qualityGiven = false;
    bool reencode = false;
    bool noIndex = false;  // leave out the container's key-frame index

    // The recorder's clock at the first picture, milliseconds since
    // 1970-01-01 of its local time read as UTC; -1: the writer's own.
    int64_t clockMs = -1;
    // Synthetic only: from picture `gapFrame` on (the start of a group) the
    // recording resumes `gapSeconds` later, as a motion-triggered recording
    // does after a pause: the recorder's clock jumps, and so do the times of
    // the containers that keep one time per frame. -1: no gap.
    int gapFrame = -1;
    int gapSeconds = 0;
};

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the recording could not be written
constexpr int kExitUsage = 2;   // bad command line or series not supported

struct ParsedCommandLine {
    MkRecordingOptions options;
    bool help = false;
    int exitCode = kExitOk;  // kExitUsage when `error` is set
    std::string error;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args);
std::string UsageText();

// The sound rate the tool uses for a codec: 8 kHz for G.711, 16 kHz for AAC.
int DefaultSampleRate(AudioCodecKind codec);

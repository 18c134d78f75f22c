// --info: what the player knows of a recording, read with its own readers and
// frame index: container, codecs, size, pictures, rate, length, the
// recorder's clock and the cameras.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ExitCode.h"

namespace player_export {

struct RecordingInfo {
    std::string path;
    std::string container;  // the reader that opened it
    std::string videoCodec;
    int width = 0, height = 0;
    std::string audioCodec;  // empty: no sound
    int sampleRate = 0, channels = 0;
    int64_t sizeBytes = 0;
    int64_t frames = 0;
    double frameRate = 0;
    int64_t lengthMs = 0;
    int64_t clockStartMs = -1, clockEndMs = -1;
    std::vector<int> cameras;  // channel numbers; one unnamed camera when empty
};

Failure ReadRecordingInfo(const std::string &path, const std::atomic<bool> &cancel, RecordingInfo &info);

std::string InfoText(const RecordingInfo &info);
std::string InfoJson(const RecordingInfo &info);

}  // namespace player_export

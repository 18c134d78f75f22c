// The ffmpeg reader on any bytes: the generic reader: our AVIOContext glue over a ByteSource, libavformat's probing, packet and time handling.
// Opened from memory, read to the end, sought back to its key frames, indexed.
#include "FuzzSupport.h"

namespace playback {
extern const ContainerFormat kFFmpegFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunReader(playback::kFFmpegFormat, data, size);
    return 0;
}

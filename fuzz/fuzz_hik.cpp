// The hik reader on any bytes: the series-0 container (a 40-byte head on an MPEG program stream).
// Opened from memory, read to the end, sought back to its key frames, indexed.
#include "FuzzSupport.h"

namespace playback {
extern const ContainerFormat kHikFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunReader(playback::kHikFormat, data, size);
    return 0;
}

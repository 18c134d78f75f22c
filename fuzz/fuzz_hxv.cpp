// The hxv reader on any bytes: the series-10 container (HXVS/HXVT blocks).
// Opened from memory, read to the end, sought back to its key frames, indexed.
#include "FuzzSupport.h"

namespace playback {
extern const ContainerFormat kHxvFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunReader(playback::kHxvFormat, data, size);
    return 0;
}

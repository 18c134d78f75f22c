// The xmv reader on any bytes: the series-18 container (00 00 01 Fx records).
// Opened from memory, read to the end, sought back to its key frames, indexed.
#include "FuzzSupport.h"

namespace playback {
extern const ContainerFormat kXmvFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunReader(playback::kXmvFormat, data, size);
    return 0;
}

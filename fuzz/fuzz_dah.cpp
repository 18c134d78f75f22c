// The dah reader on any bytes: the series-1 container (DHAV frames).
// Opened from memory, read to the end, sought back to its key frames, indexed.
#include "FuzzSupport.h"

namespace playback {
extern const ContainerFormat kDahFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunReader(playback::kDahFormat, data, size);
    return 0;
}

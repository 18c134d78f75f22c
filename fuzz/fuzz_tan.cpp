// The tan reader on any bytes: the series-28 container (records with 16-byte headers).
// Opened from memory, read to the end, sought back to its key frames, indexed.
#include "FuzzSupport.h"

namespace playback {
extern const ContainerFormat kTanFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunReader(playback::kTanFormat, data, size);
    return 0;
}

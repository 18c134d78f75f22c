// The sniffer on any bytes: DetectSeries reads a path, so the input goes to a
// file in memory first. Every answer must be a series of the catalogue.
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "FuzzSupport.h"
#include "RealPlayCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::ScratchFile file(".sniff");
    // The sniffer reads six bytes; a longer input only costs time.
    if (!file.Write(data, size < 64 ? size : 64))
        fuzz::Fail("cannot write the scratch file");
    // The fallback and RIFF override come from the input too, when it has them.
    const int32_t fallback = size > 6 ? static_cast<int8_t>(data[6]) : 0;
    const int32_t riff = size > 7 ? static_cast<int8_t>(data[7]) : 0;
    for (const auto &[f, r] : {std::pair{0, 0}, std::pair{fallback, riff}}) {
        const int series = static_cast<int>(DetectSeries(file.Path(), f, r));
        if (f <= 0 && r <= 0 && (series < 0 || series >= kSeriesCount))
            fuzz::Fail("DetectSeries answered a series outside the catalogue");
    }
    return 0;
}

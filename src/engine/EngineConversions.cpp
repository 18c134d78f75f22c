/*
 * Converts volume and colour between engine percent and library scales, and scales rectangles;
 * volume truncates, the rest rounds through RoundHalfEven.
 */
#include "EngineConversions.h"

#include <cmath>

int64_t RoundHalfEven(double value)
{
    // nearbyint rounds by the current mode, which is round-to-nearest-even.
    return static_cast<int64_t>(std::nearbyint(value));
}

uint32_t VolumePercentToLibrary(uint16_t percent)
{
    // A percent up to 65535 still fits in 32 bits; 50 gives 32767, which converts back to 49.
    return static_cast<uint32_t>(percent) * 65535u / 100u;
}

uint16_t VolumeLibraryToPercent(uint32_t libraryValue)
{
    return static_cast<uint16_t>((libraryValue & 0xFFFFu) * 100u / 65535u);
}

int32_t ColourPercentToLibrary(int32_t percent)
{
    // 50 gives 64; 1 gives 1.28, rounded to 1.
    return static_cast<int32_t>(RoundHalfEven(percent / 100.0 * 128.0));
}

int32_t ColourLibraryToPercent(int32_t value)
{
    return static_cast<int32_t>(RoundHalfEven(value / 128.0 * 100.0));
}

void ScaleRect(pf_rect &rect, double sx, double sy)
{
    rect.left = static_cast<int32_t>(RoundHalfEven(rect.left * sx));
    rect.top = static_cast<int32_t>(RoundHalfEven(rect.top * sy));
    rect.right = static_cast<int32_t>(RoundHalfEven(rect.right * sx));
    rect.bottom = static_cast<int32_t>(RoundHalfEven(rect.bottom * sy));
}

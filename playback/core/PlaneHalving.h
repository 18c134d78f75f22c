// Exact 2:1 reduction of an 8-bit picture plane: every output sample is the
// rounded mean of a 2x2 block. A cheap, alias-free first step when a large
// picture is drawn much smaller, so that the scaler after it filters a
// quarter of the samples.
#pragma once

#include <cstdint>

namespace playback {

// Writes (width / 2) x (height / 2) samples to `dst`; an odd last column or
// row of `src` is left out.
void HalvePlane(const uint8_t *src, int srcStride, int width, int height, uint8_t *dst, int dstStride);

}  // namespace playback

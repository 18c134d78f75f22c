// A machine-readable frame number drawn into test pictures: a one-row bar code
// of black and white modules that survives lossy coding and scaling, so tests
// can tell which frame a decoded or displayed picture shows.
//
// Layout, in modules of equal width spanning 90% of the picture width:
//   start guard (3 black), 1 white, 24 data bits in Manchester code (black-white
//   = 1, white-black = 0; 48 modules), 1 white, end guard (3 black).
// The data bits are the 20-bit frame number and a 4-bit check value. The bar
// sits on a white band across the top of the picture.
#pragma once

#include <cstdint>

constexpr int kMaxFrameStamp = (1 << 20) - 1;

// Draws the stamp for `frameNumber` (0..kMaxFrameStamp) into a BGRA picture.
void DrawFrameStamp(uint8_t *bgra, int width, int height, int stride, int frameNumber);

// Reads the stamp back from a BGRA picture of any size, also when the picture
// was scaled or placed inside black borders. Answers -1 when no row of the
// picture carries a readable stamp.
int ReadFrameStamp(const uint8_t *bgra, int width, int height, int stride);

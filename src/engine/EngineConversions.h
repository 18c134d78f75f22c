// Conversions between the engine's percent scales and the libraries' values.
#pragma once

#include <cstdint>

#include "WinTypes.h"

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int64_t RoundHalfEven(double value);

// Volume: library 0..65535, engine percent 0..100, both truncating.
uint32_t VolumePercentToLibrary(uint16_t percent);     // p * 65535 / 100
uint16_t VolumeLibraryToPercent(uint32_t libraryValue);  // (v & 0xFFFF) * 100 / 65535

// Colour: library 0..128, engine percent 0..100, rounded halves to even.
int32_t ColourPercentToLibrary(int32_t percent);  // round(p / 100 * 128)
int32_t ColourLibraryToPercent(int32_t value);    // round(v / 128 * 100)

// Display region: scales a rectangle in window pixels to picture pixels,
// in place, each edge rounded halves to even.
void ScaleRect(pf_rect &rect, double sx, double sy);

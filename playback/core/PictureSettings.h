// How a port draws its pictures: colour, zoom region, scaling quality and
// the caller's per-picture hooks. Kept by the port, read by the pipeline's
// video thread for each picture it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "playback/include/pf_window.h"

namespace playback {

// Brightness, contrast, saturation and hue, each 0..128 with 64 neutral.
struct ColorAdjust {
    int brightness = 64;
    int contrast = 64;
    int saturation = 64;
    int hue = 64;
    bool Neutral() const { return brightness == 64 && contrast == 64 && saturation == 64 && hue == 64; }
    bool operator==(const ColorAdjust &) const = default;
};

struct PictureSettings {
    ColorAdjust color;
    std::optional<pf_rect> region;  // in picture pixels; none: the whole picture
    bool highQuality = true;        // bicubic rather than fast bilinear scaling
    bool quarter = false;           // draw at a quarter of the area (half width and height)
    // Called with the BGRA picture just before it is shown; may draw on it.
    std::function<void(uint8_t *bgra, int width, int height, int stride)> draw;
    // Called with every decoded picture shown, as I420 (Y, U, V planes).
    std::function<void(const uint8_t *i420, int size, int width, int height, int64_t timeMs)> display;
};

}  // namespace playback

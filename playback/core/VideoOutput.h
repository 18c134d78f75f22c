// Draws decoded pictures into a port's window: crops to the display region,
// applies the colour settings, scales to the window's client area keeping
// the picture's aspect (BGRA, through PictureScaler) and hands the result to
// pf_present, which copies it. The window centres it.
//
// Thread: used only by the port's video thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "FFmpegPtr.h"
#include "PictureScaler.h"
#include "PictureSettings.h"
#include "playback/include/pf_window.h"

namespace playback {

// The largest size of aspect `aspect` (width / height) inside w x h.
void FitInside(double aspect, int width, int height, int *outWidth, int *outHeight);

class VideoOutput {
public:
    void Present(pf_window *window, const AVFrame &frame, const PictureSettings &settings);
    int PresentCount() const { return presents_; }

private:
    const AVFrame *ApplyHue(const AVFrame &frame, int hue);
    PictureScaler scaler_;
    std::vector<uint8_t> bgra_;
    AVFramePtr hueFrame_;
    int presents_ = 0;
};

// Converts a whole decoded picture to tightly packed BGRA (stride width * 4)
// at its own size, for snapshots. False on a picture swscale cannot read.
bool ConvertToBgra(const AVFrame &frame, std::vector<uint8_t> &bgra);

// Packs pictures as I420 (Y, then U and V at half size, tightly packed) for
// the display callback, into one buffer kept from picture to picture and
// re-sized only when the size changes; other formats than 4:2:0 go through
// a scaler kept as long as the format and size stay.
class I420Packer {
public:
    // The packed picture, valid until the next call; empty when the picture
    // has no size or swscale cannot read it.
    std::span<const uint8_t> Pack(const AVFrame &frame);

private:
    std::vector<uint8_t> buffer_;  // the packed size plus swscale's padding
    SwsContextPtr sws_;
};

}  // namespace playback

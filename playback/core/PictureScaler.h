// Scales a part of a decoded picture to the size it is drawn at, as BGRA,
// with the port's colour settings, through swscale.
//
// 8-bit 4:2:0 pictures (what the recorders' H.264 and H.265 decode to) go
// in steps that cost less than swscale's one-step scale to BGRA: in high
// quality, exact 2:1 reductions first while the picture stays at least as
// large as the drawn size; then the scale in YUV; then swscale's unscaled
// YUV-to-BGRA conversion, which applies the colour. A 1080p picture drawn in
// a 608x342 panel costs about a third of the one-step scale. Other formats
// go in one step.
//
// Thread: used by one thread at a time (the port's video thread).
#pragma once

#include <array>
#include <cstdint>

#include "FFmpegPtr.h"
#include "PictureSettings.h"

namespace playback {

// A rectangle of a picture's planes: pointers at its top left corner.
struct PlanesView {
    const uint8_t *planes[4] = {};
    int strides[4] = {};
    int width = 0;
    int height = 0;
};

// The whole of a frame's first three planes.
PlanesView PlanesOf(const AVFrame &frame);

class PictureScaler {
public:
    // Scales `part` of `picture` (whose format, colour space and range it
    // has) to dw x dh BGRA at `dst`. False when swscale cannot.
    bool Scale(const AVFrame &picture, const PlanesView &part, int dw, int dh, const PictureSettings &settings,
               uint8_t *dst, int dstStride);

private:
    // One swscale context, made anew only when its geometry changes.
    struct Stage {
        struct Geometry {
            int width = 0, height = 0, format = -1, outWidth = 0, outHeight = 0, outFormat = -1, flags = 0;
            bool operator==(const Geometry &) const = default;
        };
        SwsContextPtr sws;
        Geometry geometry;
        bool fresh = false;  // made by the last Get
        SwsContext *Get(const Geometry &g);
    };

    PlanesView Halved(PlanesView view, int format, int dw, int dh);
    // A frame of `slot` at w x h of `format`, reallocated only on a change.
    static AVFrame *FrameAt(AVFramePtr &slot, int w, int h, int format);
    bool ToBgra(const AVFrame &picture, const PlanesView &view, int format, int dw, int dh, int flags,
                const ColorAdjust &color, uint8_t *dst, int dstStride);

    static constexpr int kMaxHalvings = 3;
    std::array<AVFramePtr, kMaxHalvings> halves_;
    AVFramePtr resized_;
    Stage resize_;
    Stage convert_;
    ColorAdjust convertColor_;
    int convertRange_ = -1;
    int convertSpace_ = -1;
};

}  // namespace playback

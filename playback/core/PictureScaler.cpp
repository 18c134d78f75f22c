/*
 * Converts a rectangle of a decoded picture to BGRA at the drawn size through swscale. Contexts
 * and intermediate frames are kept across calls, so a steady size costs no reallocation. Scale
 * picks the path: formats other than 8-bit 4:2:0, and odd drawn sizes, go straight to ToBgra.
 * Otherwise, in high quality, Halved box-halves the planes, a YUV-to-YUV resize reaches the exact
 * size, and ToBgra converts the colours. Colour details go to swscale only when the context is new
 * or the settings, range or colour space changed.
 */
#include "PictureScaler.h"

#include "PlaneHalving.h"

namespace playback {
namespace {

// swscale's colour controls: brightness, contrast and saturation as 16.16
// fixed point, scaled as players traditionally map a -100..100 control.
int ToSwsBrightness(int v) { return (((v - 64) * 100 / 64) * (1 << 16) + 50) / 100; }
// These are 16.16 values. Contrast and saturation at 64 give 100*65536/100 = 65536 (1.0), and at
// 128 they give 131072 (2.0). Brightness at 64 gives 0.
int ToSwsGain(int v) { return ((((v - 64) * 100 / 64) + 100) * (1 << 16) + 50) / 100; }

int ColorSpaceOf(const AVFrame &picture)
{
    // Every colour space other than BT.709 uses swscale's default coefficients.
    return picture.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
}

bool FullRange(const AVFrame &picture)
{
    // The YUVJ formats count as full range even when color_range does not say so.
    const auto f = static_cast<AVPixelFormat>(picture.format);
    return picture.color_range == AVCOL_RANGE_JPEG || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P ||
           f == AV_PIX_FMT_YUVJ444P;
}

bool IsYuv420Of8Bits(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

PlanesView PlanesOf(const AVFrame &frame)
{
    PlanesView view;
    for (int i = 0; i < 3; ++i) {
        view.planes[i] = frame.data[i];
        view.strides[i] = frame.linesize[i];
    }
    view.width = frame.width;
    view.height = frame.height;
    return view;
}

SwsContext *PictureScaler::Stage::Get(const Geometry &g)
{
    // A new context has lost any colour details set earlier, so fresh tells ToBgra to set them
    // again.
    fresh = !sws || !(geometry == g);
    if (fresh) {
        sws.reset(sws_getContext(g.width, g.height, static_cast<AVPixelFormat>(g.format), g.outWidth, g.outHeight,
                                 static_cast<AVPixelFormat>(g.outFormat), g.flags, nullptr, nullptr, nullptr));
        geometry = g;
    }
    return sws.get();
}

AVFrame *PictureScaler::FrameAt(AVFramePtr &slot, int w, int h, int format)
{
    if (slot && slot->width == w && slot->height == h && slot->format == format)
        return slot.get();
    slot = MakeFrame();
    if (!slot)
        return nullptr;
    slot->width = w;
    slot->height = h;
    slot->format = format;
    // On failure the slot is emptied, so the next call allocates afresh instead of using a frame
    // without buffers.
    if (av_frame_get_buffer(slot.get(), 0) < 0) {
        slot.reset();
        return nullptr;
    }
    return slot.get();
}

// Halves while the half is still at least the drawn size, and while the
// halves of a 4:2:0 picture stay whole (sides divisible by 4).
PlanesView PictureScaler::Halved(PlanesView view, int format, int dw, int dh)
{
    for (auto &slot : halves_) {
        // At most one halving per slot of halves_. For example, 1920x1080 drawn at 608x342 halves
        // to 960x540, then stops because 480 < 608. Sides divisible by 4 keep the half-size chroma
        // planes even, so they halve exactly.
        if (view.width % 4 != 0 || view.height % 4 != 0 || view.width / 2 < dw || view.height / 2 < dh)
            break;
        AVFrame *half = FrameAt(slot, view.width / 2, view.height / 2, format);
        if (!half)
            break;
        for (int i = 0; i < 3; ++i) {
            // In 4:2:0 the chroma planes are half size both ways.
            const int shift = i == 0 ? 0 : 1;
            HalvePlane(view.planes[i], view.strides[i], view.width >> shift, view.height >> shift, half->data[i],
                       half->linesize[i]);
        }
        // The next round halves this half.
        view = PlanesOf(*half);
    }
    return view;
}

bool PictureScaler::ToBgra(const AVFrame &picture, const PlanesView &view, int format, int dw, int dh, int flags,
                           const ColorAdjust &color, uint8_t *dst, int dstStride)
{
    // When the view already is dw x dh, this is swscale's unscaled conversion.
    SwsContext *sws = convert_.Get({view.width, view.height, format, dw, dh, AV_PIX_FMT_BGRA, flags});
    if (!sws)
        return false;
    // The source table and range come from the picture. The destination uses the default table at
    // full range (1), since the output is RGB.
    const int range = FullRange(picture) ? 1 : 0;
    const int space = ColorSpaceOf(picture);
    if (convert_.fresh || !(convertColor_ == color) || convertRange_ != range || convertSpace_ != space) {
        sws_setColorspaceDetails(sws, sws_getCoefficients(space), range, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 ToSwsBrightness(color.brightness), ToSwsGain(color.contrast),
                                 ToSwsGain(color.saturation));
        convertColor_ = color;
        convertRange_ = range;
        convertSpace_ = space;
    }
    uint8_t *out[4] = {dst, nullptr, nullptr, nullptr};
    int outStrides[4] = {dstStride, 0, 0, 0};
    return sws_scale(sws, view.planes, view.strides, 0, view.height, out, outStrides) > 0;
}

bool PictureScaler::Scale(const AVFrame &picture, const PlanesView &part, int dw, int dh,
                          const PictureSettings &settings, uint8_t *dst, int dstStride)
{
    const int flags = settings.highQuality ? SWS_BICUBIC : SWS_FAST_BILINEAR;
    const int format = picture.format;
    // An odd drawn size cannot hold a 4:2:0 frame, so it goes in one step.
    if (!IsYuv420Of8Bits(format) || dw % 2 != 0 || dh % 2 != 0)
        return ToBgra(picture, part, format, dw, dh, flags, settings.color, dst, dstStride);
    PlanesView view = settings.highQuality ? Halved(part, format, dw, dh) : part;
    // Skipped when halving already landed on exactly the drawn size.
    if (view.width != dw || view.height != dh) {
        // The resize stays in the picture's own format, so the conversion that follows is
        // unscaled.
        SwsContext *sws = resize_.Get({view.width, view.height, format, dw, dh, format, flags});
        AVFrame *resized = FrameAt(resized_, dw, dh, format);
        if (!sws || !resized || sws_scale(sws, view.planes, view.strides, 0, view.height, resized->data,
                                          resized->linesize) <= 0)
            return false;
        view = PlanesOf(*resized);
    }
    return ToBgra(picture, view, format, dw, dh, flags, settings.color, dst, dstStride);
}

}  // namespace playback

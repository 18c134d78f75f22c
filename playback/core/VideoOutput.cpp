/*
 * Turns decoded pictures into pixels for three users: the window (Present), snapshots
 * (ConvertToBgra) and the display callback (I420Packer). Present runs one fixed path: ApplyHue may
 * rotate the chroma into a kept frame, SourceRectOf clamps the display region, DrawnSize picks the
 * output size through FitInside, PlanesAt points into the cropped planes, then the scaler writes
 * BGRA into bgra_, the draw callback paints on it and pf_present takes it. hueFrame_ and the
 * packer's buffer are made again only when the size or format changes, and every buffer swscale
 * writes gets kSwsPadding spare bytes.
 */
#include "VideoOutput.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace playback {
namespace {

// Added to every destination buffer's size; ConvertToBgra trims it off again after scaling, so its
// caller sees only the packed bytes.
constexpr size_t kSwsPadding = 64;

// The byte-wise chroma loop in ApplyHue needs this layout: not RGB, planar, at least three
// components and 8-bit samples; an unknown format (null descriptor) gives false.
bool IsPlanarYuv8(AVPixelFormat f)
{
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(f);
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && (d->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           d->nb_components >= 3 && d->comp[0].depth == 8;
}

}  // namespace

// With a non-positive aspect or size the given size is returned, only raised to at least 1 and not
// made even.
void FitInside(double aspect, int width, int height, int *outWidth, int *outHeight)
{
    if (aspect <= 0 || width <= 0 || height <= 0) {
        *outWidth = std::max(width, 1);
        *outHeight = std::max(height, 1);
        return;
    }
    // Fits the full width first and falls back to the full height. Aspect 16/9 in 1000x1000: h =
    // 563, fits, giving 1000x562 after evening. In 800x400: h = 450 > 400, so h = 400 and w = 711,
    // giving 710x400.
    int w = width;
    int h = static_cast<int>(std::lround(width / aspect));
    if (h > height) {
        h = height;
        w = static_cast<int>(std::lround(height * aspect));
    }
    *outWidth = std::max(w & ~1, 2);
    *outHeight = std::max(h & ~1, 2);
}

// Hue 64 is neutral and returns `frame` itself; otherwise the result is hueFrame_, valid until the
// next call, or the untouched input when no buffer could be had.
const AVFrame *VideoOutput::ApplyHue(const AVFrame &frame, int hue)
{
    // Hue turns the chroma vector: 0..128 maps to -180..180 degrees.
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (hue == 64 || !IsPlanarYuv8(format))
        return &frame;
    // The rotated copy is kept from picture to picture and allocated again only when the size or
    // format changes.
    if (!hueFrame_ || hueFrame_->width != frame.width || hueFrame_->height != frame.height ||
        hueFrame_->format != frame.format) {
        hueFrame_ = MakeFrame();
        hueFrame_->width = frame.width;
        hueFrame_->height = frame.height;
        hueFrame_->format = frame.format;
        if (av_frame_get_buffer(hueFrame_.get(), 0) < 0) {
            hueFrame_.reset();
            return &frame;
        }
    }
    // Copies the sample aspect ratio and time stamps too, which DrawnSize and later steps read
    // from the returned frame.
    av_frame_copy_props(hueFrame_.get(), &frame);
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    // Chroma sizes round up: width 101 with 4:2:0 gives 51 chroma columns.
    const int cw = AV_CEIL_RSHIFT(frame.width, d->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(frame.height, d->log2_chroma_h);
    // Only luma is copied as it is; the loop below writes the two chroma planes.
    av_image_copy_plane(hueFrame_->data[0], hueFrame_->linesize[0], frame.data[0], frame.linesize[0],
                        frame.width, frame.height);
    // Hue 96 gives 90 degrees: cs = 0, sn = 256, so u' = -v and v' = u; hue 0 and 128 both give a
    // half turn.
    const double angle = (hue - 64) / 64.0 * M_PI;
    // Fixed point with 8 fractional bits; the >> 8 in the loop scales the products back.
    const int cs = static_cast<int>(std::lround(std::cos(angle) * 256));
    const int sn = static_cast<int>(std::lround(std::sin(angle) * 256));
    for (int y = 0; y < ch; ++y) {
        const uint8_t *su = frame.data[1] + y * frame.linesize[1];
        const uint8_t *sv = frame.data[2] + y * frame.linesize[2];
        uint8_t *du = hueFrame_->data[1] + y * hueFrame_->linesize[1];
        uint8_t *dv = hueFrame_->data[2] + y * hueFrame_->linesize[2];
        for (int x = 0; x < cw; ++x) {
            const int u = su[x] - 128;
            const int v = sv[x] - 128;
            // Rotating can lengthen a component past the byte range (u = v = 127 turned 45 degrees
            // reaches about 180), hence the clamp.
            du[x] = static_cast<uint8_t>(std::clamp(((u * cs - v * sn) >> 8) + 128, 0, 255));
            dv[x] = static_cast<uint8_t>(std::clamp(((u * sn + v * cs) >> 8) + 128, 0, 255));
        }
    }
    return hueFrame_.get();
}

namespace {

// The part of a picture drawn: the display region clamped to the picture,
// aligned to the chroma grid so that the plane offsets stay exact; the
// whole picture without a region.
struct SourceRect {
    int left = 0, top = 0, width = 0, height = 0;
};

SourceRect SourceRectOf(const AVFrame &src, const AVPixFmtDescriptor &desc, const std::optional<pf_rect> &region)
{
    if (!region)
        return {0, 0, src.width, src.height};
    const pf_rect r = *region;
    // min and max accept a region given with its corners swapped; each edge is kept inside the
    // picture and the far edge at least one pixel past the near one.
    const int l = std::clamp(std::min(r.left, r.right), 0, src.width - 1);
    const int t = std::clamp(std::min(r.top, r.bottom), 0, src.height - 1);
    const int rr = std::clamp(std::max(r.left, r.right), l + 1, src.width);
    const int b = std::clamp(std::max(r.top, r.bottom), t + 1, src.height);
    // One less than the chroma step: 4:2:0 gives 1 on both axes, so left and top round down to
    // even and the chroma offsets in PlanesAt are whole samples.
    const int alignX = (1 << desc.log2_chroma_w) - 1;
    const int alignY = (1 << desc.log2_chroma_h) - 1;
    SourceRect rect;
    rect.left = l & ~alignX;
    rect.top = t & ~alignY;
    // Measured from the aligned left so aligning does not cut the right edge. Region 50..101 in a
    // 4:2:0 picture: left 50, width 51; top 11 becomes 10.
    rect.width = std::min(std::max(rr - rect.left, 2), src.width - rect.left);
    rect.height = std::min(std::max(b - rect.top, 2), src.height - rect.top);
    return rect;
}

// The rectangle of `src`'s planes.
PlanesView PlanesAt(const AVFrame &src, const AVPixFmtDescriptor &desc, const SourceRect &rect)
{
    PlanesView view;
    view.width = rect.width;
    view.height = rect.height;
    // Stops at the first absent plane, so packed formats fill only plane 0.
    for (int i = 0; i < 4 && src.data[i]; ++i) {
        const bool chroma = (i == 1 || i == 2) && !(desc.flags & AV_PIX_FMT_FLAG_RGB);
        const int x = chroma ? (rect.left >> desc.log2_chroma_w) : rect.left;
        const int y = chroma ? (rect.top >> desc.log2_chroma_h) : rect.top;
        // Bytes per pixel: 1 or 2 for planar formats by the first component's depth, the padded
        // pixel size for packed ones (32 bits gives 4). Left 50 in YUV420P: luma offset 50, chroma
        // 25.
        const int step = (desc.flags & AV_PIX_FMT_FLAG_PLANAR) ? (desc.comp[0].depth > 8 ? 2 : 1)
                                                                : av_get_padded_bits_per_pixel(&desc) / 8;
        view.planes[i] = src.data[i] + static_cast<ptrdiff_t>(y) * src.linesize[i] + x * step;
        view.strides[i] = src.linesize[i];
    }
    return view;
}

// The size the rectangle is drawn at: the window's client area (the
// picture's own size when the window has none), halved for a quarter,
// fitted to the rectangle's aspect with the picture's pixel aspect.
void DrawnSize(pf_window *window, const AVFrame &src, const SourceRect &rect, bool quarter, int *dw, int *dh)
{
    pf_rect client{};
    int cw = src.width, ch = src.height;
    // A failed call or an empty client area falls back to the picture's own size.
    if (pf_client_rect(window, &client) && client.right - client.left > 0 && client.bottom - client.top > 0) {
        cw = client.right - client.left;
        ch = client.bottom - client.top;
    }
    if (quarter) {
        cw = std::max(cw / 2, 2);
        ch = std::max(ch / 2, 2);
    }
    // A zero or negative ratio is taken as square pixels.
    double sar = av_q2d(src.sample_aspect_ratio);
    if (sar <= 0)
        sar = 1.0;
    // The aspect is the cropped rectangle's in display terms: 720x576 with sample aspect 16/15
    // gives 1.33.
    FitInside(rect.width * sar / rect.height, cw, ch, dw, dh);
}

}  // namespace

void VideoOutput::Present(pf_window *window, const AVFrame &frame, const PictureSettings &settings)
{
    // Nothing is drawn and presents_ is not counted on any early return here or below.
    if (!window || frame.width <= 0 || frame.height <= 0)
        return;
    const AVFrame *src = ApplyHue(frame, settings.color.hue);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
    if (!desc)
        return;
    const SourceRect rect = SourceRectOf(*src, *desc, settings.region);
    int dw = 0, dh = 0;
    DrawnSize(window, *src, rect, settings.quarter, &dw, &dh);
    // Tightly packed BGRA, four bytes per pixel.
    const int stride = dw * 4;
    bgra_.resize(static_cast<size_t>(stride) * static_cast<size_t>(dh) + kSwsPadding);
    if (!scaler_.Scale(*src, PlanesAt(*src, *desc, rect), dw, dh, settings, bgra_.data(), stride))
        return;
    // The callback paints on the scaled pixels, so what it draws is in window pixels and is shown
    // with the picture.
    if (settings.draw)
        settings.draw(bgra_.data(), dw, dh, stride);
    const pf_picture picture{bgra_.data(), dw, dh, stride};
    pf_present(window, &picture);
    ++presents_;
}

// A new scaler each call, at the picture's own size.
bool ConvertToBgra(const AVFrame &frame, std::vector<uint8_t> &bgra)
{
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    SwsContextPtr sws(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                     frame.width, frame.height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr));
    if (!sws)
        return false;
    const int stride = frame.width * 4;
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(frame.height);
    bgra.resize(size + kSwsPadding);  // swscale's vector code may write a little past the end
    uint8_t *dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    // sws_scale returns the rows written; zero or less is failure.
    const bool ok = sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride) > 0;
    // Trimmed whether or not scaling worked.
    bgra.resize(size);
    return ok;
}

std::span<const uint8_t> I420Packer::Pack(const AVFrame &frame)
{
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0)
        return {};
    // Odd sizes round chroma up: 101x75 gives 51x38 chroma.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t lumaSize = static_cast<size_t>(w) * h;
    const size_t chromaSize = static_cast<size_t>(cw) * ch;
    const size_t size = lumaSize + 2 * chromaSize;
    if (buffer_.size() != size + kSwsPadding)  // swscale's vector code may write a little past the end
        buffer_.resize(size + kSwsPadding);
    uint8_t *dst[4] = {buffer_.data(), buffer_.data() + lumaSize, buffer_.data() + lumaSize + chromaSize, nullptr};
    int dstStride[4] = {w, cw, cw, 0};
    const auto format = static_cast<AVPixelFormat>(frame.format);
    // These two share the I420 layout (the J form differs only in range), so the planes are copied
    // without swscale.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        av_image_copy_plane(dst[0], w, frame.data[0], frame.linesize[0], w, h);
        av_image_copy_plane(dst[1], cw, frame.data[1], frame.linesize[1], cw, ch);
        av_image_copy_plane(dst[2], cw, frame.data[2], frame.linesize[2], cw, ch);
        return {buffer_.data(), size};
    }
    // The same context while the format and size stay; a new one otherwise.
    sws_.reset(sws_getCachedContext(sws_.release(), w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr));
    if (!sws_ || sws_scale(sws_.get(), frame.data, frame.linesize, 0, h, dst, dstStride) <= 0)
        return {};
    return {buffer_.data(), size};
}

}  // namespace playback

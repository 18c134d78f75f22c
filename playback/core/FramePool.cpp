#include "FramePool.h"

#include <climits>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace playback {
namespace {

// Past each plane FFmpeg's default pool leaves 16 bytes and one stride
// alignment less one (64 bytes: the widest vector code it is built with).
constexpr size_t kPlanePadding = 16 + 64 - 1;
// Widening the line until every plane's line size is aligned doubles the
// alignment of the width each time: 32 rounds reach any int.
constexpr int kMaxWidenings = 32;

bool Aligned(const int linesize[4], const int align[AV_NUM_DATA_POINTERS])
{
    for (int i = 0; i < 4; ++i)
        if (align[i] > 0 && linesize[i] % align[i] != 0)
            return false;
    return true;
}

// The line sizes of a picture of `format` at least `width` wide (the width
// already padded for the codec) whose every line size is a multiple of the
// codec's alignment for that plane. As FFmpeg does, the width is widened
// rather than each line size aligned on its own, so that the line sizes keep
// their ratios (some codecs count on linesize[0] == 2 * linesize[1]).
bool AlignedLineSizes(AVPixelFormat format, int width, const int align[AV_NUM_DATA_POINTERS], int linesize[4])
{
    for (int i = 0; i < kMaxWidenings; ++i) {
        if (av_image_fill_linesizes(linesize, format, width) < 0)
            return false;
        if (Aligned(linesize, align))
            return true;
        if (width > INT_MAX / 2)
            return false;
        width += width & ~(width - 1);  // its lowest set bit: one more trailing zero
    }
    return false;
}

}  // namespace

FramePool::~FramePool() { Release(); }

void FramePool::Release()
{
    for (AVBufferPool *&pool : pools_)
        av_buffer_pool_uninit(&pool);  // freed once its last buffer comes back
}

void FramePool::Attach(AVCodecContext *ctx)
{
    if (!ctx || !ctx->codec || !(ctx->codec->capabilities & AV_CODEC_CAP_DR1))
        return;
    ctx->opaque = this;
    ctx->get_buffer2 = &FramePool::GetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // FFmpeg 5 treats a callback of the caller's as unsafe to call from its
    // frame threads unless told otherwise, and then runs every buffer
    // request on the thread that sends packets, waiting for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ctx->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

int FramePool::GetBuffer(AVCodecContext *ctx, AVFrame *frame, int flags)
{
    auto *self = static_cast<FramePool *>(ctx->opaque);
    if (!self || ctx->hw_frames_ctx || ctx->codec_type != AVMEDIA_TYPE_VIDEO ||
        !(ctx->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_buffer2(ctx, frame, flags);
    std::lock_guard lock(self->mutex_);
    if (!self->Update(*ctx, *frame))
        return avcodec_default_get_buffer2(ctx, frame, flags);
    return self->Fill(*frame);
}

AVBufferRef *FramePool::Allocate(void *opaque, size_t size)
{
    static_cast<FramePool *>(opaque)->allocations_.fetch_add(1);
    return av_buffer_alloc(size);  // not zero-filled: the codec writes every pixel
}

bool FramePool::Update(const AVCodecContext &ctx, const AVFrame &frame)
{
    if (pools_[0] && format_ == frame.format && width_ == frame.width && height_ == frame.height)
        return true;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || frame.width <= 0 || frame.height <= 0)
        return false;
    int width = frame.width;
    int height = frame.height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(const_cast<AVCodecContext *>(&ctx), &width, &height, align);
    int linesize[4] = {};
    if (!AlignedLineSizes(format, width, align, linesize))
        return false;
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = linesize[i];
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, height, lines) < 0)
        return false;
    Release();
    for (int i = 0; i < 4; ++i) {
        if (!sizes[i])
            continue;
        if (sizes[i] <= static_cast<size_t>(INT_MAX) - kPlanePadding)
            pools_[i] = av_buffer_pool_init2(sizes[i] + kPlanePadding, this, &FramePool::Allocate, nullptr);
        if (!pools_[i]) {
            Release();
            return false;
        }
    }
    for (int i = 0; i < 4; ++i)
        linesize_[i] = linesize[i];
    format_ = frame.format;
    width_ = frame.width;
    height_ = frame.height;
    layouts_.fetch_add(1);
    return true;
}

int FramePool::Fill(AVFrame &frame)
{
    int i = 0;
    for (; i < 4 && pools_[i]; ++i) {
        frame.buf[i] = av_buffer_pool_get(pools_[i]);
        if (!frame.buf[i]) {
            av_frame_unref(&frame);
            return AVERROR(ENOMEM);
        }
        frame.data[i] = frame.buf[i]->data;
        frame.linesize[i] = linesize_[i];
    }
    for (; i < AV_NUM_DATA_POINTERS; ++i) {
        frame.data[i] = nullptr;
        frame.linesize[i] = 0;
    }
    frame.extended_data = frame.data;
    return 0;
}

}  // namespace playback

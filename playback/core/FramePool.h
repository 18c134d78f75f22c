// Where a video decoder's pictures come from: pools of plane buffers sized
// once per stream and reused picture after picture. FFmpeg's own frame pool
// zero-fills every buffer it makes (tens of megabytes of memset and page
// faults at the start of every 1080p stream, again after every size change);
// a decoder writes every pixel of a picture, so this one does not. Layout
// follows FFmpeg's default (avcodec_align_dimensions2, every line size a
// multiple of the codec's stride alignment, the same padding past each plane),
// so that the codec's vector code and edge handling see what they expect.
// The pools are made anew when the pictures' size or format changes; buffers
// still out in frames keep their old pool alive until they come back.
//
// Codecs without direct rendering (AV_CODEC_CAP_DR1) and hardware frames
// keep FFmpeg's default, and so does any format whose layout cannot be
// computed here.
//
// Thread-safety: the codec's threads call GetBuffer (FFmpeg serialises its
// frame threads' calls, slice threads never call it; the mutex makes no
// assumption). The pool must outlive the codec context it is attached to;
// frames may outlive both.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

#include "FFmpegPtr.h"

namespace playback {

class FramePool {
public:
    FramePool() = default;
    ~FramePool();
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // Makes `ctx` take its pictures from this pool. Call before the first
    // packet is sent: frame threads copy the callback on every packet.
    void Attach(AVCodecContext *ctx);

    // Plane buffers made so far (not counting the ones reused).
    size_t Allocations() const { return allocations_.load(); }
    // Times the pools were made for a new size or format.
    int Layouts() const { return layouts_.load(); }

    // The get_buffer2 callback; `ctx->opaque` is the pool.
    static int GetBuffer(AVCodecContext *ctx, AVFrame *frame, int flags);

private:
    static AVBufferRef *Allocate(void *opaque, size_t size);
    // The pools for `frame`'s size and format, made when they changed; false
    // when its layout cannot be computed (the caller falls back).
    bool Update(const AVCodecContext &ctx, const AVFrame &frame);
    int Fill(AVFrame &frame);
    void Release();

    std::mutex mutex_;  // guards the layout and the pools
    std::array<AVBufferPool *, 4> pools_{};
    std::array<int, 4> linesize_{};
    int format_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::atomic<size_t> allocations_{0};
    std::atomic<int> layouts_{0};
};

}  // namespace playback

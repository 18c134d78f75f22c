// Owning handles for FFmpeg objects: every FFmpeg allocation in the playback
// code (and in the tools that write recordings) lives in one of these, so no
// path (error, seek, close) can leak one.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace playback {

struct AVPacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct AVFrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct AVCodecContextDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct AVFormatInputDeleter {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct AVCodecParametersDeleter {
    void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
};
struct SwsContextDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct SwrContextDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct AVBSFContextDeleter {
    void operator()(AVBSFContext *b) const { av_bsf_free(&b); }
};
// An AVIOContext we allocated around our own read callback: its buffer is ours too.
struct AVIOContextDeleter {
    void operator()(AVIOContext *io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVFormatInputPtr = std::unique_ptr<AVFormatContext, AVFormatInputDeleter>;
using AVCodecParametersPtr = std::unique_ptr<AVCodecParameters, AVCodecParametersDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AVBSFContextPtr = std::unique_ptr<AVBSFContext, AVBSFContextDeleter>;
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextDeleter>;

inline AVPacketPtr MakePacket() { return AVPacketPtr(av_packet_alloc()); }
inline AVFramePtr MakeFrame() { return AVFramePtr(av_frame_alloc()); }

// A new reference to the same frame data (no copy of the pixels).
inline AVFramePtr RefFrame(const AVFrame *src)
{
    AVFramePtr f = MakeFrame();
    if (!f || av_frame_ref(f.get(), src) < 0)
        return nullptr;
    return f;
}

}  // namespace playback

// unique_ptr wrappers for the FFmpeg objects the tool uses.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each deleter gives the pointer to the matching FFmpeg free or close call, so a unique_ptr of
// these types releases its object when it is reset or destroyed.
struct CodecContextDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct InputDeleter {
    // An input context opened for reading is closed with avformat_close_input rather than a plain
    // free, so its input is closed as well.
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct SwsDeleter {
    // sws_freeContext takes the pointer itself, unlike the other calls, which take its address.
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct BsfDeleter {
    void operator()(AVBSFContext *b) const { av_bsf_free(&b); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;

// FFmpeg's text for an error code.
inline std::string AvErrorText(int code)
{
    // Zero-filled so the text is terminated even if av_strerror writes nothing into it.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A libavcodec decoder for one stream, opened from the reader's parameters.
// Video decoders run FFmpeg's own threads (frame and slice threading).
#pragma once

#include <string>

#include "FFmpegPtr.h"

namespace playback {

class Decoder {
public:
    // Opens a decoder; false (and nothing opened) when the codec is unknown
    // or the parameters are unusable.
    bool Open(const AVCodecParameters &params, AVRational timeBase, int threads);
    bool IsOpen() const { return ctx_ != nullptr; }

    // libavcodec's send/receive, errors as its negative codes.
    int Send(const AVPacket *packet) { return avcodec_send_packet(ctx_.get(), packet); }
    int Receive(AVFrame *frame) { return avcodec_receive_frame(ctx_.get(), frame); }
    // Forgets every buffered packet and frame (after a seek, or after the end).
    void Flush() { avcodec_flush_buffers(ctx_.get()); }
    // Which frames to skip decoding: AVDISCARD_DEFAULT, _NONREF or _NONKEY.
    void SetSkip(AVDiscard level) { ctx_->skip_frame = level; }
    AVCodecContext *Context() { return ctx_.get(); }

private:
    AVCodecContextPtr ctx_;
};

}  // namespace playback

#include "Decoder.h"

namespace playback {

bool Decoder::Open(const AVCodecParameters &params, AVRational timeBase, int threads)
{
    const AVCodec *codec = avcodec_find_decoder(params.codec_id);
    if (!codec)
        return false;
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), &params) < 0)
        return false;
    ctx->pkt_timebase = timeBase;
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return false;
    ctx_ = std::move(ctx);
    return true;
}

}  // namespace playback

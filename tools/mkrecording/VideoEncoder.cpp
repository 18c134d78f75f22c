/*
 * Wraps an FFmpeg video encoder with fixed GOP settings. Create picks and configures the encoder
 * for a codec and hands the opened context to a VideoEncoder. Encode then takes one picture at a
 * time, or null to drain, and collects every finished packet with its times converted to 90 kHz
 * ticks. AllocateYuvFrame supplies the picture buffer the encoder reads.
 */
#include "VideoEncoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "Diagnostics.h"

std::unique_ptr<VideoEncoder> VideoEncoder::Create(const VideoEncoderSettings &s,
                                                   std::string &error)
{
    const bool hevc = s.codec == VideoCodecKind::H265;
    const bool mpeg4 = s.codec == VideoCodecKind::Mpeg4;
    const char *name = mpeg4 ? "mpeg4" : hevc ? "libx265" : "libx264";
    const AVCodec *codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        error = std::string("the encoder ") + name + " is not available";
        return nullptr;
    }
    playback::AVCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) {
        error = "out of memory";
        return nullptr;
    }
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is one frame, so a frame's pts is just its index. At 30000/1001, one frame is
    // 1001/30000 s, which is 3003 ticks.
    c->time_base = AVRational{s.frameRateDen, s.frameRateNum};
    c->framerate = AVRational{s.frameRateNum, s.frameRateDen};
    c->gop_size = s.gop;
    c->keyint_min = s.gop;
    c->max_b_frames = s.bframes;
    c->thread_count = 2;
    // Key frames exactly every `gop` frames, each an IDR picture.
    if (mpeg4) {
        // FFmpeg's own encoder: a fixed quantiser from the quality (crf 0..51
        // onto qscale 1..31), no scene-cut key frames, the VOL header in front
        // of every key frame.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Maps crf linearly onto qscale 1..31: crf 0 gives 1, crf 23 gives 1 + 690 / 51 = 14, and
        // crf 51 gives 31.
        c->global_quality = FF_QP2LAMBDA * (1 + s.crf * 30 / 51);
        // A very high threshold keeps scene changes from inserting extra key frames, so key frames
        // come only every gop frames.
        av_opt_set_int(c->priv_data, "sc_threshold", 1000000000, 0);
    } else {
        av_opt_set(c->priv_data, "preset", s.preset.c_str(), 0);
        av_opt_set_double(c->priv_data, "crf", s.crf, 0);
    }
    if (mpeg4) {
    } else if (hevc) {
        const std::string params = "log-level=error:scenecut=0:open-gop=0:keyint=" +
                                   std::to_string(s.gop) + ":min-keyint=" + std::to_string(s.gop) +
                                   ":bframes=" + std::to_string(s.bframes);
        av_opt_set(c->priv_data, "x265-params", params.c_str(), 0);
    } else {
        av_opt_set(c->priv_data, "x264-params", "scenecut=0:open-gop=0", 0);
    }
    const int rc = avcodec_open2(c.get(), codec, nullptr);
    if (rc < 0) {
        error = std::string("cannot open ") + name + ": " + playback::AvErrorText(rc);
        return nullptr;
    }
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(c)));
}

bool VideoEncoder::Encode(AVFrame *frame, int64_t index, std::vector<EncodedPacket> &out,
                          std::string &error)
{
    if (frame) {
        frame->pts = index;
        // Clears any picture type left on a reused frame, so the encoder alone decides the type
        // from its GOP settings.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    int rc = avcodec_send_frame(context_.get(), frame);
    // AVERROR_EOF means the encoder is already draining, which a repeated null frame causes. It is
    // not treated as a failure.
    if (rc < 0 && rc != AVERROR_EOF) {
        error = "video encoding failed: " + playback::AvErrorText(rc);
        return false;
    }
    const AVRational ticks{1, kTicksPerSecond};
    while ((rc = avcodec_receive_packet(context_.get(), packet_.get())) >= 0) {
        EncodedPacket p;
        p.data.assign(packet_->data, packet_->data + packet_->size);
        // Rescales from frame units to ticks. At 25 fps, pts 3 becomes 3 * 90000 / 25 = 10800.
        p.pts = av_rescale_q(packet_->pts, context_->time_base, ticks);
        p.dts = av_rescale_q(packet_->dts, context_->time_base, ticks);
        p.keyFrame = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        out.push_back(std::move(p));
        av_packet_unref(packet_.get());
    }
    // EAGAIN means the encoder wants more input, and EOF means draining is done. Any other code is
    // a failure.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        error = "video encoding failed: " + playback::AvErrorText(rc);
        return false;
    }
    return true;
}

playback::AVFramePtr AllocateYuvFrame(int width, int height)
{
    playback::AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // Alignment 0 lets FFmpeg choose the default alignment, so linesize may be wider than the
    // width.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

/*
 * Decodes a whole recording with FFmpeg into BGRA frames, each stamped in microseconds from the
 * first frame, and compares pictures against those frames. DecodeReference fills a ReferenceVideo
 * with frames sorted by time. FrameAt and BestMatch then look frames up by time or by likeness,
 * and BestMatch scores each candidate through Psnr. DecodeJpeg turns a JPEG held in memory into
 * the same BGRA layout, so its pictures can go through the same comparisons.
 */
#include "ReferenceDecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace playback_test {

int ReferenceVideo::FrameAt(int64_t timeUs) const
{
    // This relies on the frames being sorted by time, so the last index whose time is not after
    // the asked time wins. For times 0, 40000 and 80000 and an asked time of 50000, the answer is
    // 1. An earlier time, or no frames at all, gives 0.
    int found = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].timeUs <= timeUs)
            found = static_cast<int>(i);
    return found;
}

int ReferenceVideo::BestMatch(const std::vector<uint8_t> &bgra, double *psnr) const
{
    // With no frames the answer is -1 and the PSNR is -1. Because the test is a strict
    // greater-than, the earliest of equally good frames is kept. A picture of the wrong size
    // scores 0 against every frame, so frame 0 is returned with 0 dB.
    int best = -1;
    double bestPsnr = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const double p = Psnr(frames[i].bgra, bgra);
        if (p > bestPsnr) {
            bestPsnr = p;
            best = static_cast<int>(i);
        }
    }
    if (psnr)
        *psnr = bestPsnr;
    return best;
}

ReferenceVideo DecodeReference(const std::string &path)
{
    ReferenceVideo video;
    AVFormatContext *fmt = nullptr;
    // If the file cannot be opened, the result is an empty video with width 0 and no frames.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return video;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> fmtOwner(
        fmt, [](AVFormatContext *f) { avformat_close_input(&f); });
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return video;
    AVStream *st = fmt->streams[index];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> ctxOwner(
        ctx, [](AVCodecContext *c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(ctx, st->codecpar);
    // This gives the decoder the stream's time base, so best_effort_timestamp below is in stream
    // units.
    ctx->pkt_timebase = st->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return video;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> decoded;
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t counter = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Width and height are overwritten for each frame, so they end up as the last decoded
            // frame's size.
            video.width = frame->width;
            video.height = frame->height;
            // A scaler is made for each frame from that frame's own size and format, and it is
            // freed straight after use.
            SwsContext *sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                             frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                             nullptr, nullptr);
            // The output is packed tightly, with a stride of width*4 and no padding.
            std::vector<uint8_t> bgra(static_cast<size_t>(frame->width) * frame->height * 4);
            uint8_t *dst[4] = {bgra.data()};
            int stride[4] = {frame->width * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            sws_freeContext(sws);
            int64_t t = frame->best_effort_timestamp;
            int64_t us;
            if (t == AV_NOPTS_VALUE || (fmt->iformat->flags & AVFMT_NOTIMESTAMPS)) {
                // Without timestamps, a frame's time comes from its count and the guessed frame
                // rate: at 25 fps, frame 3 is 3/25 s, which is 120000 us.
                us = av_rescale_q(counter, av_inv_q(av_guess_frame_rate(fmt, st, nullptr)), AVRational{1, 1000000});
            } else {
                if (firstPts == AV_NOPTS_VALUE)
                    firstPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : t;
                us = av_rescale_q(t - firstPts, st->time_base, AVRational{1, 1000000});
            }
            ++counter;
            decoded.emplace_back(us, std::move(bgra));
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        // Packets from other streams are only released. When a send fails, draining is skipped for
        // that packet.
        if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0)
            drain();
        av_packet_unref(pkt);
    }
    // Sending a null packet puts the decoder into draining, so the frames it still holds come out.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    // The stable sort puts frames in presentation order, and frames with equal times keep their
    // decode order.
    std::stable_sort(decoded.begin(), decoded.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[t, bgra] : decoded)
        video.frames.push_back(ReferenceFrame{t, std::move(bgra)});
    return video;
}

double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Pictures of different sizes, or empty ones, score 0 dB.
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    size_t count = 0;
    // Every fourth byte is skipped, so only B, G and R are counted.
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a[i + c]) - static_cast<double>(b[i + c]);
            sum += d * d;
            ++count;
        }
    const double mse = sum / static_cast<double>(count);
    // A near-zero error is capped at 100 dB. An error of 1 in every channel gives 10*log10(65025),
    // which is about 48.1 dB.
    return mse <= 1e-10 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

bool DecodeJpeg(const uint8_t *data, size_t size, std::vector<uint8_t> &bgra, int *width, int *height)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return false;
    int w = 0, h = 0, sub = 0, space = 0;
    bool ok = tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &sub, &space) == 0;
    if (ok) {
        // The buffer is zero-filled first at 4 bytes per pixel, which matches the BGRX output and
        // its w*4 pitch.
        bgra.assign(static_cast<size_t>(w) * h * 4, 0);
        ok = tjDecompress2(tj, data, static_cast<unsigned long>(size), bgra.data(), w, w * 4, h, TJPF_BGRX, 0) == 0;
    }
    // The handle is destroyed on both the success and the failure path. Width and height are
    // written even on failure, and they are 0 if the header could not be read.
    tjDestroy(tj);
    *width = w;
    *height = h;
    return ok;
}

}  // namespace playback_test

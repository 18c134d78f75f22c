/*
 * Turns one recorded sound stream into AAC packets. Open sets up a decoder for the recorded codec,
 * an AAC encoder with one or two channels at a rate AAC allows, and a FIFO of planar float
 * samples. Each Push decodes a packet, and Add resamples every frame into the FIFO, placing it by
 * its time: fifoStart_ is the time in output samples of the FIFO's first sample, so fifoStart_
 * plus the FIFO's size is where the next sample belongs. EncodeWhole cuts encoder frames off the
 * FIFO and Send collects the packets. Finish flushes decoder, FIFO and encoder after the last
 * Push.
 */
#include "SoundTranscoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include "Diagnostics.h"

using namespace playback;

namespace player_export {
namespace {

// Rates AAC is defined for; the sound is resampled to the nearest one
// above otherwise.
constexpr int kAacRates[] = {7350, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
// A hole in the sound up to this long is filled with silence; a longer one
// starts the samples again where the sound goes on.
constexpr int kMaxFilledHoleSeconds = 1;
// Bits per second per channel: speech at recorders' low rates, more above.
int BitRatePerChannel(int rate) { return rate <= 16000 ? 32000 : 64000; }

// Returns the first listed rate at or above the input, and 96000 for anything higher. Example:
// 8000 stays 8000, and 11000 becomes 11025.
int AacRate(int rate)
{
    for (const int r : kAacRates)
        if (r >= rate)
            return r;
    return 96000;
}

}  // namespace

std::unique_ptr<SoundTranscoder> SoundTranscoder::Open(const AVCodecParameters &in, AVRational inTimeBase,
                                                       bool globalHeader, std::string &why)
{
    // On any early return the unique_ptr destroys the half-built object, freeing whatever was
    // allocated so far.
    std::unique_ptr<SoundTranscoder> t(new SoundTranscoder);
    t->inTimeBase_ = inTimeBase;
    const AVCodec *decoder = avcodec_find_decoder(in.codec_id);
    if (!decoder) {
        why = std::string("no decoder for ") + avcodec_get_name(in.codec_id);
        return nullptr;
    }
    t->decoder_.reset(avcodec_alloc_context3(decoder));
    if (!t->decoder_ || avcodec_parameters_to_context(t->decoder_.get(), &in) < 0) {
        why = "out of memory";
        return nullptr;
    }
    // Tells the decoder the time base of the packets' times, so decoded frames carry times in
    // inTimeBase_.
    t->decoder_->pkt_timebase = inTimeBase;
    if (const int rc = avcodec_open2(t->decoder_.get(), decoder, nullptr); rc < 0) {
        why = std::string(avcodec_get_name(in.codec_id)) + " decoder: " + AvErrorText(rc);
        return nullptr;
    }
    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder) {
        why = "no AAC encoder";
        return nullptr;
    }
    t->encoder_.reset(avcodec_alloc_context3(encoder));
    if (!t->encoder_) {
        why = "out of memory";
        return nullptr;
    }
    AVCodecContext &e = *t->encoder_;
    // Example: six recorded channels become two, and a stream reporting none gets one. An unknown
    // rate (zero or less) is taken as 8000.
    const int channels = std::clamp(in.ch_layout.nb_channels, 1, 2);
    av_channel_layout_default(&e.ch_layout, channels);
    e.sample_rate = AacRate(in.sample_rate > 0 ? in.sample_rate : 8000);
    e.sample_fmt = AV_SAMPLE_FMT_FLTP;
    // Example: 8000 Hz mono gives 32000 bit/s; 44100 Hz stereo gives 128000.
    e.bit_rate = static_cast<int64_t>(BitRatePerChannel(e.sample_rate)) * channels;
    // A time base of one sample puts frame times, fifoStart_ and FIFO sizes all in the same unit.
    e.time_base = AVRational{1, e.sample_rate};
    // Set before avcodec_open2 so the encoder puts its set-up in extradata, which the parameters
    // copied below then carry.
    if (globalHeader)
        e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(&e, encoder, nullptr); rc < 0) {
        why = "AAC encoder: " + AvErrorText(rc);
        return nullptr;
    }
    t->outParams_.reset(avcodec_parameters_alloc());
    if (!t->outParams_ || avcodec_parameters_from_context(t->outParams_.get(), &e) < 0) {
        why = "out of memory";
        return nullptr;
    }
    t->fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, std::max(e.frame_size, 1024) * 4);
    t->decoded_ = MakeFrame();
    if (!t->fifo_ || !t->decoded_) {
        why = "out of memory";
        return nullptr;
    }
    return t;
}

SoundTranscoder::~SoundTranscoder()
{
    if (fifo_)
        av_audio_fifo_free(fifo_);
}

AVRational SoundTranscoder::OutputTimeBase() const { return encoder_->time_base; }

bool SoundTranscoder::Push(const AVPacket &packet, std::vector<AVPacketPtr> &out)
{
    // A rejected packet counts as success, so one damaged packet does not end the export.
    if (avcodec_send_packet(decoder_.get(), &packet) < 0)
        return true;  // a damaged sound packet: skipped
    while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
        const bool ok = Add(*decoded_, out);
        av_frame_unref(decoded_.get());
        if (!ok)
            return false;
    }
    return true;
}

bool SoundTranscoder::Add(const AVFrame &decoded, std::vector<AVPacketPtr> &out)
{
    const int rate = encoder_->sample_rate;
    // Built from the first decoded frame, whose layout, format and rate it converts to the
    // encoder's layout, planar float and rate.
    if (!resampler_) {
        SwrContext *swr = nullptr;
        AVChannelLayout inLayout{};
        if (av_channel_layout_copy(&inLayout, &decoded.ch_layout) < 0)
            return false;
        const int set = swr_alloc_set_opts2(&swr, &encoder_->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &inLayout,
                                static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (set < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        resampler_.reset(swr);
    }
    const int64_t pts = decoded.pts != AV_NOPTS_VALUE ? decoded.pts : decoded.pkt_dts;
    const int64_t queued = av_audio_fifo_size(fifo_);
    if (pts != AV_NOPTS_VALUE) {
        // Example: a time base of 1/1000, pts 2000 and a rate of 8000 give at = 16000.
        const int64_t at = av_rescale_q(pts, inTimeBase_, AVRational{1, rate});
        if (fifoStart_ == AV_NOPTS_VALUE) {
            fifoStart_ = at;
        } else {
            // The gap between where the queued samples end and where this frame starts. Example:
            // fifoStart_ 8000 with 1024 queued ends at 9024; a frame at 16000 leaves 6976, under
            // one second at 8000 Hz, so that is filled with silence. A gap of a quarter frame or
            // less, or an overlap, is ignored, and the samples follow on directly.
            const int64_t hole = at - (fifoStart_ + queued);
            if (hole > static_cast<int64_t>(rate) * kMaxFilledHoleSeconds) {
                // A pause in the recording: finish the samples before it and
                // go on at the sound's own time.
                if (!PadToFrame() || !EncodeWhole(out, true))
                    return false;
                fifoStart_ = at;
            } else if (hole > encoder_->frame_size / 4) {
                AVFramePtr silence = MakeFrame();
                silence->format = AV_SAMPLE_FMT_FLTP;
                silence->nb_samples = static_cast<int>(hole);
                if (av_channel_layout_copy(&silence->ch_layout, &encoder_->ch_layout) < 0 ||
                    av_frame_get_buffer(silence.get(), 0) < 0)
                    return false;
                av_samples_set_silence(silence->extended_data, 0, silence->nb_samples,
                                       silence->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
                if (av_audio_fifo_write(fifo_, reinterpret_cast<void **>(silence->extended_data),
                                        silence->nb_samples) < silence->nb_samples)
                    return false;
            }
        }
    } else if (fifoStart_ == AV_NOPTS_VALUE) {
        // With no times at all, the sound starts at zero and runs on sample by sample.
        fifoStart_ = 0;
    }
    // An upper bound on what the resampler can give for this input, including samples it still
    // holds from earlier calls.
    const int capacity = swr_get_out_samples(resampler_.get(), decoded.nb_samples);
    if (capacity <= 0)
        return true;
    AVFramePtr converted = MakeFrame();
    converted->format = AV_SAMPLE_FMT_FLTP;
    converted->nb_samples = capacity;
    if (av_channel_layout_copy(&converted->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(converted.get(), 0) < 0)
        return false;
    const int n = swr_convert(resampler_.get(), converted->extended_data, capacity,
                              const_cast<const uint8_t **>(decoded.extended_data), decoded.nb_samples);
    if (n < 0)
        return false;
    if (n > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void **>(converted->extended_data), n) < n)
        return false;
    return EncodeWhole(out, false);
}

// Silence up to the next whole encoder frame.
bool SoundTranscoder::PadToFrame()
{
    const int size = av_audio_fifo_size(fifo_);
    const int frame = encoder_->frame_size;
    // Example: 1500 samples with frames of 1024 need 548 more to reach 2048. Padding before a
    // pause keeps every frame except the very last at full size.
    const int missing = size % frame == 0 ? 0 : frame - size % frame;
    if (missing == 0)
        return true;
    AVFramePtr silence = MakeFrame();
    silence->format = AV_SAMPLE_FMT_FLTP;
    silence->nb_samples = missing;
    if (av_channel_layout_copy(&silence->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(silence.get(), 0) < 0)
        return false;
    av_samples_set_silence(silence->extended_data, 0, missing, silence->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
    return av_audio_fifo_write(fifo_, reinterpret_cast<void **>(silence->extended_data), missing) == missing;
}

// Encodes every whole frame in the FIFO (and with `all` the rest too).
bool SoundTranscoder::EncodeWhole(std::vector<AVPacketPtr> &out, bool all)
{
    const int frameSize = encoder_->frame_size;
    // Without `all`, a partial frame stays queued. Each frame's time is fifoStart_, which then
    // advances by the frame's samples, so the packets follow one another with no gap.
    while (av_audio_fifo_size(fifo_) >= frameSize || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(fifo_));
        AVFramePtr frame = MakeFrame();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = n;
        frame->sample_rate = encoder_->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void **>(frame->extended_data), n) < n)
            return false;
        frame->pts = fifoStart_;
        fifoStart_ += n;
        if (!Send(frame.get(), out))
            return false;
    }
    return true;
}

bool SoundTranscoder::Send(const AVFrame *frame, std::vector<AVPacketPtr> &out)
{
    // A null frame puts the encoder into draining, after which it returns its last packets and
    // then AVERROR_EOF.
    if (avcodec_send_frame(encoder_.get(), frame) < 0)
        return false;
    for (;;) {
        AVPacketPtr packet = MakePacket();
        const int rc = avcodec_receive_packet(encoder_.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        out.push_back(std::move(packet));
    }
}

bool SoundTranscoder::Finish(std::vector<AVPacketPtr> &out)
{
    // A null packet makes the decoder return the frames it still holds, and these go through Add
    // like any others.
    if (decoder_ && avcodec_send_packet(decoder_.get(), nullptr) >= 0) {
        while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
            const bool ok = Add(*decoded_, out);
            av_frame_unref(decoded_.get());
            if (!ok)
                return false;
        }
    }
    // With `all`, the last frame may be short; it is the final frame sent before the encoder is
    // drained.
    if (!EncodeWhole(out, true))
        return false;
    return Send(nullptr, out);
}

}  // namespace player_export

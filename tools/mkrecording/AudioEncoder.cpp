/*
 * Encodes interleaved 16-bit sound into packets for the recording writers: G.711 A-law or mu-law,
 * or AAC with a 7-byte ADTS header put in front of each packet. Create checks the codec, rate and
 * channel count, opens the libavcodec encoder and fixes the frame size. Encode buffers samples in
 * pending_ and feeds whole frames through EncodeFrame. Finish encodes what is left, then flushes
 * the encoder. Receive drains the encoder after each frame and stamps packets from a running
 * sample count, so the packets' times never have gaps.
 */
#include "AudioEncoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "Diagnostics.h"

namespace {

// G.711 frames of 40 ms: large enough that program-stream readers take them
// for G.711 rather than MPEG audio.
constexpr int kG711FrameSamples = 320;

// Position of `rate` in the ADTS sampling-frequency table, or -1 when the rate is not in it. For
// example, 44100 gives 4 and 8000 gives 11. Create rejects -1, so AdtsHeader never gets an index
// outside the table.
int SampleRateIndex(int rate)
{
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i)
        if (rates[i] == rate)
            return i;
    return -1;
}

}  // namespace

// Frame length counts the header too and is split over three bytes: 2 high bits, 8 middle bits and
// 3 low bits. For a 100-byte payload the length is 107, byte 4 is 13 and byte 5 is 0x7F.
std::vector<uint8_t> AdtsHeader(int profile, int sampleRate, int channels, size_t payloadSize)
{
    const size_t length = payloadSize + 7;
    const int index = SampleRateIndex(sampleRate);
    return {0xFF,
            0xF1,  // MPEG-4, no CRC
            uint8_t(((profile & 3) << 6) | ((index & 0xF) << 2) | ((channels >> 2) & 1)),
            uint8_t(((channels & 3) << 6) | ((length >> 11) & 3)),
            uint8_t(length >> 3),
            uint8_t(((length & 7) << 5) | 0x1F),
            0xFC};
}

std::unique_ptr<AudioEncoder> AudioEncoder::Create(AudioCodecKind codecKind, int sampleRate,
                                                   int channels, std::string &error)
{
    const char *name = codecKind == AudioCodecKind::G711ALaw    ? "pcm_alaw"
                       : codecKind == AudioCodecKind::G711MuLaw ? "pcm_mulaw"
                       : codecKind == AudioCodecKind::AAC       ? "aac"
                                                                : nullptr;
    if (!name) {
        error = "no audio codec chosen";
        return nullptr;
    }
    // This check comes before the general one, so any G.711 request other than 8000 Hz mono is
    // refused with the G.711 message.
    if (codecKind != AudioCodecKind::AAC && (sampleRate != 8000 || channels != 1)) {
        error = "G.711 audio is 8 kHz mono";
        return nullptr;
    }
    if (channels < 1 || channels > 2 || SampleRateIndex(sampleRate) < 0) {
        error = "unsupported audio sample rate or channel count";
        return nullptr;
    }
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
    c->sample_rate = sampleRate;
    c->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&c->ch_layout, channels);
    // AAC takes planar floats, which EncodeFrame builds from the interleaved integers; G.711 takes
    // interleaved 16-bit samples as they are.
    c->sample_fmt = codecKind == AudioCodecKind::AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    if (codecKind == AudioCodecKind::AAC)
        c->bit_rate = 32000 * channels;
    const int rc = avcodec_open2(c.get(), codec, nullptr);
    if (rc < 0) {
        error = std::string("cannot open ") + name + ": " + playback::AvErrorText(rc);
        return nullptr;
    }
    // When the opened encoder sets no frame size, 320 samples are used, which is 40 ms at 8 kHz.
    // AAC uses the size the encoder asks for.
    const int frameSize = c->frame_size > 0 ? c->frame_size : kG711FrameSamples;
    return std::unique_ptr<AudioEncoder>(
        new AudioEncoder(std::move(c), codecKind, channels, frameSize));
}

AudioEncoder::AudioEncoder(playback::AVCodecContextPtr context, AudioCodecKind codec, int channels,
                           int frameSize)
    : context_(std::move(context)), codec_(codec), channels_(channels), frameSize_(frameSize)
{
}

bool AudioEncoder::Encode(const int16_t *samples, int count, std::vector<EncodedPacket> &out,
                          std::string &error)
{
    // `count` is samples per channel, so count × channels values are appended.
    pending_.insert(pending_.end(), samples, samples + size_t(count) * size_t(channels_));
    const size_t frameValues = size_t(frameSize_) * size_t(channels_);
    size_t used = 0;
    // Whole frames are cut from the front of the buffer, and the used prefix is erased once after
    // the loop. For example, with 1024-sample stereo frames and 5000 values buffered, two frames
    // go out and 904 values stay.
    while (pending_.size() - used >= frameValues) {
        if (!EncodeFrame(pending_.data() + used, frameSize_, out, error))
            return false;
        used += frameValues;
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used));
    return true;
}

bool AudioEncoder::Finish(std::vector<EncodedPacket> &out, std::string &error)
{
    if (!pending_.empty()) {
        // G.711 frames may be shorter; AAC frames are padded with silence.
        const bool fixedSize = context_->frame_size > 0;
        if (fixedSize)
            pending_.resize(size_t(frameSize_) * size_t(channels_), 0);
        const int count = int(pending_.size() / size_t(channels_));
        if (!EncodeFrame(pending_.data(), count, out, error))
            return false;
        pending_.clear();
    }
    // A null frame starts the flush; AVERROR_EOF is accepted because the encoder may already be
    // flushing. Receive then collects the final packets.
    const int rc = avcodec_send_frame(context_.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        error = "audio encoding failed: " + playback::AvErrorText(rc);
        return false;
    }
    return Receive(out, error);
}

bool AudioEncoder::EncodeFrame(const int16_t *samples, int count, std::vector<EncodedPacket> &out,
                               std::string &error)
{
    // The frame is released and given a fresh buffer for each call, because the encoder may still
    // hold the previous buffer.
    av_frame_unref(frame_.get());
    frame_->format = context_->sample_fmt;
    frame_->nb_samples = count;
    frame_->sample_rate = context_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    int rc = av_frame_get_buffer(frame_.get(), 0);
    if (rc < 0) {
        error = "out of memory";
        return false;
    }
    // Deinterleaves into one plane per channel and scales to [-1, 1). For example, -32768 becomes
    // -1.0 and 16384 becomes 0.5.
    if (context_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        for (int ch = 0; ch < channels_; ++ch) {
            auto *plane = reinterpret_cast<float *>(frame_->extended_data[ch]);
            for (int i = 0; i < count; ++i)
                plane[i] = float(samples[size_t(i) * size_t(channels_) + size_t(ch)]) / 32768.0f;
        }
    } else {
        std::copy_n(samples, size_t(count) * size_t(channels_),
                    reinterpret_cast<int16_t *>(frame_->data[0]));
    }
    rc = avcodec_send_frame(context_.get(), frame_.get());
    if (rc < 0) {
        error = "audio encoding failed: " + playback::AvErrorText(rc);
        return false;
    }
    return Receive(out, error);
}

bool AudioEncoder::Receive(std::vector<EncodedPacket> &out, std::string &error)
{
    int rc;
    // Takes every packet that is ready. EAGAIN (more input needed) and EOF (fully flushed) both
    // end the loop without an error.
    while ((rc = avcodec_receive_packet(context_.get(), packet_.get())) >= 0) {
        EncodedPacket p;
        if (codec_ == AudioCodecKind::AAC)
            p.data = AdtsHeader(context_->profile == FF_PROFILE_UNKNOWN ? FF_PROFILE_AAC_LOW : context_->profile,
                                context_->sample_rate, channels_, size_t(packet_->size));
        p.data.insert(p.data.end(), packet_->data, packet_->data + packet_->size);
        // Packets follow each other without gaps; the first one holds the
        // encoder's priming for AAC, so the sound starts one frame late there.
        p.pts = av_rescale(samplesOut_, kTicksPerSecond, context_->sample_rate);
        p.dts = p.pts;
        // Every audio packet stands on its own, so each one is marked as a key frame.
        p.keyFrame = true;
        // When the packet has no duration, one whole frame is assumed.
        samplesOut_ += packet_->duration > 0 ? packet_->duration : frameSize_;
        out.push_back(std::move(p));
        av_packet_unref(packet_.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        error = "audio encoding failed: " + playback::AvErrorText(rc);
        return false;
    }
    return true;
}

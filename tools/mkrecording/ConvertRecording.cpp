// Converts any video FFmpeg reads: H.264/H.265 video is copied (as an Annex B
// byte stream) unless the options ask for another size, rate, structure or
// codec; everything else is decoded, scaled and encoded again. Sound is
// decoded, resampled and encoded as the options say.
#include <algorithm>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "AudioEncoder.h"
#include "Diagnostics.h"
#include "PacketInterleaver.h"
#include "RecordingJobs.h"
#include "VideoEncoder.h"

namespace {

// The output time base, one tick per 1/kTicksPerSecond s, used by av_rescale_q.
constexpr AVRational kTicks{1, kTicksPerSecond};
// Limits how far EncodePicture may jump ahead, and so how many copies one input picture can
// become.
constexpr int kMaxDuplicates = 1000;  // repeated pictures allowed for one gap in the input

// Sets the message and returns false, so it works in `return Fail(...)`, in `ok = Fail(...)` and
// after `||` in Run.
bool Fail(std::string &error, const std::string &why)
{
    error = why;
    return false;
}

// pkt_timebase is set so that the decoded frames' best_effort_timestamp is in the stream's own
// time base, which ToTicks expects.
playback::AVCodecContextPtr OpenDecoder(const AVStream *stream, std::string &error)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
        return nullptr;
    }
    playback::AVCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), stream->codecpar) < 0) {
        error = "cannot set up the decoder";
        return nullptr;
    }
    c->pkt_timebase = stream->time_base;
    const int rc = avcodec_open2(c.get(), codec, nullptr);
    if (rc < 0) {
        error = "cannot open the decoder: " + playback::AvErrorText(rc);
        return nullptr;
    }
    return c;
}

// The whole conversion, with the objects it needs for its lifetime.
class Converter {
public:
    // Holds references only: the options, summary and error string must outlive Run.
    // ConvertRecording builds it and runs it in one statement.
    Converter(const MkRecordingOptions &o, RecordingSummary &s, std::string &e)
        : o_(o), summary_(s), error_(e)
    {
    }
    bool Run();

private:
    bool OpenInput();
    bool PlanVideo();
    bool PlanAudio();
    bool HandleVideoPacket(AVPacket *packet);
    bool HandleAudioPacket(AVPacket *packet);
    bool CopyVideo(AVPacket *packet);
    bool EncodePicture(AVFrame *frame);
    bool PushPackets();
    // With no frame count given, the limit never stops the conversion.
    bool LimitReached() const { return o_.framesGiven && framesOut_ >= o_.frames; }
    // The video stream's start becomes zero. For example, with base 1/1000 and a start of 2000, a
    // time of 2500 becomes half a second of ticks; anything before the start turns negative.
    int64_t ToTicks(int64_t ts, AVRational base) const
    {
        return av_rescale_q(ts, base, kTicks) - startTicks_;
    }

    const MkRecordingOptions &o_;
    RecordingSummary &summary_;
    std::string &error_;

    playback::AVFormatInputPtr input_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int64_t startTicks_ = 0;  // input time that becomes zero
    // True when the video is passed through the Annex B filter instead of being decoded and
    // encoded again; it chooses between bsf_ and the decoder, encoder and scaler.
    bool copy_ = false;
    RecordingFormat format_;

    playback::AVBSFContextPtr bsf_;                      // copy: to Annex B
    playback::AVCodecContextPtr videoDecoder_;    // re-encode
    std::unique_ptr<VideoEncoder> videoEncoder_;
    playback::SwsContextPtr scaler_;
    int lastWidth_ = 0, lastHeight_ = 0, lastFormat_ = -1;  // of the pictures scaler_ takes
    playback::AVFramePtr scaled_;
    int64_t nextIndex_ = 0;           // next output picture number

    playback::AVCodecContextPtr audioDecoder_;
    std::unique_ptr<AudioEncoder> audioEncoder_;
    playback::SwrContextPtr resampler_;
    // The audio offset is taken from the first decoded audio frame and added to every audio
    // packet, because AudioEncoder counts from zero.
    bool audioStarted_ = false;
    int64_t audioStartTicks_ = 0;

    std::unique_ptr<SeriesWriter> writer_;
    // The interleaver keeps a reference to *writer_. It is declared after writer_, so it is
    // destroyed before it.
    std::unique_ptr<PacketInterleaver> interleaver_;
    // Holding lists filled by the copy, encode and decode steps. PushPackets empties them into the
    // interleaver.
    std::vector<EncodedPacket> videoOut_, audioOut_;
    // Video frames produced so far. It is compared with the --frames limit and also numbers the
    // copied packets that have no time.
    int framesOut_ = 0;
    playback::AVFramePtr frame_{av_frame_alloc()};
    playback::AVPacketPtr packet_{av_packet_alloc()};
};

bool Converter::OpenInput()
{
    AVFormatContext *raw = nullptr;
    int rc = avformat_open_input(&raw, o_.input.c_str(), nullptr, nullptr);
    if (rc < 0)
        return Fail(error_, "cannot open " + o_.input + ": " + playback::AvErrorText(rc));
    input_.reset(raw);
    rc = avformat_find_stream_info(input_.get(), nullptr);
    if (rc < 0)
        return Fail(error_, "cannot read " + o_.input + ": " + playback::AvErrorText(rc));
    videoIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0)
        return Fail(error_, o_.input + " has no video stream");
    // The sound stream is only looked for when sound was asked for; av_find_best_stream prefers
    // one related to the video stream. audioIndex_ stays negative when none is found.
    if (o_.audio != AudioCodecKind::None)
        audioIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex_,
                                          nullptr, 0);
    const AVStream *vs = input_->streams[videoIndex_];
    if (vs->codecpar->width <= 0 || vs->codecpar->height <= 0)
        return Fail(error_, o_.input + ": picture size unknown");
    // Only the video start sets time zero. Sound that starts earlier gets negative times, and
    // PushPackets drops those packets.
    if (vs->start_time != AV_NOPTS_VALUE)
        startTicks_ = av_rescale_q(vs->start_time, vs->time_base, kTicks);
    return true;
}

bool Converter::PlanVideo()
{
    const AVStream *vs = input_->streams[videoIndex_];
    const AVCodecParameters *par = vs->codecpar;
    const bool h264 = par->codec_id == AV_CODEC_ID_H264;
    const bool hevc = par->codec_id == AV_CODEC_ID_HEVC;
    // Falls back to H264 for any other codec; the value only matters when copy_ holds, and that
    // requires H.264 or H.265.
    const VideoCodecKind inputKind = hevc ? VideoCodecKind::H265 : VideoCodecKind::H264;
    // The hxv container has one time per frame: video with B-frames is
    // encoded again without them.
    const bool reorderingKept = o_.series != "hxv" || par->video_delay == 0;
    // Copying needs H.264/H.265 that the series can carry, no option that changes the picture or
    // coding, and a size between 16 and 8192 in each direction. Anything else is encoded again.
    copy_ = (h264 || hevc) && reorderingKept && !o_.reencode && !o_.sizeGiven && !o_.frameRateGiven &&
            !o_.gopGiven && !o_.bframesGiven && !o_.qualityGiven &&
            (!o_.codecGiven || o_.codec == inputKind) && SeriesCarriesVideo(o_.series, inputKind) &&
            par->width <= 8192 &&
            par->height <= 8192 && par->width >= 16 && par->height >= 16;

    // The average rate is preferred. A missing rate, or one outside 0.1–240 fps, becomes 25.
    // av_reduce keeps the numerator and denominator at or below 1,000,000, so 30000/1001 stays
    // exact.
    AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 240 || av_q2d(rate) < 0.1)
        rate = AVRational{25, 1};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1000000);
    format_.frameRateNum = o_.frameRateGiven ? o_.frameRateNum : rate.num;
    format_.frameRateDen = o_.frameRateGiven ? o_.frameRateDen : rate.den;

    if (copy_) {
        format_.video = inputKind;
        format_.width = par->width;
        format_.height = par->height;
        // A video delay in the input means reordered frames (B-frames) are kept in the copy.
        format_.reordered = par->video_delay > 0;
        // Rewrites the packets as an Annex B byte stream, the form the writers take.
        const AVBitStreamFilter *filter =
            av_bsf_get_by_name(hevc ? "hevc_mp4toannexb" : "h264_mp4toannexb");
        AVBSFContext *raw = nullptr;
        if (!filter || av_bsf_alloc(filter, &raw) < 0)
            return Fail(error_, "cannot set up the Annex B filter");
        bsf_.reset(raw);
        avcodec_parameters_copy(bsf_->par_in, par);
        bsf_->time_base_in = vs->time_base;
        if (av_bsf_init(bsf_.get()) < 0)
            return Fail(error_, "cannot set up the Annex B filter");
        return true;
    }

    format_.video = o_.codecGiven ? o_.codec : VideoCodecKind::H264;
    // Without a given size, the input size is rounded down to even for 4:2:0 and clamped:
    // 1921×1081 becomes 1920×1080 and 10 becomes 16.
    format_.width = o_.sizeGiven ? o_.width : std::clamp(par->width & ~1, 16, 8192);
    format_.height = o_.sizeGiven ? o_.height : std::clamp(par->height & ~1, 16, 8192);
    format_.reordered = o_.bframes > 0;
    if (!(videoDecoder_ = OpenDecoder(vs, error_)))
        return false;
    VideoEncoderSettings s;
    s.codec = format_.video;
    s.width = format_.width;
    s.height = format_.height;
    s.frameRateNum = format_.frameRateNum;
    s.frameRateDen = format_.frameRateDen;
    s.gop = o_.gop;
    s.bframes = o_.bframes;
    s.crf = o_.crf;
    s.preset = o_.preset;
    videoEncoder_ = VideoEncoder::Create(s, error_);
    scaled_ = AllocateYuvFrame(format_.width, format_.height);
    // A failed Create has already set error_, so "out of memory" is used only when the frame
    // allocation alone failed.
    return videoEncoder_ && scaled_ ? true : (error_.empty() ? Fail(error_, "out of memory") : false);
}

bool Converter::PlanAudio()
{
    format_.audio = AudioCodecKind::None;
    // Asking for sound when the input has none is not an error.
    if (audioIndex_ < 0)
        return true;  // no sound in the input: none in the recording
    const AVStream *as = input_->streams[audioIndex_];
    if (!(audioDecoder_ = OpenDecoder(as, error_)))
        return false;
    // Output sound is always mono at the codec's default rate, whatever the input has; the
    // resampler converts to that.
    format_.audio = o_.audio;
    format_.sampleRate = DefaultSampleRate(o_.audio);
    format_.channels = 1;
    audioEncoder_ = AudioEncoder::Create(o_.audio, format_.sampleRate, 1, error_);
    return audioEncoder_ != nullptr;
}

bool Converter::PushPackets()
{
    // Audio times move by the first audio frame's offset from the video start. Packets that would
    // land before zero are dropped.
    for (auto &p : audioOut_)
        if (p.pts + audioStartTicks_ >= 0) {
            p.pts += audioStartTicks_;
            p.dts = p.pts;
            interleaver_->PushAudio(std::move(p));
        }
    audioOut_.clear();
    // Only a failed video push stops the conversion, with the writer's error.
    for (auto &p : videoOut_)
        if (!interleaver_->PushVideo(std::move(p)))
            return Fail(error_, writer_->Error());
    videoOut_.clear();
    return true;
}

bool Converter::CopyVideo(AVPacket *packet)
{
    const AVStream *vs = input_->streams[videoIndex_];
    // A null packet tells the filter the input has ended, so the loop below drains it. Run uses
    // this at the end.
    int rc = av_bsf_send_packet(bsf_.get(), packet);
    if (rc < 0)
        return Fail(error_, "Annex B filter failed: " + playback::AvErrorText(rc));
    while ((rc = av_bsf_receive_packet(bsf_.get(), packet_.get())) >= 0) {
        // Past the frame limit, packets are still taken from the filter but thrown away, so the
        // filter is left empty.
        if (!LimitReached() && packet_->size > 0) {
            int64_t pts = packet_->pts, dts = packet_->dts;
            if (pts == AV_NOPTS_VALUE)
                pts = dts;
            if (dts == AV_NOPTS_VALUE)
                dts = pts;
            EncodedPacket p;
            // With neither time present, the time is the frame number times the frame period. At
            // 25/1, frame 10 gets 10 × kTicksPerSecond / 25 ticks, which is 0.4 s.
            if (pts == AV_NOPTS_VALUE) {
                p.pts = p.dts = av_rescale(framesOut_, int64_t(kTicksPerSecond) * format_.frameRateDen,
                                           format_.frameRateNum);
            } else {
                p.pts = ToTicks(pts, vs->time_base);
                p.dts = ToTicks(dts, vs->time_base);
            }
            p.keyFrame = packet_->flags & AV_PKT_FLAG_KEY;
            p.data.assign(packet_->data, packet_->data + packet_->size);
            videoOut_.push_back(std::move(p));
            ++framesOut_;
        }
        av_packet_unref(packet_.get());
    }
    return PushPackets();
}

bool Converter::EncodePicture(AVFrame *frame)
{
    // Each picture goes to the output slot nearest its time; pictures are
    // repeated over gaps and dropped when the input runs faster.
    const AVStream *vs = input_->streams[videoIndex_];
    int64_t ts = frame->best_effort_timestamp;
    // A picture without a time takes the next slot.
    int64_t slot = nextIndex_;
    // slot is the picture's time in output frame periods. At 25 fps a picture at 0.12 s gets slot
    // 3. With nextIndex_ at 2, it fills slots 2 and 3.
    if (ts != AV_NOPTS_VALUE)
        slot = av_rescale_q(ToTicks(ts, vs->time_base), kTicks,
                            AVRational{format_.frameRateDen, format_.frameRateNum});
    // A picture whose slot has already been filled is dropped.
    if (slot < nextIndex_)
        return true;
    slot = std::min(slot, nextIndex_ + kMaxDuplicates);
    // The scaler is made from the first picture's size and format; HandleVideoPacket resets it
    // when these change.
    if (!scaler_)
        scaler_.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                     format_.width, format_.height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_)
        return Fail(error_, "cannot scale the pictures");
    for (; nextIndex_ <= slot && !LimitReached(); ++nextIndex_) {
        // The encoder may still hold the previous picture's buffer, so scaled_ is made writable
        // before each repeat.
        if (av_frame_make_writable(scaled_.get()) < 0)
            return Fail(error_, "out of memory");
        sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scaled_->data,
                  scaled_->linesize);
        if (!videoEncoder_->Encode(scaled_.get(), nextIndex_, videoOut_, error_))
            return false;
        ++framesOut_;
    }
    return PushPackets();
}

bool Converter::HandleVideoPacket(AVPacket *packet)
{
    if (copy_)
        return CopyVideo(packet);
    // A null packet drains the decoder. Damaged data (AVERROR_INVALIDDATA) is skipped rather than
    // ending the conversion.
    int rc = avcodec_send_packet(videoDecoder_.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA)
        return Fail(error_, "video decoding failed: " + playback::AvErrorText(rc));
    while ((rc = avcodec_receive_frame(videoDecoder_.get(), frame_.get())) >= 0) {
        // A decoder may change the picture size midway: scale from the new one.
        if (scaler_ && (frame_->width != lastWidth_ || frame_->height != lastHeight_ ||
                        frame_->format != lastFormat_))
            scaler_.reset();
        lastWidth_ = frame_->width;
        lastHeight_ = frame_->height;
        lastFormat_ = frame_->format;
        const bool ok = EncodePicture(frame_.get());
        av_frame_unref(frame_.get());
        if (!ok)
            return false;
    }
    return true;
}

bool Converter::HandleAudioPacket(AVPacket *packet)
{
    const AVStream *as = input_->streams[audioIndex_];
    int rc = avcodec_send_packet(audioDecoder_.get(), packet);
    if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA)
        return Fail(error_, "audio decoding failed: " + playback::AvErrorText(rc));
    std::vector<int16_t> samples;
    while ((rc = avcodec_receive_frame(audioDecoder_.get(), frame_.get())) >= 0) {
        // The resampler is set up from the first decoded frame's layout, format and rate, and that
        // frame's time becomes the audio offset.
        if (!audioStarted_) {
            audioStarted_ = true;
            const int64_t ts = frame_->best_effort_timestamp;
            audioStartTicks_ = ts == AV_NOPTS_VALUE ? 0 : ToTicks(ts, as->time_base);
            AVChannelLayout out;
            av_channel_layout_default(&out, format_.channels);
            SwrContext *raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, format_.sampleRate,
                                    &frame_->ch_layout, AVSampleFormat(frame_->format),
                                    frame_->sample_rate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                swr_free(&raw);
                av_frame_unref(frame_.get());
                return Fail(error_, "cannot resample the sound");
            }
            resampler_.reset(raw);
        }
        // Upper bound on the output samples, buffered ones included; the single plane is sized for
        // it because S16 output is interleaved.
        const int room = swr_get_out_samples(resampler_.get(), frame_->nb_samples);
        samples.resize(size_t(std::max(room, 0)) * size_t(format_.channels));
        uint8_t *out[1] = {reinterpret_cast<uint8_t *>(samples.data())};
        const int got = swr_convert(resampler_.get(), out, room,
                                    const_cast<const uint8_t **>(frame_->extended_data),
                                    frame_->nb_samples);
        av_frame_unref(frame_.get());
        if (got < 0)
            return Fail(error_, "cannot resample the sound");
        // `got` samples per channel go to the encoder, which buffers them into whole frames.
        if (!audioEncoder_->Encode(samples.data(), got, audioOut_, error_))
            return false;
    }
    return true;
}

bool Converter::Run()
{
    // The plans must run before the writer is opened, because Open takes the finished format_.
    if (!OpenInput() || !PlanVideo() || !PlanAudio())
        return false;
    format_.keyFrameIndex = !o_.noIndex;
    format_.clockStartMs = o_.clockMs;
    writer_ = MakeSeriesWriter(o_.series);
    if (!writer_)
        return Fail(error_, "series '" + o_.series + "' is not supported yet");
    if (!writer_->Open(o_.output, format_))
        return Fail(error_, writer_->Error());
    interleaver_ = std::make_unique<PacketInterleaver>(*writer_);

    bool ok = true;
    int rc;
    // Reading stops at the first error, at the frame limit, or when av_read_frame fails, which is
    // taken as the end of the input. Packets of other streams are ignored.
    while (ok && !LimitReached() && (rc = av_read_frame(input_.get(), packet_.get())) >= 0) {
        // The packet is cloned because CopyVideo receives its filtered output into packet_.
        playback::AVPacketPtr packet(av_packet_clone(packet_.get()));
        av_packet_unref(packet_.get());
        if (!packet)
            ok = Fail(error_, "out of memory");
        else if (packet->stream_index == videoIndex_)
            ok = HandleVideoPacket(packet.get());
        else if (packet->stream_index == audioIndex_)
            ok = HandleAudioPacket(packet.get());
    }
    // Drain decoders and encoders.
    if (ok)
        ok = copy_ ? CopyVideo(nullptr) : HandleVideoPacket(nullptr);
    // A null picture flushes the video encoder's delayed frames.
    if (ok && !copy_)
        ok = videoEncoder_->Encode(nullptr, 0, videoOut_, error_);
    // The audio decoder is drained first, then the encoder's remaining frames are flushed.
    if (ok && audioDecoder_)
        ok = HandleAudioPacket(nullptr) && audioEncoder_->Finish(audioOut_, error_);
    // Pushes what the drains produced, then lets the interleaver write what it holds back. A
    // failed Finish leaves the writer's error.
    if (ok)
        ok = PushPackets() && (interleaver_->Finish() || Fail(error_, writer_->Error()));
    // An input in which nothing decoded or copied counts as a failure.
    if (ok && interleaver_->VideoPackets() == 0)
        ok = Fail(error_, o_.input + ": no video frame could be read");
    // Close runs even after a failure, so the file is closed before it is removed.
    const bool closed = writer_->Close();
    if (ok && !closed)
        ok = Fail(error_, writer_->Error());
    if (!ok) {
        // No partial recording is left behind on failure.
        std::remove(o_.output.c_str());
        return false;
    }
    // The summary is filled only on success.
    summary_.videoFrames = interleaver_->VideoPackets();
    summary_.format = format_;
    summary_.videoCopied = copy_;
    return true;
}

}  // namespace

// The Converter and every FFmpeg object it owns are freed when this statement ends.
bool ConvertRecording(const MkRecordingOptions &options, RecordingSummary &summary,
                      std::string &error)
{
    return Converter(options, summary, error).Run();
}

// Writes the synthetic pattern: picture i shows frame number i; the sound is
// exactly as long as the pictures.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioEncoder.h"
#include "PacketInterleaver.h"
#include "RecordingJobs.h"
#include "SyntheticSource.h"
#include "VideoEncoder.h"

namespace {

bool Fail(std::string &error, const std::string &why)
{
    error = why;
    return false;
}

// Sound is always mono at the codec's default rate. With no sound, sampleRate and channels stay 0.
RecordingFormat FormatOf(const MkRecordingOptions &o)
{
    RecordingFormat format;
    format.video = o.codec;
    format.width = o.width;
    format.height = o.height;
    format.frameRateNum = o.frameRateNum;
    format.frameRateDen = o.frameRateDen;
    // Any positive B-frame count marks the stream as reordered, since decode order then differs
    // from display order.
    format.reordered = o.bframes > 0;
    format.audio = o.audio;
    format.keyFrameIndex = !o.noIndex;
    format.clockStartMs = o.clockMs;
    if (o.audio != AudioCodecKind::None) {
        format.sampleRate = DefaultSampleRate(o.audio);
        format.channels = 1;
    }
    return format;
}

VideoEncoderSettings EncoderSettingsOf(const MkRecordingOptions &o)
{
    VideoEncoderSettings vs;
    vs.codec = o.codec;
    vs.width = o.width;
    vs.height = o.height;
    vs.frameRateNum = o.frameRateNum;
    vs.frameRateDen = o.frameRateDen;
    vs.gop = o.gop;
    vs.bframes = o.bframes;
    vs.crf = o.crf;
    vs.preset = o.preset;
    return vs;
}

// The pattern's pictures in the encoder's YUV 4:2:0.
class PatternPictures {
public:
    // The scaler converts BGRA to YUV 4:2:0 at the same size. Either allocation may fail, so Ready
    // must be checked before Render.
    PatternPictures(int width, int height)
        : picture_(width, height), yuv_(AllocateYuvFrame(width, height)),
          scaler_(sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr))
    {
    }
    bool Ready() const { return yuv_ && scaler_; }
    // Picture `number`; null when out of memory.
    AVFrame *Render(int number)
    {
        RenderSyntheticPicture(picture_, number);
        // The encoder may still hold a reference to the buffer from the previous picture. This
        // gives the frame its own buffer before it is overwritten.
        if (av_frame_make_writable(yuv_.get()) < 0)
            return nullptr;
        const uint8_t *src[1] = {picture_.pixels.data()};
        const int srcStride[1] = {picture_.stride};
        sws_scale(scaler_.get(), src, srcStride, 0, picture_.height, yuv_->data, yuv_->linesize);
        return yuv_.get();
    }

private:
    BgraPicture picture_;
    playback::AVFramePtr yuv_;
    playback::SwsContextPtr scaler_;
};

// The pattern's tone, kept exactly as long as the pictures so far.
class PatternTone {
public:
    PatternTone(const MkRecordingOptions &o, const RecordingFormat &format)
        : sampleRate_(format.sampleRate), channels_(format.channels), frameRateNum_(o.frameRateNum),
          frameRateDen_(o.frameRateDen)
    {
    }
    // Encodes the sound up to the end of picture `number`.
    bool EncodeThrough(int number, AudioEncoder &audio, std::vector<EncodedPacket> &out, std::string &error)
    {
        // Cumulative sample count at the end of the picture, by integer division, so rounding
        // never drifts. At 8000 Hz and 30000/1001 fps, picture 0 ends at 266 samples and picture 1
        // at 533, so the counts are 266 then 267.
        const int64_t target = int64_t(number + 1) * sampleRate_ * frameRateDen_ / frameRateNum_;
        // Pictures must be asked for in rising order; samplesDone_ only grows.
        const int count = int(target - samplesDone_);
        tone_.resize(size_t(count) * size_t(channels_));
        RenderSyntheticTone(tone_.data(), count, samplesDone_, sampleRate_, channels_);
        samplesDone_ = target;
        return audio.Encode(tone_.data(), count, out, error);
    }

private:
    const int sampleRate_;
    const int channels_;
    const int frameRateNum_;
    const int frameRateDen_;
    std::vector<int16_t> tone_;
    int64_t samplesDone_ = 0;
};

// A gap (--gap): packets from picture gapFrame's time on come gapSeconds later.
class Gap {
public:
    // At 25 fps, gapFrame 50 gives from_ = 50 * 90000 / 25 = 180000 ticks, and gapSeconds 10 gives
    // ticks_ = 900000. Without a gap, from_ is INT64_MAX, so Apply never shifts.
    explicit Gap(const MkRecordingOptions &o)
        : from_(o.gapFrame >= 0 ? int64_t(o.gapFrame) * kTicksPerSecond * o.frameRateDen / o.frameRateNum
                                : INT64_MAX),
          ticks_(int64_t(o.gapSeconds) * kTicksPerSecond)
    {
    }
    void Apply(EncodedPacket &p) const
    {
        // The choice goes by pts only; dts moves by the same amount, so a packet's decode order is
        // kept.
        if (p.pts >= from_) {
            p.pts += ticks_;
            p.dts += ticks_;
        }
    }

private:
    const int64_t from_;
    const int64_t ticks_;
};

// Hands what the encoders gave to the interleaver, the sound first, and
// empties both lists; false when the writer failed.
bool PushEncoded(PacketInterleaver &interleaver, const Gap &gap, std::vector<EncodedPacket> &audioOut,
                 std::vector<EncodedPacket> &videoOut)
{
    // Audio goes in first so the queue already holds the sound up to this picture when the video
    // pushes release it. PushAudio cannot fail.
    for (auto &p : audioOut) {
        gap.Apply(p);
        interleaver.PushAudio(std::move(p));
    }
    audioOut.clear();
    for (auto &p : videoOut) {
        gap.Apply(p);
        if (!interleaver.PushVideo(std::move(p)))
            return false;
    }
    videoOut.clear();
    return true;
}

// Encodes the pattern's pictures and sound into the open `writer`, counting
// the pictures written in `videoFrames`; false with a reason in `error`, the
// file then left for the caller to close and remove.
bool EncodePattern(const MkRecordingOptions &o, const RecordingFormat &format, VideoEncoder &video,
                   AudioEncoder *audio, PatternPictures &pictures, SeriesWriter &writer, int &videoFrames,
                   std::string &error)
{
    PacketInterleaver interleaver(writer);
    const Gap gap(o);
    PatternTone tone(o, format);
    std::vector<EncodedPacket> videoOut, audioOut;
    // Each picture's frame index is its number, which the encoder turns into its pts.
    for (int i = 0; i < o.frames; ++i) {
        AVFrame *yuv = pictures.Render(i);
        if (!yuv)
            return Fail(error, "out of memory");
        if (!video.Encode(yuv, i, videoOut, error))
            return false;
        if (audio && !tone.EncodeThrough(i, *audio, audioOut, error))
            return false;
        if (!PushEncoded(interleaver, gap, audioOut, videoOut))
            return Fail(error, writer.Error());
    }
    // Sending a null frame drains the video encoder, and Finish flushes the audio encoder's
    // remaining samples.
    if (!video.Encode(nullptr, 0, videoOut, error) || (audio && !audio->Finish(audioOut, error)))
        return false;
    if (!PushEncoded(interleaver, gap, audioOut, videoOut) || !interleaver.Finish())
        return Fail(error, writer.Error());
    // Counts video packets written, which after draining equals the encoded pictures.
    videoFrames = interleaver.VideoPackets();
    return true;
}

}  // namespace

bool WriteSyntheticRecording(const MkRecordingOptions &o, RecordingSummary &summary,
                             std::string &error)
{
    // The writer, encoders and scaler are all set up before the output is opened, so a failure in
    // any of them leaves no file.
    std::unique_ptr<SeriesWriter> writer = MakeSeriesWriter(o.series);
    if (!writer)
        return Fail(error, "series '" + o.series + "' is not supported yet");

    const RecordingFormat format = FormatOf(o);
    std::unique_ptr<VideoEncoder> video = VideoEncoder::Create(EncoderSettingsOf(o), error);
    if (!video)
        return false;
    std::unique_ptr<AudioEncoder> audio;
    if (o.audio != AudioCodecKind::None &&
        !(audio = AudioEncoder::Create(o.audio, format.sampleRate, format.channels, error)))
        return false;
    PatternPictures pictures(o.width, o.height);
    if (!pictures.Ready())
        return Fail(error, "cannot set up picture conversion");

    if (!writer->Open(o.output, format))
        return Fail(error, writer->Error());
    int videoFrames = 0;
    if (!EncodePattern(o, format, *video, audio.get(), pictures, *writer, videoFrames, error)) {
        // Closed before removal so the file handle is released; the Close result is ignored
        // because the job has already failed.
        writer->Close();
        std::remove(o.output.c_str());
        return false;
    }
    // The summary is filled before Close; if Close then fails, the file is removed and false
    // returned anyway.
    summary.videoFrames = videoFrames;
    summary.format = format;
    summary.videoCopied = false;
    if (!writer->Close()) {
        std::remove(o.output.c_str());
        return Fail(error, writer->Error());
    }
    return true;
}

std::string DescribeRecording(const std::string &path, const RecordingSummary &s)
{
    // snprintf truncates a line longer than 511 bytes. A typical result is "out.tan: 250 frames,
    // 704x576, 25/1 fps, h264, audio alaw".
    char line[512];
    std::snprintf(line, sizeof line, "%s: %d frames, %dx%d, %d/%d fps, %s%s%s, audio %s",
                  path.c_str(), s.videoFrames, s.format.width, s.format.height,
                  s.format.frameRateNum, s.format.frameRateDen, NameOf(s.format.video),
                  s.format.reordered ? " with B-frames" : "", s.videoCopied ? " (copied)" : "",
                  NameOf(s.format.audio));
    return line;
}

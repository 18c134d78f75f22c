// Writes the synthetic pattern: picture i shows frame number i; the sound is
// exactly as long as the pictures.
#include <cstdint>
#include <cstdio>
#include <memory>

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

}  // namespace

bool WriteSyntheticRecording(const MkRecordingOptions &o, RecordingSummary &summary,
                             std::string &error)
{
    std::unique_ptr<SeriesWriter> writer = MakeSeriesWriter(o.series);
    if (!writer)
        return Fail(error, "series '" + o.series + "' is not supported yet");

    RecordingFormat format;
    format.video = o.codec;
    format.width = o.width;
    format.height = o.height;
    format.frameRateNum = o.frameRateNum;
    format.frameRateDen = o.frameRateDen;
    format.reordered = o.bframes > 0;
    format.audio = o.audio;
    format.keyFrameIndex = !o.noIndex;
    format.clockStartMs = o.clockMs;
    if (o.audio != AudioCodecKind::None) {
        format.sampleRate = DefaultSampleRate(o.audio);
        format.channels = 1;
    }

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
    std::unique_ptr<VideoEncoder> video = VideoEncoder::Create(vs, error);
    if (!video)
        return false;
    std::unique_ptr<AudioEncoder> audio;
    if (o.audio != AudioCodecKind::None &&
        !(audio = AudioEncoder::Create(o.audio, format.sampleRate, format.channels, error)))
        return false;

    BgraPicture picture(o.width, o.height);
    playback::AVFramePtr yuv = AllocateYuvFrame(o.width, o.height);
    playback::SwsContextPtr scaler(sws_getContext(o.width, o.height, AV_PIX_FMT_BGRA, o.width, o.height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!yuv || !scaler)
        return Fail(error, "cannot set up picture conversion");

    if (!writer->Open(o.output, format))
        return Fail(error, writer->Error());
    PacketInterleaver interleaver(*writer);
    auto abandon = [&](const std::string &why) {
        writer->Close();
        std::remove(o.output.c_str());
        return Fail(error, why);
    };

    std::vector<EncodedPacket> videoOut, audioOut;
    std::vector<int16_t> tone;
    int64_t samplesDone = 0;
    // A gap: packets from picture gapFrame's time on come gapSeconds later.
    const int64_t gapFrom = o.gapFrame >= 0 ? int64_t(o.gapFrame) * kTicksPerSecond * o.frameRateDen / o.frameRateNum
                                            : INT64_MAX;
    const int64_t gapTicks = int64_t(o.gapSeconds) * kTicksPerSecond;
    auto resume = [&](EncodedPacket &p) {
        if (p.pts >= gapFrom) {
            p.pts += gapTicks;
            p.dts += gapTicks;
        }
    };
    auto push = [&]() {
        for (auto &p : audioOut) {
            resume(p);
            interleaver.PushAudio(std::move(p));
        }
        audioOut.clear();
        for (auto &p : videoOut) {
            resume(p);
            if (!interleaver.PushVideo(std::move(p)))
                return false;
        }
        videoOut.clear();
        return true;
    };

    for (int i = 0; i < o.frames; ++i) {
        RenderSyntheticPicture(picture, i);
        if (av_frame_make_writable(yuv.get()) < 0)
            return abandon("out of memory");
        const uint8_t *src[1] = {picture.pixels.data()};
        const int srcStride[1] = {picture.stride};
        sws_scale(scaler.get(), src, srcStride, 0, o.height, yuv->data, yuv->linesize);
        if (!video->Encode(yuv.get(), i, videoOut, error))
            return abandon(error);
        if (audio) {
            const int64_t target = int64_t(i + 1) * format.sampleRate * o.frameRateDen / o.frameRateNum;
            const int count = int(target - samplesDone);
            tone.resize(size_t(count) * size_t(format.channels));
            RenderSyntheticTone(tone.data(), count, samplesDone, format.sampleRate, format.channels);
            samplesDone = target;
            if (!audio->Encode(tone.data(), count, audioOut, error))
                return abandon(error);
        }
        if (!push())
            return abandon(writer->Error());
    }
    if (!video->Encode(nullptr, 0, videoOut, error) || (audio && !audio->Finish(audioOut, error)))
        return abandon(error);
    if (!push() || !interleaver.Finish())
        return abandon(writer->Error());
    summary.videoFrames = interleaver.VideoPackets();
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
    char line[512];
    std::snprintf(line, sizeof line, "%s: %d frames, %dx%d, %d/%d fps, %s%s%s, audio %s",
                  path.c_str(), s.videoFrames, s.format.width, s.format.height,
                  s.format.frameRateNum, s.format.frameRateDen, NameOf(s.format.video),
                  s.format.reordered ? " with B-frames" : "", s.videoCopied ? " (copied)" : "",
                  NameOf(s.format.audio));
    return line;
}

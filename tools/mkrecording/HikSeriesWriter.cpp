// The series-0 writer: a head and an MPEG program stream (playback/formats/hik).
#include <memory>

#include "HikWriter.h"
#include "SeriesWriter.h"

namespace {

// Any kind not listed, including None, maps to no audio.
hik::AudioCodec ToHik(AudioCodecKind codec)
{
    switch (codec) {
    case AudioCodecKind::G711ALaw: return hik::AudioCodec::G711ALaw;
    case AudioCodecKind::G711MuLaw: return hik::AudioCodec::G711MuLaw;
    case AudioCodecKind::AAC: return hik::AudioCodec::AAC;
    default: return hik::AudioCodec::None;
    }
}

// Copies the format into a hik::HikHead. Packets pass through with pts and dts unchanged in ticks,
// so reordered (B-frame) video is written with kFlagReordered set.
class HikSeriesWriter final : public SeriesWriter {
public:
    bool Open(const std::string &path, const RecordingFormat &format) override
    {
        if (format.video == VideoCodecKind::Mpeg4) {
            error_ = "hik recordings carry H.264 or H.265 video, not MPEG-4 part 2";
            return false;
        }
        hik::HikHead head;
        head.videoCodec =
            format.video == VideoCodecKind::H265 ? hik::VideoCodec::H265 : hik::VideoCodec::H264;
        head.audioCodec = ToHik(format.audio);
        // Narrowed to 16 bits, so larger sizes would wrap.
        head.width = uint16_t(format.width);
        head.height = uint16_t(format.height);
        head.frameRateNum = uint32_t(format.frameRateNum);
        head.frameRateDen = uint32_t(format.frameRateDen);
        // Without audio, the sample rate and channels keep the head's defaults.
        if (head.audioCodec != hik::AudioCodec::None) {
            head.audioSampleRate = uint32_t(format.sampleRate);
            head.audioChannels = uint16_t(format.channels);
        }
        head.flags = format.reordered ? hik::kFlagReordered : 0;
        return writer_.Open(path, head);
    }
    bool WriteVideo(const EncodedPacket &p) override
    {
        return writer_.WriteVideo(p.data.data(), p.data.size(), p.pts, p.dts, p.keyFrame);
    }
    bool WriteAudio(const EncodedPacket &p) override
    {
        return writer_.WriteAudio(p.data.data(), p.data.size(), p.pts);
    }
    bool Close() override { return writer_.Close(); }
    // error_ is set only when Open refuses MPEG-4. Otherwise the writer's own text is answered.
    std::string Error() const override { return error_.empty() ? writer_.Error() : error_; }

private:
    hik::HikWriter writer_;
    std::string error_;
};

}  // namespace

std::unique_ptr<SeriesWriter> MakeHikSeriesWriter() { return std::make_unique<HikSeriesWriter>(); }

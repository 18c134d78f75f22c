// The series-28 writer: the tan container (playback/formats/tan), H.264 or
// MPEG-4 part 2 video and G.711 A-law sound.
#include <memory>

#include "SeriesWriter.h"
#include "TanWriter.h"

namespace {

// The recorder's clock at the start of every recording we write unless told
// otherwise: a fixed date, so that the same command writes the same file.
constexpr tanseries::StartTime kStart{2026, 1, 2, 3, 4, 5, 0};

// Adapts the common writer interface to the tan container writer. Open rejects codecs the
// container cannot carry before any file is created, keeping the reason in error_. Packets are
// passed through with their 90 kHz times unchanged.
class TanSeriesWriter final : public SeriesWriter {
public:
    bool Open(const std::string &path, const RecordingFormat &format) override
    {
        // Checked before anything is written, so an unsupported combination never creates a file.
        if (format.video != VideoCodecKind::H264 && format.video != VideoCodecKind::Mpeg4)
            return Fail("tan recordings carry H.264 or MPEG-4 part 2 video, not " +
                        std::string(NameOf(format.video)));
        if (format.audio != AudioCodecKind::None && format.audio != AudioCodecKind::G711ALaw)
            return Fail("tan recordings carry G.711 A-law sound or none, not " + std::string(NameOf(format.audio)));
        tanseries::FileHead head;
        head.video = format.video == VideoCodecKind::H264 ? tanseries::VideoCodec::H264 : tanseries::VideoCodec::Mpeg4;
        head.width = uint16_t(format.width);
        head.height = uint16_t(format.height);
        head.frameRateNum = uint32_t(format.frameRateNum);
        head.frameRateDen = uint32_t(format.frameRateDen);
        // The head's sound fields are set only for A-law. With no sound, they keep the values the
        // head starts with.
        if (format.audio == AudioCodecKind::G711ALaw) {
            head.audio = tanseries::AudioCodec::G711ALaw;
            head.sampleRate = uint32_t(format.sampleRate);
            head.channels = uint8_t(format.channels);
        }
        // Without --clock, the fixed start makes repeated runs of the same command give identical
        // files.
        head.start = format.clockStartMs >= 0 ? tanseries::StartTimeFromMs(format.clockStartMs) : kStart;
        return writer_.Open(path, head);
    }
    bool WriteVideo(const EncodedPacket &p) override
    {
        return writer_.WriteVideo(p.data.data(), p.data.size(), p.pts, p.dts, p.keyFrame);
    }
    bool WriteAudio(const EncodedPacket &p) override { return writer_.WriteAudio(p.data.data(), p.data.size(), p.pts); }
    // A failed Open also makes Close report failure.
    bool Close() override { return writer_.Close() && error_.empty(); }
    // A reason stored by this class takes precedence over the container writer's own.
    std::string Error() const override { return error_.empty() ? writer_.Error() : error_; }

private:
    bool Fail(const std::string &why)
    {
        error_ = why;
        return false;
    }

    tanseries::TanWriter writer_;
    std::string error_;
};

}  // namespace

std::unique_ptr<SeriesWriter> MakeTanSeriesWriter() { return std::make_unique<TanSeriesWriter>(); }

// The series-18 writer: a head and FC/FD/FA records (playback/formats/xmv).
// The container stores no timestamps, so it takes what it can replay
// exactly: whole frame rates, pictures in presentation order, A-law sound.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "SeriesWriter.h"
#include "XmvWriter.h"

namespace {

class XmvSeriesWriter final : public SeriesWriter {
public:
    bool Open(const std::string &path, const RecordingFormat &format) override
    {
        if (format.frameRateDen <= 0 || format.frameRateNum % format.frameRateDen != 0 ||
            format.frameRateNum / format.frameRateDen > xmv::kMaxFrameRate)
            return Fail("xmv stores whole frame rates from 1 to 120 (give --fps)");
        if (format.reordered)
            return Fail("xmv stores no timestamps: pictures must come in display order (--bframes 0, --reencode)");
        if (format.width % 8 || format.height % 8 || format.width > 2040 || format.height > 2040)
            return Fail("xmv stores picture sides as multiples of 8 up to 2040 (give --size)");
        if (format.audio != AudioCodecKind::None &&
            (format.audio != AudioCodecKind::G711ALaw || format.channels != 1 ||
             xmv::CodeOfSampleRate(format.sampleRate) == 0))
            return Fail("xmv sound is mono G.711 A-law (--audio alaw or none)");
        xmv::Head head;
        head.videoCodec = format.video == VideoCodecKind::H265 ? xmv::VideoCodec::H265 : xmv::VideoCodec::H264;
        head.width = uint16_t(format.width);
        head.height = uint16_t(format.height);
        head.frameRate = uint8_t(format.frameRateNum / format.frameRateDen);
        if (format.audio == AudioCodecKind::G711ALaw) {
            head.audioCodec = xmv::kAudioALaw;
            head.sampleRateCode = xmv::CodeOfSampleRate(format.sampleRate);
        }
        // The recorder's clock at the first frame: as given, else now; to
        // the second.
        startMs_ = format.clockStartMs >= 0 ? format.clockStartMs
                                            : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count();
        startMs_ = startMs_ / 1000 * 1000;
        head.startTime = xmv::PackDateTime(xmv::FromEpochMs(startMs_)).value_or(0);
        if (!head.startTime)
            return Fail("the clock is outside the years 2000 to 2063");
        return writer_.Open(path, head) || Fail(writer_.Error());
    }
    // A key frame's clock follows the packets' times from the first one,
    // so that it jumps where the recording resumed after a pause.
    bool WriteVideo(const EncodedPacket &p) override
    {
        if (firstPts_ == INT64_MIN)
            firstPts_ = p.pts;
        const int64_t clockMs = startMs_ + (p.pts - firstPts_) * 1000 / kTicksPerSecond;
        return writer_.WriteVideo(p.data.data(), p.data.size(), p.keyFrame, std::max<int64_t>(clockMs, 0)) ||
               Fail(writer_.Error());
    }
    bool WriteAudio(const EncodedPacket &p) override
    {
        return writer_.WriteAudio(p.data.data(), p.data.size()) || Fail(writer_.Error());
    }
    bool Close() override { return writer_.Close() || Fail(writer_.Error()); }
    std::string Error() const override { return error_; }

private:
    bool Fail(const std::string &why)
    {
        error_ = why;
        return false;
    }

    xmv::XmvWriter writer_;
    std::string error_;
    int64_t startMs_ = 0;
    int64_t firstPts_ = INT64_MIN;
};

}  // namespace

std::unique_ptr<SeriesWriter> MakeXmvSeriesWriter() { return std::make_unique<XmvSeriesWriter>(); }

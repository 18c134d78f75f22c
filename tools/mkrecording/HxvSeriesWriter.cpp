// The series-10 writer: "HXVS"/"HXVT" files of blocks (playback/formats/hxv).
// The container carries one time per frame in milliseconds and G.711 A-law
// sound at 8 kHz mono only; other formats are refused before the file is made.
#include <cmath>
#include <memory>

#include "HxvWriter.h"
#include "SeriesWriter.h"

namespace {

// Rounds through double to the nearest millisecond, with halves rounded away from zero.
int64_t TicksToMs(int64_t ticks)
{
    return int64_t(std::llround(double(ticks) * 1000.0 / kTicksPerSecond));
}

class HxvSeriesWriter final : public SeriesWriter {
public:
    bool Open(const std::string &path, const RecordingFormat &format) override
    {
        if (format.reordered) {
            error_ = "hxv recordings have one time per frame and cannot carry B-frames "
                     "(use --bframes 0)";
            return false;
        }
        // No audio passes this check. Any audio other than A-law at hxv::kAudioSampleRate in mono
        // is refused before a file is made.
        if (format.audio != AudioCodecKind::None &&
            (format.audio != AudioCodecKind::G711ALaw || format.sampleRate != hxv::kAudioSampleRate ||
             format.channels != 1)) {
            error_ = "hxv recordings carry G.711 A-law sound at 8 kHz mono only (use --audio alaw or none)";
            return false;
        }
        hxv::WriterSettings settings;
        settings.head.codec = format.video == VideoCodecKind::H265 ? hxv::VideoCodec::H265 : hxv::VideoCodec::H264;
        settings.head.width = uint32_t(format.width);
        settings.head.height = uint32_t(format.height);
        settings.keyFrameIndex = format.keyFrameIndex;
        // Set only when both parts are positive. For example, 25/1 gives 40 ms, and 30000/1001
        // gives llround(33.37) = 33 ms.
        if (format.frameRateNum > 0 && format.frameRateDen > 0)
            settings.frameDurationMs =
                uint32_t(std::llround(1000.0 * format.frameRateDen / format.frameRateNum));
        return writer_.Open(path, settings);
    }
    bool WriteVideo(const EncodedPacket &p) override
    {
        return writer_.WriteVideo(p.data.data(), p.data.size(), TicksToMs(p.pts), p.keyFrame);
    }
    bool WriteAudio(const EncodedPacket &p) override
    {
        return writer_.WriteAudio(p.data.data(), p.data.size(), TicksToMs(p.pts));
    }
    // Answers false for a writer that was never opened, e.g. after Open refused the format,
    // without calling Close on it.
    bool Close() override { return writer_.IsOpen() && writer_.Close(); }
    std::string Error() const override { return error_.empty() ? writer_.Error() : error_; }

private:
    hxv::HxvWriter writer_;
    std::string error_;
};

}  // namespace

std::unique_ptr<SeriesWriter> MakeHxvSeriesWriter() { return std::make_unique<HxvSeriesWriter>(); }

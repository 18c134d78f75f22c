// The series-1 writer: DHAV frames (playback/formats/dah).
#include <memory>

#include "DahWriter.h"
#include "SeriesWriter.h"

namespace {

// Every recording we write starts at 2025-01-01 00:00:00 on the recorder's
// clock unless told otherwise, so that the same command writes the same bytes.
constexpr int64_t kStartSeconds = 1735689600;

// Rounds half up by adding half a second's worth of ticks before the integer division; this holds
// for non-negative ticks.
int64_t TicksToMs(int64_t ticks) { return (ticks * 1000 + kTicksPerSecond / 2) / kTicksPerSecond; }

// Adapts the SeriesWriter calls to dah::DahWriter. Open builds a StreamLayout from the format, and
// each packet's pts is changed from ticks to milliseconds. Any failure copies the writer's error
// text into error_, which Error() then answers.
class DahSeriesWriter final : public SeriesWriter {
public:
    bool Open(const std::string &path, const RecordingFormat &format) override
    {
        // Refused before writer_.Open runs, so no file is opened for a reordered format.
        if (format.reordered) {
            error_ = "DHAV frames carry one time each: B-frames cannot be written (use --bframes 0)";
            return false;
        }
        dah::StreamLayout layout;
        layout.videoCodec = format.video == VideoCodecKind::H265 ? dah::kVideoH265 : dah::kVideoH264;
        layout.width = format.width;
        layout.height = format.height;
        // A zero or negative denominator counts as 1 to avoid dividing by zero. The rate then
        // rounds half up, e.g. 30000/1001 gives (30000 + 500) / 1001 = 30.
        const int den = format.frameRateDen > 0 ? format.frameRateDen : 1;
        layout.frameRate = (format.frameRateNum + den / 2) / den;  // the header holds whole rates
        // A negative clockStartMs means no clock was given. Otherwise only whole seconds are kept,
        // e.g. 1500 ms becomes 1 s.
        layout.startSeconds = format.clockStartMs >= 0 ? format.clockStartMs / 1000 : kStartSeconds;
        // With no audio, audioCodec keeps the layout's default and the audio flag below is false.
        switch (format.audio) {
        case AudioCodecKind::G711ALaw: layout.audioCodec = dah::kAudioALaw; break;
        case AudioCodecKind::G711MuLaw: layout.audioCodec = dah::kAudioMuLaw; break;
        case AudioCodecKind::AAC: layout.audioCodec = dah::kAudioAac; break;
        case AudioCodecKind::None: break;
        }
        layout.audio = format.audio != AudioCodecKind::None;
        layout.sampleRate = format.sampleRate;
        layout.channels = format.channels;
        if (!writer_.Open(path, layout)) {
            error_ = writer_.Error();
            return false;
        }
        return true;
    }
    bool WriteVideo(const EncodedPacket &p) override
    {
        return Check(writer_.WriteVideo(p.data.data(), p.data.size(), TicksToMs(p.pts), p.keyFrame));
    }
    bool WriteAudio(const EncodedPacket &p) override
    {
        return Check(writer_.WriteAudio(p.data.data(), p.data.size(), TicksToMs(p.pts)));
    }
    bool Close() override { return Check(writer_.Close()); }
    std::string Error() const override { return error_; }

private:
    // Passes the result through and copies the writer's error text only on failure, so an earlier
    // error stays until the next failure.
    bool Check(bool ok)
    {
        if (!ok)
            error_ = writer_.Error();
        return ok;
    }

    dah::DahWriter writer_;
    std::string error_;
};

}  // namespace

std::unique_ptr<SeriesWriter> MakeDahSeriesWriter() { return std::make_unique<DahSeriesWriter>(); }

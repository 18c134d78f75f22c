/*
 * Writes a tan recording. Open checks and writes the file head, and then each frame is appended as
 * one header-plus-payload record through WriteRecord, which both WriteVideo and WriteAudio use.
 * Every failure goes through Fail, which stores the reason in error_ and returns false, so callers
 * test the bool and read Error(). Writes need a successful Open first, and the destructor runs
 * Close if the caller did not.
 */
#include "TanWriter.h"

namespace tanseries {
namespace {

// 90 kHz ticks to milliseconds, rounded to the nearest.
int64_t TicksToMs(int64_t ticks) { return (ticks + 45) / 90; }

}  // namespace

TanWriter::~TanWriter() { Close(); }

bool TanWriter::Fail(const std::string &why)
{
    error_ = why;
    return false;
}

bool TanWriter::Open(const std::string &path, const FileHead &head)
{
    uint8_t bytes[kFileHeadLength];
    // The head is serialised and then parsed back, so a head whose fields the layout cannot hold
    // is refused before any file is created or truncated.
    SerializeFileHead(head, bytes);
    if (!ParseFileHead(bytes, sizeof bytes))
        return Fail("the recording's format does not fit a tan file head (codec, size, rate or date out of range)");
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_)
        return Fail("cannot create " + path);
    // WriteAudio refuses records when the head announced no audio codec.
    sound_ = head.audio != AudioCodec::None;
    if (std::fwrite(bytes, 1, sizeof bytes, file_.get()) != sizeof bytes)
        return Fail("cannot write " + path);
    return true;
}

bool TanWriter::WriteRecord(Tag tag, const uint8_t *data, size_t size, int64_t pts, int64_t dts)
{
    if (!file_)
        return Fail("the recording is not open");
    if (size == 0 || size > kMaxPayload)
        return Fail("a frame of " + std::to_string(size) + " bytes does not fit a tan record");
    if (pts < 0 || dts < 0 || dts > pts)
        return Fail("timestamps must not be negative, nor decoding after presentation");
    // Rounds to the nearest millisecond: pts 900 ticks gives (900 + 45) / 90 = 10 ms, and 44 ticks
    // gives 0.
    const int64_t ms = TicksToMs(pts);
    const int64_t delay = ms - TicksToMs(dts);
    // The time field is 32 bits and the decode delay is 16 bits, so a delay above 65535 ms is
    // refused rather than truncated.
    if (ms > 0xFFFFFFFFll || delay > 0xFFFF)
        return Fail("a timestamp does not fit a tan record");
    RecordHeader h;
    h.tag = tag;
    h.length = uint32_t(size);
    h.timeMs = uint32_t(ms);
    h.decodeDelayMs = uint16_t(delay);
    uint8_t header[kHeaderLength];
    SerializeHeader(h, header);
    if (std::fwrite(header, 1, sizeof header, file_.get()) != sizeof header ||
        std::fwrite(data, 1, size, file_.get()) != size)
        return Fail("cannot write the recording");
    return true;
}

bool TanWriter::WriteVideo(const uint8_t *data, size_t size, int64_t pts, int64_t dts, bool keyFrame)
{
    // Reading starts at a key frame: whatever an encoder gives before the
    // first one could not be decoded.
    if (!keyFrame && !sawKey_)
        return Fail("the first video frame must be a key frame");
    // Stays true once any key frame has been accepted, so later delta frames pass the check above.
    sawKey_ = sawKey_ || keyFrame;
    if (!WriteRecord(keyFrame ? Tag::KeyFrame : Tag::Frame, data, size, pts, dts))
        return false;
    // Counts only frames whose record was fully written.
    ++videoFrames_;
    return true;
}

bool TanWriter::WriteAudio(const uint8_t *data, size_t size, int64_t pts)
{
    if (!sound_)
        return Fail("the file head announces no sound");
    // Audio passes its pts as dts, so its decode delay is always 0.
    return WriteRecord(Tag::Audio, data, size, pts, pts);
}

bool TanWriter::Close()
{
    // Once the file is closed or was never opened, this answers only whether an earlier step
    // failed.
    if (!file_)
        return error_.empty();
    const bool flushed = std::fflush(file_.get()) == 0;
    // release() hands the FILE to fclose, so the FileCloser deleter does not close it a second
    // time.
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed)
        return Fail("cannot finish writing the recording");
    // Still false when an earlier write failed, because error_ is never cleared.
    return error_.empty();
}

}  // namespace tanseries

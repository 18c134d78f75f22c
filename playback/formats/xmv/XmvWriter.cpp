/*
 * Writes a recording file as a head followed by a sequence of records, each one a serialized
 * record header plus its payload. Open writes the head with a frame count of zero. The Write
 * methods then append video, JPEG, audio or information records. Close seeks back to offset zero
 * and rewrites the head with the number of frames counted. The methods share the open file, the
 * head, the start time in milliseconds and the frame counter. Each failure stores its message
 * through Fail and returns false.
 */
#include "XmvWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace xmv {

XmvWriter::~XmvWriter()
{
    // The destructor finishes the file if the caller never called Close, but it discards Close's
    // result.
    if (file_)
        Close();
}

bool XmvWriter::Fail(const std::string &why)
{
    error_ = why;
    return false;
}

bool XmvWriter::Open(const std::string &path, const Head &head)
{
    if (file_)
        return Fail("writer already open");
    Head h = head;
    h.frameCount = 0;
    const auto bytes = SerializeHead(h);
    if (!bytes)
        return Fail("invalid head: " + ValidateHead(h));
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_)
        return Fail("cannot create " + path + ": " + std::strerror(errno));
    head_ = h;
    startMs_ = ToEpochMs(*UnpackDateTime(h.startTime));
    // startMs_ anchors the times computed for frames that get no clock value.
    frames_ = 0;
    if (std::fwrite(bytes->data(), 1, bytes->size(), file_.get()) != bytes->size())
        return Fail(std::string("write failed: ") + std::strerror(errno));
    return true;
}

uint32_t XmvWriter::FrameDateTime(int64_t clockMs) const
{
    // Without a clock, the time advances by frames over the rate. For example, 50 frames at 25 fps
    // gives startMs_ + 50*1000/25 = startMs_ + 2000. Multiplying before dividing keeps the
    // milliseconds exact.
    const int64_t ms = clockMs >= 0 ? clockMs : startMs_ + int64_t(frames_) * 1000 / head_.frameRate;
    // Recordings past 2063 keep the last time the layout can hold.
    return PackDateTime(FromEpochMs(ms)).value_or(head_.startTime);
}

bool XmvWriter::WriteRecord(const RecordHeader &header, const uint8_t *data, size_t size)
{
    if (!file_)
        return Fail("writer not open");
    size_t headerSize = 0;
    const auto bytes = SerializeRecordHeader(header, &headerSize);
    if (!bytes)
        return Fail("record header out of range");
    // The size check keeps an empty payload, such as an empty information block, from reaching
    // fwrite with its data pointer.
    if (std::fwrite(bytes->data(), 1, headerSize, file_.get()) != headerSize ||
        (size && std::fwrite(data, 1, size, file_.get()) != size))
        return Fail(std::string("write failed: ") + std::strerror(errno));
    return true;
}

bool XmvWriter::WriteVideo(const uint8_t *data, size_t size, bool keyFrame, int64_t clockMs)
{
    if (size == 0 || size > kMaxPicturePayload)
        return Fail("video frame of " + std::to_string(size) + " bytes (1 to 16 MiB)");
    RecordHeader h;
    h.payloadSize = uint32_t(size);
    if (keyFrame) {
        h.kind = RecordKind::KeyFrame;
        h.codec = uint8_t(head_.videoCodec);
        h.frameRate = head_.frameRate;
        h.width = head_.width;
        h.height = head_.height;
        h.dateTime = FrameDateTime(clockMs);
    } else {
        // frames_ also counts JPEG records, so a preceding JPEG satisfies this check.
        if (frames_ == 0)
            return Fail("the first video frame must be a key frame");
        h.kind = RecordKind::DeltaFrame;
    }
    if (!WriteRecord(h, data, size))
        return false;
    ++frames_;
    return true;
}

bool XmvWriter::WriteJpeg(const uint8_t *data, size_t size)
{
    if (size == 0 || size > kMaxPicturePayload)
        return Fail("JPEG picture of " + std::to_string(size) + " bytes (1 to 16 MiB)");
    RecordHeader h;
    h.kind = RecordKind::Jpeg;
    h.payloadSize = uint32_t(size);
    h.frameRate = head_.frameRate;
    h.width = head_.width;
    h.height = head_.height;
    h.dateTime = FrameDateTime();
    if (!WriteRecord(h, data, size))
        return false;
    ++frames_;
    return true;
}

bool XmvWriter::WriteAudio(const uint8_t *data, size_t size)
{
    if (head_.audioCodec == 0)
        return Fail("the head announces no audio");
    // Payloads are split into records of at most 65535 bytes. For example, 150000 bytes becomes
    // 65535, 65535 and 18930. Audio records do not count as frames, and a size of 0 writes nothing
    // and succeeds.
    while (size > 0) {
        const size_t piece = std::min<size_t>(size, 0xFFFF);
        RecordHeader h;
        h.kind = RecordKind::Audio;
        h.codec = head_.audioCodec;
        h.sampleRateCode = head_.sampleRateCode;
        h.payloadSize = uint32_t(piece);
        if (!WriteRecord(h, data, piece))
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}

bool XmvWriter::WriteInfo(uint8_t type, const uint8_t *data, size_t size)
{
    if (size > 0xFFFF)
        return Fail("information block longer than 65535 bytes");
    RecordHeader h;
    h.kind = RecordKind::Info;
    h.infoType = type;
    h.payloadSize = uint32_t(size);
    return WriteRecord(h, data, size);
}

bool XmvWriter::Close()
{
    if (!file_)
        return Fail("writer not open");
    // Only video and JPEG records reach this count.
    head_.frameCount = frames_;
    const auto bytes = SerializeHead(head_);
    bool ok = bytes && std::fseek(file_.get(), 0, SEEK_SET) == 0 &&
              std::fwrite(bytes->data(), 1, bytes->size(), file_.get()) == bytes->size();
    // fclose runs even when the rewrite failed. release() keeps the pointer from closing the file
    // a second time and leaves the writer ready to Open again.
    ok = std::fclose(file_.release()) == 0 && ok;
    if (!ok)
        return Fail(std::string("cannot complete the file: ") + std::strerror(errno));
    return true;
}

}  // namespace xmv

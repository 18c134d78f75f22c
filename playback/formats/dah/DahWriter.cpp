/*
 * Writes DHAV frames to a file. Open checks the layout against what the packed header and
 * extension records can hold, then creates the file. WriteVideo and WriteAudio build extension
 * records and hand them to WriteFrame, which writes the header, extensions, payload and trailer in
 * that order. Every refusal stores its reason through Fail, which Error returns. Frame numbers
 * count all frames, while VideoFrames counts video only.
 */
#include "DahWriter.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace dah {

DahWriter::~DahWriter()
{
    // The destructor drops Close's result, so a caller who needs flush or close errors must call
    // Close itself.
    if (file_)
        Close();
}

bool DahWriter::Fail(const std::string &why)
{
    error_ = why;
    return false;
}

bool DahWriter::Open(const std::string &path, const StreamLayout &layout)
{
    if (file_)
        return Fail("writer already open");
    if (layout.width < 16 || layout.width > 65535 || layout.height < 16 || layout.height > 65535)
        return Fail("picture size out of range");
    if (layout.frameRate < 1 || layout.frameRate > 255)
        return Fail("DHAV carries whole frame rates from 1 to 255");
    if (layout.audio && (!RateIndex(layout.sampleRate) || layout.channels < 1 || layout.channels > 2))
        return Fail("sound rate or channels not expressible in DHAV");
    if (layout.startSeconds < 946684800 || layout.startSeconds >= 2966371200)  // 2000 .. 2063
        return Fail("start time outside the years a packed date holds");
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_)
        return Fail("cannot create " + path + ": " + std::strerror(errno));
    // The layout is kept only once the file exists. Counters reset, so a writer reopened after
    // Close numbers from 0 again.
    layout_ = layout;
    frameNumber_ = 0;
    videoFrames_ = 0;
    return true;
}

bool DahWriter::WriteFrame(uint8_t type, const uint8_t *extensions, size_t extensionSize, const uint8_t *data,
                           size_t size, int64_t ms)
{
    if (!file_)
        return Fail("writer not open");
    if (ms < 0)
        return Fail("negative time");
    // The whole length is checked before any byte is written, so a refused frame leaves the file
    // unchanged.
    const size_t length = kHeaderSize + extensionSize + size + kTrailerSize;
    if (length > kMaxFrameLength)
        return Fail("frame longer than a reader accepts");
    FrameHeader h;
    h.type = type;
    h.channel = layout_.channel;
    // The number is taken before writing, so a frame whose write fails still uses up its number.
    h.frameNumber = frameNumber_++;
    h.length = uint32_t(length);
    // The date holds whole seconds: ms 61500 gives startSeconds + 61.
    h.date = SecondsToDate(layout_.startSeconds + ms / 1000);
    // Only the low 16 bits of ms are kept, wrapping every 65536 ms: ms 70000 gives 4464.
    h.stampMs = uint16_t(ms & 0xFFFF);
    h.extensionLength = uint8_t(extensionSize);
    const auto header = SerializeHeader(h);
    const auto trailer = SerializeTrailer(h.length);
    std::FILE *f = file_.get();
    // A short count from any of the four writes counts as failure. The reason comes from errno.
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size() ||
        (extensionSize && std::fwrite(extensions, 1, extensionSize, f) != extensionSize) ||
        (size && std::fwrite(data, 1, size, f) != size) ||
        std::fwrite(trailer.data(), 1, trailer.size(), f) != trailer.size())
        return Fail(std::string("write failed: ") + std::strerror(errno));
    return true;
}

bool DahWriter::WriteVideo(const uint8_t *data, size_t size, int64_t ms, bool keyFrame)
{
    if (!keyFrame) {
        if (!WriteFrame(kVideo, nullptr, 0, data, size, ms))
            return false;
    } else {
        // 0x82: 16-bit width and height; 0x81: codec and frame rate.
        const uint8_t ext[12] = {0x82,
                                 0,
                                 0,
                                 0,
                                 uint8_t(layout_.width),
                                 uint8_t(layout_.width >> 8),
                                 uint8_t(layout_.height),
                                 uint8_t(layout_.height >> 8),
                                 0x81,
                                 0,
                                 layout_.videoCodec,
                                 uint8_t(layout_.frameRate)};
        // Key frames carry 12 extension bytes, with sizes little-endian: width 1920 is written as
        // 0x80, 0x07.
        if (!WriteFrame(kKeyVideo, ext, sizeof ext, data, size, ms))
            return false;
    }
    // Counted only after a successful write.
    ++videoFrames_;
    return true;
}

bool DahWriter::WriteAudio(const uint8_t *data, size_t size, int64_t ms)
{
    // Open refuses any audio layout whose rate has no index, and without Open audio is false. So
    // the RateIndex dereference below always has a value.
    if (!layout_.audio)
        return Fail("no sound declared");
    // 0x83: channels, codec, rate index.
    const uint8_t ext[4] = {0x83, uint8_t(layout_.channels), layout_.audioCodec, *RateIndex(layout_.sampleRate)};
    return WriteFrame(kAudio, ext, sizeof ext, data, size, ms);
}

bool DahWriter::Close()
{
    if (!file_)
        return Fail("writer not open");
    const bool ok = std::fflush(file_.get()) == 0;
    // Released before fclose so the deleter cannot close it again. The writer ends up closed even
    // when closing fails.
    std::FILE *f = file_.release();
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed)
        return Fail(std::string("closing failed: ") + std::strerror(errno));
    return true;
}

}  // namespace dah

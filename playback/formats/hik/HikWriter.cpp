/*
 * Writes a recording by building each unit's bytes in packet_ and then writing them to the file in
 * one go. Open writes the serialized head, followed by a pack header, system header and program
 * stream map at clock 0. WriteVideo and WriteAudio each start with a pack header whose clock
 * follows the timestamps; video key frames also repeat the system header and map. Close goes back
 * and patches only the head's 4-byte frame count. Every failure stores its reason in error_ and
 * returns false.
 */
#include "HikWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ProgramStream.h"

namespace hik {
namespace {

constexpr uint32_t kMuxRate = 2500000;    // bytes per second announced in pack headers
constexpr int64_t kScrLead = 3600;        // the clock reference runs 40 ms ahead of decoding
// The largest value a 33-bit PES timestamp can hold; anything larger would be cut by the 33-bit
// mask when written.
constexpr int64_t kMaxTimestamp = (int64_t(1) << 33) - 1;

}  // namespace

HikWriter::~HikWriter()
{
    // The result of Close, and any error it records, are lost here.
    if (file_)
        Close();
}

bool HikWriter::Fail(const std::string &why)
{
    error_ = why;
    return false;
}

bool HikWriter::Open(const std::string &path, const HikHead &head)
{
    if (file_)
        return Fail("writer already open");
    // The head is serialized before the file is opened, so a bad head fails without creating or
    // truncating anything.
    const auto bytes = SerializeHikHead(head);
    if (!bytes)
        return Fail("invalid head: " + ValidateHikHead(head));
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_)
        return Fail("cannot create " + path + ": " + std::strerror(errno));
    path_ = path;
    head_ = head;
    videoFrames_ = 0;
    lastVideoDts_ = kNoTimestamp;
    lastScr_ = 0;
    // Video is always the first stream; audio is listed second, and only when the head declares
    // it.
    streams_ = {{kVideoStreamId, StreamTypeOf(head.videoCodec)}};
    if (head.audioCodec != AudioCodec::None)
        streams_.push_back({kAudioStreamId, StreamTypeOf(head.audioCodec)});
    // The stream types are known before the first packet of any stream.
    packet_.assign(bytes->begin(), bytes->end());
    // The opening pack carries clock 0, which matches lastScr_, so later clocks start from there.
    AppendPackHeader(packet_, 0, kMuxRate);
    AppendSystemHeader(packet_, streams_, kMuxRate);
    AppendProgramStreamMap(packet_, streams_, 0);
    return Flush();
}

int64_t HikWriter::NextScr(int64_t dts)
{
    // The clock is the timestamp minus the 40 ms lead, never below 0 or below the previous clock.
    // Example: dts 3000 gives 0, dts 9000 gives 5400, and an audio pts of 7000 after that still
    // gives 5400.
    lastScr_ = std::max(lastScr_, dts > kScrLead ? dts - kScrLead : 0);
    return lastScr_;
}

void HikWriter::AppendPes(uint8_t streamId, const uint8_t *data, size_t size, int64_t pts,
                          int64_t dts)
{
    // Large units are split; only the first piece carries the timestamps.
    size_t done = 0;
    // Example: a 150000-byte unit with kMaxPesPayload 65522 becomes pieces of 65522, 65522 and
    // 18956 bytes; only the first is marked data-aligned.
    do {
        const size_t piece = std::min(size - done, kMaxPesPayload);
        const bool first = done == 0;
        AppendPesPacket(packet_, streamId, data + done, piece, first ? pts : kNoTimestamp,
                        first ? dts : kNoTimestamp, first);
        done += piece;
    } while (done < size);
}

bool HikWriter::WriteVideo(const uint8_t *data, size_t size, int64_t pts, int64_t dts,
                           bool keyFrame)
{
    if (!file_)
        return Fail("writer not open");
    if (!data || size == 0)
        return Fail("empty video frame");
    if (pts < 0 || dts < 0 || pts > kMaxTimestamp || dts > kMaxTimestamp || dts > pts)
        return Fail("video timestamps out of range");
    // The first frame always passes because lastVideoDts_ starts at kNoTimestamp; equal DTS values
    // are refused.
    if (lastVideoDts_ != kNoTimestamp && dts <= lastVideoDts_)
        return Fail("video decoding timestamps must grow");
    // The count is capped because Close stores it in the head.
    if (videoFrames_ >= kMaxFrameCount)
        return Fail("too many frames");
    lastVideoDts_ = dts;
    AppendPackHeader(packet_, NextScr(dts), kMuxRate);
    if (keyFrame) {
        AppendSystemHeader(packet_, streams_, kMuxRate);
        AppendProgramStreamMap(packet_, streams_, 0);
    }
    AppendPes(kVideoStreamId, data, size, pts, dts);
    ++videoFrames_;
    return Flush();
}

bool HikWriter::WriteAudio(const uint8_t *data, size_t size, int64_t pts)
{
    if (!file_)
        return Fail("writer not open");
    // With no audio in the head, streams_ has no audio entry, so the system header and map would
    // not list this stream.
    if (head_.audioCodec == AudioCodec::None)
        return Fail("the head declares no audio");
    if (!data || size == 0)
        return Fail("empty audio frame");
    if (pts < 0 || pts > kMaxTimestamp)
        return Fail("audio timestamp out of range");
    AppendPackHeader(packet_, NextScr(pts), kMuxRate);
    // Passing the PTS as the DTS makes AppendPesPacket write the PTS alone.
    AppendPes(kAudioStreamId, data, size, pts, pts);
    return Flush();
}

bool HikWriter::Flush()
{
    const size_t n = packet_.size();
    const bool ok = std::fwrite(packet_.data(), 1, n, file_.get()) == n;
    // The buffer is emptied even when the write fails, so the next unit starts fresh.
    packet_.clear();
    return ok ? true : Fail("cannot write " + path_ + ": " + std::strerror(errno));
}

bool HikWriter::Close()
{
    if (!file_)
        return Fail("writer not open");
    head_.frameCount = videoFrames_;
    const auto bytes = SerializeHikHead(head_);
    // The whole head is serialized again, but only its 4 frame-count bytes are written back over
    // the start of the file.
    bool ok = bytes && std::fseek(file_.get(), long(kOffFrameCount), SEEK_SET) == 0 &&
              std::fwrite(bytes->data() + kOffFrameCount, 1, 4, file_.get()) == 4;
    // Flush and fclose run even if the patch failed; release() stops the deleter from closing the
    // file a second time, and IsOpen is false afterwards either way.
    ok = std::fflush(file_.get()) == 0 && ok;
    ok = std::fclose(file_.release()) == 0 && ok;
    return ok ? true : Fail("cannot complete " + path_);
}

}  // namespace hik

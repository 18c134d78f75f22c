// The series-1 container: DHAV frames, read natively so that every frame has
// its exact time (the 16-bit millisecond stamps, unwrapped), its byte offset
// and its recorder wall-clock time, and damage is skipped frame by frame.
#include "DahReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "DahFrame.h"
#include "Diagnostics.h"
#include "KeyFrameSearch.h"
#include "RecordingEnd.h"

namespace playback {
namespace {

// A buffered, position-tracking view of a ByteSource. Data() stays valid
// until the next call that moves or fills.
class Input {
public:
    explicit Input(ByteSource &source) : source_(source) {}

    int64_t Tell() const { return bufferStart_ + int64_t(pos_); }
    const uint8_t *Data() const { return buffer_.get() + pos_; }
    size_t Available() const { return size_ - pos_; }
    bool Failed() const { return failed_; }
    size_t ReadAhead() const { return readAhead_; }
    void SetReadAhead(size_t bytes) { readAhead_ = bytes; }
    // While pinned, bytes already read are kept, so that SeekTo can go back
    // to them without the source seeking (stream mode).
    void Pin(bool pinned) { pinned_ = pinned; }

    // Makes `n` bytes available at the position; false when the data ends
    // (or the source fails) first.
    bool Ensure(size_t n)
    {
        if (Available() >= n)
            return true;
        if (failed_ || ended_)
            return false;
        if (!pinned_ && pos_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + pos_, size_ - pos_);
            size_ -= pos_;
            bufferStart_ += int64_t(pos_);
            pos_ = 0;
        }
        while (Available() < n) {
            const size_t want = std::min<size_t>(std::max(n - Available(), readAhead_), 1u << 22);
            Reserve(size_ + want);
            const int got = source_.Read(buffer_.get() + size_, int(want));
            size_ += size_t(std::max(got, 0));
            if (got == 0) {
                ended_ = true;
                return false;
            }
            if (got < 0) {
                failed_ = true;
                return false;
            }
        }
        return true;
    }

    void Advance(size_t n) { pos_ += std::min(n, Available()); }

    bool SeekTo(int64_t offset)
    {
        if (offset < 0)
            return false;
        if (offset >= bufferStart_ && offset <= bufferStart_ + int64_t(size_)) {
            pos_ = size_t(offset - bufferStart_);
            return true;
        }
        if (!source_.Seekable() || source_.Seek(offset, SEEK_SET) != offset)
            return false;
        size_ = 0;
        bufferStart_ = offset;
        pos_ = 0;
        ended_ = failed_ = false;
        return true;
    }

private:
    // Room for `bytes`, keeping what is buffered. The buffer only grows
    // (to the largest frame plus a read-ahead), and new room is not
    // cleared: every byte of it is read before it is looked at.
    void Reserve(size_t bytes)
    {
        if (bytes <= capacity_)
            return;
        const size_t capacity = std::max(bytes, capacity_ * 2);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (size_ > 0)
            std::memcpy(grown.get(), buffer_.get(), size_);
        buffer_ = std::move(grown);
        capacity_ = capacity;
    }

    ByteSource &source_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    int64_t bufferStart_ = 0;
    size_t pos_ = 0;
    size_t readAhead_ = 1 << 16;
    bool pinned_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

// Turns the wrapping 16-bit millisecond stamps into a running time. A step is
// taken as the signed 16-bit difference to the previous stamp (audio may run
// a little behind the video); when the packed dates of both frames say the
// gap was longer than that can express (a pause in the recording), the step
// becomes the one of the same remainder that is nearest to the dates' gap.
class StampClock {
public:
    void Reset()
    {
        started_ = false;
        anchor_.reset();
    }
    // The next frame read is known to be at `ms` (a seek to a key frame).
    void Anchor(int64_t ms)
    {
        started_ = false;
        anchor_ = ms;
    }

    int64_t Next(uint16_t stamp, uint32_t date)
    {
        const std::optional<int64_t> seconds = dah::DateToSeconds(date);
        if (!started_) {
            started_ = true;
            ms_ = anchor_.value_or(0);
            anchor_.reset();
        } else {
            int64_t step = int16_t(uint16_t(stamp - stamp_));
            if (seconds && seconds_) {
                const int64_t byDate = (*seconds - *seconds_) * 1000;
                if (byDate - step > 32768 || step - byDate > 32768) {
                    const int64_t turns = (byDate - step + (byDate >= step ? 32768 : -32768)) / 65536;
                    step += turns * 65536;
                }
            }
            ms_ += step;
        }
        stamp_ = stamp;
        seconds_ = seconds;
        return ms_;
    }

private:
    bool started_ = false;
    std::optional<int64_t> anchor_;
    uint16_t stamp_ = 0;
    std::optional<int64_t> seconds_;
    int64_t ms_ = 0;
};

// The recorder's clock of each picture, to the millisecond. DHAV frames
// carry their packed date only to the second; their millisecond stamps,
// unwrapped into the running time by StampClock (which also crosses the
// 16-bit wrap), are finer. So the clock follows the frames' own times within
// a run of frames anchored at its first frame:
//
//   clock = date seconds of the run's first frame × 1000
//           + (frame time − that first frame's time)
//
// The anchor frame's true time lies somewhere within its date's second, so
// within a run the clock is behind the truth by less than a second and never
// ahead of it: every frame's date second d then satisfies
// d × 1000 − 1000 < clock < d × 1000 + 1000. A frame whose date says
// otherwise (a gap in recording the times do not show, a clock that was set)
// starts a new run anchored at it, so the clock follows the gaps of the
// recording. Within a run the clock never runs backwards (a stamp behind the
// previous one keeps the previous clock). A frame without a valid date has
// no clock and leaves the run as it is. Reading restarts a run at the first
// picture it hands out (the first key frame, or the key frame of a seek).
class WallClock {
public:
    void Reset() { run_.reset(); }
    // Reading goes on somewhere after the frame at `timeMs` whose clock was
    // `dateMs` (a seek): frames carry on that run as long as their dates
    // agree, so that they get the clocks reading from there would give.
    void Continue(int64_t dateMs, int64_t timeMs)
    {
        run_ = Run{dateMs, timeMs};
        last_ = 0;
    }

    int64_t Next(int64_t timeMs, std::optional<int64_t> seconds)
    {
        if (!seconds)
            return -1;
        const int64_t date = *seconds * 1000;
        if (run_) {
            const int64_t clock = std::max(run_->dateMs + (timeMs - run_->timeMs), last_);
            if (clock > date - 1000 && clock < date + 1000)
                return last_ = clock;
        }
        run_ = Run{date, timeMs};
        return last_ = date;
    }

private:
    struct Run {
        int64_t dateMs = 0;  // the date of the run's first frame, in ms
        int64_t timeMs = 0;  // that frame's running time
    };
    std::optional<Run> run_;
    int64_t last_ = 0;
};

struct Frame {
    dah::FrameHeader header;
    dah::FrameExtensions extensions;
    int64_t offset = 0;
};

// What a frame's header says of its time, and where it is.
struct Mark {
    uint16_t stamp = 0;
    uint32_t date = 0;
    int64_t offset = 0;
};

// Milliseconds from frame `a` to a later frame `b`: the stamps' difference
// plus the whole turns of the 16-bit stamp that passed between them, which
// the packed dates tell (to the second, far finer than a turn of 65.536 s);
// without dates, the bytes between the frames at `bytesPerMs`.
int64_t Elapsed(const Mark &a, const Mark &b, double bytesPerMs)
{
    const int64_t stamps = uint16_t(b.stamp - a.stamp);
    const std::optional<int64_t> from = dah::DateToSeconds(a.date);
    const std::optional<int64_t> to = dah::DateToSeconds(b.date);
    double guess = double(stamps);
    if (from && to)
        guess = double(*to - *from) * 1000.0;
    else if (bytesPerMs > 0)
        guess = double(b.offset - a.offset) / bytesPerMs;
    return stamps + std::llround((guess - double(stamps)) / 65536.0) * 65536;
}

// As Elapsed, for a seek: nothing when the bytes (the frames carry no
// dates) leave the turns in doubt, the guess lying nearer half a turn than
// a whole one; a time that may be a turn off is no time to land on.
std::optional<int64_t> SureElapsed(const Mark &a, const Mark &b, double bytesPerMs)
{
    const std::optional<int64_t> from = dah::DateToSeconds(a.date);
    const std::optional<int64_t> to = dah::DateToSeconds(b.date);
    if (!(from && to)) {
        if (bytesPerMs <= 0)
            return std::nullopt;
        const double stamps = double(uint16_t(b.stamp - a.stamp));
        const double turns = (double(b.offset - a.offset) / bytesPerMs - stamps) / 65536.0;
        if (std::abs(turns - std::round(turns)) > 0.25)
            return std::nullopt;
    }
    return Elapsed(a, b, bytesPerMs);
}

// The last video frame near the end of the data, and the byte rate of the
// frames before it there (for files without dates).
struct Tail {
    Mark last;
    double bytesPerMs = 0;
};

enum class Step { Frame, End, Error };

AVCodecID VideoCodecOf(uint8_t id)
{
    switch (id) {
    case dah::kVideoMpeg4: return AV_CODEC_ID_MPEG4;
    case dah::kVideoMjpeg: return AV_CODEC_ID_MJPEG;
    case dah::kVideoH264:
    case dah::kVideoH264Alt1:
    case dah::kVideoH264Alt2: return AV_CODEC_ID_H264;
    case dah::kVideoH265: return AV_CODEC_ID_HEVC;
    default: return AV_CODEC_ID_NONE;
    }
}

AVCodecID AudioCodecOf(uint8_t id)
{
    switch (id) {
    case dah::kAudioPcm8: return AV_CODEC_ID_PCM_S8;
    case dah::kAudioPcm16:
    case dah::kAudioPcm16Alt: return AV_CODEC_ID_PCM_S16LE;
    case dah::kAudioMuLaw:
    case dah::kAudioMuLawAlt: return AV_CODEC_ID_PCM_MULAW;
    case dah::kAudioALaw: return AV_CODEC_ID_PCM_ALAW;
    case dah::kAudioAac: return AV_CODEC_ID_AAC;
    default: return AV_CODEC_ID_NONE;
    }
}

constexpr int64_t kProbeBytes = 8 << 20;  // how far Open looks for the streams
constexpr int kProbeFramesAfterKey = 50;  // ... and for sound after the first key frame
constexpr int64_t kMaxHeadLength = 64 << 10;  // a file head before the first frame
constexpr size_t kScanReadAhead = 1 << 20;  // read at once while crossing bytes that hold no frame
constexpr size_t kSearchReadAhead = 64 << 10;  // read at once by a seek's probes (and a search's first read)
constexpr size_t kListReadAhead = 1 << 20;     // read at once while listing the frames

class DahReader final : public ContainerReader {
public:
    explicit DahReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)), in_(*source_)
    {
        size_ = source_->Size();
    }

    bool Open()
    {
        // While probing, everything read stays in memory (a stream cannot go
        // back), so the search never runs further than the probe's bounds.
        in_.Pin(true);
        const bool ok = ProbeStreams();
        in_.Pin(false);
        scanLimit_ = INT64_MAX;
        if (!ok)
            return false;
        if (source_->Seekable()) {
            // Frames are looked for only before the zeros a recorder's
            // pre-allocated file ends in.
            dataEnd_ = FindDataEnd(*source_, headLength_);
            scanLimit_ = dataEnd_;
            MeasureLength();
        }
        Restart();
        return true;
    }

    // Why Open answered false.
    const Failure &Refusal() const { return refusal_; }

    const StreamInfo &Info() const override { return info_; }

    ReadStatus Read(MediaPacket &out) override
    {
        for (;;) {
            Frame f;
            const Step step = NextFrame(f, false);
            if (step != Step::Frame)
                return Finish(step);
            const dah::FrameHeader &h = f.header;
            const bool video = IsVideo(h);
            if (!Selected(h)) {
                in_.Advance(h.length);
                continue;
            }
            const int64_t ms = clock_.Next(h.stampMs, h.date);
            if (video && !seenKey_ && h.type != dah::kKeyVideo) {
                ++droppedBeforeKey_;
                in_.Advance(h.length);
                continue;
            }
            seenKey_ = seenKey_ || h.type == dah::kKeyVideo;
            const size_t payloadStart = dah::kHeaderSize + h.extensionLength;
            const size_t payloadSize = h.length - dah::kTrailerSize - payloadStart;
            AVPacketPtr packet = MakePacket();
            if (!packet || av_new_packet(packet.get(), int(payloadSize)) < 0) {
                Diagnose("dhav: out of memory for a frame of %zu bytes", payloadSize);
                return ReadStatus::Error;
            }
            std::memcpy(packet->data, in_.Data() + payloadStart, payloadSize);
            in_.Advance(h.length);
            packet->pts = packet->dts = ms;
            packet->stream_index = video ? 0 : 1;
            if (video && frameDurationMs_ > 0)
                packet->duration = frameDurationMs_;
            if (h.type == dah::kKeyVideo)
                packet->flags |= AV_PKT_FLAG_KEY;
            out.packet = std::move(packet);
            out.kind = video ? StreamKind::Video : StreamKind::Audio;
            out.byteOffset = f.offset;
            out.key = h.type == dah::kKeyVideo || !video;
            const std::optional<int64_t> seconds = dah::DateToSeconds(h.date);
            if (video)
                out.wallClockMs = wall_.Next(ms, seconds);
            else
                out.wallClockMs = seconds ? *seconds * 1000 : -1;
            return ReadStatus::Packet;
        }
    }

    bool SeekToKeyFrame(int64_t byteOffset, int64_t pts, int64_t) override
    {
        if (byteOffset == -1 && pts != AV_NOPTS_VALUE)
            return SeekToTime(pts);
        if (byteOffset < headLength_ || !in_.SeekTo(byteOffset))
            return false;
        clock_.Anchor(pts == AV_NOPTS_VALUE ? 0 : pts);
        ContinueFirstRun();
        seenKey_ = false;
        reportedEnd_ = false;
        return true;
    }

    int64_t HeadLength() const override { return headLength_; }

    std::vector<int> Cameras() const override { return cameras_; }

    // Opens the recording again on camera `channel`: its own key frame gives
    // the codec, size and rate, its frames the length and the clock.
    bool SelectCamera(int channel) override
    {
        if (std::find(cameras_.begin(), cameras_.end(), channel) == cameras_.end() || !source_->Seekable())
            return false;
        const uint8_t previous = videoChannel_;
        if (Reopen(uint8_t(channel)))
            return true;
        Reopen(previous);
        return false;
    }

    // Hops from header to header: the header, its extensions and the trailer
    // of each frame are read, the payload is not.
    bool ListVideoFrames(std::vector<IndexedFrame> &frames, const std::atomic<bool> &cancel) override
    {
        if (!source_->Seekable())
            return false;
        Restart();
        in_.SetReadAhead(kListReadAhead);
        while (!cancel.load(std::memory_order_relaxed)) {
            Frame f;
            const Step step = NextFrame(f, true);
            if (step != Step::Frame) {
                Finish(step);
                break;
            }
            const dah::FrameHeader &h = f.header;
            if (!Selected(h))
                continue;
            const int64_t ms = clock_.Next(h.stampMs, h.date);
            if (!IsVideo(h))
                continue;
            if (!seenKey_ && h.type != dah::kKeyVideo)
                continue;
            seenKey_ = true;
            frames.push_back({ms, ms, f.offset, h.type == dah::kKeyVideo, wall_.Next(ms, dah::DateToSeconds(h.date))});
        }
        in_.SetReadAhead(1 << 16);
        Restart();
        return true;
    }

private:
    static bool IsVideo(const dah::FrameHeader &h)
    {
        return h.type == dah::kKeyVideo || h.type == dah::kVideo;
    }

    bool Selected(const dah::FrameHeader &h) const
    {
        if (IsVideo(h))
            return h.channel == videoChannel_;
        return h.type == dah::kAudio && info_.audio && h.channel == audioChannel_;
    }

    bool Reopen(uint8_t channel)
    {
        if (!in_.SeekTo(0))
            return false;
        wantChannel_ = channel;
        info_ = StreamInfo{};
        headLength_ = 0;
        audioChannel_ = 0;
        firstKey_.reset();
        cameras_.clear();
        return Open();
    }

    void Restart()
    {
        in_.SeekTo(headLength_);
        clock_.Reset();
        wall_.Reset();
        seenKey_ = false;
        reportedEnd_ = false;
    }

    ReadStatus Finish(Step step)
    {
        if (!reportedEnd_ && (damaged_ > 0 || droppedBeforeKey_ > 0)) {
            Diagnose("dhav: skipped %lld damaged spot(s) and %lld picture(s) before the first key frame",
                     static_cast<long long>(damaged_), static_cast<long long>(droppedBeforeKey_));
        }
        reportedEnd_ = true;
        return step == Step::Error ? ReadStatus::Error : ReadStatus::End;
    }

    // `cut`: the data ended inside the frame (no damage of its bytes).
    void Damage(const char *what, bool cut = false)
    {
        if (quiet_)
            return;
        cut_ += cut ? 1 : 0;
        if (damaged_++ == 0)
            Diagnose("dhav: %s at byte %lld; looking for the next frame", what, static_cast<long long>(in_.Tell()));
    }

    // Moves to the next "DHAV" after the current position's first byte (or
    // to the scan limit, or the end). The byte is made available first: a
    // position just sought to has nothing buffered, and advancing over
    // nothing would find the same frame again, for ever. Bytes that hold no
    // frame (a run of zeros) are crossed at memchr's speed, in reads that
    // grow to 1 MiB (a seek's probe, which usually finds a frame in its
    // first 64 KiB, reads no more).
    void Resync()
    {
        if (!in_.Ensure(1))
            return;
        in_.Advance(1);
        const size_t readAhead = in_.ReadAhead();
        size_t ahead = std::max(readAhead, kSearchReadAhead);
        for (;;) {
            in_.SetReadAhead(ahead);
            if (in_.Tell() > scanLimit_ || !in_.Ensure(4))
                break;
            const uint8_t *p = in_.Data();
            const size_t candidates = in_.Available() - 3;  // a magic needs 4 bytes
            size_t i = FindByte(p, 0, candidates, 'D');
            while (i < candidates && !dah::HasFrameMagic(p + i))
                i = FindByte(p, i + 1, candidates, 'D');
            in_.Advance(i);
            if (i < candidates)
                break;
            ahead = std::min(ahead * 2, std::max(readAhead, kScanReadAhead));  // a long stretch: larger reads
        }
        in_.SetReadAhead(readAhead);
    }

    // Buffers the frame starting at the position whole, at Data(), and checks
    // its trailer: Frame when it holds, End or Error when the data stops, and
    // nothing when the trailer does not match (the damage is noted; the
    // caller steps past it).
    std::optional<Step> BufferWholeFrame(const dah::FrameHeader &h)
    {
        if (!in_.Ensure(h.length)) {
            if (in_.Failed())
                return Step::Error;
            Damage("a frame cut by the end of the data", true);
            return Step::End;
        }
        if (!dah::TrailerMatches(in_.Data() + h.length - dah::kTrailerSize, h.length)) {
            Damage("a frame whose trailer does not match its length");
            return std::nullopt;
        }
        return Step::Frame;
    }

    // The next whole, checked frame. With `hop`, the position ends after the
    // frame and only header and extensions were read; otherwise the whole
    // frame is buffered at Data() and the position is its start.
    Step NextFrame(Frame &f, bool hop)
    {
        // Every damaged spot is left forwards: a frame that does not check
        // out is never looked at again from the same offset.
        int64_t rejected = -1;
        for (;;) {
            if (in_.Tell() > scanLimit_)
                return Step::End;
            if (!in_.Ensure(dah::kHeaderSize))
                return in_.Failed() ? Step::Error : Step::End;
            if (in_.Tell() <= rejected) {
                Diagnose("dhav: the search for the next frame went back to byte %lld; reading stops there",
                         static_cast<long long>(in_.Tell()));
                return Step::Error;
            }
            if (HeaderAt(f)) {
                if (const std::optional<Step> step = hop ? HopFrame(f) : BufferFrame(f))
                    return *step;
            }
            rejected = in_.Tell();
            Resync();
        }
    }

    // Whether a frame header that checks out, of a frame that fits in the
    // file, starts at the position (then in `f`); the damage is noted
    // otherwise.
    bool HeaderAt(Frame &f)
    {
        if (!dah::HasFrameMagic(in_.Data())) {
            Damage("bytes that are no frame");
            return false;
        }
        const std::optional<dah::FrameHeader> h = dah::ParseHeader(in_.Data());
        if (!h) {
            Damage("a frame header out of range");
            return false;
        }
        f.offset = in_.Tell();
        f.header = *h;
        if (size_ >= 0 && f.offset + int64_t(h->length) > size_) {
            Damage("a frame running past the end of the file", true);
            return false;
        }
        return true;
    }

    // The frame whose header is in `f`, buffered whole at Data(); nothing
    // when its trailer does not match (the position is still its start).
    std::optional<Step> BufferFrame(Frame &f)
    {
        const std::optional<Step> whole = BufferWholeFrame(f.header);
        if (whole == Step::Frame)
            f.extensions = dah::ParseExtensions(in_.Data() + dah::kHeaderSize, f.header.extensionLength);
        return whole;
    }

    // The frame whose header is in `f`, its header and extensions read and
    // the position after it; nothing when its trailer does not match (the
    // position is then its start again).
    std::optional<Step> HopFrame(Frame &f)
    {
        const dah::FrameHeader &h = f.header;
        if (!in_.Ensure(dah::kHeaderSize + h.extensionLength))
            return in_.Failed() ? Step::Error : Step::End;
        f.extensions = dah::ParseExtensions(in_.Data() + dah::kHeaderSize, h.extensionLength);
        if (h.length <= std::max(in_.ReadAhead(), in_.Available())) {
            // A frame within the read-ahead (or already buffered) is
            // read through rather than sought over: a seek per frame
            // turns the kernel's read-ahead off, and reading on is what
            // a disk does fastest. Only larger frames are hopped over.
            const std::optional<Step> whole = BufferWholeFrame(h);
            if (whole == Step::Frame)
                in_.Advance(h.length);
            return whole;
        }
        const int64_t trailer = f.offset + int64_t(h.length - dah::kTrailerSize);
        if (!in_.SeekTo(trailer) || !in_.Ensure(dah::kTrailerSize) || !dah::TrailerMatches(in_.Data(), h.length)) {
            if (in_.Failed() || !in_.SeekTo(f.offset))
                return Step::Error;
            Damage("a frame whose trailer does not match its length");
            return std::nullopt;
        }
        in_.Advance(dah::kTrailerSize);
        return Step::Frame;
    }

    // What the look ahead at open found: the key frame that gives the video
    // stream, the sound frame that gives the sound stream, the stamps of the
    // key's channel's first two frames (16 bits; -1 not yet), and how the
    // look ended.
    struct Probe {
        std::optional<Frame> key;
        std::optional<Frame> sound;
        int64_t firstVideoMs = -1;
        int64_t secondVideoMs = -1;
        std::optional<uint8_t> firstVideoChannel;
        int frames = 0;           // whole frames read
        Step last = Step::Frame;  // Frame: the bound or enough frames ended it
    };

    // Reads ahead from the start for the first key frame of the lowest video
    // channel (or of the one chosen: codec, size, rate) and the first sound
    // frame (codec, rate, channels), and where the frames begin.
    bool ProbeStreams()
    {
        if (!FindFirstFrame())
            return false;
        const Probe probe = LookAhead();
        if (!probe.key)
            return Refuse(WhyNoKeyFrame(probe));
        if (!LearnVideo(probe))
            return false;
        if (probe.sound)
            LearnSound(*probe.sound);
        if (!FindStartTime())
            return Refuse({FailureCode::Unreadable, "cannot go back to its first frame"});
        damaged_ = cut_ = 0;
        return true;
    }

    bool Refuse(Failure why)
    {
        refusal_ = std::move(why);
        return false;
    }

    // The first frame: at the start, or after a small file head.
    bool FindFirstFrame()
    {
        scanLimit_ = kMaxHeadLength;
        for (;;) {
            if (in_.Tell() > kMaxHeadLength)
                return Refuse(MakeFailure(FailureCode::Damaged, "no frame in the first %lld KiB",
                                          static_cast<long long>(kMaxHeadLength >> 10)));
            if (!in_.Ensure(dah::kHeaderSize) || dah::ParseHeader(in_.Data()))
                break;
            Resync();
        }
        if (in_.Failed())
            return Refuse({FailureCode::Unreadable, "a read failed"});
        if (in_.Tell() == 0 && !in_.Ensure(1))
            return Refuse({FailureCode::Empty, "no bytes"});
        if (!in_.Ensure(dah::kHeaderSize))
            return Refuse({FailureCode::Truncated, "the data ends before its first frame"});
        headLength_ = in_.Tell();
        return true;
    }

    // Reads the frames after the head, within the probe's bound. A lower
    // channel met later takes the place of a higher one; the look goes on
    // while a lower channel's key frame is still to come, within the bound.
    Probe LookAhead()
    {
        scanLimit_ = headLength_ + kProbeBytes;
        Probe p;
        int framesAfterKey = 0;
        while (in_.Tell() - headLength_ < kProbeBytes) {
            Frame f;
            if ((p.last = NextFrame(f, false)) != Step::Frame)
                break;
            ++p.frames;
            const dah::FrameHeader &h = f.header;
            in_.Advance(h.length);
            if (IsVideo(h) && !p.firstVideoChannel)
                p.firstVideoChannel = h.channel;
            if (IsVideo(h) && std::find(cameras_.begin(), cameras_.end(), int(h.channel)) == cameras_.end())
                cameras_.insert(std::upper_bound(cameras_.begin(), cameras_.end(), int(h.channel)), int(h.channel));
            // Without a camera chosen, the lowest channel's: camera 0, as
            // in a file, also for a stream that no one can reopen on it.
            if (h.type == dah::kKeyVideo && f.extensions.videoCodec &&
                (wantChannel_ ? !p.key && h.channel == *wantChannel_ : !p.key || h.channel < p.key->header.channel)) {
                p.key = f;
                p.firstVideoMs = p.secondVideoMs = -1;
                framesAfterKey = 0;
            }
            if (h.type == dah::kAudio && f.extensions.audioCodec &&
                (!p.sound ||
                 (p.key && p.sound->header.channel != p.key->header.channel && h.channel == p.key->header.channel)))
                p.sound = f;
            if (p.key && IsVideo(h) && h.channel == p.key->header.channel) {
                const int64_t ms = int64_t(h.stampMs);
                if (p.firstVideoMs < 0)
                    p.firstVideoMs = ms;
                else if (p.secondVideoMs < 0)
                    p.secondVideoMs = ms;
            }
            if (p.key && ++framesAfterKey >= kProbeFramesAfterKey &&
                (!p.sound || p.sound->header.channel == p.key->header.channel) &&
                (wantChannel_ || p.key->header.channel == cameras_.front()))
                break;
        }
        return p;
    }

    // Why the look ahead found no key frame to start the video from: the
    // data failed or ended (only frames cut by its end were damaged), there
    // is no video, or the frames are damaged.
    Failure WhyNoKeyFrame(const Probe &p) const
    {
        if (p.last == Step::Error && in_.Failed())
            return {FailureCode::Unreadable, "a read failed"};
        if (p.last == Step::End && cut_ > 0 && damaged_ == cut_)
            return {FailureCode::Truncated, p.frames > 0 ? "the data ends inside a frame before its first key picture"
                                                         : "the data ends inside its first frame"};
        if (p.frames == 0)
            return {FailureCode::Damaged, "no whole frame"};
        const bool bounded = p.last == Step::Frame;
        if (!p.firstVideoChannel)
            return {FailureCode::NoVideo, bounded ? "only sound frames in the first 8 MiB" : "only sound frames"};
        return {FailureCode::Damaged, bounded ? "no key picture in the first 8 MiB" : "no key picture"};
    }

    // The video stream from the probe's key frame: codec, size, rate.
    bool LearnVideo(const Probe &p)
    {
        const dah::FrameExtensions &e = p.key->extensions;
        const AVCodecID codec = VideoCodecOf(*e.videoCodec);
        if (codec == AV_CODEC_ID_NONE || !avcodec_find_decoder(codec))
            return Refuse(MakeFailure(FailureCode::NoDecoder, "video coding 0x%02x", *e.videoCodec));
        videoChannel_ = p.key->header.channel;
        info_.video.reset(avcodec_parameters_alloc());
        if (!info_.video)
            return Refuse({FailureCode::Unreadable, "out of memory"});
        info_.video->codec_type = AVMEDIA_TYPE_VIDEO;
        info_.video->codec_id = codec;
        info_.video->width = e.width.value_or(0);
        info_.video->height = e.height.value_or(0);
        info_.videoTimeBase = {1, 1000};
        int rate = e.frameRate.value_or(0);
        if (rate <= 0 && p.firstVideoMs >= 0 && p.secondVideoMs >= 0) {
            const int step = uint16_t(p.secondVideoMs - p.firstVideoMs);
            if (step > 0)
                rate = std::clamp((1000 + step / 2) / step, 1, 240);
        }
        info_.frameRate = {rate > 0 ? rate : 25, 1};
        frameDurationMs_ = 1000 / info_.frameRate.num;
        info_.timestamps = true;
        return true;
    }

    // The sound stream from the probe's sound frame, when it is one we play.
    void LearnSound(const Frame &sound)
    {
        const dah::FrameExtensions &a = sound.extensions;
        const AVCodecID audioCodec = AudioCodecOf(*a.audioCodec);
        const int channels = a.audioChannels.value_or(1);
        if (audioCodec == AV_CODEC_ID_NONE || !avcodec_find_decoder(audioCodec) || channels < 1 || channels > 8) {
            Diagnose("dhav: sound codec 0x%02x (%d channels) is not one we play; playing without sound",
                     *a.audioCodec, channels);
            return;
        }
        info_.audio.reset(avcodec_parameters_alloc());
        if (!info_.audio)
            return;
        info_.audio->codec_type = AVMEDIA_TYPE_AUDIO;
        info_.audio->codec_id = audioCodec;
        info_.audio->sample_rate = a.sampleRate.value_or(8000);
        av_channel_layout_default(&info_.audio->ch_layout, channels);
        info_.audioTimeBase = {1, 1000};
        audioChannel_ = sound.header.channel;
    }

    // The video's first time, with the clock as Read runs it; false when
    // the source cannot go back to the first frame.
    bool FindStartTime()
    {
        if (!in_.SeekTo(headLength_))
            return false;
        clock_.Reset();
        Frame f;
        while (in_.Tell() - headLength_ < kProbeBytes && NextFrame(f, false) == Step::Frame) {
            in_.Advance(f.header.length);
            if (!Selected(f.header))
                continue;
            const int64_t ms = clock_.Next(f.header.stampMs, f.header.date);
            if (f.header.type == dah::kKeyVideo) {
                info_.startPts = ms;
                firstKey_ = Mark{f.header.stampMs, f.header.date, f.offset};
                if (const std::optional<int64_t> seconds = dah::DateToSeconds(f.header.date))
                    info_.firstClockMs = *seconds * 1000;  // the first run's anchor
                break;
            }
        }
        return true;
    }

    // The length, as the index will count it, from the first key frame to
    // the last video frame near the end of the data.
    void MeasureLength()
    {
        if (!firstKey_)
            return;
        const std::optional<Tail> tail = ReadTail();
        if (!tail || tail->last.offset < firstKey_->offset)
            return;
        const int64_t ms = Elapsed(*firstKey_, tail->last, tail->bytesPerMs);
        if (ms < 0)
            return;
        info_.durationUs = LengthUs(info_, 0, ms);
        // The last picture's clock, as reading will give it when the first
        // run lasts to the end (the usual case: its clock then agrees with
        // the last frame's date); otherwise the last frame's own date (the
        // complete index gives it exactly).
        const std::optional<int64_t> last = dah::DateToSeconds(tail->last.date);
        if (info_.firstClockMs >= 0 && last) {
            const int64_t clock = info_.firstClockMs + ms;
            const int64_t date = *last * 1000;
            info_.lastClockMs = clock > date - 1000 && clock < date + 1000 ? clock : date;
        }
        if (ms > 0)
            seekBytesPerMs_ = SteadyRate(*tail, ms);
    }

    // After a seek the recorder's clock carries on the run that began at the
    // first key frame (where reading from the start begins it), so that the
    // frames after the seek get the clocks reading from the start gives
    // them, unless a gap in recording lies between (then a run starts anew
    // at the first frame whose date disagrees, to the second).
    void ContinueFirstRun()
    {
        if (info_.firstClockMs >= 0 && info_.startPts != AV_NOPTS_VALUE)
            wall_.Continue(info_.firstClockMs, info_.startPts);
        else
            wall_.Reset();
    }

    // For frames without dates, a seek counts the stamp's turns from the
    // bytes, at the rate of the whole recording (which puts the last
    // picture where the length does). A turn is 65.536 s: the count is
    // right only while the bytes follow the time closely. 0 (no seek by
    // time before the index) when the rates at the recording's start and
    // end differ from the whole's enough to put a frame a quarter of a turn
    // off.
    double SteadyRate(const Tail &tail, int64_t ms)
    {
        const double rate = double(tail.last.offset - firstKey_->offset) / double(ms);
        if (dah::DateToSeconds(firstKey_->date) && dah::DateToSeconds(tail.last.date))
            return rate;  // dated: the bytes only stand in for a frame's missing date
        std::optional<Tail> start;
        quiet_ = true;
        if (in_.SeekTo(firstKey_->offset)) {
            scanLimit_ = std::min(dataEnd_, firstKey_->offset + kTailWindows[0]);
            in_.SetReadAhead(kScanReadAhead);
            start = LastVideoFrame();
            in_.SetReadAhead(1 << 16);
            scanLimit_ = dataEnd_;
        }
        quiet_ = false;
        if (!start || start->bytesPerMs <= 0 || tail.bytesPerMs <= 0)
            return 0;
        const double deviation =
            std::max(std::abs(start->bytesPerMs / rate - 1.0), std::abs(tail.bytesPerMs / rate - 1.0));
        return deviation * double(ms) / 65536.0 < 0.25 ? rate : 0;
    }

    // ---- Seeking by time, before the index exists (KeyFrameSearch.h) ------

    // Goes to the last key frame at or before `pts`, its time computed as
    // the length at open computes it (the first key frame's time plus the
    // stamps' difference and the turns the dates, or the bytes, tell), so
    // that reading on gives the times reading from the start gives.
    bool SeekToTime(int64_t pts)
    {
        if (!source_->Seekable() || !firstKey_ || info_.startPts == AV_NOPTS_VALUE)
            return false;
        const SeenFrame first{firstKey_->offset, info_.startPts, info_.startPts, true, true};
        quiet_ = true;
        const std::optional<SeenFrame> found = FindKeyFrameAtOrBefore(
            [this](int64_t from, int64_t to, bool, const SeenFrameSink &sink) { return WalkFrames(from, to, sink); },
            first, dataEnd_, pts);
        quiet_ = false;
        scanLimit_ = dataEnd_;
        in_.SetReadAhead(1 << 16);
        if (!found || !in_.SeekTo(found->offset))
            return false;
        clock_.Anchor(found->time);
        ContinueFirstRun();
        seenKey_ = false;
        reportedEnd_ = false;
        return true;
    }

    // Hops from `from` (anywhere: the next frame is looked for as after
    // damage) over the frames that start before `to`, and tells `sink` of
    // the video channel's pictures and their times.
    bool WalkFrames(int64_t from, int64_t to, const SeenFrameSink &sink)
    {
        if (!in_.SeekTo(from))
            return false;
        in_.SetReadAhead(kSearchReadAhead);
        scanLimit_ = std::min(to, dataEnd_);
        for (;;) {
            Frame f;
            const Step step = NextFrame(f, true);
            if (step == Step::Error)
                return false;
            if (step == Step::End || f.offset >= to)
                return true;
            const dah::FrameHeader &h = f.header;
            if (!IsVideo(h) || h.channel != videoChannel_)
                continue;
            const std::optional<int64_t> ms =
                SureElapsed(*firstKey_, Mark{h.stampMs, h.date, f.offset}, seekBytesPerMs_);
            if (!ms)
                return false;
            const int64_t t = info_.startPts + *ms;
            if (!sink(SeenFrame{f.offset, t, t, h.type == dah::kKeyVideo, true}))
                return true;
        }
    }

    // Reads the frames of a window before the end of the data as reading
    // would find them (damage skipped, quietly), for its last video frame;
    // a window without one is widened, up to a bound.
    std::optional<Tail> ReadTail()
    {
        quiet_ = true;
        std::optional<Tail> tail;
        for (const int64_t window : kTailWindows) {
            const int64_t from = std::max(headLength_, dataEnd_ - window);
            if (!in_.SeekTo(from))
                break;
            in_.SetReadAhead(kScanReadAhead);
            tail = LastVideoFrame();
            in_.SetReadAhead(1 << 16);
            if (tail || from == headLength_ || in_.Failed())
                break;
        }
        quiet_ = false;
        return tail;
    }

    // The last frame of the video channel from the position on.
    std::optional<Tail> LastVideoFrame()
    {
        std::optional<Tail> tail;
        int64_t firstOffset = 0;
        int64_t spanMs = 0;
        Frame f;
        while (NextFrame(f, true) == Step::Frame) {
            if (!IsVideo(f.header) || f.header.channel != videoChannel_)
                continue;
            const Mark mark{f.header.stampMs, f.header.date, f.offset};
            if (tail)
                spanMs += int16_t(uint16_t(mark.stamp - tail->last.stamp));
            else
                firstOffset = mark.offset;
            tail = Tail{mark, 0};
        }
        if (tail && spanMs > 0)
            tail->bytesPerMs = double(tail->last.offset - firstOffset) / double(spanMs);
        return tail;
    }

    std::unique_ptr<ByteSource> source_;
    Input in_;
    int64_t size_ = -1;
    StreamInfo info_;
    int64_t headLength_ = 0;
    uint8_t videoChannel_ = 0;
    uint8_t audioChannel_ = 0;
    int64_t frameDurationMs_ = 40;
    StampClock clock_;
    WallClock wall_;  // of the video frames
    std::vector<int> cameras_;             // video channels seen while probing, ascending
    std::optional<uint8_t> wantChannel_;   // the camera chosen, when one was
    bool seenKey_ = false;
    bool reportedEnd_ = false;
    int64_t scanLimit_ = INT64_MAX;  // no frame is looked for beyond this offset
    int64_t dataEnd_ = INT64_MAX;    // where the trailing zeros of a file begin (its size without)
    std::optional<Mark> firstKey_;   // the first key frame of the video channel
    double seekBytesPerMs_ = 0;      // the recording's bytes per millisecond, from its first key frame to its end
    bool quiet_ = false;             // damage found while measuring is not reported
    int64_t damaged_ = 0;
    int64_t cut_ = 0;                // of the damage, frames the end of the data cut (while opening)
    Failure refusal_;                // why Open answered false
    int64_t droppedBeforeKey_ = 0;
};

}  // namespace

int ProbeDah(const uint8_t *data, size_t size, const std::string &)
{
    if (size >= dah::kHeaderSize && dah::ParseHeader(data))
        return 100;
    if (size >= 5 && dah::HasFrameMagic(data) && dah::IsFrameType(data[4]))
        return 90;
    // A small file head before the first frame.
    for (size_t i = 1; i + dah::kHeaderSize <= size; ++i)
        if (data[i] == 'D' && dah::ParseHeader(data + i))
            return 80;
    return 0;
}

std::unique_ptr<ContainerReader> OpenDahReader(std::unique_ptr<ByteSource> source, Failure *why)
{
    return MakeOpenedReader<DahReader>(std::move(source), why);
}

extern constinit const ContainerFormat kDahFormat{"dah", 1, &ProbeDah, &OpenDahReader};

}  // namespace playback

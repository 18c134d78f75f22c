// The series-18 container (README.md): a 32-byte head, then records with
// 00 00 01 FC/FD/FE/FA/F9 headers. The reader hops from header to header;
// where a header does not check out it looks for the next one that does and
// that is followed by another valid header (or the end of the file), since
// payloads carry start codes of their own.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "ContainerReader.h"
#include "Diagnostics.h"
#include "KeyFrameSearch.h"
#include "RecordingEnd.h"
#include "XmvLayout.h"

namespace playback {
namespace {

using xmv::RecordHeader;
using xmv::RecordKind;

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kHopChunk = 4 * 1024;
// How far past the head the first picture must begin, and how much of a
// stream the reader keeps while it looks for it.
constexpr int64_t kOpenWindow = 4 << 20;
constexpr int kMaxDamageReports = 4;
// Read at once while a file is searched for a record after damage.
constexpr size_t kScanChunk = 1 << 20;
// How far into the data opening looks at the key pictures' dates, and at
// how many of them, to learn how dates follow picture numbers.
constexpr int64_t kDateProbeBytes = 1 << 20;
constexpr size_t kDateProbeKeys = 8;
// Read at once by a seek's search.
constexpr size_t kSearchChunk = 64 << 10;

// Buffered reading with absolute positions. Bytes from `mark` on are kept, so
// that opening can look ahead in a stream and come back.
class Input {
public:
    explicit Input(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

    ByteSource &Source() { return *source_; }
    int64_t Pos() const { return pos_; }
    // Whether a read or a seek of the source failed since the last Clear
    // (not the end of the data).
    bool Failed() const { return failed_; }
    void ClearFailed() { failed_ = false; }
    int64_t Size() const { return source_->Size(); }
    void SetMark(int64_t mark) { mark_ = mark; }
    // How much to read at once: large while reading on, small while hopping
    // from header to header over payloads.
    void SetReadAhead(size_t bytes) { readAhead_ = bytes; }

    // Makes up to `n` bytes from the position available; answers how many are
    // (fewer only at the end of the data).
    size_t Ensure(size_t n)
    {
        size_t have = Buffered();
        if (have >= n)
            return n;
        Compact();
        while (Buffered() < n) {
            const size_t old = buffer_.size();
            const size_t want = std::max(readAhead_, n - Buffered());
            buffer_.resize(old + want);
            const int got = source_->Read(buffer_.data() + old, int(want));
            buffer_.resize(old + size_t(std::max(got, 0)));
            failed_ = failed_ || got < 0;
            if (got <= 0)
                break;
        }
        return std::min(n, Buffered());
    }
    const uint8_t *Data() const { return buffer_.data() + (pos_ - base_); }

    // Moves to an absolute position: within the buffer, or by seeking the
    // source, or (a stream) by reading forward. False when it cannot.
    bool MoveTo(int64_t target)
    {
        if (target >= base_ && target <= base_ + int64_t(buffer_.size())) {
            pos_ = target;
            return true;
        }
        if (source_->Seekable()) {
            if (source_->Seek(target, SEEK_SET) != target) {
                failed_ = true;
                return false;
            }
            buffer_.clear();
            base_ = pos_ = target;
            return true;
        }
        if (target < base_)
            return false;
        // A stream: read on (and drop what no mark keeps) up to the target.
        while (base_ + int64_t(buffer_.size()) < target) {
            pos_ = base_ + int64_t(buffer_.size());
            const size_t step = size_t(std::min<int64_t>(target - pos_, int64_t(kChunk)));
            if (Ensure(step) < step) {
                pos_ = base_ + int64_t(buffer_.size());
                return false;
            }
        }
        pos_ = target;
        return true;
    }

    // Copies `n` bytes from the position into `out` and moves past them;
    // false when the data ends first.
    bool ReadInto(uint8_t *out, size_t n)
    {
        const size_t fromBuffer = std::min(n, Buffered());
        std::memcpy(out, Data(), fromBuffer);
        pos_ += int64_t(fromBuffer);
        size_t done = fromBuffer;
        if (done == n)
            return true;
        // The rest straight from the source, past the buffer.
        buffer_.clear();
        base_ = pos_;
        while (done < n) {
            const int got = source_->Read(out + done, int(std::min<size_t>(n - done, 1u << 30)));
            if (got <= 0)
                return false;
            done += size_t(got);
            pos_ += got;
            base_ = pos_;
        }
        return true;
    }

    // `size` bytes at an absolute position further on, without moving (for
    // checking the header after a candidate record). Answers how many it got;
    // 0 when a stream cannot look that far.
    size_t PeekAt(int64_t at, uint8_t *out, size_t size)
    {
        const int64_t end = base_ + int64_t(buffer_.size());
        if (at >= base_ && at + int64_t(size) <= end) {
            std::memcpy(out, buffer_.data() + (at - base_), size);
            return size;
        }
        if (!source_->Seekable())
            return 0;
        // The source's own position is the end of the buffer.
        if (source_->Seek(at, SEEK_SET) != at) {
            source_->Seek(end, SEEK_SET);
            return 0;
        }
        size_t got = 0;
        while (got < size) {
            const int n = source_->Read(out + got, int(size - got));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        source_->Seek(end, SEEK_SET);
        return got;
    }

private:
    size_t Buffered() const { return buffer_.size() - size_t(pos_ - base_); }
    void Compact()
    {
        const int64_t keep = mark_ >= 0 ? std::min(mark_, pos_) : pos_;
        if (keep <= base_ || keep - base_ < int64_t(buffer_.size() / 2))
            return;
        buffer_.erase(buffer_.begin(), buffer_.begin() + (keep - base_));
        base_ = keep;
    }

    std::unique_ptr<ByteSource> source_;
    std::vector<uint8_t> buffer_;
    int64_t base_ = 0;  // file position of buffer_[0]
    int64_t pos_ = 0;
    int64_t mark_ = -1;
    size_t readAhead_ = kChunk;
    bool failed_ = false;
};

// What reading has counted up to a position in the file.
struct Counters {
    int64_t frames = 0;        // pictures read so far
    int64_t audioSamples = 0;  // A-law bytes so far
    int64_t keyWallMs = -1;    // the last key frame's wall clock
    int64_t keyFrame = 0;      // and its number
    bool seenKey = false;
};

// A key frame found by walking the file: where it starts and what was
// counted before it.
struct KeyPoint {
    int64_t offset = 0;
    Counters before;
};

enum class VideoKind { Coded, Jpeg };

// The first offset i in [from, span) where a record's start code begins
// (00 00 01 and a record code; `size` bytes are at `d`); `span` when none
// does. memchr looks for the 01, so runs without one (zeros) go at memory
// speed.
size_t NextStartCode(const uint8_t *d, size_t from, size_t span, size_t size)
{
    const size_t end = span + 2;  // where the 01 of a start code may lie
    for (size_t one = FindByte(d, from + 2, end, 0x01); one < end; one = FindByte(d, one + 1, end, 0x01))
        if (xmv::IsStartCode(d + one - 2, size - (one - 2)))
            return one - 2;
    return span;
}

int64_t DateSeconds(uint32_t packed)
{
    const std::optional<xmv::DateTime> t = xmv::UnpackDateTime(packed);
    return t ? xmv::ToEpochMs(*t) / 1000 : 0;
}

// What the first pictures say of how the key pictures' dates (to the
// second) follow the picture numbers: the date of picture 0, where in its
// second it fell (`phase`: frames before picture 0 in that second, known
// to lie in [phaseLow, phaseHigh)), and the distance between key pictures
// when it was the same every time.
struct StartDates {
    int64_t seconds = 0;
    int64_t phaseLow = 0;
    int64_t phaseHigh = 0;
    int64_t gop = 0;  // 0: not regular, or not seen
};

// The last key picture near the end of the data: its date, and the
// pictures from it (itself included) to the end.
struct EndDates {
    int64_t seconds = 0;
    int64_t pictures = 0;
};

class XmvReader final : public ContainerReader {
public:
    explicit XmvReader(std::unique_ptr<ByteSource> source) : in_(std::move(source)) {}

    bool Open()
    {
        const int64_t size = in_.Size();
        if (size == 0)
            return Refuse({FailureCode::Empty, "the file has no bytes"});
        in_.SetMark(0);
        const size_t got = in_.Ensure(xmv::kHeadLength);
        const uint8_t *d = in_.Data();
        if (got >= 4 && xmv::HasHeadMagic(d, got)) {
            head_ = xmv::ParseHead(d, got);
            if (head_) {
                headLength_ = int64_t(xmv::kHeadLength);
            } else {
                // Another writer's head: the frames begin at the first record
                // that checks out.
                headLength_ = -1;
            }
        } else if (got >= xmv::kShortHeaderSize && xmv::IsStartCode(d, got)) {
            headLength_ = 0;  // frames without a head
        } else {
            return Refuse({in_.Failed() ? FailureCode::Unreadable : FailureCode::NotARecording,
                           "neither an XMAV/264D head nor a frame header at the start"});
        }
        if (!FindFirstPicture())
            return false;
        in_.SetMark(-1);
        if (in_.Source().Seekable()) {
            // Records are looked for only before the zeros a recorder's
            // pre-allocated file ends in.
            dataEnd_ = FindDataEnd(in_.Source(), headLength_);
            MeasureLength();
            if (!in_.MoveTo(headLength_))
                return Refuse({FailureCode::Unreadable, "cannot go back to the first record"});
        }
        counters_ = {};
        return true;
    }

    // Why Open answered false.
    const Failure &Refusal() const { return refusal_; }

    const StreamInfo &Info() const override { return info_; }

    ReadStatus Read(MediaPacket &out) override
    {
        for (;;) {
            RecordHeader h;
            int64_t start = 0;
            if (!Next(h, start))
                return ReadStatus::End;
            const bool picture = IsPicture(h);
            const bool audio = info_.audio && h.kind == RecordKind::Audio && h.codec == audioCodec_ &&
                               h.sampleRateCode == sampleRateCode_;
            if (picture && h.kind == RecordKind::DeltaFrame && !counters_.seenKey) {
                Skip(h, start);  // nothing to decode it from
                continue;
            }
            if (!picture && !audio) {
                Skip(h, start);
                continue;
            }
            AVPacketPtr packet = MakePacket();
            if (!packet || av_new_packet(packet.get(), int(h.payloadSize)) < 0)
                return ReadStatus::Error;
            if (!in_.ReadInto(packet->data, h.payloadSize)) {
                Diagnose("xmv: the record at byte %lld is cut off: the recording ends there",
                         static_cast<long long>(start));
                return ReadStatus::End;
            }
            out.byteOffset = start;
            if (audio) {
                out.kind = StreamKind::Audio;
                out.key = true;
                out.wallClockMs = -1;
                packet->pts = packet->dts = counters_.audioSamples;
                packet->duration = h.payloadSize;
                counters_.audioSamples += h.payloadSize;
            } else {
                out.kind = StreamKind::Video;
                out.key = h.kind != RecordKind::DeltaFrame;
                out.wallClockMs = Count(h, counters_);
                packet->pts = packet->dts = counters_.frames - 1;
                packet->duration = 1;
                if (out.key)
                    packet->flags |= AV_PKT_FLAG_KEY;
            }
            out.packet = std::move(packet);
            return ReadStatus::Packet;
        }
    }

    bool SeekToKeyFrame(int64_t byteOffset, int64_t pts, int64_t) override
    {
        if (!in_.Source().Seekable())
            return false;
        if (byteOffset == -1 && pts != AV_NOPTS_VALUE && !walked_)
            return SeekToPicture(pts);
        if (!WalkOnce())
            return false;
        const KeyPoint *found = nullptr;
        for (const KeyPoint &k : keys_) {
            if (byteOffset >= 0 ? k.offset == byteOffset : (pts != AV_NOPTS_VALUE && k.before.frames <= pts))
                found = &k;
            if (byteOffset >= 0 && found)
                break;
        }
        if (!found && byteOffset < 0 && !keys_.empty())
            found = &keys_.front();
        if (!found || !in_.MoveTo(found->offset))
            return false;
        counters_ = found->before;
        return true;
    }

    int64_t HeadLength() const override { return headLength_; }

    bool ListVideoFrames(std::vector<IndexedFrame> &frames, const std::atomic<bool> &cancel) override
    {
        if (!in_.Source().Seekable())
            return false;
        if (!WalkOnce(&cancel))
            return false;
        frames = walkedFrames_;
        return true;
    }

private:
    bool IsPicture(const RecordHeader &h) const
    {
        if (videoKind_ == VideoKind::Jpeg)
            return h.kind == RecordKind::Jpeg;
        return h.kind == RecordKind::KeyFrame || h.kind == RecordKind::DeltaFrame;
    }

    // Counts a picture; answers its wall clock.
    int64_t Count(const RecordHeader &h, Counters &c) const
    {
        const int64_t number = c.frames++;
        if (h.kind != RecordKind::DeltaFrame) {
            c.seenKey = true;
            c.keyFrame = number;
            c.keyWallMs = xmv::ToEpochMs(*xmv::UnpackDateTime(h.dateTime));
            return c.keyWallMs;
        }
        if (c.keyWallMs < 0)
            return -1;
        return c.keyWallMs + (number - c.keyFrame) * 1000 / frameRate_;
    }

    void Skip(const RecordHeader &h, int64_t start) { in_.MoveTo(start + int64_t(h.RecordSize())); }

    // Whether a record starting at `start` lies within the file.
    bool Fits(const RecordHeader &h, int64_t start) const
    {
        const int64_t size = in_.Size();
        return size < 0 || start + int64_t(h.RecordSize()) <= size;
    }

    // A header that checks out at the position, followed by another one or
    // by the end of the file.
    bool Confirmed(const RecordHeader &h, int64_t start)
    {
        if (!Fits(h, start))
            return false;
        const int64_t end = start + int64_t(h.RecordSize());
        if (end == in_.Size() || end >= dataEnd_)
            return true;
        uint8_t next[xmv::kMaxHeaderSize];
        const size_t got = in_.PeekAt(end, next, sizeof next);
        if (got == 0 && !in_.Source().Seekable())
            return true;  // a stream cannot look that far; the header alone decides
        return xmv::ParseRecordHeader(next, got).has_value();
    }

    // The next record that checks out, from the position on; the position is
    // then just past its header. False at the end of the data. With
    // `confirm` (the position may lie inside a record), a header there is
    // taken only when another one follows it, as after damage.
    bool Next(RecordHeader &h, int64_t &start, bool confirm = false)
    {
        const int64_t from = in_.Pos();
        if (from >= dataEnd_)
            return false;
        const size_t got = in_.Ensure(xmv::kMaxHeaderSize);
        if (got == 0)
            return false;
        if (auto parsed = xmv::ParseRecordHeader(in_.Data(), got);
            parsed && Fits(*parsed, from) && (!confirm || Confirmed(*parsed, from))) {
            h = *parsed;
            start = from;
            return in_.MoveTo(from + int64_t(h.HeaderSize()));
        }
        // Damage: look further on for a header that is confirmed. A file is
        // read in chunks that grow to kScanChunk over a long stretch without
        // a record (a seek's probe needs no more than the first); a stream
        // waits for no more than it needs.
        size_t chunk = kChunk;
        int64_t at = from + 1;
        skips_ += confirm ? 0 : 1;
        for (;;) {
            if ((scanLimit_ >= 0 && at > scanLimit_) || at >= dataEnd_)
                break;
            if (!in_.MoveTo(at))
                return false;
            const size_t window = in_.Ensure(chunk);
            if (window < xmv::kShortHeaderSize)
                break;
            const uint8_t *d = in_.Data();
            const size_t span = window - xmv::kShortHeaderSize + 1;  // where a whole short header fits
            size_t i = NextStartCode(d, 0, span, window);
            for (; i < span; i = NextStartCode(d, i + 1, span, window)) {
                const int64_t candidate = at + int64_t(i);
                in_.MoveTo(candidate);
                const size_t avail = in_.Ensure(xmv::kMaxHeaderSize);
                auto parsed = xmv::ParseRecordHeader(in_.Data(), avail);
                if (parsed && Confirmed(*parsed, candidate)) {
                    ReportDamage(from, candidate);
                    h = *parsed;
                    start = candidate;
                    return in_.MoveTo(candidate + int64_t(h.HeaderSize()));
                }
                if (!in_.MoveTo(at) || in_.Ensure(chunk) < window)
                    return false;  // the source failed
                d = in_.Data();
            }
            at += int64_t(span);
            if (in_.Source().Seekable())
                chunk = std::min(chunk * 2, kScanChunk);
        }
        ReportDamage(from, -1);
        return false;
    }

    void ReportDamage(int64_t from, int64_t resumed)
    {
        if (damageReports_++ >= kMaxDamageReports)
            return;
        if (resumed < 0)
            Diagnose("xmv: no valid record after byte %lld: the recording ends there", static_cast<long long>(from));
        else
            Diagnose("xmv: skipped %lld damaged bytes at byte %lld", static_cast<long long>(resumed - from),
                     static_cast<long long>(from));
    }

    bool Refuse(Failure why)
    {
        refusal_ = std::move(why);
        return false;
    }

    // What the look for the first picture met: the picture (`found`), the
    // first sound record, and where the first record began (-1: none).
    struct FirstRecords {
        bool found = false;
        RecordHeader picture;
        bool sawAudio = false;
        RecordHeader audio;
        int64_t firstRecord = -1;
    };

    // Looks for the first picture after the head, learns the streams from it,
    // and goes back to the first record.
    bool FindFirstPicture()
    {
        if (headLength_ < 0) {
            // Another writer's head is no damage: no reports while looking
            // for the first record after it.
            damageReports_ = kMaxDamageReports;
            in_.MoveTo(4);  // past the magic
        } else if (!in_.MoveTo(headLength_)) {
            return Refuse({FailureCode::Truncated, "the file ends inside its head"});
        }
        const FirstRecords first = LookForFirstPicture();
        if (!first.found)
            return Refuse(WhyNoPicture(first));
        if (headLength_ < 0) {
            headLength_ = first.firstRecord;
            Diagnose("xmv: a head of another layout; the records begin at byte %lld",
                     static_cast<long long>(headLength_));
        }
        if (!LearnVideo(first.picture))
            return false;
        LearnSound(first);
        damageReports_ = 0;
        if (!in_.MoveTo(headLength_))
            return Refuse({FailureCode::Unreadable, "cannot go back to the first record"});
        return true;
    }

    // The records within kOpenWindow after the head, up to the first
    // picture (and the first sound, when the head says there is some).
    FirstRecords LookForFirstPicture()
    {
        FirstRecords r;
        scanLimit_ = std::max<int64_t>(headLength_, 0) + kOpenWindow;
        for (int records = 0; records < 4096; ++records) {
            RecordHeader h;
            int64_t start = 0;
            if (!Next(h, start) || start - std::max<int64_t>(headLength_, 0) > kOpenWindow)
                break;
            if (r.firstRecord < 0)
                r.firstRecord = start;
            if (h.kind == RecordKind::Audio && h.codec == xmv::kAudioALaw && !r.sawAudio) {
                r.sawAudio = true;
                r.audio = h;
            }
            if (!r.found && (h.kind == RecordKind::KeyFrame || h.kind == RecordKind::Jpeg)) {
                r.found = true;
                r.picture = h;
            }
            if (r.found && (r.sawAudio || (head_ && head_->audioCodec == 0) || records >= 64))
                break;
            Skip(h, start);
        }
        scanLimit_ = -1;
        return r;
    }

    // Why no picture begins the recording: a read failed, records but no
    // key picture among them, or no record at all (WhyNoRecord).
    Failure WhyNoPicture(const FirstRecords &r)
    {
        if (in_.Failed())
            return {FailureCode::Unreadable, "a read failed"};
        if (r.firstRecord < 0)
            return WhyNoRecord();
        const int64_t size = in_.Size();
        return {FailureCode::Damaged, size >= 0 && size <= std::max<int64_t>(headLength_, 0) + kOpenWindow
                                          ? "no key picture"
                                          : "no key picture within 4 MiB of its head"};
    }

    // No record checks out after the head: the data ends there (or holds
    // nothing but zeros), its first record is cut short by the end, or the
    // bytes there are damaged.
    Failure WhyNoRecord()
    {
        if (headLength_ < 0)
            return {FailureCode::Damaged, "no record after a head of another layout"};
        if (OnlyZerosFrom(in_.Source(), headLength_))
            return {FailureCode::Truncated, "nothing after its head"};
        if (in_.MoveTo(headLength_)) {
            const size_t got = in_.Ensure(xmv::kMaxHeaderSize);
            if (got == 0 && !in_.Failed())
                return {FailureCode::Truncated, "nothing after its head"};
            const auto parsed = xmv::ParseRecordHeader(in_.Data(), got);
            if (parsed && !Fits(*parsed, headLength_))
                return {FailureCode::Truncated, "its first record is cut short"};
        }
        return {FailureCode::Damaged, "no record after its head"};
    }

    // The video stream of the first picture: its kind, codec, size and rate
    // (the head's, where it has one).
    bool LearnVideo(const RecordHeader &first)
    {
        videoKind_ = first.kind == RecordKind::Jpeg ? VideoKind::Jpeg : VideoKind::Coded;
        frameRate_ = head_ ? head_->frameRate : first.frameRate;
        int width = head_ ? head_->width : first.width;
        int height = head_ ? head_->height : first.height;
        AVCodecID codec = AV_CODEC_ID_MJPEG;
        if (videoKind_ == VideoKind::Coded) {
            const uint8_t c = head_ ? uint8_t(head_->videoCodec) : first.codec;
            codec = c == 1 ? AV_CODEC_ID_MPEG4 : c == 2 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
        }
        if (!avcodec_find_decoder(codec))
            return Refuse(MakeFailure(FailureCode::NoDecoder, "libavcodec has no decoder for %s video",
                                      avcodec_get_name(codec)));
        info_.video.reset(avcodec_parameters_alloc());
        if (!info_.video)
            return Refuse({FailureCode::Unreadable, "out of memory"});
        info_.video->codec_type = AVMEDIA_TYPE_VIDEO;
        info_.video->codec_id = codec;
        info_.video->width = width;
        info_.video->height = height;
        info_.frameRate = AVRational{frameRate_, 1};
        info_.videoTimeBase = AVRational{1, frameRate_};
        info_.timestamps = true;
        info_.startPts = 0;
        // The head's frame count is not trusted for the duration: clips copy
        // the head of the whole recording unchanged.
        return true;
    }

    // The sound stream: A-law, as the head says, or as the first sound
    // record says when there is no head.
    void LearnSound(const FirstRecords &first)
    {
        const bool headSaysAudio = head_ && head_->audioCodec == xmv::kAudioALaw;
        if (!headSaysAudio && (head_ || !first.sawAudio))
            return;
        audioCodec_ = xmv::kAudioALaw;
        sampleRateCode_ = headSaysAudio ? head_->sampleRateCode : first.audio.sampleRateCode;
        const int rate = xmv::SampleRateOfCode(sampleRateCode_);
        info_.audio.reset(avcodec_parameters_alloc());
        if (!info_.audio)
            return;
        info_.audio->codec_type = AVMEDIA_TYPE_AUDIO;
        info_.audio->codec_id = AV_CODEC_ID_PCM_ALAW;
        info_.audio->sample_rate = rate;
        av_channel_layout_default(&info_.audio->ch_layout, 1);
        info_.audio->bits_per_coded_sample = 8;
        info_.audio->block_align = 1;
        info_.audio->bit_rate = int64_t(rate) * 8;
        info_.audioTimeBase = AVRational{1, rate};
    }

    // The length, as the index will count it, from the number of pictures.
    // The container keeps no times and no trustworthy count (clips copy the
    // head), but key pictures carry their date to the second: the date of
    // the last key picture near the end bounds its number to about one
    // second's pictures, and the head's count, or key pictures evenly
    // spaced from the start, pick the exact one. Otherwise the middle of
    // the bounds, which the index makes exact.
    void MeasureLength()
    {
        const std::optional<StartDates> start = LearnStartDates();
        const std::optional<EndDates> end = start ? LearnEndDates() : std::nullopt;
        if (!end)
            return;
        // The recorder's clock of the first and the last picture, as reading
        // gives them: a key picture's date, a picture after it that date plus
        // its distance from it at the head's rate. Gaps in recording (dates
        // that jump) do not matter here, as they do for the count.
        info_.firstClockMs = start->seconds * 1000;
        info_.lastClockMs = end->seconds * 1000 + (end->pictures - 1) * 1000 / frameRate_;
        bool byHead = false;
        const std::optional<int64_t> pictures = CountPictures(*start, *end, &byHead);
        if (pictures && *pictures > 0)
            info_.durationUs = LengthUs(info_, 0, *pictures - 1);
        // A seek numbers key pictures by their dates only where the head's
        // count agrees with the dates at the end: the pictures then follow
        // the recorder's clock at the head's rate from the first to the last.
        if (byHead) {
            startDates_ = start;
            lastKeyNumber_ = int64_t(head_->frameCount) - end->pictures;
        }
    }

    std::optional<int64_t> CountPictures(const StartDates &start, const EndDates &end, bool *byHead) const
    {
        // The last key picture's number n: phase + n falls in the second of its date.
        const int64_t second = (end.seconds - start.seconds) * frameRate_;
        const int64_t low = std::max<int64_t>(0, second - start.phaseHigh + 1);
        const int64_t high = second + frameRate_ - start.phaseLow - 1;
        if (high < low)
            return std::nullopt;  // dates that go back: the clock was set
        const auto fits = [&](int64_t n) { return n >= low && n <= high && (start.gop == 0 || n % start.gop == 0); };
        if (head_ && head_->frameCount > 0 && fits(int64_t(head_->frameCount) - end.pictures)) {
            *byHead = true;
            return int64_t(head_->frameCount);
        }
        if (start.gop > 0) {
            const int64_t first = (low + start.gop - 1) / start.gop * start.gop;
            if (first <= high && first + start.gop > high)
                return first + end.pictures;
        }
        return (low + high) / 2 + end.pictures;
    }

    // Walks the records from the position to the end of the data, quietly,
    // and tells `picture` of every picture the video is made of (until it
    // answers false).
    template <typename Picture>
    void ForEachPicture(Picture picture)
    {
        const int reportsBefore = damageReports_;
        damageReports_ = kMaxDamageReports;
        RecordHeader h;
        int64_t start = 0;
        while (Next(h, start)) {
            if (IsPicture(h) && !picture(h))
                break;
            Skip(h, start);
        }
        damageReports_ = reportsBefore;
    }

    // The key pictures' dates and numbers in the first part of the data.
    std::optional<StartDates> LearnStartDates()
    {
        if (!in_.MoveTo(headLength_))
            return std::nullopt;
        std::vector<std::pair<int64_t, int64_t>> keys;  // number, seconds
        int64_t number = 0;
        ForEachPicture([&](const RecordHeader &h) {
            const bool key = h.kind != RecordKind::DeltaFrame;
            if (!key && keys.empty())
                return true;  // counted from the first key picture on, as reading counts
            if (key && keys.empty())
                firstKeyOffset_ = in_.Pos() - int64_t(h.HeaderSize());
            if (key)
                keys.emplace_back(number, DateSeconds(h.dateTime));
            ++number;
            // Two seconds of pictures cross a second's boundary: where it
            // falls pins the phase when key pictures are close together.
            return (keys.size() < kDateProbeKeys || number <= 2 * frameRate_) &&
                   in_.Pos() - headLength_ < kDateProbeBytes;
        });
        if (keys.empty())
            return std::nullopt;
        StartDates s;
        s.seconds = keys.front().second;
        s.phaseHigh = frameRate_;
        for (const auto &[n, seconds] : keys) {
            const int64_t second = (seconds - s.seconds) * frameRate_;
            s.phaseLow = std::max(s.phaseLow, second - n);
            s.phaseHigh = std::min(s.phaseHigh, second + frameRate_ - n);
        }
        if (s.phaseHigh <= s.phaseLow) {  // dates that do not follow the rate: use none of the phase
            s.phaseLow = 0;
            s.phaseHigh = frameRate_;
        }
        if (keys.size() >= 2) {
            s.gop = keys[1].first;
            for (size_t i = 1; i < keys.size(); ++i)
                if (keys[i].first - keys[i - 1].first != s.gop)
                    s.gop = 0;
        }
        return s;
    }

    // The last key picture in a window before the end of the data; a window
    // without one is widened, up to a bound.
    std::optional<EndDates> LearnEndDates()
    {
        std::optional<EndDates> end;
        for (const int64_t window : kTailWindows) {
            const int64_t from = std::max(headLength_, dataEnd_ - window);
            if (!in_.MoveTo(from))
                break;
            in_.SetReadAhead(size_t(std::min<int64_t>(window, kOpenWindow)));
            ForEachPicture([&](const RecordHeader &h) {
                if (h.kind != RecordKind::DeltaFrame)
                    end = EndDates{DateSeconds(h.dateTime), 0};
                if (end)
                    ++end->pictures;
                return true;
            });
            in_.SetReadAhead(kChunk);
            if (end || from == headLength_)
                break;
        }
        return end;
    }

    // ---- Seeking to a picture without the walk (KeyFrameSearch.h) --------

    // Goes to the last key picture whose number is at or before `target`,
    // found with a few small reads. The container keeps no times, so a key
    // picture's number comes from its date (to the second) and the dates of
    // the key pictures just after it, counted from it (KeyNumber); where
    // those leave more than one number, or disagree with the counting, the
    // answer is false: a picture is never given a number it may not have.
    // Damage met on the way (a picture may have been lost) also gives
    // false. Sound is counted in bytes that only the walk can sum: after
    // such a seek its count starts from the picture's time.
    bool SeekToPicture(int64_t target)
    {
        if (!startDates_ || firstKeyOffset_ < 0)
            return false;
        const int reportsBefore = damageReports_;
        damageReports_ = kMaxDamageReports;  // a search is quiet
        in_.ClearFailed();
        in_.SetReadAhead(kSearchChunk);
        keyNumbers_[firstKeyOffset_] = 0;
        const std::optional<SeenFrame> found = FindKeyFrameAtOrBefore(
            [this](int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink) {
                return WalkPictures(from, to, atFrame, sink);
            },
            SeenFrame{firstKeyOffset_, 0, 0, true, true}, dataEnd_, target);
        in_.SetReadAhead(kChunk);
        damageReports_ = reportsBefore;
        if (!found || !in_.MoveTo(found->offset))
            return false;
        counters_ = {};
        counters_.frames = found->order;
        if (info_.audio)
            counters_.audioSamples = found->order * info_.audio->sample_rate / frameRate_;
        return true;
    }

    // Hops over the records from `from` (anywhere: the first header is
    // taken only when another follows it) and tells `sink` of the pictures
    // that start before `to`, numbered from the first key picture whose
    // number is known. False when a key picture's number cannot be known,
    // or its date disagrees with the count, or the source failed.
    bool WalkPictures(int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink)
    {
        scanLimit_ = to;  // no record is looked for past `to` after damage
        const bool ok = in_.MoveTo(from) && NumberPictures(to, atFrame, sink);
        scanLimit_ = -1;
        return ok;
    }

    bool NumberPictures(int64_t to, bool atFrame, const SeenFrameSink &sink)
    {
        std::optional<int64_t> number;  // the next picture's
        bool confirm = !atFrame;
        const int64_t skipsBefore = skips_;
        RecordHeader h;
        int64_t start = 0;
        while (Next(h, start, confirm)) {
            confirm = false;
            if (start >= to)
                break;
            if (skips_ != skipsBefore)
                return false;  // damage: pictures may be lost, and counting from a key picture with them
            if (IsPicture(h) && (number || h.kind != RecordKind::DeltaFrame)) {
                const bool key = h.kind != RecordKind::DeltaFrame;
                if (key && !number)
                    number = KeyNumber(h, start);
                if (!number || (key && !DateAllows(h, *number)))
                    return false;
                const int64_t n = (*number)++;
                if (!sink(SeenFrame{start, n, n, key, true}))
                    break;
            }
            Skip(h, start);
        }
        return !in_.Failed();
    }

    // The numbers a key picture's date allows: picture n was taken in the
    // second n + phase / rate after the first one's.
    std::optional<std::pair<int64_t, int64_t>> Window(const RecordHeader &key) const
    {
        const std::optional<xmv::DateTime> date = xmv::UnpackDateTime(key.dateTime);
        if (!date)
            return std::nullopt;
        const int64_t second = (xmv::ToEpochMs(*date) / 1000 - startDates_->seconds) * frameRate_;
        return std::pair{second - startDates_->phaseHigh + 1, second + frameRate_ - 1 - startDates_->phaseLow};
    }

    bool DateAllows(const RecordHeader &key, int64_t number) const
    {
        const auto window = Window(key);
        const int64_t gop = startDates_->gop;
        return window && number >= window->first && number <= window->second && (gop == 0 || number % gop == 0);
    }

    // The number of the key picture whose record starts at `start`: the one
    // its date and the dates of the key pictures after it (each counted
    // from it: picture r after it was taken in the second of its date)
    // allow, a multiple of the key distance when the key pictures are
    // evenly spaced. The distance is the start's; where the start held too
    // few key pictures to tell (large pictures), the one to the next key
    // picture, when the last key picture's number (known at open) is a
    // multiple of it too. Nothing when more than one number remains. The
    // position is kept.
    std::optional<int64_t> KeyNumber(const RecordHeader &key, int64_t start)
    {
        if (const auto known = keyNumbers_.find(start); known != keyNumbers_.end())
            return known->second;
        const int64_t back = in_.Pos();
        const int64_t limitBefore = scanLimit_;
        scanLimit_ = -1;  // looking on may pass the end of the walk that asked
        int64_t gop = startDates_->gop;
        // m = number + phase, known to lie in [mLow, mHigh].
        int64_t mLow = INT64_MIN, mHigh = INT64_MAX;
        bool spaced = gop > 0;  // every key picture seen lies a multiple of gop on
        const auto add = [&](const RecordHeader &k, int64_t r) {
            const std::optional<xmv::DateTime> date = xmv::UnpackDateTime(k.dateTime);
            if (!date)
                return false;
            const int64_t second = (xmv::ToEpochMs(*date) / 1000 - startDates_->seconds) * frameRate_;
            mLow = std::max(mLow, second - r);
            mHigh = std::min(mHigh, second + frameRate_ - 1 - r);
            if (r > 0 && startDates_->gop == 0 && gop == 0) {
                gop = r;  // the distance to the next key picture, if the end agrees
                spaced = lastKeyNumber_ > 0 && lastKeyNumber_ % gop == 0;
            } else {
                spaced = spaced && r % gop == 0;
            }
            return true;
        };
        const auto only = [&]() -> std::optional<int64_t> {
            const int64_t low = std::max<int64_t>(0, mLow - (startDates_->phaseHigh - 1));
            const int64_t high = mHigh - startDates_->phaseLow;
            if (spaced) {
                const int64_t first = (low + gop - 1) / gop * gop;
                if (first <= high && first + gop > high)
                    return first;
                return std::nullopt;
            }
            if (low == high)
                return low;
            return std::nullopt;
        };
        std::optional<int64_t> number;
        if (add(key, 0) && in_.MoveTo(start + int64_t(key.RecordSize()))) {
            // Look on until one number is left and a later key picture has
            // confirmed the spacing, within about two groups and two seconds.
            const int64_t limit = 2 * (frameRate_ + std::max<int64_t>(gop, 1));
            int64_t r = 1;
            int keysAfter = 0;
            bool dated = true;
            RecordHeader h;
            int64_t at = 0;
            bool end = false;
            const int64_t skipsBefore = skips_;
            while (dated && !(keysAfter > 0 && only()) && r < limit) {
                if (!Next(h, at)) {
                    end = !in_.Failed();
                    break;
                }
                if (IsPicture(h)) {
                    if (h.kind != RecordKind::DeltaFrame) {
                        dated = add(h, r);
                        ++keysAfter;
                    }
                    ++r;
                }
                Skip(h, at);
            }
            dated = dated && skips_ == skipsBefore;  // damage may have taken pictures
            if (dated && mLow <= mHigh)
                number = only();
            // Near the end, the head's count (which agreed with the dates at
            // open) less the pictures from here on, when the dates allow it.
            if (dated && !number && end && int64_t(head_->frameCount) - r >= 0 &&
                DateAllows(key, int64_t(head_->frameCount) - r))
                number = int64_t(head_->frameCount) - r;
        }
        in_.MoveTo(back);
        scanLimit_ = limitBefore;
        if (number)
            keyNumbers_[start] = *number;
        return number;
    }

    // Walks the whole file once, header to header, for the list of pictures
    // and the key frames to seek to. The position afterwards is unspecified.
    bool WalkOnce(const std::atomic<bool> *cancel = nullptr)
    {
        if (walked_)
            return true;
        if (!in_.MoveTo(headLength_))
            return false;
        Counters c;
        std::vector<IndexedFrame> frames;
        std::vector<KeyPoint> keys;
        const int reportsBefore = damageReports_;
        damageReports_ = kMaxDamageReports;  // Read reports damage; the walk stays quiet
        in_.SetReadAhead(kHopChunk);
        struct Restore {
            Input &in;
            ~Restore() { in.SetReadAhead(kChunk); }
        } restore{in_};
        RecordHeader h;
        int64_t start = 0;
        while (Next(h, start)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                damageReports_ = reportsBefore;
                return false;
            }
            if (IsPicture(h) && !(h.kind == RecordKind::DeltaFrame && !c.seenKey)) {
                const bool key = h.kind != RecordKind::DeltaFrame;
                if (key)
                    keys.push_back({start, c});
                const int64_t number = c.frames;
                const int64_t clockMs = Count(h, c);
                frames.push_back({number, number, start, key, clockMs});
            } else if (h.kind == RecordKind::Audio && h.codec == audioCodec_ && h.sampleRateCode == sampleRateCode_) {
                c.audioSamples += h.payloadSize;
            }
            Skip(h, start);
        }
        damageReports_ = reportsBefore;
        walkedFrames_ = std::move(frames);
        keys_ = std::move(keys);
        walked_ = true;
        return true;
    }

    Input in_;
    std::optional<xmv::Head> head_;
    int64_t headLength_ = 0;
    StreamInfo info_;
    VideoKind videoKind_ = VideoKind::Coded;
    int frameRate_ = 25;
    uint8_t audioCodec_ = 0;
    uint8_t sampleRateCode_ = 0;
    Counters counters_;
    int damageReports_ = 0;
    int64_t scanLimit_ = -1;  // while opening: how far to look for a record
    int64_t dataEnd_ = INT64_MAX;  // where the trailing zeros of a file begin (its size without)
    bool walked_ = false;
    std::vector<IndexedFrame> walkedFrames_;
    std::vector<KeyPoint> keys_;
    // For seeks before the walk: how key pictures' dates follow their
    // numbers (set only when the head's count confirmed it at open), the
    // first key picture, and the numbers found so far by offset.
    std::optional<StartDates> startDates_;
    int64_t firstKeyOffset_ = -1;
    std::map<int64_t, int64_t> keyNumbers_;
    int64_t lastKeyNumber_ = -1;  // of the last key picture, by the head's count (-1: not known)
    int64_t skips_ = 0;  // damaged spots skipped where a record was due
    Failure refusal_;    // why Open answered false
};

int ProbeXmv(const uint8_t *data, size_t size, const std::string &)
{
    if (xmv::HasHeadMagic(data, size))
        return xmv::ParseHead(data, size) ? 100 : 80;
    // Frames without a head: a key frame or JPEG picture header right at the start.
    if (const auto h = xmv::ParseRecordHeader(data, size);
        h && (h->kind == RecordKind::KeyFrame || h->kind == RecordKind::Jpeg))
        return 60;
    return 0;
}

std::unique_ptr<ContainerReader> OpenXmv(std::unique_ptr<ByteSource> source, Failure *why)
{
    return MakeOpenedReader<XmvReader>(std::move(source), why);
}

}  // namespace

extern constinit const ContainerFormat kXmvFormat{"xmv", 18, &ProbeXmv, &OpenXmv};

}  // namespace playback

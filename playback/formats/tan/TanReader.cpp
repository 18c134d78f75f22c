// Reader of the tan-series container (README.md): hops from record header to
// record header by the stated lengths. After damage (a header that does not
// check, a length past the end of the data) it scans forward for the next
// real header: one whose check byte holds and which is followed, at its
// stated length, by another real header or by the end of the data. That
// second test keeps the MPEG-4 VOP start codes inside payloads (the same
// 00 00 01 B6) from being taken for headers.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "ContainerReader.h"
#include "Diagnostics.h"
#include "KeyFrameSearch.h"
#include "RecordingEnd.h"
#include "TanRecord.h"

namespace playback {
namespace {

using tanseries::FileHead;
using tanseries::kFileHeadLength;
using tanseries::kHeaderLength;
using tanseries::kMaxPayload;
using tanseries::RecordHeader;
using tanseries::Tag;

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kScanChunk = 1 << 20;  // read at once while a file is searched after damage
// Video frames whose times opening looks at for the earliest one (with
// B-frames the first frame read need not be shown first).
constexpr int kStartFrames = 32;

struct Record {
    RecordHeader header;
    int64_t offset = 0;  // of the header in the file
};

class TanReader final : public ContainerReader {
public:
    TanReader(std::unique_ptr<ByteSource> source, const FileHead &head)
        : source_(std::move(source)), head_(head), size_(source_->Size())
    {
        bufferOffset_ = static_cast<int64_t>(kFileHeadLength);  // the head is read
        startMs_ = tanseries::StartTimeMs(head.start);
    }

    // Sets up the streams and, for a file, makes sure a video frame exists;
    // false with the reason in `why`.
    bool Start(Failure &why)
    {
        AVCodecParameters *video = avcodec_parameters_alloc();
        info_.video.reset(video);
        if (!video)
            return Fail(why, {FailureCode::Unreadable, "out of memory"});
        video->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codec_id = head_.video == tanseries::VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
        video->width = head_.width;
        video->height = head_.height;
        info_.videoTimeBase = AVRational{1, 1000};
        av_reduce(&info_.frameRate.num, &info_.frameRate.den, head_.frameRateNum, head_.frameRateDen, 1000000);
        info_.timestamps = true;
        if (head_.audio == tanseries::AudioCodec::G711ALaw) {
            AVCodecParameters *audio = avcodec_parameters_alloc();
            info_.audio.reset(audio);
            if (!audio)
                return Fail(why, {FailureCode::Unreadable, "out of memory"});
            audio->codec_type = AVMEDIA_TYPE_AUDIO;
            audio->codec_id = AV_CODEC_ID_PCM_ALAW;
            audio->sample_rate = static_cast<int>(head_.sampleRate);
            av_channel_layout_default(&audio->ch_layout, head_.channels);
            audio->bits_per_coded_sample = 8;
            audio->block_align = head_.channels;
            info_.audioTimeBase = AVRational{1, 1000};
        }
        if (!Restart(static_cast<int64_t>(kFileHeadLength)))
            return true;  // a stream: its frames are still to come
        // A file: records are looked for only before the zeros a recorder's
        // pre-allocated file ends in. Find the first video frame, measure the
        // length, then start again after the head.
        dataEnd_ = FindDataEnd(*source_, static_cast<int64_t>(kFileHeadLength));
        Record record;
        bool sound = false;
        while (NextRecord(record, nullptr)) {
            if (IsVideo(record.header)) {
                info_.startPts = record.header.timeMs;
                firstVideo_ = Seen(record);
                MeasureLength();
                return Restart(static_cast<int64_t>(kFileHeadLength)) ||
                       Fail(why, {FailureCode::Unreadable, "cannot go back to its first record"});
            }
            sound = sound || record.header.tag == Tag::Audio;
        }
        return Fail(why, WhyNoVideo(sound));
    }

    const StreamInfo &Info() const override { return info_; }

    ReadStatus Read(MediaPacket &out) override
    {
        Record record;
        AVPacketPtr packet = MakePacket();
        if (!packet)
            return ReadStatus::Error;
        if (!NextRecord(record, packet.get()))
            return failed_ ? ReadStatus::Error : ReadStatus::End;
        const RecordHeader &h = record.header;
        packet->pts = h.timeMs;
        packet->dts = static_cast<int64_t>(h.timeMs) - h.decodeDelayMs;
        out.byteOffset = record.offset;
        out.wallClockMs = startMs_ + h.timeMs;
        out.key = h.tag != Tag::Frame;
        out.kind = h.tag == Tag::Audio ? StreamKind::Audio : StreamKind::Video;
        if (out.key)
            packet->flags |= AV_PKT_FLAG_KEY;
        out.packet = std::move(packet);
        return ReadStatus::Packet;
    }

    bool SeekToKeyFrame(int64_t byteOffset, int64_t pts, int64_t) override
    {
        if (byteOffset == -1 && pts != AV_NOPTS_VALUE)
            return SeekToTime(pts);
        if (byteOffset < static_cast<int64_t>(kFileHeadLength) || !Restart(byteOffset))
            return false;
        if (!Fill(kHeaderLength))
            return false;
        const auto h = tanseries::ParseHeader(Data(), Available());
        return h && h->tag == Tag::KeyFrame && (pts == AV_NOPTS_VALUE || pts == h->timeMs);
    }

    int64_t HeadLength() const override { return static_cast<int64_t>(kFileHeadLength); }

    bool ListVideoFrames(std::vector<IndexedFrame> &frames, const std::atomic<bool> &cancel) override
    {
        if (!Restart(static_cast<int64_t>(kFileHeadLength)))
            return false;
        Record record;
        while (!cancel.load() && NextRecord(record, nullptr)) {
            const RecordHeader &h = record.header;
            if (h.tag != Tag::KeyFrame && h.tag != Tag::Frame)
                continue;
            IndexedFrame f;
            f.pts = h.timeMs;
            f.dts = static_cast<int64_t>(h.timeMs) - h.decodeDelayMs;
            f.byteOffset = record.offset;
            f.key = h.tag == Tag::KeyFrame;
            f.wallClockMs = startMs_ + h.timeMs;
            frames.push_back(f);
        }
        return !failed_;
    }

private:
    static bool Fail(Failure &why, Failure failure)
    {
        why = std::move(failure);
        return false;
    }

    // Why the file holds no video record: a read failed, only sound, the
    // data ends after the head (or after nothing but zeros, or inside the
    // first record), or the records are damaged.
    Failure WhyNoVideo(bool sound)
    {
        if (failed_)
            return {FailureCode::Unreadable, "a read failed"};
        if (sound)
            return {FailureCode::NoVideo, "only sound records"};
        const auto head = static_cast<int64_t>(kFileHeadLength);
        if (OnlyZerosFrom(*source_, head))
            return {FailureCode::Truncated, "nothing after its head"};
        if (Restart(head) && Fill(kHeaderLength)) {
            const auto h = tanseries::ParseHeader(Data(), Available());
            if (h && !Fits(h->length))
                return {FailureCode::Truncated, "its first record is cut short"};
        } else if (Available() > 0 && !failed_) {
            return {FailureCode::Truncated, "the data ends inside its first record header"};
        }
        return {FailureCode::Damaged, "no video record"};
    }

    static bool IsVideo(const RecordHeader &h) { return h.tag == Tag::KeyFrame || h.tag == Tag::Frame; }

    static SeenFrame Seen(const Record &r)
    {
        const RecordHeader &h = r.header;
        return SeenFrame{r.offset, static_cast<int64_t>(h.timeMs) - h.decodeDelayMs, h.timeMs, h.tag == Tag::KeyFrame,
                         true};
    }

    // Goes to the last key frame whose time is at or before `pts`, found
    // with a few small reads (KeyFrameSearch.h): records carry their own
    // times, and decoding times never fall in file order.
    bool SeekToTime(int64_t pts)
    {
        if (!source_->Seekable() || !firstVideo_)
            return false;
        quiet_ = true;
        const std::optional<SeenFrame> found = FindKeyFrameAtOrBefore(
            [this](int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink) {
                return WalkFrames(from, to, atFrame, sink);
            },
            *firstVideo_, dataEnd_, pts);
        quiet_ = false;
        return found && Restart(found->offset);
    }

    // Reads the record headers from `from` (anywhere: out of step, a record
    // is taken only when the next one follows it) and tells `sink` of the
    // video records that start before `to`.
    bool WalkFrames(int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink)
    {
        if (!Restart(from))
            return false;
        inSync_ = atFrame;
        walkEnd_ = to;
        Record record;
        while (NextRecord(record, nullptr)) {
            if (IsVideo(record.header) && !sink(Seen(record)))
                break;
        }
        walkEnd_ = INT64_MAX;
        return !failed_;
    }

    // The length, as the index will count it, from the earliest video time
    // among the first frames to the latest among the frames of a window
    // before the end of the data (read as reading reads them, damage
    // skipped quietly; a window without video is widened, up to a bound).
    // The position is then unspecified.
    void MeasureLength()
    {
        quiet_ = true;
        const std::optional<int64_t> first = LatestOrEarliestTime(static_cast<int64_t>(kFileHeadLength), false);
        std::optional<int64_t> last;
        for (const int64_t window : kTailWindows) {
            const int64_t from = std::max<int64_t>(kFileHeadLength, dataEnd_ - window);
            last = LatestOrEarliestTime(from, true);
            if (last || from == static_cast<int64_t>(kFileHeadLength) || failed_)
                break;
        }
        quiet_ = false;
        if (first && last && *last >= *first) {
            info_.durationUs = LengthUs(info_, *first, *last);
            info_.firstClockMs = startMs_ + *first;
            info_.lastClockMs = startMs_ + *last;
        }
    }

    // The latest video time from `from` to the end of the data, or the
    // earliest among the first kStartFrames frames from `from`.
    std::optional<int64_t> LatestOrEarliestTime(int64_t from, bool latest)
    {
        if (!Restart(from))
            return std::nullopt;
        inSync_ = from == static_cast<int64_t>(kFileHeadLength);  // else: in the middle of a record
        std::optional<int64_t> found;
        int frames = 0;
        Record record;
        while ((latest || frames < kStartFrames) && NextRecord(record, nullptr)) {
            if (!IsVideo(record.header))
                continue;
            ++frames;
            const int64_t t = record.header.timeMs;
            if (!found || (latest ? t > *found : t < *found))
                found = t;
        }
        return found;
    }

    const uint8_t *Data() const { return buffer_.data() + used_; }
    size_t Available() const { return buffer_.size() - used_; }
    int64_t Position() const { return bufferOffset_ + static_cast<int64_t>(used_); }

    // Makes `want` bytes available from the read position; false when the
    // data ends first (or the source fails).
    bool Fill(size_t want)
    {
        if (Available() >= want)
            return true;
        if (used_ > 0) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
            bufferOffset_ += static_cast<int64_t>(used_);
            used_ = 0;
        }
        while (buffer_.size() < want && !ended_) {
            const size_t chunk = std::max(kReadChunk, want - buffer_.size());
            const size_t before = buffer_.size();
            buffer_.resize(before + chunk);
            const int n = source_->Read(buffer_.data() + before, static_cast<int>(chunk));
            buffer_.resize(before + static_cast<size_t>(std::max(n, 0)));
            if (n < 0)
                failed_ = true;
            if (n <= 0)
                ended_ = true;
        }
        return buffer_.size() >= want;
    }

    void Consume(size_t n)
    {
        if (n <= Available()) {
            used_ += n;
            return;
        }
        const int64_t target = Position() + static_cast<int64_t>(n);
        if (source_->Seekable()) {
            if (!Restart(target)) {
                // The source failed (it was cancelled): nothing more is read,
                // and the record just handed out is never found again.
                buffer_.clear();
                used_ = 0;
                bufferOffset_ = target;
                failed_ = ended_ = true;
            }
            return;
        }
        while (Available() < n && Fill(std::min(n, Available() + kReadChunk))) {
        }
        used_ += std::min(n, Available());
    }

    // Continues at `offset` of a seekable source, trusting the header there.
    bool Restart(int64_t offset)
    {
        if (!source_->Seekable() || source_->Seek(offset, SEEK_SET) != offset)
            return false;
        buffer_.clear();
        used_ = 0;
        bufferOffset_ = offset;
        ended_ = false;
        failed_ = false;
        inSync_ = true;
        return true;
    }

    // Whether a record of `length` payload bytes starting at the read
    // position fits in the data (as far as the data's size is known).
    bool Fits(uint32_t length) const
    {
        return size_ < 0 || Position() + static_cast<int64_t>(kHeaderLength + length) <= size_;
    }

    // After damage: is the header at the read position followed by another
    // real header (or the end of the data) at its stated length?
    bool Confirmed(const RecordHeader &h)
    {
        const size_t end = kHeaderLength + h.length;
        if (Position() + static_cast<int64_t>(end) >= dataEnd_)
            return true;  // the last record before the zeros (Fits checked the file's size)
        if (Fill(end + kHeaderLength))
            return tanseries::ParseHeader(Data() + end, kHeaderLength).has_value();
        return Available() == end && !failed_;  // the last record of the data
    }

    // The next record; its payload into `packet` when given, else skipped.
    bool NextRecord(Record &record, AVPacket *packet)
    {
        for (;;) {
            if (Position() >= std::min(dataEnd_, walkEnd_))
                return false;
            if (!Fill(kHeaderLength)) {
                if (Available() > 0 && !reportedCut_ && !quiet_) {
                    Diagnose("tan: the data ends inside a record header at byte %lld",
                             static_cast<long long>(Position()));
                    reportedCut_ = true;
                }
                return false;
            }
            const auto h = tanseries::ParseHeader(Data(), Available());
            bool good = h && h->tag != Tag::FileHead && Fits(h->length);
            if (good && !inSync_)
                good = Confirmed(*h);
            if (good && packet && !Fill(kHeaderLength + h->length))
                good = false;  // cut short: the rest is not a whole record
            if (!good) {
                if (inSync_ && !quiet_)
                    Diagnose("tan: damaged record at byte %lld; looking for the next one",
                             static_cast<long long>(Position()));
                inSync_ = false;
                if (!Resync())
                    return false;
                continue;
            }
            record.header = *h;
            record.offset = Position();
            if (packet) {
                if (av_new_packet(packet, static_cast<int>(h->length)) < 0) {
                    failed_ = true;
                    return false;
                }
                std::memcpy(packet->data, Data() + kHeaderLength, h->length);
            }
            Consume(kHeaderLength + h->length);
            inSync_ = true;
            return true;
        }
    }

    // Moves to the next 00 00 01 B6 after the read position; false at the
    // end of the data. memchr looks for the B6, so runs without one (zeros)
    // go at memory speed.
    bool Resync()
    {
        Consume(1);
        // A file is read in chunks that grow to kScanChunk over a long
        // stretch without a record (a seek's probe needs no more than the
        // first); a stream waits for no more than it needs.
        size_t chunk = kReadChunk;
        for (;;) {
            if (Position() >= std::min(dataEnd_, walkEnd_) || !Fill(4))
                return false;
            const uint8_t *data = Data();
            const size_t size = Available();
            for (size_t b6 = FindByte(data, 3, size, 0xB6); b6 < size; b6 = FindByte(data, b6 + 1, size, 0xB6)) {
                if (data[b6 - 3] == 0 && data[b6 - 2] == 0 && data[b6 - 1] == 1) {
                    used_ += b6 - 3;
                    return true;
                }
            }
            used_ += size - 3;  // keep the last three bytes: a start code may straddle
            if (!Fill(4 + chunk / 2) && Available() < 4)
                return false;
            if (source_->Seekable())
                chunk = std::min(chunk * 2, kScanChunk);
        }
    }

    std::unique_ptr<ByteSource> source_;
    FileHead head_;
    StreamInfo info_;
    const int64_t size_;
    int64_t startMs_ = 0;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;            // bytes of buffer_ already consumed
    int64_t bufferOffset_ = 0;   // file offset of buffer_[0]
    bool ended_ = false;
    bool failed_ = false;
    bool inSync_ = true;
    bool reportedCut_ = false;
    bool quiet_ = false;  // damage met while measuring the length is not reported
    int64_t dataEnd_ = INT64_MAX;  // where the trailing zeros of a file begin (its size without)
    std::optional<SeenFrame> firstVideo_;  // the first video record of a file
    int64_t walkEnd_ = INT64_MAX;  // a seek's search looks for no record starting here or later
};

int ProbeTan(const uint8_t *data, size_t size, const std::string &)
{
    return tanseries::ParseFileHead(data, size) ? 100 : 0;
}

// Why the first `got` bytes (`failed`: a read failed) are no file head.
Failure WhyNoHead(const uint8_t *bytes, size_t got, bool failed)
{
    static constexpr uint8_t kStart[] = {0x00, 0x00, 0x01, 0xB6, 0x48};
    if (failed)
        return {FailureCode::Unreadable, "a read failed"};
    if (got == 0)
        return {FailureCode::Empty, "no bytes"};
    if (got < sizeof kStart || std::memcmp(bytes, kStart, sizeof kStart) != 0)
        return {FailureCode::NotARecording, "no file head of this container"};
    if (got < kFileHeadLength)
        return {FailureCode::Truncated, "the file ends inside its head"};
    return {FailureCode::Damaged, "its file head is out of range"};
}

std::unique_ptr<ContainerReader> OpenTan(std::unique_ptr<ByteSource> source, Failure *why)
{
    if (!source) {
        RecordFailure(why, {FailureCode::Unreadable, "no data"});
        return nullptr;
    }
    uint8_t bytes[kFileHeadLength];
    size_t got = 0;
    int n = 0;
    while (got < sizeof bytes && (n = source->Read(bytes + got, static_cast<int>(sizeof bytes - got))) > 0)
        got += static_cast<size_t>(n);
    const auto head = tanseries::ParseFileHead(bytes, got);
    if (!head) {
        RecordFailure(why, WhyNoHead(bytes, got, n < 0));
        return nullptr;
    }
    auto reader = std::make_unique<TanReader>(std::move(source), *head);
    Failure refusal;
    if (!reader->Start(refusal)) {
        RecordFailure(why, std::move(refusal));
        return nullptr;
    }
    return reader;
}

}  // namespace

extern constinit const ContainerFormat kTanFormat{"tan", 28, &ProbeTan, &OpenTan};

}  // namespace playback

#include "ExportJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/bsf.h>
}

#include "Diagnostics.h"
#include "OutputFile.h"
#include "ReaderRegistry.h"
#include "RecordingEnd.h"
#include "SoundTranscoder.h"
#include "TimeRange.h"

using namespace playback;

namespace player_export {
namespace {

// Sound read before the start key frame that may still play after it (the
// newest packets: they lie just before it in the file).
constexpr size_t kMaxSoundBeforeStart = 1024;
// Packets read after the last picture while looking for the sound that
// still plays before its end (recorders write sound a little behind).
constexpr int kMaxPacketsAfterEnd = 2000;
// Pictures past --to held in case a picture within the range follows that
// needs them (B-frames decoded after their later reference).
constexpr size_t kMaxHeldBeyondEnd = 64;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// A line at least this often while a job runs, new picture or not (the
// heartbeat looks every kBeatTick).
constexpr auto kProgressQuiet = std::chrono::milliseconds(1000);
constexpr auto kBeatTick = std::chrono::milliseconds(250);
// A played-time --from seeks this far before itself, so that the sound
// stored just before the start key frame is read as well; a start that
// cannot be shown to be the one reading from the start finds is sought
// again from further back (10 s, then 60 s before it: a reader may land
// between key frames, before the next one), and then read from the start.
constexpr int64_t kSeekLeadMs = 1000;
constexpr int64_t kSeekRetryLeadMs[] = {10000, 60000};
constexpr int kMaxSeekTries = 3;

// Whether the reader's sound times after a seek by time before its walk of
// the file are only estimated: the xmv reader counts its sound in bytes
// from the start, which only its walk (ListVideoFrames) can sum.
bool SoundTimedByCounting(const OpenedReader &opened)
{
    return opened.format && opened.format->name == "xmv";
}

struct Item {
    AVPacketPtr packet;
    StreamKind kind = StreamKind::Video;
    bool key = false;
    int64_t timeMs = 0;   // played time, from the recording's first picture
    int64_t clockMs = -1; // the recorder's clock (video), -1 unknown
};

// The item's played time or clock, as `bound` counts.
int64_t BoundValue(const RangeBound &bound, const Item &item)
{
    return bound.kind == RangeBound::Kind::Played ? item.timeMs : item.clockMs;
}

// Whether the item lies at or before `bound` (or, with !atOrBefore, after it).
bool Reaches(const RangeBound &bound, const Item &item, bool atOrBefore)
{
    const int64_t value = BoundValue(bound, item);
    if (bound.kind == RangeBound::Kind::Clock && value < 0)
        return false;
    return atOrBefore ? value <= bound.ms : value > bound.ms;
}

std::string CodecName(AVCodecID id) { return avcodec_get_name(id); }

// The presentation position of each video packet (by its number in file
// order) of a stream without times whose pictures are reordered (B-frames):
// the decoder tells, as it tells the player. Empty when cancelled or
// undecodable.
std::vector<int64_t> PresentationOrder(const std::string &path, int camera, const std::atomic<bool> &cancel)
{
    OpenedReader opened = ReaderRegistry::Instance().OpenFile(path, kAnySeries, &cancel);
    if (!opened)
        return {};
    const std::vector<int> cameras = opened.reader->Cameras();
    if (!cameras.empty() && !opened.reader->SelectCamera(cameras[static_cast<size_t>(camera - 1)]))
        return {};
    const StreamInfo &info = opened.reader->Info();
    const AVCodec *codec = info.video ? avcodec_find_decoder(info.video->codec_id) : nullptr;
    AVCodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), info.video.get()) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};
    std::vector<int64_t> position;
    int64_t shown = 0;
    AVFramePtr frame = MakeFrame();
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const int64_t number = frame->best_effort_timestamp;
            if (number >= 0 && number < static_cast<int64_t>(position.size()))
                position[static_cast<size_t>(number)] = shown++;
            av_frame_unref(frame.get());
        }
    };
    MediaPacket packet;
    while (!cancel.load(std::memory_order_relaxed) && opened.reader->Read(packet) == ReadStatus::Packet) {
        if (packet.kind != StreamKind::Video)
            continue;
        packet.packet->pts = static_cast<int64_t>(position.size());
        packet.packet->dts = AV_NOPTS_VALUE;
        position.push_back(-1);
        if (avcodec_send_packet(decoder.get(), packet.packet.get()) >= 0)
            drain();
    }
    if (avcodec_send_packet(decoder.get(), nullptr) >= 0)
        drain();
    return cancel.load() ? std::vector<int64_t>{} : position;
}

class Exporter {
public:
    Exporter(const ExportRequest &request, const std::atomic<bool> &cancel, ProgressKeeper &progress)
        : request_(request), cancel_(cancel), progress_(progress), throttle_(kProgressInterval)
    {
    }
    ~Exporter()
    {
        if (out_) {
            out_->pb = nullptr;  // the writer's
            avformat_free_context(out_);
        }
    }
    Exporter(const Exporter &) = delete;
    Exporter &operator=(const Exporter &) = delete;

    ExportResult Run();

private:
    Failure Open();
    Failure ReadAll();
    Failure SeekTo(int64_t ms);
    Failure ReadFromStart();
    void ForgetReading();
    bool SeekLandedRight(const Item *key);
    Failure ReadBounds();
    Failure PlanSound();
    Failure OpenOutput();
    Failure Start();
    Failure Take(Item item);
    void KeepRecentSound(Item item);
    Failure Write(Item item);
    Failure WriteVideo(AVPacketPtr packet);
    Failure Mux(AVPacketPtr packet, int stream, AVRational from);
    Failure Finish();
    Failure WriteFailure(int rc);
    void Tell(const Item &item);
    bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
    Failure CancelledFailure() const { return {kCancelled, "Cancelled: nothing written"}; }
    void TimeItem(Item &item, const AVRational base);

    const ExportRequest &request_;
    const std::atomic<bool> &cancel_;
    ProgressKeeper &progress_;
    ProgressThrottle throttle_;

    // Reading.
    OpenedReader opened_;
    const StreamInfo *info_ = nullptr;
    std::optional<RangeBound> from_, to_;
    int64_t zeroPts_ = AV_NOPTS_VALUE;  // the first picture's time: played time 0
    bool untimed_ = false;              // pictures timed by the frame rate in file order
    std::vector<int64_t> presentation_; // untimed and reordered: each packet's place on display
    int64_t videoCount_ = 0;            // video packets read (raw streams are timed by it)
    int64_t frameDurationUs_ = 40000;
    int64_t lastClockMs_ = -1, lastClockTimeMs_ = 0;
    int64_t packetsRead_ = 0;

    // Seeking to a played-time --from: the target still to seek to, what
    // was read since the seek (SeekLandedRight), and the next try's target
    // when the start found cannot be trusted (restart_).
    std::optional<int64_t> seekDueMs_;
    int seekTries_ = 0;
    bool seeked_ = false;
    std::optional<int64_t> firstKeySinceSeekMs_, firstSoundSinceSeekMs_;
    bool clockSinceSeek_ = false;
    bool restart_ = false;
    int64_t retryMs_ = 0;
    std::vector<OpenedReader> retired_;  // readers given up (their Info() stays valid)

    // Waiting for the start: the key frame the output starts with so far,
    // the pictures after it, and the sound read lately.
    bool started_ = false;
    std::vector<Item> pending_;
    std::deque<Item> recentSound_;
    int64_t startMs_ = 0;
    // After the start.
    std::vector<Item> heldBeyond_;
    std::deque<Item> soundAhead_;
    bool picturesEnded_ = false;
    bool soundEnded_ = false;
    int64_t endMs_ = 0;  // end of the last picture written, played time

    // Writing.
    OutputFile file_;
    FileWriter writer_;
    AVFormatContext *out_ = nullptr;
    int videoOut_ = -1, soundOut_ = -1;
    bool copySound_ = false;
    std::unique_ptr<SoundTranscoder> transcoder_;
    AVRational videoBase_{1, 1000};  // of the packets handed to Write
    int64_t shiftVideo_ = 0;         // subtracted from every picture's times
    int64_t shiftSound_ = 0;
    AVPacketPtr lastVideo_;          // written once the next one gives its duration
    std::vector<int64_t> lastDts_;
    int64_t frames_ = 0;
    int64_t firstWrittenMs_ = -1, lastWrittenMs_ = 0;
    int64_t clockOfStart_ = -1;
    int64_t lengthMs_ = 0;
};

Failure CheckInputImpl(const std::string &input)
{
    struct stat st {};
    if (stat(input.c_str(), &st) != 0)
        return {kUnreadable, std::string("Cannot read: ") + std::strerror(errno)};
    if (S_ISDIR(st.st_mode))
        return {kUnreadable, "Cannot read: it is a folder"};
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {kUnreadable, std::string("Cannot read: ") + std::strerror(errno)};
    close(fd);
    return {};
}

ExportResult Exporter::Run()
{
    ExportResult result;
    const auto fail = [&](Failure f) {
        result.failure = std::move(f);
        return result;
    };
    if (Failure f = CheckInputImpl(request_.input))
        return fail(f);
    if (Failure f = CheckOutputTarget(request_.input, request_.output, request_.overwrite))
        return fail(f);
    if (Failure f = Open())
        return fail(f);
    if (Failure f = ReadBounds())
        return fail(f);
    if (Failure f = PlanSound())
        return fail(f);

    if (request_.seek && from_ && from_->kind == RangeBound::Kind::Played && !untimed_ &&
        from_->ms - kSeekLeadMs > 0)
        seekDueMs_ = from_->ms - kSeekLeadMs;
    for (;;) {
        if (Failure f = ReadAll())
            return fail(f);
        if (!restart_)
            break;
        if (Failure f = seekTries_ < kMaxSeekTries && retryMs_ > 0 ? SeekTo(retryMs_) : ReadFromStart())
            return fail(f);
    }
    if (!started_ || frames_ == 0) {
        if (from_ || to_)
            return fail({kNothingPlayable, "Nothing to write: no picture in the range"});
        return fail({kNothingPlayable, "Nothing playable: no picture could be read"});
    }
    if (Failure f = Finish())
        return fail(f);
    if (Cancelled())
        return fail(CancelledFailure());
    if (Failure f = file_.Commit(request_.overwrite))
        return fail(f);
    result.frames = frames_;
    result.lengthMs = lengthMs_;
    result.packetsRead = packetsRead_;
    result.seeked = seeked_;
    return result;
}

// Reads the recording on to its end (or the range's), the start found or
// given up (restart_) included.
Failure Exporter::ReadAll()
{
    int errors = 0;
    int afterEnd = 0;
    for (;;) {
        if (Cancelled())
            return CancelledFailure();
        if (seekDueMs_ && untimed_)
            seekDueMs_.reset();
        if (seekDueMs_ && zeroPts_ != AV_NOPTS_VALUE)
            if (Failure f = SeekTo(*seekDueMs_))
                return f;
        MediaPacket packet;
        const ReadStatus status = opened_.reader->Read(packet);
        if (status == ReadStatus::End)
            break;
        if (status == ReadStatus::Error) {
            if (Cancelled())
                return CancelledFailure();
            if (++errors >= 3)
                break;
            continue;
        }
        ++packetsRead_;
        errors = 0;
        if (!packet.packet || packet.packet->size <= 0)
            continue;
        if (picturesEnded_ && (packet.kind == StreamKind::Video || ++afterEnd > kMaxPacketsAfterEnd)) {
            if (packet.kind == StreamKind::Video)
                continue;
            break;
        }
        Item item;
        item.kind = packet.kind;
        item.key = packet.key;
        item.clockMs = packet.wallClockMs;
        item.packet = std::move(packet.packet);
        if (item.kind == StreamKind::Video) {
            TimeItem(item, info_->videoTimeBase);
            if (seeked_ && !started_) {
                if (item.key && !firstKeySinceSeekMs_)
                    firstKeySinceSeekMs_ = item.timeMs;
                clockSinceSeek_ = clockSinceSeek_ || packet.wallClockMs >= 0;
            }
        } else {
            if (!copySound_ && !transcoder_)
                continue;
            if (item.packet->pts == AV_NOPTS_VALUE || zeroPts_ == AV_NOPTS_VALUE)
                continue;
            item.timeMs = av_rescale_q(item.packet->pts - av_rescale_q(zeroPts_, info_->videoTimeBase,
                                                                        info_->audioTimeBase),
                                       info_->audioTimeBase, AVRational{1, 1000});
            if (seeked_ && !started_ && !firstSoundSinceSeekMs_)
                firstSoundSinceSeekMs_ = item.timeMs;
        }
        if (Failure f = Take(std::move(item)))
            return f;
        if (restart_)
            return {};
        if (picturesEnded_ && (soundEnded_ || !(copySound_ || transcoder_)))
            break;
    }
    if (Cancelled())
        return CancelledFailure();
    if (!started_ && !SeekLandedRight(pending_.empty() ? nullptr : &pending_.front()))
        return {};
    if (!started_ && !pending_.empty()) {
        // --from lies past the last key frame: its group of pictures is the
        // output, when a picture of it reaches --from.
        const bool reaches = std::any_of(pending_.begin(), pending_.end(), [&](const Item &i) {
            return i.kind == StreamKind::Video && BoundValue(*from_, i) >= from_->ms;
        });
        if (!reaches)
            return {kNothingPlayable, "Nothing to write: the range begins after the last picture"};
        if (Failure f = Start())
            return f;
    }
    return {};
}

// Goes to the last key frame at or before played time `ms`; where the reader
// cannot tell which that is, reads from the start instead.
Failure Exporter::SeekTo(int64_t ms)
{
    seekDueMs_.reset();
    ++seekTries_;
    ForgetReading();
    const int64_t pts = zeroPts_ + av_rescale_q(ms, AVRational{1, 1000}, info_->videoTimeBase);
    if ((copySound_ || transcoder_) && SoundTimedByCounting(opened_)) {
        // The walk first (it hands out no packets): the sound is then timed
        // as reading from the start times it.
        std::vector<IndexedFrame> frames;
        if (!opened_.reader->ListVideoFrames(frames, cancel_))
            return Cancelled() ? CancelledFailure() : ReadFromStart();
    }
    seeked_ = opened_.reader->SeekToKeyFrame(-1, pts, AV_NOPTS_VALUE);
    if (Cancelled())
        return CancelledFailure();
    return seeked_ ? Failure{} : ReadFromStart();
}

// Opens the recording again and reads it from its first byte (a reader
// whose seek failed is left wherever it was).
Failure Exporter::ReadFromStart()
{
    ForgetReading();
    seeked_ = false;
    videoCount_ = 0;
    retired_.push_back(std::move(opened_));
    opened_ = ReaderRegistry::Instance().OpenFile(request_.input, kAnySeries, &cancel_);
    if (Cancelled())
        return CancelledFailure();
    const std::vector<int> cameras = opened_ ? opened_.reader->Cameras() : std::vector<int>{};
    if (!opened_ || (!cameras.empty() && !opened_.reader->SelectCamera(cameras[static_cast<size_t>(request_.camera - 1)])))
        return {kUnreadable, "Cannot read: the recording could not be opened again"};
    info_ = &opened_.reader->Info();
    return {};
}

// What was read while looking for the start.
void Exporter::ForgetReading()
{
    pending_.clear();
    recentSound_.clear();
    lastClockMs_ = -1;
    lastClockTimeMs_ = 0;
    firstKeySinceSeekMs_.reset();
    firstSoundSinceSeekMs_.reset();
    clockSinceSeek_ = false;
    restart_ = false;
}

// After a seek: whether `key`, the start found, is the one reading from the
// start finds, with the same sound before it and the same clock. For
// recordings whose times grow (the readers make them grow) it is when the
// first key frame read reached --from (the seek did not land past the
// start), the first sound read plays before the start (every sound stored
// before it does too, and is dropped either way), and a picture's own clock
// was read on the way (the start's clock is not one carried over from
// pictures before the seek). Otherwise the next try is due (restart_).
bool Exporter::SeekLandedRight(const Item *key)
{
    if (!seeked_)
        return true;
    const bool right = key && firstKeySinceSeekMs_ && *firstKeySinceSeekMs_ <= from_->ms &&
                       (!(copySound_ || transcoder_) ||
                        (firstSoundSinceSeekMs_ && *firstSoundSinceSeekMs_ < key->timeMs)) &&
                       (clockSinceSeek_ || info_->firstClockMs < 0);
    if (!right) {
        restart_ = true;
        const int64_t lead = kSeekRetryLeadMs[std::min<size_t>(static_cast<size_t>(std::max(seekTries_ - 1, 0)),
                                                               std::size(kSeekRetryLeadMs) - 1)];
        retryMs_ = std::min(from_->ms, key ? key->timeMs : from_->ms) - lead;
    }
    return right;
}

Failure Exporter::Open()
{
    opened_ = ReaderRegistry::Instance().OpenFile(request_.input, kAnySeries, &cancel_);
    if (Cancelled())
        return CancelledFailure();
    if (!opened_)
        return {kUnreadable, "Cannot read: not a recording the player knows"};
    const std::vector<int> cameras = opened_.reader->Cameras();
    const int count = cameras.empty() ? 1 : static_cast<int>(cameras.size());
    if (request_.camera > count)
        return {kBadArguments, "--camera " + std::to_string(request_.camera) + ": the recording has " +
                                   std::to_string(count) + (count == 1 ? " camera" : " cameras")};
    if (!cameras.empty() && !opened_.reader->SelectCamera(cameras[static_cast<size_t>(request_.camera - 1)]))
        return {kNothingPlayable, "Camera " + std::to_string(request_.camera) + " cannot be played"};
    info_ = &opened_.reader->Info();
    if (!info_->video)
        return {kNothingPlayable, "Nothing playable: the recording has no pictures"};
    frameDurationUs_ = FrameDurationUs(info_->frameRate);
    if (info_->timestamps && info_->startPts != AV_NOPTS_VALUE)
        zeroPts_ = info_->startPts;
    untimed_ = !info_->timestamps;
    videoBase_ = untimed_ ? av_inv_q(info_->frameRate) : info_->videoTimeBase;
    if (videoBase_.num <= 0 || videoBase_.den <= 0)
        videoBase_ = AVRational{1, 25};
    return {};
}

Failure Exporter::ReadBounds()
{
    for (auto [text, bound, name] : {std::tuple{&request_.from, &from_, "--from"}, std::tuple{&request_.to, &to_, "--to"}}) {
        if (!*text)
            continue;
        const BoundParse parsed = ParseRangeBound(**text, info_->firstClockMs, info_->lastClockMs);
        if (!parsed.bound)
            return {kBadArguments, std::string(name) + ": " + parsed.error};
        *bound = parsed.bound;
    }
    if (from_ && to_ && from_->kind == to_->kind && from_->ms > to_->ms)
        return {kBadArguments, "The range is empty: --from comes after --to"};
    const int64_t lengthMs = info_->durationUs > 0 ? info_->durationUs / 1000 : 0;
    int64_t begin = from_ && from_->kind == RangeBound::Kind::Played ? from_->ms : 0;
    int64_t end = to_ && to_->kind == RangeBound::Kind::Played ? to_->ms : lengthMs;
    if (from_ && from_->kind == RangeBound::Kind::Clock && info_->firstClockMs >= 0)
        begin = from_->ms - info_->firstClockMs;
    if (to_ && to_->kind == RangeBound::Kind::Clock && info_->firstClockMs >= 0)
        end = to_->ms - info_->firstClockMs;
    lengthMs_ = std::max<int64_t>(0, std::min(end, lengthMs) - std::max<int64_t>(begin, 0));
    if (lengthMs > 0 && to_ && end < 0)
        return {kNothingPlayable, "Nothing to write: the range ends before the first picture"};
    return {};
}

Failure Exporter::PlanSound()
{
    if (!info_->audio)
        return {};
    const AVCodecID codec = info_->audio->codec_id;
    const bool mp4 = request_.format == OutputFormat::Mp4;
    const AVOutputFormat *muxer = av_guess_format(mp4 ? "mp4" : "matroska", nullptr, nullptr);
    if (mp4)
        copySound_ = codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_MP3;
    else  // Matroska carries any sound a WAVE header names (G.711, G.726, PCM) besides its own
        copySound_ = muxer && (avformat_query_codec(muxer, codec, FF_COMPLIANCE_NORMAL) == 1 ||
                               av_codec_get_tag(std::array{avformat_get_riff_audio_tags(), (const AVCodecTag *)nullptr}.data(), codec) != 0);
    if (copySound_)
        return {};
    std::string why;
    transcoder_ = SoundTranscoder::Open(*info_->audio, info_->audioTimeBase, true, why);
    if (!transcoder_)
        return {kCannotWrite, "Cannot write the sound (" + CodecName(codec) + ") as AAC: " + why};
    return {};
}

// The played time and clock of a picture.
void Exporter::TimeItem(Item &item, const AVRational base)
{
    AVPacket &p = *item.packet;
    if (videoCount_ == 0 && p.pts == AV_NOPTS_VALUE && p.dts == AV_NOPTS_VALUE) {
        // A stream whose first picture has no time (raw H.264/H.265) is
        // timed as the player times it: by its frame rate, in file order.
        untimed_ = true;
        videoBase_ = av_inv_q(info_->frameRate);
    }
    if (untimed_ && videoCount_ == 0 && info_->video->video_delay > 0)
        presentation_ = PresentationOrder(request_.input, request_.camera, cancel_);
    if (untimed_) {
        // A raw stream: pictures at the player's frame rate, in the order the
        // decoder shows them (file order without B-frames); decoding times
        // run in file order, as far behind as pictures are reordered.
        const size_t n = static_cast<size_t>(videoCount_);
        const int64_t shown = n < presentation_.size() ? presentation_[n] : -1;
        if (shown >= 0) {
            p.pts = shown;
            p.dts = std::min<int64_t>(videoCount_ - info_->video->video_delay, shown);
        } else {
            p.pts = p.dts = videoCount_;
        }
        p.duration = 1;
    } else if (p.pts == AV_NOPTS_VALUE) {
        p.pts = p.dts;
    }
    ++videoCount_;
    if (p.pts == AV_NOPTS_VALUE) {
        item.timeMs = lastWrittenMs_;
    } else {
        if (zeroPts_ == AV_NOPTS_VALUE || untimed_)
            zeroPts_ = untimed_ ? 0 : p.pts;
        item.timeMs = av_rescale_q(p.pts - zeroPts_, untimed_ ? videoBase_ : base, AVRational{1, 1000});
    }
    // A picture without a clock between two with one: the last clock on by
    // the time played since.
    if (item.clockMs >= 0) {
        lastClockMs_ = item.clockMs;
        lastClockTimeMs_ = item.timeMs;
    } else if (lastClockMs_ >= 0) {
        item.clockMs = lastClockMs_ + (item.timeMs - lastClockTimeMs_);
    }
}

// Where each packet goes: held while the start is not known, written, held
// past --to, or dropped.
Failure Exporter::Take(Item item)
{
    if (!started_) {
        if (item.kind == StreamKind::Audio) {
            if (!pending_.empty()) {
                pending_.push_back(std::move(item));
                return {};
            }
            KeepRecentSound(std::move(item));
            return {};
        }
        if (item.key) {
            if (!from_) {
                pending_.push_back(std::move(item));
                return Start();
            }
            if (pending_.empty() || Reaches(*from_, item, true)) {
                // A later start: the sound held since the old one may still play after it.
                for (Item &held : pending_)
                    if (held.kind == StreamKind::Audio)
                        KeepRecentSound(std::move(held));
                pending_.clear();
                pending_.push_back(std::move(item));
                return {};
            }
            // The next key frame lies past --from: the one held is the start.
            if (Failure f = Start())
                return f;
            if (restart_)
                return {};
            return Take(std::move(item));
        }
        if (!pending_.empty())
            pending_.push_back(std::move(item));
        return {};  // pictures before the first key frame cannot be decoded
    }
    if (item.kind == StreamKind::Video) {
        if (to_ && Reaches(*to_, item, false)) {
            if (item.key || heldBeyond_.size() >= kMaxHeldBeyondEnd) {
                picturesEnded_ = true;
                heldBeyond_.clear();
                return {};
            }
            heldBeyond_.push_back(std::move(item));
            return {};
        }
        for (Item &held : heldBeyond_)
            if (Failure f = Write(std::move(held)))
                return f;
        heldBeyond_.clear();
    } else if (item.timeMs < startMs_) {
        return {};
    } else if (picturesEnded_ && item.timeMs >= endMs_) {
        soundEnded_ = true;
        return {};
    } else if (to_ && item.timeMs >= endMs_) {
        // With --to, sound past the pictures written so far waits for them:
        // it is written when a picture reaches it, dropped otherwise.
        soundAhead_.push_back(std::move(item));
        return {};
    }
    return Write(std::move(item));
}

void Exporter::KeepRecentSound(Item item)
{
    recentSound_.push_back(std::move(item));
    if (recentSound_.size() > kMaxSoundBeforeStart)
        recentSound_.pop_front();
}

// The start key frame is known: the file is opened and everything held since
// it is written.
Failure Exporter::Start()
{
    if (!SeekLandedRight(pending_.empty() ? nullptr : &pending_.front()))
        return {};
    started_ = true;
    if (pending_.empty())
        return {};
    const Item &key = pending_.front();
    startMs_ = key.timeMs;
    clockOfStart_ = key.clockMs;
    const AVPacket &k = *key.packet;
    // The first picture shows at 0; pictures decoded before it is shown
    // (B-frames) get decoding times below 0, as the containers allow.
    shiftVideo_ = k.pts != AV_NOPTS_VALUE ? k.pts : k.dts;
    shiftSound_ = info_->audio ? av_rescale_q(shiftVideo_, videoBase_, info_->audioTimeBase) : 0;
    if (untimed_)
        shiftSound_ = 0;
    if (Failure f = OpenOutput())
        return f;
    // The sound read before the start key frame first: each stream's
    // packets go to the writer in file order.
    std::deque<Item> sound = std::move(recentSound_);
    recentSound_.clear();
    for (Item &item : sound)
        if (Failure f = Take(std::move(item)))
            return f;
    std::vector<Item> pending = std::move(pending_);
    pending_.clear();
    for (Item &item : pending)
        if (Failure f = Take(std::move(item)))
            return f;
    return {};
}

// The pictures' parameter sets, when the recording keeps them only in the
// stream (Annex B H.264/H.265, MPEG-4 part 2): the containers want them in
// the stream header.
void FillExtradata(AVCodecParameters &par, const AVPacket &key)
{
    if (par.extradata_size > 0)
        return;
    const AVBitStreamFilter *filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext *bsf = nullptr;
    if (!filter || av_bsf_alloc(filter, &bsf) < 0)
        return;
    AVPacketPtr copy = MakePacket();
    if (avcodec_parameters_copy(bsf->par_in, &par) >= 0 && av_bsf_init(bsf) >= 0 && copy &&
        av_packet_ref(copy.get(), &key) >= 0 && av_bsf_send_packet(bsf, copy.get()) >= 0) {
        AVPacketPtr result = MakePacket();
        if (result && av_bsf_receive_packet(bsf, result.get()) >= 0) {
            size_t size = 0;
            const uint8_t *data = av_packet_get_side_data(result.get(), AV_PKT_DATA_NEW_EXTRADATA, &size);
            if (data && size > 0) {
                par.extradata = static_cast<uint8_t *>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
                if (par.extradata) {
                    std::memcpy(par.extradata, data, size);
                    par.extradata_size = static_cast<int>(size);
                }
            }
        }
    }
    av_bsf_free(&bsf);
}

Failure Exporter::OpenOutput()
{
    const bool mp4 = request_.format == OutputFormat::Mp4;
    const char *muxer = mp4 ? "mp4" : "matroska";
    const AVCodecID videoCodec = info_->video->codec_id;
    const AVOutputFormat *format = av_guess_format(muxer, nullptr, nullptr);
    if (!format || avformat_query_codec(format, videoCodec, FF_COMPLIANCE_NORMAL) != 1)
        return {kCannotWrite, std::string("Cannot write: ") + (mp4 ? "MP4" : "MKV") + " cannot carry " +
                                  CodecName(videoCodec) + " pictures" + (mp4 ? " (try --format mkv)" : "")};
    if (Failure f = file_.Create(request_.output))
        return f;
    const std::string url = "file:" + file_.TemporaryPath();
    if (const int rc = avformat_alloc_output_context2(&out_, format, nullptr, url.c_str()); rc < 0 || !out_)
        return {kInternal, "libavformat: " + AvErrorText(rc)};
    out_->protocol_whitelist = av_strdup("file");

    AVStream *video = avformat_new_stream(out_, nullptr);
    if (!video || avcodec_parameters_copy(video->codecpar, info_->video.get()) < 0)
        return {kInternal, "out of memory"};
    FillExtradata(*video->codecpar, *pending_.front().packet);
    video->codecpar->codec_tag = mp4 && videoCodec == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
    video->time_base = videoBase_;
    video->avg_frame_rate = info_->frameRate;
    videoOut_ = video->index;

    if (copySound_ || transcoder_) {
        AVStream *sound = avformat_new_stream(out_, nullptr);
        const AVCodecParameters &params = transcoder_ ? transcoder_->OutputParameters() : *info_->audio;
        if (!sound || avcodec_parameters_copy(sound->codecpar, &params) < 0)
            return {kInternal, "out of memory"};
        sound->codecpar->codec_tag = 0;
        sound->time_base = transcoder_ ? transcoder_->OutputTimeBase() : info_->audioTimeBase;
        soundOut_ = sound->index;
    }
    const int64_t clock = clockOfStart_ >= 0 ? clockOfStart_ : info_->firstClockMs;
    if (clock >= 0)
        av_dict_set(&out_->metadata, "creation_time", CreationTimeText(clock).c_str(), 0);

    // The temporary file's own descriptor (no second open by name); MP4's
    // faststart reads the file back by its name.
    out_->pb = writer_.Open(file_.Descriptor());
    if (!out_->pb)
        return {kInternal, "out of memory"};
    AVDictionary *options = nullptr;
    if (mp4)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(out_, &options);
    av_dict_free(&options);
    if (rc < 0)
        return WriteFailure(rc);
    lastDts_.assign(out_->nb_streams, AV_NOPTS_VALUE);
    return {};
}

Failure Exporter::Write(Item item)
{
    AVPacketPtr packet = std::move(item.packet);
    if (item.kind == StreamKind::Video) {
        if (firstWrittenMs_ < 0)
            firstWrittenMs_ = item.timeMs;
        lastWrittenMs_ = std::max(lastWrittenMs_, item.timeMs);
        endMs_ = lastWrittenMs_ + frameDurationUs_ / 1000;
        while (!soundAhead_.empty() && soundAhead_.front().timeMs < endMs_) {
            Item sound = std::move(soundAhead_.front());
            soundAhead_.pop_front();
            if (Failure f = Write(std::move(sound)))
                return f;
        }
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= shiftVideo_;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shiftVideo_;
        Tell(item);
        return WriteVideo(std::move(packet));
    }
    if (soundOut_ < 0)
        return {};
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= shiftSound_;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= shiftSound_;
    if (copySound_)
        return Mux(std::move(packet), soundOut_, info_->audioTimeBase);
    std::vector<AVPacketPtr> encoded;
    if (!transcoder_->Push(*packet, encoded))
        return {kInternal, "The AAC encoder failed"};
    for (AVPacketPtr &p : encoded)
        if (Failure f = Mux(std::move(p), soundOut_, transcoder_->OutputTimeBase()))
            return f;
    return {};
}

// Pictures are handed on one behind, so that each gets its own duration (up
// to the next picture's decoding time): variable rates and gaps stay as
// recorded, and the last picture lasts one frame at the recording's rate.
Failure Exporter::WriteVideo(AVPacketPtr packet)
{
    if (packet)
        ++frames_;
    if (lastVideo_) {
        if (packet && lastVideo_->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE &&
            packet->dts > lastVideo_->dts)
            lastVideo_->duration = packet->dts - lastVideo_->dts;
        else if (!packet || lastVideo_->duration <= 0)
            lastVideo_->duration =
                std::max<int64_t>(1, av_rescale_q(frameDurationUs_, AVRational{1, 1000000}, videoBase_));
        if (Failure f = Mux(std::move(lastVideo_), videoOut_, videoBase_))
            return f;
    }
    lastVideo_ = std::move(packet);
    return {};
}

Failure Exporter::Mux(AVPacketPtr packet, int stream, AVRational from)
{
    AVStream *to = out_->streams[stream];
    packet->stream_index = stream;
    packet->pos = -1;
    av_packet_rescale_ts(packet.get(), from, to->time_base);
    // Times that do not grow (damaged recordings) move on just enough.
    int64_t &last = lastDts_[static_cast<size_t>(stream)];
    if (packet->dts == AV_NOPTS_VALUE)
        packet->dts = last == AV_NOPTS_VALUE ? packet->pts : last + 1;
    if (last != AV_NOPTS_VALUE && packet->dts <= last)
        packet->dts = last + 1;
    if (packet->pts == AV_NOPTS_VALUE || packet->pts < packet->dts)
        packet->pts = packet->dts;
    last = packet->dts;
    if (const int rc = av_interleaved_write_frame(out_, packet.get()); rc < 0)
        return WriteFailure(rc);
    return {};
}

Failure Exporter::Finish()
{
    if (lastVideo_)
        if (Failure f = WriteVideo(nullptr))
            return f;
    if (transcoder_) {
        std::vector<AVPacketPtr> encoded;
        if (!transcoder_->Finish(encoded))
            return {kInternal, "The AAC encoder failed"};
        for (AVPacketPtr &p : encoded)
            if (Failure f = Mux(std::move(p), soundOut_, transcoder_->OutputTimeBase()))
                return f;
    }
    if (const int rc = av_write_trailer(out_); rc < 0)
        return WriteFailure(rc);
    const int closed = writer_.Close();
    out_->pb = nullptr;
    if (closed < 0)
        return WriteFailure(closed);
    lengthMs_ = endMs_ - firstWrittenMs_;
    progress_.Tell({1.0, frames_, lengthMs_, lengthMs_});
    return {};
}

Failure Exporter::WriteFailure(int rc)
{
    if (out_ && out_->pb && out_->pb->error < 0)
        rc = out_->pb->error;
    if (rc == AVERROR(ENOSPC) || rc == AVERROR(EIO) || rc == AVERROR(EDQUOT) || rc == AVERROR(EFBIG) ||
        rc == AVERROR(EROFS) || rc == AVERROR(EACCES))
        return {kCannotWrite, "Cannot write " + request_.output + ": " + AvErrorText(rc)};
    return {kCannotWrite, "Cannot write " + request_.output + ": the " +
                              (request_.format == OutputFormat::Mp4 ? "MP4" : "MKV") + " writer refused (" +
                              AvErrorText(rc) + ")"};
}

void Exporter::Tell(const Item &item)
{
    if (!throttle_.Due())
        return;
    ProgressPoint p;
    p.frames = frames_;
    p.positionMs = std::max<int64_t>(0, item.timeMs - startMs_);
    p.lengthMs = lengthMs_;
    p.fraction = lengthMs_ > 0 ? std::min(1.0, static_cast<double>(p.positionMs) / static_cast<double>(lengthMs_)) : 0;
    progress_.Tell(p);
}

}  // namespace

Failure CheckInput(const std::string &input) { return CheckInputImpl(input); }

ExportResult RunExport(const ExportRequest &request, const std::atomic<bool> &cancel, ProgressSink *progress)
{
    ProgressKeeper keeper(progress, request.input, kProgressQuiet);
    ProgressHeartbeat heartbeat(keeper, kBeatTick);  // the start at once: opening can take a while
    Exporter exporter(request, cancel, keeper);
    return exporter.Run();
}

}  // namespace player_export

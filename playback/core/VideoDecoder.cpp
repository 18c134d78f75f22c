#include "VideoDecoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace playback {
namespace {

constexpr int kCodecThreads = 0;     // FFmpeg picks (cores + 1)
constexpr int kMaxDrainErrors = 64;  // a draining decoder reporting only errors is done

size_t FrameBytes(const AVFrame &f)
{
    const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(f.format), f.width, f.height, 1);
    return size > 0 ? static_cast<size_t>(size) : static_cast<size_t>(f.width) * f.height * 2;
}

}  // namespace

VideoDecoder::~VideoDecoder()
{
    Quit();
    Join();
}

bool VideoDecoder::Start(const StreamInfo &info, IndexSource index, const PlaybackClock &clock)
{
    if (!codec_.Open(*info.video, info.videoTimeBase, kCodecThreads))
        return false;
    info_ = &info;
    index_ = std::move(index);
    clock_ = &clock;
    frameDurationUs_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(info.frameRate), AVRational{1, 1000000}));
    thread_ = std::thread(&VideoDecoder::Run, this);
    return true;
}

void VideoDecoder::Quit()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    packets_.Wake();
    frames_.Wake();
}

void VideoDecoder::Join()
{
    if (thread_.joinable() && !OnThread())
        thread_.join();
}

void VideoDecoder::Restart(int serial, bool untilKey, int64_t firstNumber)
{
    {
        std::lock_guard lock(mutex_);
        restart_ = RestartRequest{serial, untilKey, firstNumber};
        restartPending_ = true;
        skipper_.Reset();  // decoding starts at a key frame: nothing is missing
    }
    wake_.notify_all();
    packets_.Wake();
    frames_.Wake();
}

void VideoDecoder::SetFastPlay(bool fast)
{
    std::lock_guard lock(mutex_);
    fastPlay_ = fast;
}

void VideoDecoder::PictureLate(std::chrono::microseconds lateness, bool fast, int skips)
{
    std::lock_guard lock(mutex_);
    skipper_.FrameReady(lateness, fast, skips);
}

bool VideoDecoder::StopSkipping()
{
    std::lock_guard lock(mutex_);
    if (skipper_.Broken())
        return true;
    skipper_.Reset();
    return false;
}

std::optional<KeyFrame> VideoDecoder::FirstKey() const
{
    std::lock_guard lock(mutex_);
    return firstKey_;
}

int64_t VideoDecoder::StartPts() const
{
    if (auto index = index_())
        return index->StartPts();
    if (info_->startPts != AV_NOPTS_VALUE)
        return info_->startPts;
    const int64_t first = firstPts_.load();
    return first == AV_NOPTS_VALUE ? 0 : first;
}

// Numbers and times a picture; false for one without a picture.
bool VideoDecoder::Number(const AVFrame &decoded, DecodedFrame &out)
{
    if (decoded.width <= 0 || decoded.height <= 0)
        return false;
    const int64_t pts = decoded.best_effort_timestamp;
    const auto index = index_();
    if (info_->timestamps && pts != AV_NOPTS_VALUE) {
        int64_t expected = AV_NOPTS_VALUE;
        firstPts_.compare_exchange_strong(expected, pts);
        out.timeUs = av_rescale_q(pts - StartPts(), info_->videoTimeBase, AVRational{1, 1000000});
        out.number = index ? index->NearestFrame(out.timeUs)
                           : std::max<int64_t>(0, (out.timeUs + frameDurationUs_ / 2) / frameDurationUs_);
    } else {
        // No time (a raw stream, or a picture whose time was lost): the one
        // after the last one.
        out.number = nextNumber_;
        out.timeUs = index ? index->FrameTimeUs(out.number) : out.number * frameDurationUs_;
    }
    nextNumber_ = out.number + 1;
    out.bytes = FrameBytes(decoded);
    out.key = decoded.key_frame != 0;
    out.skips = skips_;
    out.serial = serial_;
    out.wallClockMs = -1;
    if (pts != AV_NOPTS_VALUE)
        for (auto it = pendingClocks_.begin(); it != pendingClocks_.end(); ++it)
            if (it->first == pts) {
                out.wallClockMs = it->second;
                pendingClocks_.erase(it);
                break;
            }
    return true;
}

// Starts over for a requested serial; false when none was requested.
bool VideoDecoder::ApplyRestart()
{
    {
        std::lock_guard lock(mutex_);
        if (!restart_)
            return false;
        serial_ = restart_->serial;
        awaitKey_ = restart_->untilKey;
        nextNumber_ = restart_->firstNumber;
        keyTimeUs_ = nextKeyTimeUs_ = -1;
        restart_.reset();
        restartPending_ = false;
    }
    codec_.Flush();
    inFlight_ = 0;
    codecTime_ = Micros{0};
    drained_ = false;
    drainSent_ = false;
    held_.reset();
    pendingClocks_.clear();
    drainErrors_ = 0;
    refusals_ = 0;
    return true;
}

void VideoDecoder::PushEnd(int serial)
{
    DecodedFrame end;
    end.serial = serial;
    end.end = true;
    frames_.Push(std::move(end), [this] { return Interrupted(); });
}

template <typename Call>
int VideoDecoder::Timed(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    const int rc = call();
    codecTime_ += std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start);
    return rc;
}

int64_t VideoDecoder::PacketTimeUs(const AVPacket &packet) const
{
    const int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (!info_->timestamps || pts == AV_NOPTS_VALUE)
        return -1;
    return av_rescale_q(pts - StartPts(), info_->videoTimeBase, AVRational{1, 1000000});
}

// A picture came out: what it cost joins the recent costs. The estimate is
// their median, so that a start-up picture or a moment when the machine is
// busy elsewhere does not make the policy drop groups; none until a few
// pictures were measured.
void VideoDecoder::CountPictureCost()
{
    costs_[costCount_++ % costs_.size()] = codecTime_;
    codecTime_ = Micros{0};
    if (costCount_ < kCostsBeforePlanning)
        return;
    std::array<Micros, kCostWindow> recent{};
    const size_t n = std::min<size_t>(costCount_, costs_.size());
    std::copy_n(costs_.begin(), n, recent.begin());
    std::nth_element(recent.begin(), recent.begin() + n / 2, recent.begin() + n);
    perFrame_ = recent[n / 2];
}

// The time of the key frame after the current group's, from the index; -1
// while the index or the group is not known.
int64_t VideoDecoder::NextKeyTimeFromIndex() const
{
    if (keyTimeUs_ < 0)
        return -1;
    const auto index = index_();
    const KeyFrame *next = index ? index->KeyFrameAtOrAfterTime(keyTimeUs_ + 1) : nullptr;
    return next ? next->timeUs : -1;
}

// Before a packet is taken (under mutex_): a key packet opens a group of
// pictures and tells when the next group starts; any other packet is
// dropped with the rest of its group when decoding it would make the next
// key frame late.
void VideoDecoder::PlanSkip(const AVPacket &packet, bool key)
{
    if (key) {
        const int64_t timeUs = PacketTimeUs(packet);
        const int64_t groupUs = keyTimeUs_ >= 0 && timeUs > keyTimeUs_ ? timeUs - keyTimeUs_ : -1;
        keyTimeUs_ = timeUs;
        nextKeyTimeUs_ = NextKeyTimeFromIndex();
        if (nextKeyTimeUs_ < 0 && timeUs >= 0 && groupUs > 0)
            nextKeyTimeUs_ = timeUs + groupUs;  // groups tend to be of one length
        return;
    }
    if (nextKeyTimeUs_ < 0)
        nextKeyTimeUs_ = NextKeyTimeFromIndex();  // the index may have come in the meantime
    if (!fastPlay_ || skipper_.Skipping() || nextKeyTimeUs_ < 0 || perFrame_.count() == 0)
        return;
    const auto keyDue = clock_->DueTime(nextKeyTimeUs_);
    if (GopTailSkipper::KeyFrameAtRisk(std::chrono::steady_clock::now(), keyDue, perFrame_, inFlight_))
        skipper_.SkipRest();
}

bool VideoDecoder::Interrupted() const { return quit_.load() || restartPending_.load(); }

// Once the codec is drained nothing more comes until the next seek: waits
// for it (or for quit). True when it waited.
bool VideoDecoder::WaitWhileDrained()
{
    std::unique_lock lock(mutex_);
    if (!drained_ || restart_)
        return false;
    wake_.wait(lock, [&] { return quit_.load() || restart_.has_value(); });
    return true;
}

// A picture came out of the codec: numbered, timed and queued for the
// presenter; `decoded` gets a fresh frame for the next one.
void VideoDecoder::PassOn(AVFramePtr &decoded)
{
    inFlight_ = std::max(0, inFlight_ - 1);
    CountPictureCost();
    DecodedFrame out;
    if (!Number(*decoded, out))
        return;
    out.frame = std::move(decoded);
    decoded = MakeFrame();
    frames_.Push(std::move(out), [this] { return Interrupted(); });
    drainErrors_ = 0;
    refusals_ = 0;
}

// The codec said "end of file", or gave no picture (`rc`) after the end of
// the input was handed to it: nothing more will come from the queue. A
// draining decoder may still report damaged frames ("invalid data") before
// it says "end of file"; it is done when it says so, asks for input, or has
// reported only errors kMaxDrainErrors times.
void VideoDecoder::OnDrainAnswer(int rc)
{
    if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN) && ++drainErrors_ < kMaxDrainErrors)
        return;
    drained_ = true;
    PushEnd(serial_);
}

// Notes the file's first key frame and asks the skip policy (under mutex_)
// whether the packet is to be decoded.
bool VideoDecoder::Admit(const QueuedPacket &item, bool key)
{
    std::lock_guard lock(mutex_);
    if (key && !firstKey_ && item.serial == 0)
        firstKey_ = KeyFrame{item.byteOffset, item.packet->pts, item.packet->dts, 0, 0};
    PlanSkip(*item.packet, key);
    if (!skipper_.Accept(key))
        return false;
    skips_ = skipper_.Skips();
    return true;
}

// Takes the next packet from the queue and holds it when it is to be
// decoded; false when not: interrupted, stale (from before a seek), dropped
// (before the first key packet, or skipped), or the end of the input, which
// starts draining the codec.
bool VideoDecoder::HoldNextPacket()
{
    QueuedPacket item;
    if (!packets_.Pop(item, [this] { return Interrupted(); }))
        return false;
    // A packet taken just after a seek may be its first one, the key frame:
    // the restart applies before it is judged.
    ApplyRestart();
    if (item.serial != serial_)
        return false;
    if (!item.packet) {
        codec_.Send(nullptr);  // drain what the codec still holds
        drainSent_ = true;
        return false;
    }
    const bool key = (item.packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (awaitKey_) {
        if (!key)
            return false;  // a seek by time may start inside a group of pictures
        awaitKey_ = false;
    }
    if (!Admit(item, key))
        return false;
    if (item.wallClockMs >= 0 && item.packet->pts != AV_NOPTS_VALUE) {
        if (pendingClocks_.size() >= kMaxPendingClocks)
            pendingClocks_.pop_front();
        pendingClocks_.emplace_back(item.packet->pts, item.wallClockMs);
    }
    held_ = std::move(item.packet);
    return true;
}

// A codec that reported an error may still hold a picture to hand out
// before it takes more input: the packet is kept until it does (once).
// Other errors: the damaged packet is skipped.
void VideoDecoder::SendHeld()
{
    const int sent = Timed([&] { return codec_.Send(held_.get()); });
    if (sent == 0)  // a packet without a picture must not count for ever
        inFlight_ = std::min(inFlight_ + 1, kMaxInFlight);
    if (sent != AVERROR(EAGAIN) || ++refusals_ > 1) {
        held_.reset();
        refusals_ = 0;
    }
}

// The decoder thread: takes pictures out of the codec while it has them,
// feeds it a packet when it wants one, and after draining waits for the
// next seek.
void VideoDecoder::Run()
{
    AVFramePtr decoded = MakeFrame();
    while (!quit_) {
        if (WaitWhileDrained())
            continue;
        ApplyRestart();
        const int rc = Timed([&] { return codec_.Receive(decoded.get()); });
        if (rc == 0)
            PassOn(decoded);
        else if (rc == AVERROR_EOF || drainSent_)
            OnDrainAnswer(rc);
        else if (held_ || HoldNextPacket())  // the codec wants input (or rejected damaged data): feed it
            SendHeld();
    }
}

}  // namespace playback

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
    framePool_.Attach(codec_.Context());  // before the first packet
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

void VideoDecoder::ReleaseHold()
{
    {
        std::lock_guard lock(mutex_);
        holdReleased_ = true;
    }
    wake_.notify_all();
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
    if (fastPlay_ && !fast)
        skipper_.Plan(GopTailSkipper::kWhole);  // what is not dropped yet is decoded
    if (!fastPlay_ && fast)
        remeasure_ = true;  // pictures come flat out from now on: measure them anew
    fastPlay_ = fast;
}

void VideoDecoder::PictureLate(std::chrono::microseconds lateness, bool fast, int skips)
{
    std::lock_guard lock(mutex_);
    // The decoder found no room for a picture since the last one was
    // judged: it is ahead, and the lateness is the showing's.
    const int waits = waitsForRoom_.load();
    const bool decodingAhead = waits != judgedWaits_;
    judgedWaits_ = waits;
    skipper_.FrameReady(lateness, fast, skips, decodingAhead);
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
        packetNumber_ = restart_->firstNumber;
        keyTimeUs_ = nextKeyTimeUs_ = plannedNextKeyUs_ = -1;
        nextKeyExact_ = false;
        plannedRate_ = 0;
        restart_.reset();
        restartPending_ = false;
    }
    codec_.Flush();
    inFlight_ = 0;
    lastSent_.reset();
    waited_ = Micros{0};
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

// Runs a call that may wait (for packets, for room in the frame queue, for
// a seek) and leaves its time out of what pictures cost. While this thread
// waits, the codec's threads finish the pictures they hold: the packets
// sent next return early, and say nothing of the codec's pace either.
template <typename Wait>
bool VideoDecoder::Waiting(Wait wait)
{
    const auto start = Clock::now();
    const bool result = wait();
    const auto waited = std::chrono::duration_cast<Micros>(Clock::now() - start);
    waited_ += waited;
    if (waited > kIdle)
        unmeasured_ = std::max(unmeasured_, inFlight_ + 1);
    return result;
}

// A packet's time from the stream's start: its own, else its place
// (`number`) at the frame rate (a raw stream).
int64_t VideoDecoder::PacketTimeUs(const AVPacket &packet, int64_t startPts, int64_t number) const
{
    const int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (!info_->timestamps || pts == AV_NOPTS_VALUE)
        return number * frameDurationUs_;
    return av_rescale_q(pts - startPts, info_->videoTimeBase, AVRational{1, 1000000});
}

// A packet went to the codec at `now`: the time since the one before, less
// the waits, is what it cost (unless a wait let the codec work ahead). The
// estimate is the mean of the last kCostWindow (MeanCost).
void VideoDecoder::CountPictureCost(Clock::time_point now)
{
    if (remeasure_.exchange(false)) {
        costCount_ = 0;
        perPicture_ = Micros{0};
    }
    if (unmeasured_ > 0) {
        --unmeasured_;
    } else if (lastSent_) {
        Micros cost = std::chrono::duration_cast<Micros>(now - *lastSent_) - waited_;
        cost = std::max(cost, Micros{0});
        costs_[costCount_++ % costs_.size()] = cost;
        if (costCount_ >= kCostsBeforePlanning)
            perPicture_ = MeanCost();
    }
    lastSent_ = now;
    waited_ = Micros{0};
}

// The mean of the costs measured, each counting at most three times their
// median: a moment when the machine was busy elsewhere says little of the
// pace, while the mean of the rest is the pace itself (frame threading makes
// some calls long and others short). Of the first few, the highest is left
// out.
VideoDecoder::Micros VideoDecoder::MeanCost() const
{
    const size_t n = std::min(costCount_, costs_.size());
    std::array<Micros, kCostWindow> sorted{};
    std::copy_n(costs_.begin(), n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(n));
    const size_t counted = n < kSettledCosts ? n - 1 : n;
    const Micros bound = sorted[n / 2] * 3;
    Micros sum{0};
    for (size_t i = 0; i < counted; ++i)
        sum += std::min(sorted[i], bound);
    return sum / static_cast<int64_t>(counted);
}

// Every cost measured counts `scale` of what it was.
void VideoDecoder::ScaleCosts(double scale)
{
    for (Micros &cost : costs_)
        cost = std::chrono::duration_cast<Micros>(cost * scale);
    perPicture_ = std::chrono::duration_cast<Micros>(perPicture_ * scale);
}

// The next key frame's time after the current group's key (under mutex_),
// the packet at `fromUs` being the last one taken: from the index; else the
// first key packet queued (or the end of the input); else the last packet
// queued is a lower bound, or one group length on when that reaches
// further.
void VideoDecoder::FindNextKey(int64_t fromUs)
{
    nextKeyExact_ = false;
    nextKeyTimeUs_ = -1;
    if (keyTimeUs_ < 0)
        return;
    if (const auto index = index_())
        if (const KeyFrame *next = index->KeyFrameAtOrAfterTime(keyTimeUs_ + 1)) {
            nextKeyTimeUs_ = next->timeUs;
            nextKeyExact_ = true;
            return;
        }
    const int64_t startPts = StartPts();
    int64_t queued = 0, lastUs = fromUs, foundUs = -1;
    packets_.Peek([&](const QueuedPacket &item) {
        if (item.serial != serial_)
            return false;
        ++queued;
        if (!item.packet) {  // the end: the group ends with the last picture
            foundUs = lastUs + frameDurationUs_;
            return true;
        }
        const int64_t timeUs = PacketTimeUs(*item.packet, startPts, packetNumber_ + queued);
        if ((item.packet->flags & AV_PKT_FLAG_KEY) && timeUs > keyTimeUs_) {
            foundUs = timeUs;
            return true;
        }
        lastUs = std::max(lastUs, timeUs);
        return false;
    });
    if (foundUs > keyTimeUs_) {
        nextKeyTimeUs_ = foundUs;
        nextKeyExact_ = true;
        return;
    }
    nextKeyTimeUs_ = lastUs + frameDurationUs_;
    if (groupUs_ > 0)
        nextKeyTimeUs_ = std::max(nextKeyTimeUs_, keyTimeUs_ + groupUs_);
}

// A key packet at `timeUs` opens a group (under mutex_).
void VideoDecoder::OpenGroup(int64_t timeUs)
{
    if (keyTimeUs_ >= 0 && timeUs > keyTimeUs_)
        groupUs_ = timeUs - keyTimeUs_;
    keyTimeUs_ = timeUs;
    // The group before dropped its tail, yet decoding had to wait for room
    // for its pictures: it was ahead, pictures cost less than estimated. No
    // pace can be measured while it waits, so the estimate comes down until
    // decoding runs flat out again and measures it.
    if (fastPlay_ && skipper_.Broken() && aheadInGroup_)
        ScaleCosts(kAheadCostScale);
    aheadInGroup_ = false;
    skipper_.NewGroup();
    FindNextKey(timeUs);
}

// How many of the group's pictures from the packet at `timeUs` on are
// decoded (under mutex_): all unless playing fast.
void VideoDecoder::PlanGroup(int64_t timeUs, bool atKey, Clock::time_point now)
{
    plannedRate_ = fastPlay_ ? clock_->Rate() : 0;
    plannedNextKeyUs_ = nextKeyTimeUs_;
    plannedCost_ = perPicture_;
    plannedSettled_ = std::min(costCount_, costs_.size()) >= kSettledCosts;
    const auto keyDue = nextKeyTimeUs_ >= 0 ? clock_->DueTime(nextKeyTimeUs_) : Clock::time_point::max();
    if (!fastPlay_ || timeUs < 0 || keyDue == Clock::time_point::max()) {
        skipper_.Plan(GopTailSkipper::kWhole);
        return;
    }
    GopTailSkipper::Budget budget;
    budget.untilNextKey = std::chrono::duration_cast<Micros>(keyDue - now);
    budget.perPicture = perPicture_;
    budget.inFlight = inFlight_;
    budget.pictures = static_cast<int>(std::max<int64_t>(
        1, (nextKeyTimeUs_ - timeUs + frameDurationUs_ / 2) / frameDurationUs_));
    budget.atKey = atKey;
    if (atKey)
        budget.keyLead = std::chrono::duration_cast<Micros>(clock_->DueTime(timeUs) - now);
    skipper_.Plan(GopTailSkipper::PicturesToDecode(budget));
}

// Whatever the plan said, the rest of the group goes when decoding one more
// picture would make the next key frame more than kBehind late (under
// mutex_): the machine slowed down within the group.
void VideoDecoder::GuardNextKey(Clock::time_point now)
{
    if (nextKeyTimeUs_ < 0 || perPicture_.count() == 0)
        return;
    const auto keyDue = clock_->DueTime(nextKeyTimeUs_);
    if (keyDue != Clock::time_point::max() &&
        GopTailSkipper::KeyFrameAtRisk(now, keyDue + GopTailSkipper::kBehind, perPicture_, inFlight_))
        skipper_.SkipRest();
}

// Before a packet is taken (under mutex_): a key packet opens a group of
// pictures and plans it; within a group the plan is made again when its
// facts changed (fast play began, the rate changed, the next key frame's
// time became known, the estimate of a picture's cost changed while it
// rests on a few pictures only: the first group of fast play).
void VideoDecoder::PlanSkip(const AVPacket &packet, bool key)
{
    const auto now = Clock::now();
    const int64_t timeUs = PacketTimeUs(packet, StartPts(), packetNumber_);
    if (key) {
        OpenGroup(timeUs);
        PlanGroup(timeUs, true, now);
        return;
    }
    if (!fastPlay_ || skipper_.Skipping())
        return;
    if (!nextKeyExact_)
        FindNextKey(timeUs);  // more packets queued, or the index arrived
    if (plannedRate_ != clock_->Rate() || nextKeyTimeUs_ != plannedNextKeyUs_ ||
        (!plannedSettled_ && perPicture_ != plannedCost_))
        PlanGroup(timeUs, false, now);
    GuardNextKey(now);
}

bool VideoDecoder::Interrupted() const { return quit_.load() || restartPending_.load(); }

// Once the codec is drained nothing more comes until the next seek: waits
// for it (or for quit). True when it waited.
bool VideoDecoder::WaitWhileDrained()
{
    return Waiting([&] {
        std::unique_lock lock(mutex_);
        if (!drained_ || restart_)
            return false;
        wake_.wait(lock, [&] { return quit_.load() || restart_.has_value(); });
        return true;
    });
}

// Held after the first picture (HoldAfterFirstPicture): waits until it is
// released, or a seek or the end comes first; a wait like any other, left
// out of a picture's cost. The codec's threads finish the pictures they
// have meanwhile.
void VideoDecoder::WaitWhileHeld()
{
    if (!holding_)
        return;
    Waiting([&] {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return holdReleased_ || quit_.load() || restartPending_.load(); });
        return true;
    });
    holding_ = false;
}

// A picture came out of the codec: numbered, timed and queued for the
// presenter; `decoded` gets a fresh frame for the next one.
void VideoDecoder::PassOn(AVFramePtr &decoded)
{
    inFlight_ = std::max(0, inFlight_ - 1);
    DecodedFrame out;
    if (!Number(*decoded, out))
        return;
    out.frame = std::move(decoded);
    decoded = MakeFrame();
    const bool queued = Waiting([&] { return frames_.Push(std::move(out), [this] { return Interrupted(); }); });
    if (queued && holdArmed_) {
        holdArmed_ = false;
        holding_ = true;
    }
    drainErrors_ = 0;
    refusals_ = 0;
}

// Waits while the frame queue is full, before the next picture is taken out
// of the codec: a picture in this thread's hands, waiting for room, would be
// one more full-size picture alive beside the queue's and the codec's own,
// and the codec keeps a finished picture just as well (it decodes nothing
// more while no packet is sent). False when interrupted.
bool VideoDecoder::WaitForRoom()
{
    if (!frames_.AtBound())
        return true;
    waitsForRoom_.fetch_add(1);
    aheadInGroup_ = true;
    return Waiting([&] { return frames_.WaitForRoom([this] { return Interrupted(); }); });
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
    WaitWhileHeld();
    QueuedPacket item;
    if (!Waiting([&] { return packets_.Pop(item, [this] { return Interrupted(); }); }))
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
    const bool admitted = Admit(item, key);
    ++packetNumber_;
    if (!admitted)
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
    const int sent = codec_.Send(held_.get());
    if (sent == 0) {
        CountPictureCost(Clock::now());
        inFlight_ = std::min(inFlight_ + 1, kMaxInFlight);  // a packet without a picture must not count for ever
    }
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
        if (!WaitForRoom())
            continue;
        const int rc = codec_.Receive(decoded.get());
        if (rc == 0)
            PassOn(decoded);
        else if (rc == AVERROR_EOF || drainSent_)
            OnDrainAnswer(rc);
        else if (held_ || HoldNextPacket())  // the codec wants input (or rejected damaged data): feed it
            SendHeld();
    }
}

}  // namespace playback

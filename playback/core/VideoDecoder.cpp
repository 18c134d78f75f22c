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
    return true;
}

void VideoDecoder::PushEnd(int serial)
{
    DecodedFrame end;
    end.serial = serial;
    end.end = true;
    frames_.Push(std::move(end), [this] { return quit_.load() || restartPending_.load(); });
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

void VideoDecoder::Run()
{
    const auto interrupted = [this] { return quit_.load() || restartPending_.load(); };
    AVFramePtr decoded = MakeFrame();
    int drainErrors = 0;
    int refusals = 0;  // packets the codec would not take since its last answer
    while (!quit_) {
        {
            std::unique_lock lock(mutex_);
            if (drained_ && !restart_) {  // nothing more until the next seek
                wake_.wait(lock, [&] { return quit_.load() || restart_.has_value(); });
                continue;
            }
        }
        if (ApplyRestart()) {
            drainErrors = 0;
            refusals = 0;
        }
        const int rc = Timed([&] { return codec_.Receive(decoded.get()); });
        if (rc == 0) {
            inFlight_ = std::max(0, inFlight_ - 1);
            CountPictureCost();
            DecodedFrame out;
            if (Number(*decoded, out)) {
                out.frame = std::move(decoded);
                decoded = MakeFrame();
                frames_.Push(std::move(out), interrupted);
                drainErrors = 0;
                refusals = 0;
            }
            continue;
        }
        if (rc == AVERROR_EOF) {
            drained_ = true;
            PushEnd(serial_);
            continue;
        }
        if (drainSent_) {
            // Nothing more will come from the queue: a draining decoder may
            // still report damaged frames ("invalid data") before it says
            // "end of file", and it is done when it only reports errors.
            if (rc != AVERROR(EAGAIN) && ++drainErrors < kMaxDrainErrors)
                continue;
            drained_ = true;
            PushEnd(serial_);
            continue;
        }
        // The codec wants input (or rejected damaged data): feed it.
        if (!held_) {
            QueuedPacket item;
            if (!packets_.Pop(item, interrupted))
                continue;
            // A packet taken just after a seek may be its first one, the key
            // frame: the restart applies before it is judged.
            if (ApplyRestart()) {
                drainErrors = 0;
                refusals = 0;
            }
            if (item.serial != serial_)
                continue;  // from before a seek
            if (!item.packet) {
                codec_.Send(nullptr);  // drain what the codec still holds
                drainSent_ = true;
                continue;
            }
            const bool key = (item.packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (awaitKey_) {
                if (!key)
                    continue;  // a seek by time may start inside a group of pictures
                awaitKey_ = false;
            }
            {
                std::lock_guard lock(mutex_);
                if (key && !firstKey_ && item.serial == 0)
                    firstKey_ = KeyFrame{item.byteOffset, item.packet->pts, item.packet->dts, 0, 0};
                PlanSkip(*item.packet, key);
                if (!skipper_.Accept(key))
                    continue;
                skips_ = skipper_.Skips();
            }
            if (item.wallClockMs >= 0 && item.packet->pts != AV_NOPTS_VALUE) {
                if (pendingClocks_.size() >= kMaxPendingClocks)
                    pendingClocks_.pop_front();
                pendingClocks_.emplace_back(item.packet->pts, item.wallClockMs);
            }
            held_ = std::move(item.packet);
        }
        // A codec that reported an error may still hold a picture to hand
        // out before it takes more input: keep the packet until it does.
        // Other errors: the damaged packet is skipped.
        const int sent = Timed([&] { return codec_.Send(held_.get()); });
        if (sent == 0)  // a packet without a picture must not count for ever
            inFlight_ = std::min(inFlight_ + 1, kMaxInFlight);
        if (sent != AVERROR(EAGAIN) || ++refusals > 1) {
            held_.reset();
            refusals = 0;
        }
    }
}

}  // namespace playback

// The decoder thread of a pipeline: takes video packets from the reader's
// queue, decodes them (FFmpeg's own threads inside) and puts the pictures,
// numbered and timed, into the small frame queue that the presenter shows
// from. Decoding never waits for drawing beyond that queue's few places.
//
// A seek restarts it for a new serial: the codec is flushed, packets and
// pictures of other serials are stale. Numbers come from the index when it
// is complete, otherwise from the time stamps and the frame rate.
// The fast-play skip policy (GopTailSkipper) lives here, where packets are
// taken: it plans each group's pictures from the clock, the next key frame's
// time and what a picture costs to decode, and the presenter tells it how
// late the pictures are.
//
// Thread-safety: every member from any thread; Start once; Join from the
// owner after Quit.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Decoder.h"
#include "FrameIndex.h"
#include "FramePool.h"
#include "FrameQueue.h"
#include "GopTailSkipper.h"
#include "PacketQueue.h"
#include "PlaybackClock.h"

namespace playback {

class VideoDecoder {
public:
    using IndexSource = std::function<std::shared_ptr<const FrameIndex>()>;
    using Clock = std::chrono::steady_clock;
    using Micros = std::chrono::microseconds;

    VideoDecoder(PacketQueue &packets, FrameQueue &frames) : packets_(packets), frames_(frames) {}
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Opens the codec of `info` (which outlives it) and starts the thread;
    // false when the codec cannot be opened. `clock` (which outlives it)
    // tells when pictures are due.
    bool Start(const StreamInfo &info, IndexSource index, const PlaybackClock &clock);
    // Before Start: once its first picture is passed on, the decoder takes
    // no packet until ReleaseHold (or a restart). A file opens on one
    // picture; decoding on before a later one is wanted would compete with
    // drawing it, and with closing right after it.
    void HoldAfterFirstPicture() { holdArmed_ = true; }
    void ReleaseHold();
    void Quit();
    void Join();
    bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Decoding starts over for `serial`: only its packets are decoded, from
    // the first key packet when `untilKey`; pictures without a time are
    // numbered from `firstNumber`.
    void Restart(int serial, bool untilKey, int64_t firstNumber);
    // Whether skips may be planned: playing faster than 1x with no seek or
    // step under way (their frames must all be decoded).
    void SetFastPlay(bool fast);
    // A picture (its DecodedFrame::skips) was ready `lateness` after its due time.
    void PictureLate(std::chrono::microseconds lateness, bool fast, int skips);
    // Ends a skip that has dropped nothing yet; true when packets of the
    // current group of pictures were dropped already.
    bool StopSkipping();

    // The file's first key frame, once its packet went by (serial 0).
    std::optional<KeyFrame> FirstKey() const;
    // The video stream's first time: from the index, the container, or the
    // first picture decoded.
    int64_t StartPts() const;

private:
    void Run();
    bool Interrupted() const;  // quit, or a restart asked for
    bool WaitWhileDrained();
    void PassOn(AVFramePtr &decoded);
    bool WaitForRoom();
    void OnDrainAnswer(int rc);
    bool HoldNextPacket();
    bool Admit(const QueuedPacket &item, bool key);
    void WaitWhileHeld();
    void SendHeld();
    bool Number(const AVFrame &decoded, DecodedFrame &out);
    void PushEnd(int serial);
    bool ApplyRestart();
    void PlanSkip(const AVPacket &packet, bool key);
    void OpenGroup(int64_t timeUs);
    void PlanGroup(int64_t timeUs, bool atKey, Clock::time_point now);
    void GuardNextKey(Clock::time_point now);
    int64_t PacketTimeUs(const AVPacket &packet, int64_t startPts, int64_t number) const;
    void FindNextKey(int64_t fromUs);
    template <typename Wait>
    bool Waiting(Wait wait);
    void CountPictureCost(Clock::time_point now);
    void ScaleCosts(double scale);
    Micros MeanCost() const;

    PacketQueue &packets_;
    FrameQueue &frames_;
    const StreamInfo *info_ = nullptr;
    IndexSource index_;
    const PlaybackClock *clock_ = nullptr;
    FramePool framePool_;  // the codec's picture buffers: declared first, so it outlives the codec
    Decoder codec_;
    int64_t frameDurationUs_ = 40'000;

    // Requests and what the presenter reads (mutex_).
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    struct RestartRequest {
        int serial;
        bool untilKey;
        int64_t firstNumber;
    };
    std::optional<RestartRequest> restart_;
    GopTailSkipper skipper_;
    bool fastPlay_ = false;
    // The current group of pictures: its key frame's time and the next one's
    // (from the index, the packets queued, else one group length on), -1
    // when not known; `nextKeyExact_` false while the next key's time is
    // only a lower bound (no key among the packets queued yet).
    int64_t keyTimeUs_ = -1;
    int64_t nextKeyTimeUs_ = -1;
    bool nextKeyExact_ = false;
    int64_t groupUs_ = -1;  // the last whole group's length
    // What the current group's plan was made for: fast play at this rate
    // (0: not planned, every picture decoded).
    double plannedRate_ = 0;
    int64_t plannedNextKeyUs_ = -1;  // the next key frame's time it was made with
    Micros plannedCost_{0};          // a picture's cost it was made with
    bool plannedSettled_ = false;    // whether that cost rested on kSettledCosts pictures
    int judgedWaits_ = 0;  // waitsForRoom_ when the last picture was judged late or not
    std::optional<KeyFrame> firstKey_;
    std::atomic<bool> restartPending_{false};
    std::atomic<bool> quit_{false};
    bool holdReleased_ = false;  // ReleaseHold was called
    std::atomic<int64_t> firstPts_{AV_NOPTS_VALUE};
    std::atomic<int> waitsForRoom_{0};  // times a picture was due to be taken with the frame queue full
    std::atomic<bool> remeasure_{false};  // fast play began: costs measured before do not count

    // The decoder thread only (holdArmed_ set before it starts).
    bool holdArmed_ = false;   // hold after the first picture passed on
    bool holding_ = false;     // that picture is passed on: no packet until released
    int serial_ = 0;
    bool awaitKey_ = false;
    bool drained_ = false;    // the codec holds nothing more for this serial
    bool drainSent_ = false;  // the end of the input was handed to the codec
    AVPacketPtr held_;        // a packet the codec could not take yet
    int drainErrors_ = 0;     // errors while draining since the last picture
    int refusals_ = 0;        // times the codec would not take held_ since its last answer
    // The recorder's clocks of the packets sent and not yet decoded, by
    // their time: pictures come out reordered, and find their clock by the
    // time the codec gives them. Bounded: a packet without a picture
    // (damage) must not keep its entry for ever.
    static constexpr size_t kMaxPendingClocks = 64;
    std::deque<std::pair<int64_t, int64_t>> pendingClocks_;  // (pts, clock ms)
    int64_t nextNumber_ = 0;
    int64_t packetNumber_ = 0;  // the next packet's place since the restart: the time of a packet without one
    int skips_ = 0;  // the skipper's count when the last packet was taken
    // What a picture costs: the wall time from one packet sent to the codec
    // to the next, less the waits for packets, for room in the frame queue
    // and for a seek, averaged over the last kCostWindow packets. With frame
    // threading one call's time says little (a call may return a picture
    // finished long before, or wait for one of several in progress); the
    // time per picture while decoding runs is the codec's throughput.
    static constexpr size_t kCostWindow = 32;
    static constexpr size_t kCostsBeforePlanning = 4;
    static constexpr size_t kSettledCosts = 16;  // a plan on fewer is made again as more come
    std::optional<Clock::time_point> lastSent_;  // none after a restart
    static constexpr Micros kIdle{200};  // a wait this long lets the codec's threads work ahead
    int unmeasured_ = 0;  // packets to send before the pace is measured again
    bool aheadInGroup_ = false;  // a picture of the current group waited for room
    static constexpr double kAheadCostScale = 0.9;
    Micros waited_{0};  // waits since the last packet sent
    std::array<Micros, kCostWindow> costs_{};  // the last packets' costs, a ring
    size_t costCount_ = 0;
    Micros perPicture_{0};  // their mean; 0 until a few were measured
    static constexpr int kMaxInFlight = 8;
    int inFlight_ = 0;     // packets in the codec whose pictures have not come out

    std::thread thread_;
};

}  // namespace playback

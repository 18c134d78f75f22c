/*
 * Builds a FrameIndex from a recording's video packets and answers lookups on it. BuildFrameIndex
 * takes the reader's own frame list when it has one, else reads every packet, reporting partial
 * indexes through the progress callback. MakeFrameIndex fills missing presentation times, rescales
 * them to microseconds from the earliest one, sorts them into presentation order, and numbers each
 * key frame by where its time falls; without timestamps, frames are numbered and timed in file
 * order. Lookups binary-search the sorted times and key frames and scan the per-frame clocks
 * linearly.
 */
#include "FrameIndex.h"

#include <algorithm>
#include <chrono>

#include "RecordingEnd.h"

namespace playback {
namespace {

using Entry = IndexedFrame;

// Damaged or oddly muxed streams have packets without a time. With a
// constant frame rate their times are the holes in the grid of the others;
// otherwise the best guess is the frame after the previous one.
void FillMissingTimes(std::vector<Entry> &entries, int64_t step)
{
    std::vector<size_t> missing;
    std::vector<int64_t> present;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pts == AV_NOPTS_VALUE)
            missing.push_back(i);
        else
            present.push_back(entries[i].pts);
    }
    // Nothing to fill, or no known time to place the missing ones around.
    if (missing.empty() || present.empty())
        return;
    std::sort(present.begin(), present.end());
    std::vector<int64_t> holes;
    // A hole is a grid point at least half a step short of the next known time: with step 3000 and
    // known times 0, 3000, 9000, the only hole is 6000. Collecting stops once the holes outnumber
    // the missing frames.
    for (size_t i = 0; i + 1 < present.size() && holes.size() <= missing.size(); ++i)
        for (int64_t t = present[i] + step; t + step / 2 < present[i + 1]; t += step)
            holes.push_back(t);
    // When the grid fits, missing frames take the holes in file order, and any left over go after
    // the last known time: with holes {6000}, last 9000 and two missing, they get 6000 and 12000.
    // Otherwise dts, then the previous frame plus a step; a frame with neither stays without a
    // time.
    const bool gridFits = holes.size() <= missing.size();
    size_t next = 0;
    int64_t lastPts = AV_NOPTS_VALUE;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &e = entries[i];
        if (e.pts == AV_NOPTS_VALUE) {
            if (gridFits && next < holes.size())
                e.pts = holes[next++];
            else if (gridFits)
                e.pts = present.back() + step * static_cast<int64_t>(++next - holes.size());
            else if (e.dts != AV_NOPTS_VALUE)
                e.pts = e.dts;
            else if (lastPts != AV_NOPTS_VALUE)
                e.pts = lastPts + step;
        }
        // Filled times count too, so a run of missing frames steps on from the last one.
        if (e.pts != AV_NOPTS_VALUE)
            lastPts = e.pts;
    }
}

// How often a growing index is told (wall time while reading).
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Declared ahead because ReadEveryVideoFrame hands it partial indexes before its definition below.
FrameIndex MakeFrameIndex(std::vector<Entry> entries, const StreamInfo &info);

// Stops at cancellation or at any read result other than a packet; packets of other streams are
// skipped.
void ReadEveryVideoFrame(ContainerReader &reader, std::vector<Entry> &entries, const std::atomic<bool> &cancel,
                         const IndexProgress &progress)
{
    MediaPacket packet;
    auto told = std::chrono::steady_clock::now();
    while (!cancel.load(std::memory_order_relaxed)) {
        if (reader.Read(packet) != ReadStatus::Packet)
            break;
        if (packet.kind != StreamKind::Video)
            continue;
        const AVPacket *p = packet.packet.get();
        entries.push_back({p->pts, p->dts, packet.byteOffset, packet.key, packet.wallClockMs});
        // The clock is only looked at every 256 frames, and an index is handed out at most once
        // per kProgressInterval.
        if (progress && entries.size() % 256 == 0 &&
            std::chrono::steady_clock::now() - told >= kProgressInterval) {
            // MakeFrameIndex takes its vector by value, so the entries read so far are copied here
            // and keep growing.
            progress(MakeFrameIndex(entries, reader.Info()));
            told = std::chrono::steady_clock::now();
        }
    }
}

}  // namespace

// The frame duration is kept at least 1 microsecond, so DurationUs always adds a positive
// last-frame length.
FrameIndex::FrameIndex(std::vector<int64_t> frameTimesUs, std::vector<KeyFrame> keyFrames,
                       int64_t startPts, int64_t frameDurationUs, std::vector<int64_t> clocksMs)
    : timesUs_(std::move(frameTimesUs)), keys_(std::move(keyFrames)), startPts_(startPts),
      frameDurationUs_(std::max<int64_t>(frameDurationUs, 1)), clocksMs_(std::move(clocksMs))
{
    // Clocks that do not match the frame count are dropped, so HasClock answers false and
    // FrameClockMs -1.
    if (clocksMs_.size() != timesUs_.size())
        clocksMs_.clear();
}

int64_t FrameIndex::FrameClockMs(int64_t frame) const
{
    if (frame < 0 || frame >= static_cast<int64_t>(clocksMs_.size()))
        return -1;
    return clocksMs_[static_cast<size_t>(frame)];
}

int64_t FrameIndex::FrameAtOrBeforeClock(int64_t clockMs) const
{
    // Scanning from the end gives the latest-played match: clocks {100, 200, 50, 150} and 120 give
    // frame 2.
    for (size_t i = clocksMs_.size(); i-- > 0;)
        if (clocksMs_[i] >= 0 && clocksMs_[i] <= clockMs)
            return static_cast<int64_t>(i);
    return -1;
}

int64_t FrameIndex::FirstClockMs() const
{
    for (const int64_t c : clocksMs_)
        if (c >= 0)
            return c;
    return -1;
}

int64_t FrameIndex::LastClockMs() const
{
    for (size_t i = clocksMs_.size(); i-- > 0;)
        if (clocksMs_[i] >= 0)
            return clocksMs_[i];
    return -1;
}

int64_t FrameIndex::DurationUs() const
{
    // The last frame's start plus one frame: times {0, 40000, 80000} at 40000 per frame give
    // 120000.
    return timesUs_.empty() ? 0 : timesUs_.back() + frameDurationUs_;
}

int64_t FrameIndex::FrameTimeUs(int64_t frame) const
{
    if (timesUs_.empty())
        return 0;
    // Frames outside the index answer the first or the last frame's time.
    frame = std::clamp<int64_t>(frame, 0, FrameCount() - 1);
    return timesUs_[static_cast<size_t>(frame)];
}

int64_t FrameIndex::FrameAtTime(int64_t timeUs) const
{
    const auto it = std::upper_bound(timesUs_.begin(), timesUs_.end(), timeUs);
    // Times before the first frame, and an empty index, answer 0. With times {0, 40000, 80000},
    // 50000 gives frame 1.
    return it == timesUs_.begin() ? 0 : (it - timesUs_.begin()) - 1;
}

int64_t FrameIndex::NearestFrame(int64_t timeUs) const
{
    if (timesUs_.empty())
        return 0;
    const auto it = std::lower_bound(timesUs_.begin(), timesUs_.end(), timeUs);
    if (it == timesUs_.end())
        return FrameCount() - 1;
    if (it == timesUs_.begin())
        return 0;
    const auto before = it - 1;
    // A tie goes to the earlier frame: 20000 between 0 and 40000 gives frame 0.
    return (timeUs - *before <= *it - timeUs) ? before - timesUs_.begin() : it - timesUs_.begin();
}

const KeyFrame *FrameIndex::KeyFrameForFrame(int64_t frame) const
{
    if (keys_.empty())
        return nullptr;
    const auto it = std::upper_bound(keys_.begin(), keys_.end(), frame,
                                     [](int64_t f, const KeyFrame &k) { return f < k.frameNumber; });
    return it == keys_.begin() ? &keys_.front() : &*(it - 1);
}

const KeyFrame *FrameIndex::KeyFrameAtOrBeforeTime(int64_t timeUs) const
{
    const KeyFrame *found = nullptr;
    for (const KeyFrame &k : keys_)  // key frames are few; file order is time order
        if (k.timeUs <= timeUs && (!found || k.timeUs >= found->timeUs))
            found = &k;
    return found;
}

const KeyFrame *FrameIndex::KeyFrameAtOrAfterTime(int64_t timeUs) const
{
    const KeyFrame *found = nullptr;
    for (const KeyFrame &k : keys_)
        if (k.timeUs >= timeUs && (!found || k.timeUs < found->timeUs))
            found = &k;
    return found;
}

std::optional<FrameIndex> BuildFrameIndex(ContainerReader &reader, const std::atomic<bool> &cancel,
                                          const IndexProgress &progress)
{
    std::vector<Entry> entries;
    // A failed listing may have added entries already, so reading starts over from an empty list.
    if (!reader.ListVideoFrames(entries, cancel)) {
        entries.clear();
        ReadEveryVideoFrame(reader, entries, cancel, progress);
    }
    // A cancelled read answers nothing even when frames were read.
    if (cancel.load() || entries.empty())
        return std::nullopt;
    return MakeFrameIndex(std::move(entries), reader.Info());
}

namespace {

// The index of the video frames `entries` lists, in file order.
FrameIndex MakeFrameIndex(std::vector<Entry> entries, const StreamInfo &info)
{
    const AVRational us{1, 1000000};
    const int64_t frameDurationUs = FrameDurationUs(info.frameRate);
    // One frame's length in stream ticks: at 25 frames per second in a 1/90000 time base, 3600.
    const int64_t ptsStep = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(info.frameRate), info.videoTimeBase));
    if (info.timestamps)
        FillMissingTimes(entries, ptsStep);

    std::vector<int64_t> times;
    std::vector<KeyFrame> keys;
    std::vector<int64_t> clocks;  // by frame number, when any frame has a clock
    const bool clocked = std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return e.wallClockMs >= 0; });
    times.reserve(entries.size());
    // Any time still missing after filling sends the whole index down the file-order numbering
    // below.
    const bool timed = info.timestamps &&
                       std::all_of(entries.begin(), entries.end(),
                                   [](const Entry &e) { return e.pts != AV_NOPTS_VALUE; });
    int64_t startPts = 0;
    if (timed) {
        // The smallest time, not the first packet's, so times count from the earliest presentation
        // whatever the file order.
        startPts = std::min_element(entries.begin(), entries.end(),
                                    [](const Entry &a, const Entry &b) { return a.pts < b.pts; })->pts;
        for (const Entry &e : entries)
            times.push_back(av_rescale_q(e.pts - startPts, info.videoTimeBase, us));
        if (clocked) {
            // Each clock goes with its frame's time into presentation order.
            std::vector<std::pair<int64_t, int64_t>> timed(entries.size());
            for (size_t i = 0; i < entries.size(); ++i)
                timed[i] = {times[i], entries[i].wallClockMs};
            // Clocks are paired with the times before those are sorted; the stable sort keeps file
            // order among equal times, which lines clocks up by frame number.
            std::stable_sort(timed.begin(), timed.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            clocks.reserve(timed.size());
            for (const auto &t : timed)
                clocks.push_back(t.second);
        }
        std::sort(times.begin(), times.end());
        for (const Entry &e : entries) {
            if (!e.key)
                continue;
            const int64_t t = av_rescale_q(e.pts - startPts, info.videoTimeBase, us);
            // A key frame's number is its time's place among the sorted times; with equal times it
            // takes the first.
            const int64_t number = std::lower_bound(times.begin(), times.end(), t) - times.begin();
            keys.push_back({e.byteOffset, e.pts, e.dts, number, t});
        }
        // Sorted by frame number, as the upper_bound in KeyFrameForFrame needs.
        std::sort(keys.begin(), keys.end(),
                  [](const KeyFrame &a, const KeyFrame &b) { return a.frameNumber < b.frameNumber; });
    } else {
        // Frame i starts at i frame durations; key frames keep no timestamps and startPts stays 0.
        for (size_t i = 0; i < entries.size(); ++i) {
            const int64_t t = static_cast<int64_t>(i) * frameDurationUs;
            times.push_back(t);
            if (entries[i].key)
                keys.push_back({entries[i].byteOffset, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                                static_cast<int64_t>(i), t});
            if (clocked)
                clocks.push_back(entries[i].wallClockMs);
        }
    }
    return FrameIndex(std::move(times), std::move(keys), startPts, frameDurationUs, std::move(clocks));
}

}  // namespace

}  // namespace playback

// The index of a recording's video frames, built by reading every packet
// once (no decoding): each frame's presentation time, and each key frame's
// byte offset, timestamps and frame number. It answers the exact questions
// of a player: total frames, duration, "which frame shows at t", "from which
// key frame must I decode to reach frame n".
//
// Frame numbers count from 0 in presentation order; times are microseconds
// from the first frame's presentation time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ContainerReader.h"

namespace playback {

struct KeyFrame {
    int64_t byteOffset = -1;
    int64_t pts = AV_NOPTS_VALUE;  // stream time base
    int64_t dts = AV_NOPTS_VALUE;
    int64_t frameNumber = 0;
    int64_t timeUs = 0;
};

class FrameIndex {
public:
    // Frames of a stream without timestamps are numbered in file order and
    // timed by the frame rate; key frames start closed groups there.
    // `clocksMs`: the recorder's clock of each frame in frame-number order
    // (-1 for a frame without), or empty when no frame has one.
    FrameIndex(std::vector<int64_t> frameTimesUs, std::vector<KeyFrame> keyFrames,
               int64_t startPts, int64_t frameDurationUs, std::vector<int64_t> clocksMs = {});

    int64_t FrameCount() const { return static_cast<int64_t>(timesUs_.size()); }
    int64_t FrameDurationUs() const { return frameDurationUs_; }
    // From the first frame's start to the last frame's end.
    int64_t DurationUs() const;
    int64_t StartPts() const { return startPts_; }
    int64_t FrameTimeUs(int64_t frame) const;
    // The frame on display at time t: the last frame starting at or before t.
    int64_t FrameAtTime(int64_t timeUs) const;
    // The frame whose time is nearest to t.
    int64_t NearestFrame(int64_t timeUs) const;
    // The key frame to decode from to reach `frame`: the last one whose
    // frame number is not above it (the first key frame when none is).
    const KeyFrame *KeyFrameForFrame(int64_t frame) const;
    const KeyFrame *KeyFrameAtOrBeforeTime(int64_t timeUs) const;
    const KeyFrame *KeyFrameAtOrAfterTime(int64_t timeUs) const;
    const std::vector<KeyFrame> &KeyFrames() const { return keys_; }

    // The recorder's clock: whether any frame has one, a frame's (-1 when
    // it has none), and the last frame whose clock is at or before `clockMs`
    // (-1 when none is). Clocks may jump back (a recorder's clock set back):
    // the answer is then the last such frame, the one played latest.
    bool HasClock() const { return !clocksMs_.empty(); }
    int64_t FrameClockMs(int64_t frame) const;
    int64_t FrameAtOrBeforeClock(int64_t clockMs) const;
    // The clock of the first and of the last frame that has one; -1 none.
    int64_t FirstClockMs() const;
    int64_t LastClockMs() const;

private:
    std::vector<int64_t> timesUs_;  // sorted presentation times
    std::vector<KeyFrame> keys_;    // sorted by frame number
    int64_t startPts_;
    int64_t frameDurationUs_;
    std::vector<int64_t> clocksMs_;  // by frame number; empty when no frame has a clock
};

// Told now and then while an index is built, with the index of what was
// read so far. Its last group of pictures may still be incomplete: answers
// about frames before its last key frame are final.
using IndexProgress = std::function<void(FrameIndex soFar)>;

// Reads the whole recording through `reader` (which it leaves at the end).
// Answers nothing when cancelled or when no video frame was found.
std::optional<FrameIndex> BuildFrameIndex(ContainerReader &reader, const std::atomic<bool> &cancel,
                                          const IndexProgress &progress = {});

}  // namespace playback

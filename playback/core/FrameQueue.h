// A small bounded queue of decoded pictures between the decoder thread and
// the presenter, as ffplay's frame queue: each picture carries the serial of
// the seek it was decoded for, so the presenter drops what a later seek made
// stale; an entry marked `end` says the decoder holds nothing more.
//
// Thread-safety: all members lock. Push blocks while the queue is full.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "FFmpegPtr.h"

namespace playback {

struct DecodedFrame {
    AVFramePtr frame;  // null in an end entry
    int64_t number = 0;
    int64_t timeUs = 0;
    int64_t wallClockMs = -1;  // the recorder's clock of the picture, -1 unknown
    size_t bytes = 0;
    bool key = false;
    int skips = 0;  // the fast-play skips begun before it was decoded
    int serial = 0;
    bool end = false;
};

class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

    // Waits for room; false (the frame dropped) when aborted or when `stop`,
    // checked on every wake-up, answers true.
    bool Push(DecodedFrame item, const std::function<bool()> &stop)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || items_.size() < capacity_ || stop(); });
        if (aborted_ || items_.size() >= capacity_)
            return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // Waits for a frame; false when aborted or when `stop` answers true.
    bool Pop(DecodedFrame &out, const std::function<bool()> &stop)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || !items_.empty() || stop(); });
        if (aborted_ || items_.empty())
            return false;
        out = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return true;
    }
    void Flush()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        changed_.notify_all();
    }
    void Abort()
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }
    // Wakes every waiter so that it checks its `stop` condition again.
    void Wake()
    {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    size_t Size() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<DecodedFrame> items_;
    bool aborted_ = false;
};

}  // namespace playback

// A bounded queue of compressed packets between the reader thread and a
// decoder thread. Every packet carries the serial number of the seek it
// belongs to, so a decoder can drop what a later seek made stale. A null
// packet marks the end of the input.
//
// Thread-safety: all members lock. Push blocks while the queue is full
// (video); PushDroppingOldest never blocks (audio must not stall the video).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "FFmpegPtr.h"

namespace playback {

struct QueuedPacket {
    AVPacketPtr packet;  // null: end of input
    int serial = 0;
    int64_t byteOffset = -1;
    int64_t wallClockMs = -1;  // the recorder's clock of a video frame (MediaPacket::wallClockMs)
};

class PacketQueue {
public:
    PacketQueue(size_t maxBytes, size_t maxPackets) : maxBytes_(maxBytes), maxPackets_(maxPackets) {}

    // Waits for room; false when aborted or when `stop` (checked on every
    // wake-up) answers true, the packet then being dropped.
    bool Push(QueuedPacket item, const std::function<bool()> &stop = {});
    void PushDroppingOldest(QueuedPacket item);
    // Waits for a packet; false when aborted or when `stop` answers true.
    bool Pop(QueuedPacket &out, const std::function<bool()> &stop = {});
    void Flush();
    void Abort();
    // Wakes every waiter so that it checks its `stop` condition again.
    void Wake();
    size_t Bytes() const;

private:
    bool Full() const { return bytes_ >= maxBytes_ || items_.size() >= maxPackets_; }

    const size_t maxBytes_;
    const size_t maxPackets_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedPacket> items_;
    size_t bytes_ = 0;
    bool aborted_ = false;
};

}  // namespace playback

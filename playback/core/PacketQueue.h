// The queues of compressed packets between the reader thread and the
// decoder threads. Every packet carries the serial number of the seek it
// belongs to, so a decoder can drop what a later seek made stale. A null
// packet marks the end of the input.
//
// Bounded by bytes and by packets. Push blocks while the queue is full
// (video); PushDroppingOldest never blocks (audio must not stall the video).
#pragma once

#include <cstddef>
#include <cstdint>

#include "BoundedQueue.h"
#include "FFmpegPtr.h"

namespace playback {

struct QueuedPacket {
    AVPacketPtr packet;  // null: end of input
    int serial = 0;
    int64_t byteOffset = -1;
    int64_t wallClockMs = -1;  // the recorder's clock of a video frame (MediaPacket::wallClockMs)
};

struct PacketBytes {
    size_t operator()(const QueuedPacket &item) const
    {
        return item.packet ? static_cast<size_t>(item.packet->size) : 0;
    }
};

class PacketQueue : public BoundedQueue<QueuedPacket, PacketBytes> {
public:
    PacketQueue(size_t maxBytes, size_t maxPackets) : BoundedQueue(maxPackets, maxBytes) {}
};

}  // namespace playback

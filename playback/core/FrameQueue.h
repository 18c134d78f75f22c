// A small queue of decoded pictures between the decoder thread and the
// presenter, as ffplay's frame queue: each picture carries the serial of
// the seek it was decoded for, so the presenter drops what a later seek made
// stale; an entry marked `end` says the decoder holds nothing more.
//
// Bounded by pictures. Push blocks while the queue is full.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BoundedQueue.h"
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

using FrameQueue = BoundedQueue<DecodedFrame>;

}  // namespace playback

// The source buffer of stream mode: the caller pushes blocks of a recording
// (InputData), the port's reader thread reads them. Bounded: a block that
// does not fit is refused whole and the caller offers it again later.
//
// Thread-safety: Push/Remaining/Reset/Abort from any thread; Read from the
// one reader thread (it blocks until data arrives or the buffer is aborted).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "ByteSource.h"

namespace playback {

class StreamBuffer final : public ByteSource {
public:
    explicit StreamBuffer(size_t capacity);

    bool Push(const uint8_t *data, size_t size);  // false when full or aborted
    size_t Remaining() const;                     // bytes not yet read
    size_t Capacity() const { return capacity_; }
    void Reset();                                 // drops the bytes not yet read
    void Abort();                                 // wakes and ends every Read
    // Calls `notice` (on the reading thread) once when a read leaves
    // `threshold` bytes or fewer; RearmLowWater makes it come again.
    void SetLowWater(size_t threshold, std::function<void(size_t remaining)> notice);
    void RearmLowWater();

    int Read(uint8_t *buffer, int size) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Size() const override { return -1; }
    bool Seekable() const override { return false; }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable dataReady_;
    std::deque<uint8_t> bytes_;
    int64_t consumed_ = 0;  // bytes handed to the reader so far (its position)
    bool aborted_ = false;
    size_t lowWater_ = 0;
    std::function<void(size_t)> lowWaterNotice_;
    bool lowWaterArmed_ = true;
};

}  // namespace playback

/*
 * A bounded, thread-shared queue of bytes that a producer fills with Push and one reader drains
 * with Read. Read blocks on the condition variable until Push or Abort signals it. Each read
 * advances the count that Seek reports as the position. A one-shot low-water callback fires from
 * Read; SetLowWater or RearmLowWater arms it again.
 */
#include "StreamBuffer.h"

#include <algorithm>
#include <cstdio>

namespace playback {

StreamBuffer::StreamBuffer(size_t capacity) : capacity_(std::max<size_t>(capacity, 4096)) {}

bool StreamBuffer::Push(const uint8_t *data, size_t size)
{
    if (!data || size == 0)
        return false;
    {
        std::lock_guard lock(mutex_);
        // Written as a subtraction so the sum cannot overflow; every accepted push keeps
        // bytes_.size() within capacity_. With capacity 4096 and 4000 bytes held, a 100-byte block
        // is refused whole (100 > 96).
        if (aborted_ || size > capacity_ - bytes_.size())
            return false;
        bytes_.insert(bytes_.end(), data, data + size);
    }
    dataReady_.notify_all();
    return true;
}

size_t StreamBuffer::Remaining() const
{
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

void StreamBuffer::Reset()
{
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

void StreamBuffer::Abort()
{
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    dataReady_.notify_all();
}

int StreamBuffer::Read(uint8_t *buffer, int size)
{
    if (size <= 0)
        return 0;
    std::unique_lock lock(mutex_);
    dataReady_.wait(lock, [&] { return aborted_ || !bytes_.empty(); });
    // Abort wins over bytes still held: a waiting or later Read answers -1 even when the buffer is
    // not empty.
    if (aborted_)
        return -1;
    const size_t n = std::min(bytes_.size(), static_cast<size_t>(size));
    std::copy_n(bytes_.begin(), n, buffer);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    consumed_ += static_cast<int64_t>(n);
    // Disarmed before the call, so later reads stay silent until RearmLowWater or SetLowWater arms
    // it again.
    if (lowWaterNotice_ && lowWaterArmed_ && bytes_.size() <= lowWater_) {
        lowWaterArmed_ = false;
        auto notice = lowWaterNotice_;
        const size_t remaining = bytes_.size();
        // The lock is dropped before the callback, since a notice that calls Push, Remaining or
        // RearmLowWater would otherwise block on this same non-recursive mutex. The copy taken
        // above stays valid even if SetLowWater replaces the callback meanwhile.
        lock.unlock();
        notice(remaining);
    }
    return static_cast<int>(n);
}

void StreamBuffer::SetLowWater(size_t threshold, std::function<void(size_t remaining)> notice)
{
    std::lock_guard lock(mutex_);
    lowWater_ = threshold;
    lowWaterNotice_ = std::move(notice);
    lowWaterArmed_ = true;
}

void StreamBuffer::RearmLowWater()
{
    std::lock_guard lock(mutex_);
    lowWaterArmed_ = true;
}

int64_t StreamBuffer::Seek(int64_t offset, int whence)
{
    // A stream only moves forward; answering the current position keeps
    // FFmpeg's position bookkeeping right.
    std::lock_guard lock(mutex_);
    // Reset drops bytes without touching consumed_, so the reported position counts only bytes
    // actually handed to the reader.
    if (whence == SEEK_CUR && offset == 0)
        return consumed_;
    return -1;
}

}  // namespace playback

/*
 * Implements a blocking packet queue with one mutex and one condition variable that both Push and
 * Pop wait on. Every change notifies all waiters, and bytes_ keeps the summed packet sizes of what
 * is held. Abort makes every later wait give up, Flush empties the queue but leaves it usable, and
 * Wake only rouses waiters so that they re-check their stop predicates.
 */
#include "PacketQueue.h"

namespace playback {

namespace {
// A null packet, which marks the end of input, adds nothing to bytes_.
size_t SizeOf(const QueuedPacket &item) { return item.packet ? static_cast<size_t>(item.packet->size) : 0; }
}

bool PacketQueue::Push(QueuedPacket item, const std::function<bool()> &stop)
{
    std::unique_lock lock(mutex_);
    // The stop predicate is re-checked only when the condition is notified, which is what Wake is
    // for.
    changed_.wait(lock, [&] { return aborted_ || !Full() || (stop && stop()); });
    // A wait ended by stop or Abort queues nothing and answers false.
    if (aborted_ || Full())
        return false;
    bytes_ += SizeOf(item);
    items_.push_back(std::move(item));
    lock.unlock();
    changed_.notify_all();
    return true;
}

void PacketQueue::PushDroppingOldest(QueuedPacket item)
{
    {
        std::lock_guard lock(mutex_);
        if (aborted_)
            return;
        // The oldest packets go until the queue is no longer Full; the new one is pushed even when
        // emptying the queue did not make room.
        while (!items_.empty() && Full()) {
            bytes_ -= SizeOf(items_.front());
            items_.pop_front();
        }
        bytes_ += SizeOf(item);
        items_.push_back(std::move(item));
    }
    changed_.notify_all();
}

bool PacketQueue::Pop(QueuedPacket &out, const std::function<bool()> &stop)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || !items_.empty() || (stop && stop()); });
    if (aborted_ || items_.empty())
        return false;
    out = std::move(items_.front());
    items_.pop_front();
    bytes_ -= SizeOf(out);
    lock.unlock();
    changed_.notify_all();
    return true;
}

void PacketQueue::Flush()
{
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        bytes_ = 0;
    }
    changed_.notify_all();
}

void PacketQueue::Abort()
{
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    changed_.notify_all();
}

void PacketQueue::Wake()
{
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

size_t PacketQueue::Bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace playback

// A bounded first-in first-out queue between two threads, the one mechanism
// behind the packet queues and the picture queue (as ffplay's packet and
// frame queues): Push waits for room, Pop waits for an item, and both give up
// when the queue is aborted or when the caller's `stop` condition, checked on
// every wake-up, answers true. The bound is a number of items and, for items
// that weigh bytes (`Weigh`), a number of bytes; the queue is full when
// either is reached. PushDroppingOldest makes room by dropping from the front
// instead of waiting, for a producer that must never stall.
//
// Thread-safety: all members lock. Every change of the contents or of the
// aborted flag wakes every waiter, notified while the lock is held, so a
// waiter never misses a change and the queue may go as soon as its last
// caller returns. `stop` runs under the lock: it must not call the queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace playback {

// The weight of an item that is bounded by count alone.
struct Weightless {
    template <typename T>
    size_t operator()(const T &) const
    {
        return 0;
    }
};

template <typename T, typename Weigh = Weightless>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t maxItems, size_t maxBytes = SIZE_MAX) : maxItems_(maxItems), maxBytes_(maxBytes) {}

    // Waits for room; false (the item dropped) when aborted or when `stop`
    // answers true.
    bool Push(T item, const std::function<bool()> &stop = {})
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || !Full() || (stop && stop()); });
        if (aborted_ || Full())
            return false;
        bytes_ += Weigh{}(item);
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }
    // Waits until a Push would not wait; false when aborted or when `stop`
    // answers true. For a single producer that should make an item only
    // once there is room for it.
    bool WaitForRoom(const std::function<bool()> &stop = {})
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || !Full() || (stop && stop()); });
        return !aborted_ && !Full();
    }
    // A new bound on the number of items. Items beyond a lowered bound stay
    // and are popped as usual; a producer waits until the queue is below it.
    void SetMaxItems(size_t maxItems)
    {
        std::lock_guard lock(mutex_);
        if (maxItems_ == maxItems)
            return;
        maxItems_ = maxItems;
        changed_.notify_all();
    }
    // Never waits: drops the oldest items until there is room (nothing when
    // aborted).
    void PushDroppingOldest(T item)
    {
        std::lock_guard lock(mutex_);
        if (aborted_)
            return;
        while (!items_.empty() && Full()) {
            bytes_ -= Weigh{}(items_.front());
            items_.pop_front();
        }
        bytes_ += Weigh{}(item);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }
    // Waits for an item; false when aborted or when `stop` answers true.
    bool Pop(T &out, const std::function<bool()> &stop = {})
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || !items_.empty() || (stop && stop()); });
        if (aborted_ || items_.empty())
            return false;
        out = std::move(items_.front());
        items_.pop_front();
        bytes_ -= Weigh{}(out);
        changed_.notify_all();
        return true;
    }
    void Flush()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        bytes_ = 0;
        changed_.notify_all();
    }
    // For good: every wait and every later push or pop fails.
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
    size_t Bytes() const
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Whether a Push would wait for room now.
    bool AtBound() const
    {
        std::lock_guard lock(mutex_);
        return !aborted_ && Full();
    }
    // Shows the items to `look`, oldest first, until it answers true (under
    // the lock: it must not call the queue); whether it did.
    template <typename Look>
    bool Peek(Look look) const
    {
        std::lock_guard lock(mutex_);
        for (const T &item : items_)
            if (look(item))
                return true;
        return false;
    }

private:
    bool Full() const { return items_.size() >= maxItems_ || bytes_ >= maxBytes_; }

    size_t maxItems_;
    const size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    size_t bytes_ = 0;
    bool aborted_ = false;
};

}  // namespace playback

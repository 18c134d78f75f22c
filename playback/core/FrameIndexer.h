// The frame index of one recording file, read on a thread of its own.
//
// The thread opens the file a second time (through its own reader, whose
// reads fail once Cancel is called, so that closing never waits for a long
// scan; opened from what the playing reader learnt where it can be, so that
// the file's streams are not probed twice), reads every packet once and
// publishes what it has read so far every now and then (the partial index)
// and the complete index at the end.
// Anyone may ask, from any thread, without waiting: the complete index
// (IfReady), or an index that settles a question (Settling), waiting at
// most a bound for the reading to get that far.
//
// It knows nothing of the pipeline that owns it: the end of the reading is
// told through the `Done` callback.
//
// Thread-safety: Start, MarkNone, Join are for the owner's thread; Cancel
// and every query are for any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FrameIndex.h"

namespace playback {

class FrameIndexer {
public:
    // Called once on the index thread after the reading ended and its
    // outcome is published: `built` is false when the reading was cancelled
    // or the file could not be indexed.
    using Done = std::function<void(bool built)>;

    FrameIndexer() = default;
    ~FrameIndexer();  // cancels and joins
    FrameIndexer(const FrameIndexer &) = delete;
    FrameIndexer &operator=(const FrameIndexer &) = delete;

    // Starts reading `path` with `format`'s reader, of the camera `channel`
    // (-1: the reader's default); with `reopen` (the playing reader's
    // Reopener), the reader is opened through it. At most once.
    void Start(std::string path, const ContainerFormat *format, int channel, Done done, ReaderReopen reopen = {});
    // No index will ever come (a stream): the questions are settled at once.
    void MarkNone();
    // Stops the reading and wakes every waiter; repeatable.
    void Cancel();
    void Join();

    // Whether the caller is the index thread (set as it starts).
    bool OnThread() const { return std::this_thread::get_id() == threadId_.load(); }
    // The reading ended (or none will come); never waits.
    bool Finished() const { return finished_.load(); }
    // The complete index, else null; never waits.
    std::shared_ptr<const FrameIndex> IfReady() const;
    // The newest index there is: the complete one (`*complete` set) once
    // the reading ended, else the part read so far (null before the first).
    std::shared_ptr<const FrameIndex> Latest(bool *complete) const;
    // An index that `settles` accepts: the part read so far, as soon as it
    // does (waiting until the reading gets that far, at most `bound`), or
    // the complete one; null when none will come, when cancelled, and when
    // the bound ran out first (then *late is set).
    std::shared_ptr<const FrameIndex> Settling(const std::function<bool(const FrameIndex &)> &settles,
                                               std::chrono::milliseconds bound = std::chrono::milliseconds::max(),
                                               bool *late = nullptr) const;
    // Waits at most `bound` for the reading to end; true when it did (or
    // was cancelled).
    bool WaitFinished(std::chrono::milliseconds bound) const;

private:
    void Run(std::string path, const ContainerFormat *format, int channel, ReaderReopen reopen);
    void Publish(std::shared_ptr<const FrameIndex> partial);
    void Finish(std::shared_ptr<const FrameIndex> index);

    std::atomic<bool> cancel_{false};  // the index reader's file fails every read once set
    std::atomic<bool> finished_{false};  // done_, readable without the lock
    Done onDone_;  // set before the thread starts

    // What was read (mutex_).
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const FrameIndex> index_;    // complete
    std::shared_ptr<const FrameIndex> partial_;  // what was read so far, while it is built
    bool done_ = false;

    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
};

}  // namespace playback

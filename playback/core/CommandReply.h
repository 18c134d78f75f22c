// The answer to one command posted to the video thread. The caller waits a
// bounded time; a caller that gives up withdraws the command, so that it is
// not run later (a command still queued is skipped, a seek under way is
// abandoned) and nothing acts on an answer nobody reads.
//
// Thread-safety: all members lock. The first answer wins; later answers and
// answers after a withdrawal are ignored.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace playback {

class CommandReply {
public:
    void Answer(bool ok)
    {
        {
            std::lock_guard lock(mutex_);
            if (answer_ || withdrawn_)
                return;
            answer_ = ok;
        }
        changed_.notify_all();
    }

    // Waits for the answer; when none came in time, withdraws the command
    // and answers false.
    bool Await(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return answer_.has_value(); })) {
            withdrawn_ = true;
            return false;
        }
        return *answer_;
    }

    bool Withdrawn() const
    {
        std::lock_guard lock(mutex_);
        return withdrawn_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> answer_;
    bool withdrawn_ = false;
};

}  // namespace playback

// The presentation clock of a port: media time (microseconds from the first
// frame) as a function of the steady wall clock, with a rate and a pause.
// One type for every timing decision in the pipeline.
//
// Thread-safety: all members lock; any thread may read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace playback {

class PlaybackClock {
public:
    using WallClock = std::chrono::steady_clock;

    // Media time `mediaUs` is shown now.
    void Set(int64_t mediaUs)
    {
        std::lock_guard lock(mutex_);
        anchorMedia_ = mediaUs;
        anchorWall_ = WallClock::now();
    }
    void SetRate(double rate)
    {
        std::lock_guard lock(mutex_);
        Reanchor();
        rate_ = rate;
    }
    void SetPaused(bool paused)
    {
        std::lock_guard lock(mutex_);
        Reanchor();
        paused_ = paused;
    }
    int64_t NowUs() const
    {
        std::lock_guard lock(mutex_);
        return MediaAt(WallClock::now());
    }
    double Rate() const
    {
        std::lock_guard lock(mutex_);
        return rate_;
    }
    // The wall time at which media time `mediaUs` is due (far future while paused).
    WallClock::time_point DueTime(int64_t mediaUs) const
    {
        std::lock_guard lock(mutex_);
        if (paused_)
            return WallClock::time_point::max();
        const double wallUs = static_cast<double>(mediaUs - anchorMedia_) / rate_;
        return anchorWall_ + std::chrono::microseconds(static_cast<int64_t>(wallUs));
    }

private:
    int64_t MediaAt(WallClock::time_point wall) const
    {
        if (paused_)
            return anchorMedia_;
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(wall - anchorWall_).count();
        return anchorMedia_ + static_cast<int64_t>(static_cast<double>(elapsed) * rate_);
    }
    void Reanchor()
    {
        const auto now = WallClock::now();
        anchorMedia_ = MediaAt(now);
        anchorWall_ = now;
    }

    mutable std::mutex mutex_;
    int64_t anchorMedia_ = 0;
    WallClock::time_point anchorWall_ = WallClock::now();
    double rate_ = 1.0;
    bool paused_ = true;
};

}  // namespace playback

// How an export reports: a bar on a terminal, JSON lines for the window (the
// protocol in ExitCode.h's sense: one object per line on stderr, flushed), or
// nothing but the messages. Every method may be called from any job's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ExportOptions.h"

namespace player_export {

struct ProgressPoint {
    double fraction = 0;
    int64_t frames = 0;
    int64_t positionMs = 0;
    int64_t lengthMs = 0;
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void Progress(const std::string &input, const ProgressPoint &point) = 0;
    virtual void Done(const std::string &input, const std::string &output, int64_t frames, int64_t lengthMs) = 0;
    virtual void Error(const std::string &input, int code, const std::string &message) = 0;
};

// `stream` is stderr in the program, a memory stream in tests.
std::unique_ptr<ProgressSink> MakeProgressSink(ProgressStyle style, FILE *stream);

// A JSON string literal of `text` (quotes included): control characters, quotes
// and backslashes escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string &text);

// Tells a sink at most every `interval` (and always the first time).
class ProgressThrottle {
public:
    explicit ProgressThrottle(std::chrono::milliseconds interval) : interval_(interval) {}
    bool Due()
    {
        const auto now = std::chrono::steady_clock::now();
        if (told_ && now - last_ < interval_)
            return false;
        told_ = true;
        last_ = now;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool told_ = false;
};

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// One job's progress on its way to the sink: every point told goes through,
// and Beat() tells the latest point again once nothing has been told for
// `quiet`. Opening a large file, reading up to --from or a slow network
// share can go a while without a new picture, and the window takes a child
// that says nothing for long for a hung one. `clock` is the steady clock
// unless a test gives its own. A null sink hears nothing.
class ProgressKeeper {
public:
    ProgressKeeper(ProgressSink *sink, std::string input, std::chrono::milliseconds quiet, ProgressClock clock = {});
    void Tell(const ProgressPoint &point);
    // Tells the latest point again when the last line is `quiet` old, and
    // the start (nothing done yet) when nothing was told; whether it did.
    bool Beat();

private:
    ProgressSink *sink_;
    const std::string input_;
    const std::chrono::milliseconds quiet_;
    ProgressClock clock_;
    std::mutex mutex_;  // held while the sink hears: lines stay in the order told
    ProgressPoint last_;
    bool told_ = false;
    std::chrono::steady_clock::time_point lastTold_;
};

// Calls `keeper.Beat()` at once and then every `tick` on a thread of its
// own, from its construction to its destruction. The job's own thread
// never waits for the start's line (a reader of stderr may be slow).
class ProgressHeartbeat {
public:
    ProgressHeartbeat(ProgressKeeper &keeper, std::chrono::milliseconds tick);
    ~ProgressHeartbeat();
    ProgressHeartbeat(const ProgressHeartbeat &) = delete;
    ProgressHeartbeat &operator=(const ProgressHeartbeat &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace player_export

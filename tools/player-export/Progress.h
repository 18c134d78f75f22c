// How an export reports: a bar on a terminal, JSON lines for the window (the
// protocol in ExitCode.h's sense: one object per line on stderr, flushed), or
// nothing but the messages. Every method may be called from any job's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

}  // namespace player_export

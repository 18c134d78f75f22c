/*
 * Turns each job's progress, completion and errors into lines on one shared stream, in one of
 * three styles, and paces how often a job's progress is told. A job hands points to a
 * ProgressKeeper, which forwards each one to the sink; a ProgressHeartbeat thread makes the keeper
 * repeat the latest point after a quiet spell. Each sink writes under its own mutex, so lines from
 * jobs on different threads never interleave. The bar sink also keeps the latest point of each
 * running input and redraws one combined bar after every change or message.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <utility>
#include <vector>

namespace player_export {
namespace {

// Printf-style formatting into a std::string; the attribute lets the compiler check the arguments
// against the format. Text longer than 511 bytes is cut there by vsnprintf.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Length of the valid UTF-8 sequence at `s` (0 when it is not one).
size_t Utf8Length(const unsigned char *s, size_t left)
{
    const unsigned char c = s[0];
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4, and any other lead is 0. Leads below 0xC2 are refused for two bytes because they could
    // only spell an ASCII character the long way. Example: C3 A9 gives 2.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || n > left || (n == 2 && c < 0xC2))
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

class JsonSink final : public ProgressSink {
public:
    explicit JsonSink(FILE *stream) : stream_(stream) {}
    void Progress(const std::string &input, const ProgressPoint &p) override
    {
        Line("{\"event\":\"progress\",\"input\":" + JsonString(input) +
             Format(",\"fraction\":%.4f,\"frames\":%lld,\"position_ms\":%lld,\"length_ms\":%lld}",
                    std::clamp(p.fraction, 0.0, 1.0), static_cast<long long>(p.frames),
                    static_cast<long long>(p.positionMs), static_cast<long long>(p.lengthMs)));
    }
    void Done(const std::string &input, const std::string &output, int64_t frames, int64_t lengthMs) override
    {
        Line("{\"event\":\"done\",\"input\":" + JsonString(input) + ",\"output\":" + JsonString(output) +
             Format(",\"frames\":%lld,\"length_ms\":%lld}", static_cast<long long>(frames),
                    static_cast<long long>(lengthMs)));
    }
    void Error(const std::string &input, int code, const std::string &message) override
    {
        Line("{\"event\":\"error\",\"input\":" + JsonString(input) + Format(",\"code\":%d", code) +
             ",\"message\":" + JsonString(message) + "}");
    }

private:
    // The whole line is built first, then written and flushed under the lock, so a reader sees
    // each event whole and at once even when several jobs report together.
    void Line(const std::string &line)
    {
        std::lock_guard lock(mutex_);
        std::fputs(line.c_str(), stream_);
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    std::mutex mutex_;
    FILE *stream_;
};

// Messages only: a line for each error and each file written.
class PlainSink : public ProgressSink {
public:
    explicit PlainSink(FILE *stream) : stream_(stream) {}
    void Progress(const std::string &, const ProgressPoint &) override {}
    void Done(const std::string &input, const std::string &output, int64_t frames, int64_t lengthMs) override
    {
        Message(Format("%s: %lld pictures, %.3f s written to ", input.c_str(), static_cast<long long>(frames),
                       static_cast<double>(lengthMs) / 1000) +
                output);
    }
    void Error(const std::string &input, int, const std::string &message) override
    {
        Message(input + ": " + message);
    }

protected:
    virtual void Message(const std::string &text)
    {
        std::lock_guard lock(mutex_);
        std::fprintf(stream_, "player-export: %s\n", text.c_str());
        std::fflush(stream_);
    }
    std::mutex mutex_;
    FILE *stream_;
};

// One line redrawn with \r: the jobs under way, each with its share done.
class BarSink final : public PlainSink {
public:
    using PlainSink::PlainSink;
    void Progress(const std::string &input, const ProgressPoint &p) override
    {
        std::lock_guard lock(mutex_);
        shares_[input] = p;
        Draw();
    }
    void Done(const std::string &input, const std::string &output, int64_t frames, int64_t lengthMs) override
    {
        {
            std::lock_guard lock(mutex_);
            shares_.erase(input);
        }
        PlainSink::Done(input, output, frames, lengthMs);
    }
    void Error(const std::string &input, int code, const std::string &message) override
    {
        {
            std::lock_guard lock(mutex_);
            shares_.erase(input);
        }
        PlainSink::Error(input, code, message);
    }

private:
    // Clears the bar's line (carriage return, then erase to end of line) so the message starts
    // clean, then redraws the bar beneath it.
    void Message(const std::string &text) override
    {
        std::lock_guard lock(mutex_);
        std::fprintf(stream_, "\r\033[K");
        std::fprintf(stream_, "player-export: %s\n", text.c_str());
        Draw();
    }
    // Called with mutex_ held. Shows the mean fraction of the jobs under way and the sums of their
    // pictures and positions. Example: two jobs at 0.5 and 1.0 give 0.75, so lround(22.5) = 23 of
    // 30 cells are filled and the bar reads 75%.
    void Draw()
    {
        if (shares_.empty()) {
            std::fflush(stream_);
            return;
        }
        double sum = 0;
        int64_t frames = 0, position = 0, length = 0;
        for (const auto &[input, p] : shares_) {
            sum += std::clamp(p.fraction, 0.0, 1.0);
            frames += p.frames;
            position += p.positionMs;
            length += p.lengthMs;
        }
        const double fraction = sum / static_cast<double>(shares_.size());
        constexpr int kWidth = 30;
        const int filled = static_cast<int>(std::lround(fraction * kWidth));
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(kWidth, '-');
        std::fprintf(stream_, "\r\033[K[%s] %3d%%  %lld pictures  %lld/%lld s", bar.c_str(),
                     static_cast<int>(fraction * 100), static_cast<long long>(frames),
                     static_cast<long long>(position / 1000), static_cast<long long>(length / 1000));
        if (shares_.size() > 1)
            std::fprintf(stream_, "  (%zu files)", shares_.size());
        std::fflush(stream_);
    }
    std::map<std::string, ProgressPoint> shares_;
};

}  // namespace

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += Format("\\u%04x", c);
        } else if (c >= 0x80) {
            const size_t n = Utf8Length(s + i, text.size() - i);
            if (n == 0) {
                out += "\\ufffd";
                ++i;
                continue;
            }
            out.append(text, i, n);
            i += n;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

ProgressKeeper::ProgressKeeper(ProgressSink *sink, std::string input, std::chrono::milliseconds quiet,
                               ProgressClock clock)
    : sink_(sink), input_(std::move(input)), quiet_(quiet),
      clock_(clock ? std::move(clock) : ProgressClock([] { return std::chrono::steady_clock::now(); })),
      lastTold_()
{
}

void ProgressKeeper::Tell(const ProgressPoint &point)
{
    std::lock_guard lock(mutex_);
    last_ = point;
    told_ = true;
    lastTold_ = clock_();
    if (sink_)
        sink_->Progress(input_, point);
}

// Example with quiet = 2 s: after a point told at t = 0, a Beat at 1.5 s returns false; one at 2 s
// repeats that point, and the next repeat is due at 4 s. Before any Tell, the first Beat reports
// the default point, all zeros.
bool ProgressKeeper::Beat()
{
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (told_ && now - lastTold_ < quiet_)
        return false;
    told_ = true;
    lastTold_ = now;
    if (sink_)
        sink_->Progress(input_, last_);
    return true;
}

// thread_ is the last member, so mutex_, wake_ and stop_ exist before the thread starts. The
// do-while beats at once and then waits up to tick each round. The predicate ends the loop as soon
// as stop_ is set.
ProgressHeartbeat::ProgressHeartbeat(ProgressKeeper &keeper, std::chrono::milliseconds tick)
    : thread_([this, &keeper, tick] {
          std::unique_lock lock(mutex_);
          do {
              // Beat runs without mutex_, so the destructor can set stop_ while a slow sink write
              // is under way.
              lock.unlock();
              keeper.Beat();
              lock.lock();
          } while (!wake_.wait_for(lock, tick, [this] { return stop_; }));
      })
{
}

ProgressHeartbeat::~ProgressHeartbeat()
{
    {
        // stop_ is set under the lock so the thread cannot test it and then miss the notification.
        // join waits for a Beat that is already running to finish.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::unique_ptr<ProgressSink> MakeProgressSink(ProgressStyle style, FILE *stream)
{
    switch (style) {
    case ProgressStyle::Json:
        return std::make_unique<JsonSink>(stream);
    case ProgressStyle::Bar:
        return std::make_unique<BarSink>(stream);
    default:
        return std::make_unique<PlainSink>(stream);
    }
}

}  // namespace player_export

#include "Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace playback {
namespace {

constexpr size_t kMaxLine = 512;  // longer lines are cut: reasons are short

bool DebugEnvironment()
{
    static const bool set = std::getenv("PLAYER_DEBUG") != nullptr;
    return set;
}

// The hook and the flag that says one is installed (read without the lock on
// the common path, where nothing is written).
std::mutex hookMutex;
DiagnosticsHook hook;
std::atomic<bool> hooked{false};

}  // namespace

bool DiagnosticsEnabled() { return hooked.load(std::memory_order_acquire) || DebugEnvironment(); }

void Diagnose(const char *format, ...)
{
    if (!DiagnosticsEnabled())
        return;
    char line[kMaxLine];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    {
        std::lock_guard lock(hookMutex);
        if (hook) {
            hook(line);
            return;
        }
    }
    // One write per line, so lines from several threads do not interleave.
    std::fprintf(stderr, "playback: %s\n", line);
}

std::string AvErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(error, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", error);
    return text;
}

void SetDiagnosticsHook(DiagnosticsHook newHook)
{
    std::lock_guard lock(hookMutex);
    hook = std::move(newHook);
    hooked.store(static_cast<bool>(hook), std::memory_order_release);
}

void ConfigureFFmpegLog()
{
    // libavutil is one shared library per process, so its level is the
    // process-wide mark: still at the default means nobody chose yet.
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() != AV_LOG_INFO)
            return;
        av_log_set_level(DebugEnvironment() ? AV_LOG_WARNING : AV_LOG_QUIET);
    });
}

}  // namespace playback

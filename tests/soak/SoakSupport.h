// Shared by the soak suites: run lengths from the environment (short in CI,
// long from scripts/soak.sh), the process's resident memory, short test
// recordings of every series, damaged copies, and a watchdog that turns a
// call that never returns into a failure.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace soak_test {

// The value of environment variable `name` as a positive number, `fallback`
// when unset or not a positive number.
int64_t EnvNumber(const char *name, int64_t fallback);

// Resident size of this process: now (/proc/self/statm) and the peak so far
// (VmHWM of /proc/self/status), in KiB; and its threads and open file
// descriptors. -1 when unreadable.
struct MemoryUse {
    int64_t currentKb = -1;
    int64_t peakKb = -1;
    int64_t threads = -1;
    int64_t openFiles = -1;
};
MemoryUse ReadMemoryUse();

// A synthetic recording of `series` (hik, dah, hxv, xmv, tan) by mkrecording:
// `frames` pictures at 25 fps, 320x240, a key frame every 25, A-law sound.
// Made once per test program; empty when the tool failed.
std::string SeriesRecording(const std::string &series, int frames);

// A copy of the first `fraction` (0..1) of `path`'s bytes, under `name` in
// the fixture folder.
std::string TruncatedCopy(const std::string &path, const std::string &name, double fraction);

// Fails the program when a watched call does not return within `bound`:
// a deadlocked call never returns, so the test could not fail otherwise.
// Each thread owns a slot; Watch() marks the call in progress.
class CallWatchdog {
public:
    static constexpr int kSlots = 8;
    explicit CallWatchdog(std::chrono::milliseconds bound);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog &) = delete;
    CallWatchdog &operator=(const CallWatchdog &) = delete;

    template <typename Fn>
    auto Watch(int slot, const char *what, int32_t port, Fn &&call)
    {
        Begin(slot, what, port);
        auto result = call();
        End(slot);
        return result;
    }
    // The longest call seen so far, in milliseconds, and its name.
    int64_t LongestMs() const { return longestMs_.load(); }
    const char *LongestCall() const { return longestWhat_.load(); }

private:
    struct Slot {
        std::atomic<int64_t> startNs{0};  // 0: no call in progress
        std::atomic<const char *> what{nullptr};
        std::atomic<int32_t> port{-1};
    };
    void Begin(int slot, const char *what, int32_t port);
    void End(int slot);
    void Run();

    const std::chrono::milliseconds bound_;
    std::array<Slot, kSlots> slots_;
    std::atomic<int64_t> longestMs_{0};
    std::atomic<const char *> longestWhat_{""};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace soak_test

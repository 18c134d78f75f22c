/*
 * Gives the soak suites their shared helpers: positive counts from environment variables, a
 * snapshot of resident memory, threads and open descriptors read from /proc, synthetic recordings
 * built once by running mkrecording and cached on disk, truncated copies of fixtures, and a
 * watchdog for calls that hang. The watchdog's constructor starts a thread that runs Run();
 * Watch() brackets each call with Begin(), which stamps the thread's slot with a start time, and
 * End(), which clears that slot and updates the longest time seen. Run() polls every slot every 50
 * ms and aborts the program once one has stayed busy longer than the bound. The destructor sets
 * stop_ and joins the thread.
 */
#include "SoakSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "PlaybackFixtures.h"

namespace soak_test {

using Clock = std::chrono::steady_clock;

namespace {

// Steady-clock nanoseconds, so a change to the wall clock cannot make a call look stuck or give it
// a negative length.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t EnvNumber(const char *name, int64_t fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    // The whole string must parse in base 10 and be above zero: "12abc", "0" and "-5" all give the
    // fallback, while an overflowing number comes back from strtoll as LLONG_MAX and is accepted.
    const long long value = std::strtoll(text, &end, 10);
    return (end && *end == '\0' && value > 0) ? value : fallback;
}

MemoryUse ReadMemoryUse()
{
    MemoryUse use;
    {
        std::ifstream statm("/proc/self/statm");
        int64_t sizePages = 0, residentPages = 0;
        // The second field of statm is resident pages; with 4096-byte pages, 1000 pages become
        // 4000 KiB. If the read fails, currentKb stays -1.
        if (statm >> sizePages >> residentPages)
            use.currentKb = residentPages * (sysconf(_SC_PAGESIZE) / 1024);
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Parses the text after the first colon. A line without a colon gives npos + 1, which
        // wraps to 0, so the whole line is parsed.
        std::istringstream fields(line.substr(line.find(':') + 1));
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (line.rfind("VmHWM:", 0) == 0)
            fields >> use.peakKb;
        else if (line.rfind("Threads:", 0) == 0)
            fields >> use.threads;
    }
    std::error_code ec;
    int64_t files = 0;
    // The error-code overloads keep an unreadable directory from throwing; openFiles then stays
    // -1.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++files;
    if (!ec)
        use.openFiles = files;
    return use;
}

std::string SeriesRecording(const std::string &series, int frames)
{
    // The function-local cache and mutex make calls from several threads return the same path for
    // each series and frame count, and they build each file at most once per process.
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(mutex);
    const std::string key = series + "-" + std::to_string(frames);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    // Kept in the build's fixture folder, keyed by the writer's size and
    // time (a rebuilt writer makes fresh ones), so that both soak programs
    // and later runs make each only once; written under a name of this
    // process and renamed into place, so no program sees half a file.
    std::error_code ec;
    // The folder is named by the writer's size and time. A value that cannot be read becomes 0 in
    // the name.
    const auto size = std::filesystem::file_size(MKRECORDING_EXECUTABLE, ec);
    const auto stamp = std::filesystem::last_write_time(MKRECORDING_EXECUTABLE, ec);
    std::string folder = std::string(PLAYER_FIXTURE_CACHE) + "/soak-" + std::to_string(ec ? 0 : size) + "-" +
                         std::to_string(ec ? 0 : stamp.time_since_epoch().count());
    std::filesystem::create_directories(folder, ec);
    // If the cache folder cannot be created, the file goes to the plain fixture folder.
    if (ec)
        folder = playback_test::FixtureFolder();
    const std::string path = folder + "/" + key + ".rec";
    if (!std::filesystem::exists(path)) {
        // The process id in the partial name keeps two programs writing at once from clobbering
        // each other; the rename in the same folder then puts a complete file in place.
        const std::string part = folder + "/part-" + std::to_string(getpid()) + "-" + key + ".rec";
        const std::string command = std::string(MKRECORDING_EXECUTABLE) + " --series " + series +
                                    " --synthetic --frames " + std::to_string(frames) +
                                    " --fps 25 --size 320x240 --gop 25 '" + part + "' >/dev/null 2>&1";
        if (playback_test::RunCommand(command) == 0 && std::filesystem::exists(part))
            std::filesystem::rename(part, path, ec);
        // Removes any partial file left by a failed tool run or rename. After a successful rename,
        // nothing is left to remove.
        std::filesystem::remove(part, ec);
    }
    // A failed build is cached as an empty string, so later calls in this process do not run the
    // tool again.
    made[key] = std::filesystem::exists(path) ? path : std::string();
    return made[key];
}

std::string TruncatedCopy(const std::string &path, const std::string &name, double fraction)
{
    std::vector<uint8_t> bytes = playback_test::ReadAll(path);
    if (bytes.empty())
        return {};
    // The size is truncated toward zero: a fraction of 0.5 of 1001 bytes keeps 500, and 0 writes
    // an empty copy.
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * fraction));
    return playback_test::WriteFixture(name, bytes);
}

// The thread starts in the initializer list; thread_ is the last member declared, so every field
// that Run() reads is initialised before it starts.
CallWatchdog::CallWatchdog(std::chrono::milliseconds bound) : bound_(bound), thread_([this] { Run(); }) {}

CallWatchdog::~CallWatchdog()
{
    // Run() checks stop_ only between its 50 ms sleeps, so destruction can wait for up to about
    // one sleep.
    stop_ = true;
    thread_.join();
}

void CallWatchdog::Begin(int slot, const char *what, int32_t port)
{
    // at() throws std::out_of_range for a slot outside 0..kSlots-1.
    Slot &s = slots_.at(static_cast<size_t>(slot));
    s.what = what;
    s.port = port;
    // The start time is stored last, so when Run() sees a nonzero start, the name and port already
    // belong to this call.
    s.startNs = NowNs();
}

void CallWatchdog::End(int slot)
{
    Slot &s = slots_.at(static_cast<size_t>(slot));
    // exchange marks the slot idle and reads the start in one step. For example, a start at
    // 1,000,000,000 ns and an end at 1,250,000,000 ns give 250 ms.
    const int64_t tookMs = (NowNs() - s.startNs.exchange(0)) / 1000000;
    int64_t longest = longestMs_.load();
    // On failure, compare_exchange_weak reloads longest; the loop ends once this time is stored or
    // another thread has stored one at least as long.
    while (tookMs > longest) {
        if (longestMs_.compare_exchange_weak(longest, tookMs)) {
            longestWhat_ = s.what.load();
            break;
        }
    }
}

void CallWatchdog::Run()
{
    const int64_t boundNs = std::chrono::duration_cast<std::chrono::nanoseconds>(bound_).count();
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int64_t now = NowNs();
        for (size_t i = 0; i < slots_.size(); ++i) {
            const int64_t start = slots_[i].startNs.load();
            // A start of 0 means the slot is idle. A busy slot past the bound ends the program
            // here.
            if (start != 0 && now - start > boundNs) {
                // The stuck call will not return: report it and end the
                // program, so that the test fails instead of hanging.
                std::fprintf(stderr, "watchdog: %s on port %d (thread slot %zu) has not returned after %lld ms\n",
                             slots_[i].what.load(), slots_[i].port.load(), i,
                             static_cast<long long>((now - start) / 1000000));
                std::fflush(stderr);
                std::abort();
            }
        }
    }
}

}  // namespace soak_test

// Three threads on one library at once, as the player uses it: port 0 plays
// a recording at 16x in its window and starts it again at each end; a second
// thread queries other files on the probe port 92 (open, length, frame count,
// close), as the engines do for a file list; a third opens and closes files
// on random other ports of all five libraries, some of them cut short, and
// plays (sometimes with the sound), steps or seeks them a little. No call may take longer than the
// watchdog's bound (a deadlock ends the program), port 0's answers stay
// consistent while it plays forward, and the probes answer the same for the
// same file every time.
//
// PLAYER_SOAK_SECONDS sets the run length (default 20 s, for CI);
// PLAYER_SOAK_LIBRARY the library of ports 0 and 92 (PlayM4, HXPLAY, DHPLAY,
// XMPLAY, TAPlay; default PlayM4: the five share this code);
// PLAYER_SOAK_SEED the random seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LibraryApi.h"
#include "PlaybackFixtures.h"
#include "RecordingWindow.h"
#include "SoakSupport.h"

namespace soak_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using playback_test::Library;
using playback_test::LibraryApi;

constexpr int32_t kPlayPort = 0;
constexpr int32_t kProbePort = 92;
// The library's own waits end after a few seconds. ThreadSanitizer's
// instrumentation makes every call several times slower (an open took up
// to 7 s on a busy 2-core machine), so its build gets twice the bound.
#if defined(__SANITIZE_THREAD__)
constexpr auto kCallBound = 20s;
#else
constexpr auto kCallBound = 10s;
#endif

// Answers a file gave on the probe port.
struct FileFacts {
    bool opens = false;
    uint32_t frames = 0;
    uint32_t seconds = 0;
    uint32_t frameRate = 0;
};

// The first few broken expectations of a thread, reported after the run
// (gtest's own reports from many threads would flood the log).
class Findings {
public:
    void Add(const std::string &what)
    {
        std::lock_guard lock(mutex_);
        if (++count_ <= 10)
            first_.push_back(what);
    }
    int Count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::string Text() const
    {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto &line : first_)
            text += "  " + line + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::vector<std::string> first_;
};

Library LibraryFromEnvironment()
{
    const char *name = std::getenv("PLAYER_SOAK_LIBRARY");
    for (Library library : {Library::PlayM4, Library::HXPLAY, Library::DHPLAY, Library::XMPLAY, Library::TAPlay})
        if (name && std::strcmp(name, playback_test::LibraryName(library)) == 0)
            return library;
    return Library::PlayM4;
}

void PLAYAPI CountEnd(int32_t, void *user) { ++*static_cast<std::atomic<int> *>(user); }

TEST(ConcurrencySoakTest, PlayProbeAndOtherPortsAtOnce)
{
    LibraryApi &api = playback_test::Loaded(LibraryFromEnvironment());
    ASSERT_TRUE(api.loaded) << playback_test::LibraryName(api.which);
    const auto runFor = std::chrono::seconds(EnvNumber("PLAYER_SOAK_SECONDS", 20));
    const auto seed = static_cast<uint32_t>(EnvNumber("PLAYER_SOAK_SEED", 14));

    // Port 0 loops over longer recordings; the others take short ones and
    // damaged copies (cut in the middle, and inside the first packets).
    const std::vector<std::string> playFiles = {playback_test::Fixture("series0-long.mpg"),
                                                playback_test::Fixture("bframes.mp4"), SeriesRecording("xmv", 150)};
    std::vector<std::string> shortFiles = {playback_test::Fixture("plain.mp4"), playback_test::Fixture("series1.dav")};
    for (const char *series : {"hik", "dah", "hxv", "xmv", "tan"})
        shortFiles.push_back(SeriesRecording(series, 50));
    for (const auto &path : playFiles)
        ASSERT_FALSE(path.empty()) << "a play fixture could not be made";
    for (const auto &path : shortFiles)
        ASSERT_FALSE(path.empty()) << "a short fixture could not be made";
    std::vector<std::string> damagedFiles;
    for (size_t i = 0; i < shortFiles.size(); ++i)
        for (const double fraction : {0.5, 0.02})
            damagedFiles.push_back(TruncatedCopy(shortFiles[i], "cut-" + std::to_string(i) + "-" +
                                                                    std::to_string(int(fraction * 100)) + ".rec",
                                                 fraction));
    std::vector<std::string> probeFiles = shortFiles;
    probeFiles.insert(probeFiles.end(), damagedFiles.begin(), damagedFiles.end());

    // What each file answers on the probe port, asked before the threads start.
    std::map<std::string, FileFacts> facts;
    for (const auto &path : probeFiles) {
        FileFacts f;
        f.opens = api.OpenFile(kProbePort, path.c_str()) != 0;
        if (f.opens) {
            f.frames = api.GetFileTotalFrames(kProbePort);
            f.seconds = api.GetFileTime(kProbePort);
            f.frameRate = api.GetCurrentFrameRate(kProbePort);
            api.CloseFile(kProbePort);
        }
        facts[path] = f;
    }
    for (const auto &path : shortFiles)
        ASSERT_TRUE(facts[path].opens && facts[path].frames > 0) << path << " does not open on the probe port";

    // The other ports belong to any of the five libraries: each has its own
    // copy of the core, and they share the process (FFmpeg, SDL's sound).
    std::vector<LibraryApi *> libraries;
    for (Library library : {Library::PlayM4, Library::HXPLAY, Library::DHPLAY, Library::XMPLAY, Library::TAPlay}) {
        libraries.push_back(&playback_test::Loaded(library));
        ASSERT_TRUE(libraries.back()->loaded) << playback_test::LibraryName(library);
    }

    CallWatchdog watchdog(std::chrono::duration_cast<std::chrono::milliseconds>(kCallBound));
    const auto deadline = Clock::now() + runFor;
    Findings findings;
    std::atomic<int> loops{0}, probes{0}, opens{0}, damagedOpened{0};

    RecordingWindow playWindow(320, 240), otherWindow(160, 120);

    std::thread player([&] {
        for (size_t round = 0; Clock::now() < deadline; ++round) {
            const std::string &path = playFiles[round % playFiles.size()];
            const auto call = [&](const char *what, auto &&fn) { return watchdog.Watch(0, what, kPlayPort, fn); };
            if (!call("OpenFile", [&] { return api.OpenFile(kPlayPort, path.c_str()); })) {
                findings.Add("port 0 could not open " + path);
                continue;
            }
            const uint32_t frames = call("GetFileTotalFrames", [&] { return api.GetFileTotalFrames(kPlayPort); });
            const uint32_t rate = call("GetCurrentFrameRate", [&] { return api.GetCurrentFrameRate(kPlayPort); });
            const uint32_t lengthMs = rate > 0 ? frames * 1000 / rate : 0;
            if (frames == 0 || rate == 0)
                findings.Add("port 0: no frame count or rate for " + path);
            std::atomic<int> ends{0};
            call("SetFileEndCallback", [&] { return api.SetFileEndCallback(kPlayPort, CountEnd, &ends); });
            if (!call("Play", [&] { return api.Play(kPlayPort, playWindow.Handle()); }))
                findings.Add("port 0: Play refused");
            for (int i = 0; i < 4; ++i)  // 1x -> 16x
                if (!call("Fast", [&] { return api.Fast(kPlayPort); }))
                    findings.Add("port 0: Fast refused");
            int64_t lastFrame = -1, lastMs = -1;
            const auto started = Clock::now();
            while (ends == 0 && Clock::now() < deadline) {
                const uint32_t frame = call("GetCurrentFrameNum", [&] { return api.GetCurrentFrameNum(kPlayPort); });
                const uint32_t ms = call("GetPlayedTimeEx", [&] { return api.GetPlayedTimeEx(kPlayPort); });
                if (frame != api.unknown) {
                    if (static_cast<int64_t>(frame) < lastFrame)
                        findings.Add("port 0: frame went back from " + std::to_string(lastFrame) + " to " +
                                     std::to_string(frame) + " in " + path);
                    if (frame >= frames)
                        findings.Add("port 0: frame " + std::to_string(frame) + " of " + std::to_string(frames));
                    lastFrame = std::max<int64_t>(lastFrame, frame);
                }
                if (static_cast<int64_t>(ms) < lastMs)
                    findings.Add("port 0: played time went back from " + std::to_string(lastMs) + " to " +
                                 std::to_string(ms) + " ms in " + path);
                if (ms > lengthMs)
                    findings.Add("port 0: played " + std::to_string(ms) + " ms of a " + std::to_string(lengthMs) +
                                 " ms file " + path);
                lastMs = std::max<int64_t>(lastMs, ms);
                if (Clock::now() - started > 60s) {
                    findings.Add("port 0: 16x did not reach the end of " + path + " within 60 s");
                    break;
                }
                std::this_thread::sleep_for(5ms);
            }
            if (ends > 0)
                ++loops;
            call("Stop", [&] { return api.Stop(kPlayPort); });
            if (!call("CloseFile", [&] { return api.CloseFile(kPlayPort); }))
                findings.Add("port 0: CloseFile refused");
            call("SetFileEndCallback", [&] { return api.SetFileEndCallback(kPlayPort, nullptr, nullptr); });
        }
    });

    std::thread prober([&] {
        std::mt19937 random(seed);
        const auto call = [&](const char *what, auto &&fn) { return watchdog.Watch(1, what, kProbePort, fn); };
        while (Clock::now() < deadline) {
            const std::string &path = probeFiles[random() % probeFiles.size()];
            const FileFacts &expected = facts.at(path);
            FileFacts got;
            got.opens = call("OpenFile", [&] { return api.OpenFile(kProbePort, path.c_str()) != 0; });
            if (got.opens) {
                got.seconds = call("GetFileTime", [&] { return api.GetFileTime(kProbePort); });
                got.frames = call("GetFileTotalFrames", [&] { return api.GetFileTotalFrames(kProbePort); });
                got.frameRate = call("GetCurrentFrameRate", [&] { return api.GetCurrentFrameRate(kProbePort); });
                if (!call("CloseFile", [&] { return api.CloseFile(kProbePort); }))
                    findings.Add("port 92: CloseFile refused");
            }
            if (got.opens != expected.opens || got.frames != expected.frames || got.seconds != expected.seconds ||
                got.frameRate != expected.frameRate)
                findings.Add("port 92: " + path + " answered opens " + std::to_string(got.opens) + ", " +
                             std::to_string(got.frames) + " frames, " + std::to_string(got.seconds) + " s, " +
                             std::to_string(got.frameRate) + " fps; before the run " +
                             std::to_string(expected.opens) + ", " + std::to_string(expected.frames) + ", " +
                             std::to_string(expected.seconds) + ", " + std::to_string(expected.frameRate));
            ++probes;
        }
    });

    std::thread opener([&] {
        std::mt19937 random(seed + 1);
        struct OpenPort {
            LibraryApi *lib;
            int32_t port;
        };
        std::vector<OpenPort> open;  // ports with a file open, at most 6 at a time
        const auto call = [&](const char *what, int32_t port, auto &&fn) { return watchdog.Watch(2, what, port, fn); };
        const auto close = [&](size_t index) {
            const auto [lib, port] = open[index];
            call("Stop", port, [&] { return lib->Stop(port); });
            if (!call("CloseFile", port, [&] { return lib->CloseFile(port); }))
                findings.Add(std::string(playback_test::LibraryName(lib->which)) + " port " + std::to_string(port) +
                             ": CloseFile refused");
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
        };
        const auto isOpen = [&](LibraryApi *lib, int32_t port) {
            return std::any_of(open.begin(), open.end(),
                               [&](const OpenPort &o) { return o.lib == lib && o.port == port; });
        };
        while (Clock::now() < deadline) {
            if (open.size() >= 6 || (!open.empty() && random() % 3 == 0)) {
                close(random() % open.size());
                continue;
            }
            LibraryApi *lib = libraries[random() % libraries.size()];
            int32_t port;
            do
                port = 1 + static_cast<int32_t>(random() % 499);
            while ((lib == &api && port == kProbePort) || isOpen(lib, port));
            const bool damaged = random() % 2 == 0;
            const std::string &path =
                damaged ? damagedFiles[random() % damagedFiles.size()] : shortFiles[random() % shortFiles.size()];
            const bool opened = call("OpenFile", port, [&] { return lib->OpenFile(port, path.c_str()) != 0; });
            ++opens;
            if (!opened) {
                if (!damaged)
                    findings.Add(std::string(playback_test::LibraryName(lib->which)) + " port " +
                                 std::to_string(port) + " could not open " + path);
                continue;
            }
            damagedOpened += damaged;
            open.push_back({lib, port});
            switch (random() % 3) {
            case 0:  // play for a moment, fast or with the sound (taken from whichever port had it)
                call("Play", port, [&] { return lib->Play(port, otherWindow.Handle()); });
                if (random() % 4 == 0)
                    call("PlaySound", port, [&] { return lib->PlaySound(port); });
                else
                    for (uint32_t i = random() % 5; i > 0; --i)
                        call("Fast", port, [&] { return lib->Fast(port); });
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
                break;
            case 1:  // step a few frames
                for (int i = 0; i < 3; ++i)
                    call("OneByOne", port, [&] { return lib->OneByOne(port); });
                call("OneByOneBack", port, [&] { return lib->OneByOneBack(port); });
                break;
            default:  // seek into the middle
                call("SetPlayPos", port, [&] { return lib->SetPlayPos(port, 0.5f); });
                break;
            }
            call("GetCurrentFrameNum", port, [&] { return lib->GetCurrentFrameNum(port); });
        }
        while (!open.empty())
            close(0);
        for (LibraryApi *lib : libraries)
            call("StopSound", -1, [&] { return lib->StopSound(); });
    });

    player.join();
    prober.join();
    opener.join();

    std::printf("soak: %lld s on %s: port 0 played %d files to the end at 16x, port 92 answered %d probes, "
                "other ports opened %d files (%d damaged ones opened); longest call %lld ms (%s)\n",
                static_cast<long long>(runFor.count()), playback_test::LibraryName(api.which), loops.load(),
                probes.load(), opens.load(), damagedOpened.load(), static_cast<long long>(watchdog.LongestMs()),
                watchdog.LongestCall());
    EXPECT_EQ(findings.Count(), 0) << findings.Text();
    EXPECT_GT(loops.load(), 0) << "port 0 never reached the end of a file";
    EXPECT_GT(probes.load(), 0);
    EXPECT_GT(opens.load(), 0);
}

// The watchdog itself: a call that does not return within its bound ends
// the program with the call named; calls that return are left alone.
TEST(CallWatchdogTest, EndsTheProgramWhenACallDoesNotReturn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CallWatchdog watchdog(200ms);
            watchdog.Watch(3, "StuckCall", 7, [] {
                std::this_thread::sleep_for(30s);
                return 0;
            });
        },
        "StuckCall on port 7");
    CallWatchdog watchdog(200ms);
    EXPECT_EQ(watchdog.Watch(0, "QuickCall", 1, [] { return 42; }), 42);
    std::this_thread::sleep_for(300ms);  // past the bound: the finished call is not reported
    EXPECT_LT(watchdog.LongestMs(), 200);
}

}  // namespace
}  // namespace soak_test

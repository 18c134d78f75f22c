// Several playback libraries in one process each carry their own copy of the
// playback core. Two copies of libPlayM4.so stand for them here: both play
// with sound at once, FFmpeg's log level and SDL's audio are set up once for
// the process, the environment is never changed, and SDL's audio stops only
// when the last copy is unloaded. Both copies starting their sound at the same
// moment, over and over, never hang.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "playback/include/PlayM4.h"
#include "PlaybackFixtures.h"
#include "RecordingWindow.h"

extern char **environ;

namespace playback_test {
namespace {

std::vector<std::string> Environment()
{
    std::vector<std::string> all;
    for (char **e = environ; *e; ++e)
        all.emplace_back(*e);
    return all;
}

struct Copy {
    void *handle = nullptr;
    decltype(&::PlayM4_GetPort) GetPort = nullptr;
    decltype(&::PlayM4_FreePort) FreePort = nullptr;
    decltype(&::PlayM4_OpenFile) OpenFile = nullptr;
    decltype(&::PlayM4_CloseFile) CloseFile = nullptr;
    decltype(&::PlayM4_Play) Play = nullptr;
    decltype(&::PlayM4_PlaySound) PlaySound = nullptr;
    decltype(&::PlayM4_Stop) Stop = nullptr;
    int32_t port = -1;

    // Loads the library file at `path` (its own copy: dlopen keys on the path).
    bool Load(const std::string &path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        GetPort = reinterpret_cast<decltype(GetPort)>(dlsym(handle, "PlayM4_GetPort"));
        FreePort = reinterpret_cast<decltype(FreePort)>(dlsym(handle, "PlayM4_FreePort"));
        OpenFile = reinterpret_cast<decltype(OpenFile)>(dlsym(handle, "PlayM4_OpenFile"));
        CloseFile = reinterpret_cast<decltype(CloseFile)>(dlsym(handle, "PlayM4_CloseFile"));
        Play = reinterpret_cast<decltype(Play)>(dlsym(handle, "PlayM4_Play"));
        PlaySound = reinterpret_cast<decltype(PlaySound)>(dlsym(handle, "PlayM4_PlaySound"));
        Stop = reinterpret_cast<decltype(Stop)>(dlsym(handle, "PlayM4_Stop"));
        return GetPort && FreePort && OpenFile && CloseFile && Play && PlaySound && Stop;
    }
    bool Start(const std::string &media, HWND window)
    {
        return GetPort(&port) && OpenFile(port, media.c_str()) && Play(port, window) && PlaySound(port);
    }
    void Finish()
    {
        Stop(port);
        CloseFile(port);
        FreePort(port);
    }
};

std::string CurrentAudioDriver()
{
    const char *driver = SDL_GetCurrentAudioDriver();
    return driver ? driver : "none";
}

// Ends the process with exit code 3 and the stage it was in when one stage
// takes longer than `bound`: a hang becomes a failure that says where.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound) : bound_(bound)
    {
        std::thread([this] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const auto since = std::chrono::steady_clock::now().time_since_epoch().count() - since_.load();
                if (std::chrono::steady_clock::duration(since) > bound_) {
                    std::fprintf(stderr, "hung in round %d at %s\n", round_.load(), stage_.load());
                    std::fflush(stderr);
                    _exit(3);
                }
            }
        }).detach();
    }
    void Stage(int round, const char *stage)
    {
        round_.store(round);
        stage_.store(stage);
        since_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }

private:
    const std::chrono::steady_clock::duration bound_;
    std::atomic<int> round_{0};
    std::atomic<const char *> stage_{"start"};
    std::atomic<std::chrono::steady_clock::rep> since_{std::chrono::steady_clock::now().time_since_epoch().count()};
};

// For each of `rounds` rounds: loads both copies, starts `media` with sound on
// both at the same moment (each from a thread of its own), plays it for
// `playFor`, stops and unloads them one by one. Exits, writing what it saw to
// stderr: the first round that differed from what is expected, or the last.
// A round that hangs ends the process with code 3 (see Watchdog).
[[noreturn]] void PlayWithTwoCopies(const std::string &pathA, const std::string &pathB, const std::string &media,
                                    int rounds, std::chrono::milliseconds playFor)
{
    unsetenv("PLAYER_DEBUG");
    const auto before = Environment();
    Watchdog watchdog(std::chrono::seconds(60));
    RecordingWindow window(320, 240);
    std::string line;
    for (int round = 1; round <= rounds; ++round) {
        watchdog.Stage(round, "load");
        Copy a;
        Copy b;
        const bool loaded = a.Load(pathA) && b.Load(pathB) && a.handle != b.handle &&
                            reinterpret_cast<void *>(a.Play) != reinterpret_cast<void *>(b.Play);
        watchdog.Stage(round, "start");
        bool playedA = false;
        bool playedB = false;
        if (loaded) {
            std::atomic<int> ready{0};
            auto start = [&](Copy &copy, bool &played) {
                ready.fetch_add(1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                played = copy.Start(media, window.Handle());
            };
            std::thread startA(start, std::ref(a), std::ref(playedA));
            std::thread startB(start, std::ref(b), std::ref(playedB));
            startA.join();
            startB.join();
        }
        const bool played = playedA && playedB;
        watchdog.Stage(round, "play");
        // Sound starts with the first decoded samples, which may take a while
        // on a busy machine: wait (bounded) for the driver it settles on.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (played && CurrentAudioDriver() != "dummy" && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(playFor);
        const bool quiet = av_log_get_level() == AV_LOG_QUIET;
        const std::string driverName = CurrentAudioDriver();
        watchdog.Stage(round, "stop");
        if (playedA)
            a.Finish();
        if (playedB)
            b.Finish();
        watchdog.Stage(round, "unload");
        if (a.handle)
            dlclose(a.handle);
        const bool upAfterOne = SDL_WasInit(SDL_INIT_AUDIO) != 0;  // the other copy still holds it
        if (b.handle)
            dlclose(b.handle);
        const bool upAfterBoth = SDL_WasInit(SDL_INIT_AUDIO) != 0;
        const bool sameEnvironment = Environment() == before;
        char text[256];
        std::snprintf(text, sizeof text,
                      "loaded=%d played=%d quiet=%d driver=%s after-one=%d after-both=%d environment=%d", loaded,
                      played, quiet, driverName.c_str(), upAfterOne, upAfterBoth, sameEnvironment);
        line = "round " + std::to_string(round) + ": " + text;
        if (!(loaded && played && quiet && driverName == "dummy" && upAfterOne && !upAfterBoth && sameEnvironment))
            break;  // this round tells what went wrong
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::exit(0);
}

// Two copies of libPlayM4.so in a folder of their own each (dlopen keys on
// the path, so each is loaded as a copy of its own).
std::vector<std::string> TwoLibraryCopies()
{
    const std::filesystem::path library = std::filesystem::path(PLAYBACK_LIBRARY_FOLDER) / "libPlayM4.so";
    std::vector<std::string> paths;
    for (const char *name : {"copy-a", "copy-b"}) {
        const auto folder = std::filesystem::path(FixtureFolder()) / name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(library, folder / "libPlayM4.so",
                                   std::filesystem::copy_options::overwrite_existing);
        paths.push_back((folder / "libPlayM4.so").string());
    }
    return paths;
}

// Runs in a fresh child process (the death-test machinery starts this program
// again for it), so that nothing else in this program has started SDL or
// chosen FFmpeg's log level before.
TEST(LibraryCopiesTest, TwoCopiesSetUpTheProcessOnceAndLeaveTheEnvironmentAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string media = Fixture("bframes.mp4");  // H.264 with AAC sound
    ASSERT_FALSE(media.empty());
    const auto paths = TwoLibraryCopies();
    EXPECT_EXIT(PlayWithTwoCopies(paths[0], paths[1], media, 1, std::chrono::milliseconds(800)),
                testing::ExitedWithCode(0),
                "round 1: loaded=1 played=1 quiet=1 driver=dummy after-one=1 after-both=0 environment=1");
}

// Each round brings SDL's audio up from nothing: both copies find that the
// machine's driver has no device at the same moment, and only one of them may
// move the process to the dummy driver, before either opens a device; neither
// may close the other's device or close its own twice.
TEST(LibraryCopiesTest, TwoCopiesStartingSoundTogetherRepeatedlyNeverHang)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string media = Fixture("bframes.mp4");
    ASSERT_FALSE(media.empty());
    const auto paths = TwoLibraryCopies();
    EXPECT_EXIT(PlayWithTwoCopies(paths[0], paths[1], media, 12, std::chrono::milliseconds(250)),
                testing::ExitedWithCode(0),
                "round 12: loaded=1 played=1 quiet=1 driver=dummy after-one=1 after-both=0 environment=1");
}

}  // namespace
}  // namespace playback_test

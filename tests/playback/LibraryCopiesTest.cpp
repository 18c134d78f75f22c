// Several playback libraries in one process each carry their own copy of the
// playback core. Two copies of libPlayM4.so stand for them here: both play
// with sound at once, FFmpeg's log level and SDL's audio are set up once for
// the process, the environment is never changed, and SDL's audio stops only
// when the last copy is unloaded.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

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

// Plays `media` with sound on both copies at once, unloads them one by one, and
// exits, writing what it saw to stderr.
[[noreturn]] void PlayWithTwoCopies(const std::string &pathA, const std::string &pathB, const std::string &media)
{
    unsetenv("PLAYER_DEBUG");
    const auto before = Environment();
    RecordingWindow window(320, 240);
    Copy a;
    Copy b;
    const bool loaded = a.Load(pathA) && b.Load(pathB) && a.handle != b.handle &&
                        reinterpret_cast<void *>(a.Play) != reinterpret_cast<void *>(b.Play);
    const bool played = loaded && a.Start(media, window.Handle()) && b.Start(media, window.Handle());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const bool quiet = av_log_get_level() == AV_LOG_QUIET;
    const char *driver = SDL_GetCurrentAudioDriver();
    const std::string driverName = driver ? driver : "none";
    if (played) {
        a.Finish();
        b.Finish();
    }
    if (loaded)
        dlclose(a.handle);
    const bool upAfterOne = SDL_WasInit(SDL_INIT_AUDIO) != 0;  // the other copy still holds it
    if (loaded)
        dlclose(b.handle);
    const bool upAfterBoth = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    const bool sameEnvironment = Environment() == before;
    std::fprintf(stderr, "loaded=%d played=%d quiet=%d driver=%s after-one=%d after-both=%d environment=%d\n", loaded,
                 played, quiet, driverName.c_str(), upAfterOne, upAfterBoth, sameEnvironment);
    std::fflush(stderr);
    std::exit(0);
}

// Runs in a fresh child process (the death-test machinery starts this program
// again for it), so that nothing else in this program has started SDL or
// chosen FFmpeg's log level before.
TEST(LibraryCopiesTest, TwoCopiesSetUpTheProcessOnceAndLeaveTheEnvironmentAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string media = Fixture("bframes.mp4");  // H.264 with AAC sound
    ASSERT_FALSE(media.empty());
    const std::filesystem::path library = std::filesystem::path(PLAYBACK_LIBRARY_FOLDER) / "libPlayM4.so";
    std::vector<std::string> paths;
    for (const char *name : {"copy-a", "copy-b"}) {
        const auto folder = std::filesystem::path(FixtureFolder()) / name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(library, folder / "libPlayM4.so",
                                   std::filesystem::copy_options::overwrite_existing);
        paths.push_back((folder / "libPlayM4.so").string());
    }

    EXPECT_EXIT(PlayWithTwoCopies(paths[0], paths[1], media), testing::ExitedWithCode(0),
                "loaded=1 played=1 quiet=1 driver=dummy after-one=1 after-both=0 environment=1");
}

}  // namespace
}  // namespace playback_test

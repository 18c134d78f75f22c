// Memory over many files in one process: the same file opened and closed
// thousands of times, and short files of every series played to their end
// back to back on every library (at 16x, and every tenth at normal speed
// with sound, through SDL's dummy audio driver). The resident size is
// measured after a warm-up and at the end; it must not grow by more than
// kGrowthBoundKb, neither now nor at its peak; threads and open file
// descriptors must not grow at all.
//
// Why 16 MB: after the warm-up every library is loaded, SDL's audio is set
// up, and FFmpeg's and the allocator's pools have their working size; what
// still moves is the allocator's per-thread arenas and caches of freed
// memory (a few MB with the threads each open file starts and ends; over
// 10,000 opens and 1,000 files both moved by less than 3 MB). 16 MB is well
// above that noise, while a leak of one decoded 320x240 picture per
// played file (115 KB) or of 2 KB per open in the long run (10,000 opens,
// 1,000 files: scripts/soak.sh) exceeds it. The short CI counts catch only
// larger leaks (some 160 KB per open, 400 KB per file).
//
// PLAYER_SOAK_OPEN_ROUNDS and PLAYER_SOAK_PLAY_FILES set the counts (CI:
// 100 and 40, about 20 s; an open costs some 30-100 ms on this machine). The
// resident size is printed at every tenth of a run, to show a trend.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr int64_t kGrowthBoundKb = 16 * 1024;

// Sound goes to SDL's dummy driver, never to a real device.
void UseDummyAudio() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

void PrintProgress(const char *what, int64_t done, int64_t rounds)
{
    if (rounds < 10 || done % (rounds / 10) != 0)
        return;
    const MemoryUse now = ReadMemoryUse();
    std::printf("soak: %s, %lld of %lld: resident %lld KiB, peak %lld KiB, %lld threads, %lld open files\n", what,
                static_cast<long long>(done), static_cast<long long>(rounds), static_cast<long long>(now.currentKb),
                static_cast<long long>(now.peakKb), static_cast<long long>(now.threads),
                static_cast<long long>(now.openFiles));
    std::fflush(stdout);
}

void ExpectFlat(const char *what, int64_t rounds, const MemoryUse &start, const MemoryUse &end)
{
    std::printf("soak: %s, %lld rounds: resident %lld KiB (peak %lld KiB) after the warm-up, %lld KiB (peak %lld KiB) "
                "at the end\n",
                what, static_cast<long long>(rounds), static_cast<long long>(start.currentKb),
                static_cast<long long>(start.peakKb), static_cast<long long>(end.currentKb),
                static_cast<long long>(end.peakKb));
    ASSERT_GT(start.currentKb, 0);
    ASSERT_GT(start.peakKb, 0);
    EXPECT_LE(end.currentKb - start.currentKb, kGrowthBoundKb) << what << ": resident size grew";
    EXPECT_LE(end.peakKb - start.peakKb, kGrowthBoundKb) << what << ": peak resident size grew";
    // Every file was closed at both points: no thread or descriptor may stay.
    EXPECT_LE(end.threads, start.threads) << what << ": threads left running";
    EXPECT_LE(end.openFiles, start.openFiles) << what << ": file descriptors left open";
}

TEST(MemorySoakTest, OpeningAndClosingTheSameFileKeepsMemoryFlat)
{
    UseDummyAudio();
    LibraryApi &api = playback_test::Loaded(Library::PlayM4);
    ASSERT_TRUE(api.loaded);
    const std::string path = playback_test::Fixture("series0.mpg");
    ASSERT_FALSE(path.empty());
    const int64_t rounds = EnvNumber("PLAYER_SOAK_OPEN_ROUNDS", 100);
    const int64_t warmUp = std::max<int64_t>(rounds / 10, 30);

    int32_t port = -1;
    ASSERT_TRUE(api.GetPort(&port));
    ASSERT_TRUE(api.OpenFile(port, path.c_str()));
    const uint32_t frames = api.GetFileTotalFrames(port);
    ASSERT_EQ(frames, 75u);
    ASSERT_TRUE(api.CloseFile(port));

    MemoryUse start;
    int failures = 0;
    for (int64_t round = 0; round < warmUp + rounds; ++round) {
        if (round == warmUp)
            start = ReadMemoryUse();
        if (round >= warmUp)
            PrintProgress("open and close", round - warmUp, rounds);
        if (!api.OpenFile(port, path.c_str()) || api.GetFileTotalFrames(port) != frames || !api.CloseFile(port)) {
            if (++failures <= 5)
                ADD_FAILURE() << "round " << round << ": open, count or close failed";
        }
    }
    const MemoryUse end = ReadMemoryUse();
    api.FreePort(port);
    EXPECT_EQ(failures, 0);
    ExpectFlat("open and close series0.mpg", rounds, start, end);
}

void PLAYAPI CountEnd(int32_t, void *user) { ++*static_cast<std::atomic<int> *>(user); }

TEST(MemorySoakTest, PlayingShortFilesBackToBackKeepsMemoryFlat)
{
    UseDummyAudio();
    std::vector<std::string> files;
    for (const char *series : {"hik", "dah", "hxv", "xmv", "tan"}) {
        files.push_back(SeriesRecording(series, 20));  // 0.8 s
        ASSERT_FALSE(files.back().empty()) << series;
    }
    const Library libraries[] = {Library::PlayM4, Library::HXPLAY, Library::DHPLAY, Library::XMPLAY,
                                 Library::TAPlay};
    // A port on each library, kept for the whole run.
    int32_t ports[5];
    for (size_t i = 0; i < 5; ++i) {
        LibraryApi &api = playback_test::Loaded(libraries[i]);
        ASSERT_TRUE(api.loaded) << playback_test::LibraryName(libraries[i]);
        ASSERT_TRUE(api.GetPort(&ports[i]));
    }
    const int64_t count = EnvNumber("PLAYER_SOAK_PLAY_FILES", 40);
    const int64_t warmUp = 25;  // every file on every library once, sound on two of them
    RecordingWindow window(320, 240);

    MemoryUse start;
    int failures = 0, withSound = 0;
    const auto fail = [&](int64_t index, const std::string &what) {
        if (++failures <= 5)
            ADD_FAILURE() << "file " << index << ": " << what;
    };
    for (int64_t index = 0; index < warmUp + count; ++index) {
        if (index == warmUp)
            start = ReadMemoryUse();
        if (index >= warmUp)
            PrintProgress("short files", index - warmUp, count);
        const size_t which = static_cast<size_t>((index / 5) % 5);
        LibraryApi &api = playback_test::Loaded(libraries[which]);
        const int32_t port = ports[which];
        const std::string &path = files[static_cast<size_t>(index % 5)];
        const bool sound = index % 10 == 3;
        std::atomic<int> ends{0};
        if (!api.OpenFile(port, path.c_str())) {
            fail(index, "could not open " + path);
            continue;
        }
        api.SetFileEndCallback(port, CountEnd, &ends);
        if (!api.Play(port, window.Handle()))
            fail(index, "Play refused");
        if (sound) {
            if (!api.PlaySound(port))
                fail(index, "PlaySound refused");
        } else {
            for (int i = 0; i < 4; ++i)  // 1x -> 16x
                api.Fast(port);
        }
        const auto until = Clock::now() + 10s;
        while (ends == 0 && Clock::now() < until)
            std::this_thread::sleep_for(2ms);
        if (ends == 0)
            fail(index, "did not reach the end of " + path + " within 10 s");
        if (sound) {
            // The sound device opens with the first decoded sound.
            const char *driver = SDL_GetCurrentAudioDriver();
            if (!driver || std::string(driver) != "dummy")
                fail(index, std::string("sound is not on SDL's dummy driver but on ") + (driver ? driver : "none"));
            ++withSound;
            api.StopSound();
        }
        api.Stop(port);
        api.SetFileEndCallback(port, nullptr, nullptr);
        if (!api.CloseFile(port))
            fail(index, "CloseFile refused");
    }
    const MemoryUse end = ReadMemoryUse();
    for (size_t i = 0; i < 5; ++i)
        playback_test::Loaded(libraries[i]).FreePort(ports[i]);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(withSound, 0);
    ExpectFlat("short files played back to back", count, start, end);
}

}  // namespace
}  // namespace soak_test

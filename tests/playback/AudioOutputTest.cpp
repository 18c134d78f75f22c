// Sound output: SDL's audio is shared by every port (and every copy of the
// core in the process) and never changes the process environment, also when
// it has to fall back to the dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AudioOutput.h"
#include "Diagnostics.h"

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

bool DrainsWithin(const playback::AudioOutput &output, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output.QueuedSamples() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return output.QueuedSamples() == 0;
}

// A second output (another port, or another library's copy of the core) uses
// the audio that is already started: the driver is not started again, so the
// first output keeps playing. The dummy driver offers one device only, so
// there the second is refused and must leave the first alone.
TEST(AudioOutputTest, ASecondOutputNeitherRestartsTheDriverNorChangesTheEnvironment)
{
    const auto before = Environment();
    playback::AudioOutput first;
    ASSERT_TRUE(first.Open(8000, 1));
    EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO));
    ASSERT_NE(SDL_GetCurrentAudioDriver(), nullptr);
    const std::string driver = SDL_GetCurrentAudioDriver();

    playback::AudioOutput second;
    const bool secondOpened = second.Open(44100, 2);
    if (driver == "dummy")
        EXPECT_FALSE(secondOpened);
    else
        EXPECT_TRUE(secondOpened);
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), driver);
    second.Close();

    const std::vector<int16_t> samples(800, 1000);  // 0.1 s
    first.Write(samples.data(), samples.size());
    EXPECT_TRUE(DrainsWithin(first, std::chrono::seconds(3)));  // its device still plays

    first.Close();
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(second.Open(44100, 2));  // the device is free again
    EXPECT_EQ(second.SampleRate(), 44100);
    EXPECT_EQ(second.Channels(), 2);
    EXPECT_EQ(Environment(), before);
}

TEST(AudioOutputTest, RefusesFormatsItCannotPlay)
{
    playback::AudioOutput output;
    for (const auto &[rate, channels] : {std::pair{0, 1}, std::pair{8000, 0}, std::pair{-8000, 2}}) {
        EXPECT_FALSE(output.Open(rate, channels)) << rate << " Hz, " << channels << " channels";
        EXPECT_FALSE(output.IsOpen());
    }
}

// A driver that cannot start: the dummy driver takes over through SDL's hint,
// the environment keeps what the user set, and the sink says why. Run in a
// fresh child process, since SDL's audio starts once per process.
TEST(AudioOutputTest, FallsBackToTheDummyDriverWithoutTouchingTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            const auto before = Environment();
            std::string lines;
            playback::SetDiagnosticsHook([&](std::string_view line) { lines += std::string(line) + "\n"; });
            playback::AudioOutput a;
            playback::AudioOutput b;
            bool opened = a.Open(8000, 1);
            a.Close();
            opened = opened && b.Open(8000, 1);
            const char *driver = SDL_GetCurrentAudioDriver();
            const bool dummy = driver && std::strcmp(driver, "dummy") == 0;
            const bool sameEnvironment = Environment() == before;
            const bool saidWhy = lines.find("sound: no audio driver starts") != std::string::npos;
            playback::SetDiagnosticsHook(nullptr);
            std::fprintf(stderr, "opened=%d dummy=%d environment=%d said=%d\n", opened, dummy, sameEnvironment,
                         saidWhy);
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "opened=1 dummy=1 environment=1 said=1");
}

// A driver that starts but has no device to offer (a machine without a sound
// card; here ALSA with an empty configuration, whatever this machine has):
// the output that starts SDL's audio moves it to the dummy driver before any
// device is open, says why, and later outputs find the dummy driver in place.
TEST(AudioOutputTest, ADriverWithoutADeviceGivesWayToTheDummyDriver)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
            const auto before = Environment();
            std::string lines;
            playback::SetDiagnosticsHook([&](std::string_view line) { lines += std::string(line) + "\n"; });
            playback::AudioOutput a;
            const bool opened = a.Open(8000, 1);
            const char *driver = SDL_GetCurrentAudioDriver();
            const bool dummy = driver && std::strcmp(driver, "dummy") == 0;
            a.Close();
            playback::AudioOutput b;
            const bool reopened = b.Open(44100, 2);
            driver = SDL_GetCurrentAudioDriver();
            const bool stillDummy = driver && std::strcmp(driver, "dummy") == 0;
            b.Close();
            const bool saidWhy = lines.find("sound: driver alsa has no device") != std::string::npos;
            const bool sameEnvironment = Environment() == before;
            playback::SetDiagnosticsHook(nullptr);
            std::fprintf(stderr, "opened=%d dummy=%d reopened=%d still-dummy=%d said=%d environment=%d\n", opened,
                         dummy, reopened, stillDummy, saidWhy, sameEnvironment);
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "opened=1 dummy=1 reopened=1 still-dummy=1 said=1 environment=1");
}

// Starting sound must leave SIGINT and SIGTERM to the host program: SDL would
// otherwise install handlers of its own that swallow them, and the player
// could not be stopped with Ctrl+C or kill while a file with sound is open.
// In a fresh child process, so that SDL's audio really starts here.
TEST(AudioOutputTest, StartingSoundLeavesTheSignalsToTheHost)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            sigaction(SIGINT, &dfl, nullptr);
            sigaction(SIGTERM, &dfl, nullptr);
            const bool startedBefore = SDL_WasInit(SDL_INIT_AUDIO) != 0;
            playback::AudioOutput output;
            const bool opened = output.Open(8000, 1);
            const bool eventsStarted = SDL_WasInit(SDL_INIT_EVENTS) != 0;
            struct sigaction interrupt {};
            struct sigaction terminate {};
            sigaction(SIGINT, nullptr, &interrupt);
            sigaction(SIGTERM, nullptr, &terminate);
            const bool untouched = interrupt.sa_handler == SIG_DFL && terminate.sa_handler == SIG_DFL;
            output.Close();
            std::fprintf(stderr, "before=%d opened=%d events=%d untouched=%d\n", startedBefore, opened,
                         eventsStarted, untouched);
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "before=0 opened=1 events=1 untouched=1");
}

}  // namespace
}  // namespace playback_test

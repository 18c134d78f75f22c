// Outside input and odd call orders: damaged files fail cleanly or play what
// is readable; closing from any state neither hangs nor leaks; ports are
// handed out and checked.
#include <chrono>
#include <random>
#include <thread>

#include "PlayM4TestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using PlayM4RobustnessTest = PlayM4Test;

// Whatever opened plays to its end or steps without trouble, in bounded time.
void ExerciseIfOpen(PlayM4Api &api, int32_t port, bool opened)
{
    // A failed open must leave a nonzero error code and refuse Play, so damaged input never
    // reaches a playing state.
    if (!opened) {
        EXPECT_NE(api.PlayM4_GetLastError(port), 0u);
        EXPECT_FALSE(api.PlayM4_Play(port, nullptr));
        return;
    }
    RecordingWindow window(160, 120);  // the port is closed below, before the window goes
    api.PlayM4_Play(port, window.Handle());
    // Four Fast calls raise the rate, so the stepping and seeking below run against a fast-moving
    // position.
    for (int i = 0; i < 4; ++i)
        api.PlayM4_Fast(port);
    std::this_thread::sleep_for(100ms);
    api.PlayM4_OneByOne(port);
    api.PlayM4_OneByOneBack(port);
    api.PlayM4_SetPlayedTimeEx(port, 500);
    // This is a 1 MiB buffer. The results of GetJPEG and GetFileTotalFrames go unchecked: only
    // returning without a crash or hang counts here.
    std::vector<uint8_t> jpeg(1 << 20);
    uint32_t size = 0;
    api.PlayM4_GetJPEG(port, jpeg.data(), static_cast<uint32_t>(jpeg.size()), &size);
    api.PlayM4_GetFileTotalFrames(port);
    // CloseFile must still succeed after fast playing, stepping and seeking in damaged data.
    EXPECT_TRUE(api.PlayM4_CloseFile(port));
}

TEST_F(PlayM4RobustnessTest, DamagedFilesFailCleanlyOrPlayWhatIsReadable)
{
    // Each fixture is damaged three ways: truncated, followed by random bytes, and overwritten in
    // patches inside.
    for (const char *name : {"series0.mpg", "bframes.mp4", "program.mpg", "bframes.264"}) {
        const std::vector<uint8_t> whole = ReadAll(Fixture(name));
        // Above 4000 bytes, the cut at whole.size() / 3 lies past the 1000-byte cut, and the hole
        // loop, which needs more than 2500 bytes, writes at least one patch.
        ASSERT_GT(whole.size(), 4000u);
        // The fixed seed makes the garbage and the holes identical on every run, so a failure
        // reproduces.
        std::mt19937 random(7);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
        // The cuts run from an empty file, through a few bytes, to one byte short of the whole
        // file.
        for (const size_t size : {size_t{0}, size_t{3}, size_t{40}, size_t{100}, size_t{1000}, whole.size() / 3,
                                  whole.size() - 1})
            cases.emplace_back("cut at " + std::to_string(size),
                               std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
        // Keeps the first 40 bytes and appends 200000 random ones.
        std::vector<uint8_t> garbage(whole.begin(), whole.begin() + 40);
        for (int i = 0; i < 200000; ++i)
            garbage.push_back(static_cast<uint8_t>(random()));
        cases.emplace_back("garbage after the head", garbage);
        std::vector<uint8_t> holes = whole;
        // A 500-byte run is overwritten every 7000 bytes from offset 2000, for example 2000..2499
        // and 9000..9499, while the run ends before the file does.
        for (size_t at = 2000; at + 500 < holes.size(); at += 7000)
            for (size_t i = 0; i < 500; ++i)
                holes[at + i] = static_cast<uint8_t>(random());
        cases.emplace_back("damaged inside", holes);

        for (const auto &[what, bytes] : cases) {
            SCOPED_TRACE(std::string(name) + ": " + what);
            // Every case writes the same damaged-<name> path, replacing the previous case's file.
            const std::string path = WriteFixture(std::string("damaged-") + name, bytes);
            const int32_t port = NewPort();
            const bool opened = api().PlayM4_OpenFile(port, path.c_str());
            ExerciseIfOpen(api(), port, opened);
            // The port is freed here so each case gets a fresh one; pop_back removes it from
            // ports_ so TearDown does not free it again.
            EXPECT_TRUE(api().PlayM4_FreePort(port));
            ports_.pop_back();
            EXPECT_EQ(ReadAll(path), bytes);  // the file was not changed
        }
    }
}

TEST_F(PlayM4RobustnessTest, MissingFilesAndFoldersAreRefused)
{
    const int32_t port = NewPort();
    // A missing file, a folder and an empty path must each fail with some nonzero error.
    for (const std::string &path : {std::string("/nonexistent/file.mp4"), FixtureFolder(), std::string()}) {
        EXPECT_FALSE(api().PlayM4_OpenFile(port, path.c_str())) << path;
        EXPECT_NE(api().PlayM4_GetLastError(port), 0u);
    }
    // Only the null path is pinned to a specific code, PLAYAPI_ERR_PARAMETER.
    EXPECT_FALSE(api().PlayM4_OpenFile(port, nullptr));
    EXPECT_EQ(api().PlayM4_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
}

TEST_F(PlayM4RobustnessTest, CloseFromEveryState)
{
    const std::string path = Fixture("bframes.mp4");
    RecordingWindow &window = NewWindow(320, 240);
    // Each entry drives a freshly opened port into one state. The states are: just opened,
    // playing, paused, fast, playing from 2990 ms near the end of the 3 s file, and stopped.
    const std::function<void(int32_t)> states[] = {
        [](int32_t) {},                                                  // just opened
        [&](int32_t port) { api().PlayM4_Play(port, window.Handle()); },  // playing
        [&](int32_t port) {
            api().PlayM4_Play(port, window.Handle());
            api().PlayM4_Pause(port, 1);
        },
        [&](int32_t port) {
            api().PlayM4_Play(port, window.Handle());
            for (int i = 0; i < 4; ++i)
                api().PlayM4_Fast(port);
        },
        [&](int32_t port) { api().PlayM4_SetPlayedTimeEx(port, 2990); api().PlayM4_Play(port, window.Handle()); },
        [&](int32_t port) { api().PlayM4_Stop(port); },
    };
    for (const auto &enter : states) {
        const int32_t port = OpenOn(path);
        enter(port);
        // The short wait lets playback threads get going before the close.
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(api().PlayM4_CloseFile(port));
        EXPECT_FALSE(api().PlayM4_CloseFile(port));  // nothing open any more
        // The second close is refused with PLAYAPI_ERR_ORDER, the code other calls give with
        // nothing open.
        EXPECT_EQ(api().PlayM4_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
    }
}

TEST_F(PlayM4RobustnessTest, CloseWhileAnotherThreadSeeksAndSteps)
{
    const std::string path = Fixture("long.mp4");
    for (int round = 0; round < 6; ++round) {
        const int32_t port = OpenOn(path);
        // The seeker races CloseFile. Round delays of 0, 7, ... 35 ms move the close to different
        // points in its loop.
        std::thread seeker([&] {
            for (uint32_t ms : {3000u, 100u, 2500u, 1200u}) {
                api().PlayM4_SetPlayedTimeEx(port, ms);
                api().PlayM4_OneByOneBack(port);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
        // Results go unchecked because the close may land before, during or after the seeks; only
        // a hang or crash fails.
        api().PlayM4_CloseFile(port);
        seeker.join();
        // A second close after join leaves the port closed, whichever thread finished first.
        api().PlayM4_CloseFile(port);
    }
}

TEST_F(PlayM4RobustnessTest, FreePortWhilePlayingClosesIt)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    EXPECT_TRUE(api().PlayM4_FreePort(port));
    // The port is already free, so ports_ is emptied and TearDown leaves it alone.
    ports_.clear();
    EXPECT_FALSE(api().PlayM4_FreePort(port));  // already free
    // Play on the freed port fails, so FreePort also closed the file.
    EXPECT_FALSE(api().PlayM4_Play(port, window.Handle()));
}

TEST_F(PlayM4RobustnessTest, PortsAreHandedOutLowestFirstAndNeverTheProbePort)
{
    std::vector<int32_t> taken;
    int32_t port = -1;
    // GetPort is drained until it refuses, collecting every number it hands out.
    while (api().PlayM4_GetPort(&port))
        taken.push_back(port);
    // Every port but the probe port is handed out.
    EXPECT_EQ(taken.size(), static_cast<size_t>(PLAYAPI_PORT_COUNT - 1));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), PLAYAPI_PROBE_PORT), 0);
    for (size_t i = 1; i < taken.size(); ++i)
        EXPECT_LT(taken[i - 1], taken[i]);
    // After taken[3] is freed, asking again must return that same number, the lowest free one.
    ASSERT_TRUE(api().PlayM4_FreePort(taken[3]));
    ASSERT_TRUE(api().PlayM4_GetPort(&port));
    EXPECT_EQ(port, taken[3]);
    // taken[3] is held again by the GetPort above, so freeing every entry succeeds.
    for (int32_t p : taken)
        EXPECT_TRUE(api().PlayM4_FreePort(p));

    // The probe port works without being handed out; numbers outside the table do not.
    EXPECT_TRUE(api().PlayM4_OpenFile(PLAYAPI_PROBE_PORT, Fixture("plain.mp4").c_str()));
    EXPECT_GT(api().PlayM4_GetFileTime(PLAYAPI_PROBE_PORT), 0u);
    EXPECT_TRUE(api().PlayM4_CloseFile(PLAYAPI_PROBE_PORT));
    // -1 and PLAYAPI_PORT_COUNT are the first numbers below and above the table.
    for (int32_t bad : {-1, PLAYAPI_PORT_COUNT}) {
        EXPECT_FALSE(api().PlayM4_OpenFile(bad, Fixture("plain.mp4").c_str()));
        EXPECT_EQ(api().PlayM4_GetLastError(bad), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
        EXPECT_FALSE(api().PlayM4_FreePort(bad));
    }
}

TEST_F(PlayM4RobustnessTest, CallsWithNothingOpenAreRefused)
{
    const int32_t port = NewPort();
    // A port that is handed out but has no file refuses every transport call.
    EXPECT_FALSE(api().PlayM4_Play(port, nullptr));
    EXPECT_FALSE(api().PlayM4_Pause(port, 1));
    EXPECT_FALSE(api().PlayM4_Stop(port));
    EXPECT_FALSE(api().PlayM4_OneByOne(port));
    EXPECT_FALSE(api().PlayM4_OneByOneBack(port));
    EXPECT_FALSE(api().PlayM4_CloseFile(port));
    EXPECT_FALSE(api().PlayM4_CloseStream(port));
    EXPECT_EQ(api().PlayM4_GetFileTotalFrames(port), 0u);
    // The current frame reads as 0xFFFFFFFF (unknown), while total frames reads 0.
    EXPECT_EQ(api().PlayM4_GetCurrentFrameNum(port), 0xFFFFFFFFu);
    // The error left after these refused calls is PLAYAPI_ERR_ORDER.
    EXPECT_EQ(api().PlayM4_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
    int32_t w = 0, h = 0;
    EXPECT_FALSE(api().PlayM4_GetPictureSize(port, &w, &h));
}

TEST_F(PlayM4RobustnessTest, OpeningAFileOverAnOpenOneReplacesIt)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    // Opening over a playing port succeeds without a CloseFile first. The count of 50 then comes
    // from plain.mp4, not bframes.mp4.
    ASSERT_TRUE(api().PlayM4_OpenFile(port, Fixture("plain.mp4").c_str()));
    EXPECT_EQ(api().PlayM4_GetFileTotalFrames(port), 50u);
}

}  // namespace
}  // namespace playback_test

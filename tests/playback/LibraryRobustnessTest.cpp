// Outside input and odd call orders: damaged files fail cleanly or play what
// is readable; closing from any state neither hangs nor leaks; ports are
// handed out and checked.
#include <algorithm>
#include <chrono>
#include <climits>
#include <random>
#include <thread>

#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using LibraryRobustnessTest = LibraryTest;
using PlayM4RobustnessTest = PlayM4Test;

// Whatever opened plays to its end or steps without trouble, in bounded time.
void ExerciseIfOpen(LibraryApi &api, int32_t port, bool opened)
{
    // A failed open must leave a nonzero last error and a port that refuses Play.
    if (!opened) {
        EXPECT_NE(api.GetLastError(port), 0u);
        EXPECT_FALSE(api.Play(port, nullptr));
        return;
    }
    RecordingWindow window(160, 120);  // the port is closed below, before the window goes
    // Most results are ignored here: the calls only have to return in bounded time, and the final
    // CloseFile has to succeed.
    api.Play(port, window.Handle());
    for (int i = 0; i < 4; ++i)
        api.Fast(port);
    std::this_thread::sleep_for(100ms);
    api.OneByOne(port);
    api.OneByOneBack(port);
    api.SetPlayedTimeEx(port, 500);
    // The JPEG is taken into a 1 MiB buffer, and neither the call's result nor the reported size
    // is checked.
    std::vector<uint8_t> jpeg(1 << 20);
    uint32_t size = 0;
    api.GetJpeg(port, jpeg.data(), static_cast<uint32_t>(jpeg.size()), &size);
    api.GetFileTotalFrames(port);
    EXPECT_TRUE(api.CloseFile(port));
}

TEST_P(LibraryRobustnessTest, DamagedFilesFailCleanlyOrPlayWhatIsReadable)
{
    for (const char *name : {"series0.mpg", "bframes.mp4", "program.mpg", "bframes.264"}) {
        const std::vector<uint8_t> whole = ReadAll(Fixture(name));
        ASSERT_GT(whole.size(), 4000u);
        // The fixed seed makes the garbage and the holes the same on every run.
        std::mt19937 random(7);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
        // The cuts range from an empty file and a few header bytes up to a third of the file and
        // all but its last byte.
        for (const size_t size : {size_t{0}, size_t{3}, size_t{40}, size_t{100}, size_t{1000}, whole.size() / 3,
                                  whole.size() - 1})
            cases.emplace_back("cut at " + std::to_string(size),
                               std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
        // The first 40 real bytes come first, so a reader that recognises the head still meets
        // 200,000 random bytes after it.
        std::vector<uint8_t> garbage(whole.begin(), whole.begin() + 40);
        for (int i = 0; i < 200000; ++i)
            garbage.push_back(static_cast<uint8_t>(random()));
        cases.emplace_back("garbage after the head", garbage);
        std::vector<uint8_t> holes = whole;
        // A 500-byte hole is made every 7000 bytes from offset 2000 while a whole hole still fits.
        // For a 20,000-byte file the holes start at 2000, 9000 and 16000.
        for (size_t at = 2000; at + 500 < holes.size(); at += 7000)
            for (size_t i = 0; i < 500; ++i)
                holes[at + i] = static_cast<uint8_t>(random());
        cases.emplace_back("damaged inside", holes);

        for (const auto &[what, bytes] : cases) {
            SCOPED_TRACE(std::string(name) + ": " + what);
            const std::string path = WriteFixture(std::string("damaged-") + name, bytes);
            const int32_t port = NewPort();
            const bool opened = lib().OpenFile(port, path.c_str());
            ExerciseIfOpen(lib(), port, opened);
            // FreePort must succeed whether or not the open did, and the last entry of ports_ is
            // dropped along with it.
            EXPECT_TRUE(lib().FreePort(port));
            ports_.pop_back();
            EXPECT_EQ(ReadAll(path), bytes);  // the file was not changed
        }
    }
}

TEST_P(LibraryRobustnessTest, MissingFilesAndFoldersAreRefused)
{
    const int32_t port = NewPort();
    // A missing file, a folder and an empty path must each be refused with some nonzero error. A
    // null path alone must give PLAYAPI_ERR_PARAMETER.
    for (const std::string &path : {std::string("/nonexistent/file.mp4"), FixtureFolder(), std::string()}) {
        EXPECT_FALSE(lib().OpenFile(port, path.c_str())) << path;
        EXPECT_NE(lib().GetLastError(port), 0u);
    }
    EXPECT_FALSE(lib().OpenFile(port, nullptr));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
}

TEST_P(LibraryRobustnessTest, CloseFromEveryState)
{
    const std::string path = Fixture("bframes.mp4");
    RecordingWindow &window = NewWindow(320, 240);
    // Each entry moves a freshly opened port into one state: just opened, playing, paused, playing
    // after four Fast calls, seeked to 2990 ms then playing, or stopped.
    const std::function<void(int32_t)> states[] = {
        [](int32_t) {},                                                  // just opened
        [&](int32_t port) { lib().Play(port, window.Handle()); },  // playing
        [&](int32_t port) {
            lib().Play(port, window.Handle());
            lib().Pause(port, 1);
        },
        [&](int32_t port) {
            lib().Play(port, window.Handle());
            for (int i = 0; i < 4; ++i)
                lib().Fast(port);
        },
        [&](int32_t port) { lib().SetPlayedTimeEx(port, 2990); lib().Play(port, window.Handle()); },
        [&](int32_t port) { lib().Stop(port); },
    };
    for (const auto &enter : states) {
        const int32_t port = OpenOn(path);
        enter(port);
        // The 30 ms sleep lets the playing threads get going before the close.
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(lib().CloseFile(port));
        // A second close must fail and report PLAYAPI_ERR_ORDER.
        EXPECT_FALSE(lib().CloseFile(port));  // nothing open any more
        EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
    }
}

TEST_P(LibraryRobustnessTest, CloseWhileAnotherThreadSeeksAndSteps)
{
    const std::string path = Fixture("long.mp4");
    for (int round = 0; round < 6; ++round) {
        const int32_t port = OpenOn(path);
        std::thread seeker([&] {
            for (uint32_t ms : {3000u, 100u, 2500u, 1200u}) {
                lib().SetPlayedTimeEx(port, ms);
                lib().OneByOneBack(port);
            }
        });
        // The delay before closing grows by 7 ms each round (0 to 35 ms), so the close lands at
        // different points of the seeker's calls. Only the absence of a hang or crash is tested,
        // so no results are checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
        lib().CloseFile(port);
        seeker.join();
        // The second close comes after the join, and its result is not checked.
        lib().CloseFile(port);
    }
}

// This test runs only against PlayM4. Freeing a playing port must succeed, after which the port
// refuses both a second FreePort and Play.
TEST_F(PlayM4RobustnessTest, FreePortWhilePlayingClosesIt)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    EXPECT_TRUE(lib().FreePort(port));
    ports_.clear();
    EXPECT_FALSE(lib().FreePort(port));  // already free
    EXPECT_FALSE(lib().Play(port, window.Handle()));
}

TEST_F(PlayM4RobustnessTest, PortsAreHandedOutLowestFirstAndNeverTheProbePort)
{
    std::vector<int32_t> taken;
    int32_t port = -1;
    // GetPort is called until it fails. The count must be one less than PLAYAPI_PORT_COUNT because
    // the probe port is never handed out, and the ports must come in ascending order.
    while (lib().GetPort(&port))
        taken.push_back(port);
    EXPECT_EQ(taken.size(), static_cast<size_t>(PLAYAPI_PORT_COUNT - 1));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), PLAYAPI_PROBE_PORT), 0);
    for (size_t i = 1; i < taken.size(); ++i)
        EXPECT_LT(taken[i - 1], taken[i]);
    // Freeing taken[3] and asking again must return that same port, since it is now the lowest
    // free one.
    ASSERT_TRUE(lib().FreePort(taken[3]));
    ASSERT_TRUE(lib().GetPort(&port));
    EXPECT_EQ(port, taken[3]);
    for (int32_t p : taken)
        EXPECT_TRUE(lib().FreePort(p));
    // -1 and PLAYAPI_PORT_COUNT lie just outside the table on each side.
    for (int32_t bad : {-1, PLAYAPI_PORT_COUNT})
        EXPECT_FALSE(lib().FreePort(bad));
}

TEST_P(LibraryRobustnessTest, TheProbePortWorksAndNumbersOutsideTheTableDoNot)
{
    // The probe port is opened directly, without GetPort.
    EXPECT_TRUE(lib().OpenFile(PLAYAPI_PROBE_PORT, Fixture("plain.mp4").c_str()));
    EXPECT_GT(lib().GetFileTime(PLAYAPI_PROBE_PORT), 0u);
    EXPECT_TRUE(lib().CloseFile(PLAYAPI_PROBE_PORT));
    for (int32_t bad : {-1, PLAYAPI_PORT_COUNT, INT32_MIN}) {
        EXPECT_FALSE(lib().OpenFile(bad, Fixture("plain.mp4").c_str()));
        EXPECT_EQ(lib().GetLastError(bad), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
        EXPECT_FALSE(lib().Play(bad, nullptr));
        // An out-of-range port must answer the library's unknown value rather than a number.
        EXPECT_EQ(lib().GetCurrentFrameNum(bad), lib().unknown);
    }
}

TEST_P(LibraryRobustnessTest, CallsWithNothingOpenAreRefused)
{
    // On a port with nothing opened, every action must be refused, the frame count must be 0,
    // every other query must answer unknown, and the error must be PLAYAPI_ERR_ORDER.
    const int32_t port = NewPort();
    EXPECT_FALSE(lib().Play(port, nullptr));
    EXPECT_FALSE(lib().Pause(port, 1));
    EXPECT_FALSE(lib().Stop(port));
    EXPECT_FALSE(lib().OneByOne(port));
    EXPECT_FALSE(lib().OneByOneBack(port));
    EXPECT_FALSE(lib().CloseFile(port));
    EXPECT_FALSE(lib().CloseStream(port));
    EXPECT_EQ(lib().GetFileTotalFrames(port), 0u);
    EXPECT_EQ(lib().GetCurrentFrameNum(port), lib().unknown);
    EXPECT_EQ(lib().GetFileTime(port), lib().unknown);
    EXPECT_EQ(lib().GetPlayedTime(port), lib().unknown);
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
    int32_t w = 0, h = 0;
    EXPECT_FALSE(lib().GetPictureSize(port, &w, &h));
}

TEST_P(LibraryRobustnessTest, OpeningAFileOverAnOpenOneReplacesIt)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(lib().OpenFile(port, Fixture("plain.mp4").c_str()));
    // The open over a playing file must succeed, and the frame count that follows must be
    // plain.mp4's 50 frames.
    EXPECT_EQ(lib().GetFileTotalFrames(port), 50u);
}

INSTANTIATE_LIBRARY_TESTS(LibraryRobustnessTest);

}  // namespace
}  // namespace playback_test

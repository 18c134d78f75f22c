// Cut-off and damaged recordings: every call answers promptly. Opening is
// refused or succeeds at once; steps forward stop at the last decodable
// frame; steps back and seeks land on a frame that exists; 16x reaches the
// end and tells it once; closing returns. Each call is bounded generously,
// so that a hang fails the test rather than a slow machine.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using LibraryCutOffTest = LibraryTest;

constexpr auto kCallBound = 3s;  // a hang waits the 10-20 s timeouts of the library

// Runs `call` and fails the test when it took longer than kCallBound.
template <typename Fn>
auto Bounded(const char *what, Fn &&call)
{
    const auto start = Clock::now();
    auto result = call();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, kCallBound) << what << " took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    return result;
}

std::atomic<int> g_fileEnds{0};
void CountFileEnd(int32_t, void *) { ++g_fileEnds; }

// Whatever a user does with a file: open it, seek, step both ways to the
// ends, play it at 16x to its end, close it. Answers whether it opened.
bool ExerciseRecording(LibraryApi &api, int32_t port, const std::string &path, RecordingWindow &window)
{
    const bool opened = Bounded("OpenFile", [&] { return api.OpenFile(port, path.c_str()) != 0; });
    if (!opened) {
        EXPECT_NE(api.GetLastError(port), 0u);
        return false;
    }
    const int64_t frames = Bounded("GetFileTotalFrames", [&] { return api.GetFileTotalFrames(port); });
    EXPECT_GT(frames, 0);
    const auto current = [&] { return static_cast<int64_t>(api.GetCurrentFrameNum(port)); };

    // Seeks land on a frame of the file (or answer false), at once.
    for (const int64_t target : {frames - 1, frames / 2, int64_t{0}, frames - 1}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        if (Bounded("SetCurrentFrameNum", [&] { return api.SetCurrentFrameNum(port, target); })) {
            EXPECT_LT(current(), frames);
        }
    }

    // Steps forward end at the last decodable frame, and stay there.
    Bounded("SetCurrentFrameNum", [&] { return api.SetCurrentFrameNum(port, 0); });
    int64_t steps = 0;
    while (steps <= frames + 2 && Bounded("OneByOne", [&] { return api.OneByOne(port); }))
        ++steps;
    EXPECT_LE(steps, frames) << "stepped past the end";
    const int64_t last = current();
    EXPECT_FALSE(Bounded("OneByOne at the end", [&] { return api.OneByOne(port); }));
    EXPECT_EQ(current(), last);

    // Steps back from there land on frames that exist.
    for (int i = 0; i < 5; ++i) {
        if (!Bounded("OneByOneBack", [&] { return api.OneByOneBack(port); }))
            break;
        EXPECT_LT(current(), frames);
    }

    // 16x reaches the end, and the end is told once.
    g_fileEnds = 0;
    EXPECT_TRUE(api.SetFileEndCallback(port, CountFileEnd, nullptr));
    Bounded("SetCurrentFrameNum", [&] { return api.SetCurrentFrameNum(port, 0); });
    EXPECT_TRUE(Bounded("Play", [&] { return api.Play(port, window.Handle()); }));
    for (int i = 0; i < 4; ++i)
        Bounded("Fast", [&] { return api.Fast(port); });
    const auto until = Clock::now() + 15s;
    while (g_fileEnds == 0 && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(g_fileEnds.load(), 1) << "16x did not reach the end";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(g_fileEnds.load(), 1) << "the end was told more than once";

    EXPECT_TRUE(Bounded("Stop", [&] { return api.Stop(port); }));
    EXPECT_TRUE(Bounded("CloseFile", [&] { return api.CloseFile(port); }));
    return true;
}

std::string DamagedFile(const char *name) { return std::string(DAMAGED_DATA_FOLDER) + "/" + name; }

TEST_P(LibraryCutOffTest, RecordingsThatOnceHungAnswerPromptly)
{
    // All but the bit-flipped MKV keep playable frames; that one cannot be
    // decoded at all.
    const struct {
        const char *name;
        bool opens;
    } cases[] = {
        {"cut-at-82784.mp4", true},
        {"chunk-removed.mp4", true},
        {"mp4-head-on-mkv-body.mkv", true},
        {"open-bitflipped-cut.mkv", false},
        {"dah-trailer-mismatch.dav", true},
    };
    RecordingWindow &window = NewWindow(160, 120);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = DamagedFile(c.name);
        const std::vector<uint8_t> before = ReadAll(path);
        ASSERT_FALSE(before.empty());
        const int32_t port = NewPort();
        EXPECT_EQ(ExerciseRecording(lib(), port, path, window), c.opens);
        EXPECT_EQ(ReadAll(path), before);
    }
}

TEST_P(LibraryCutOffTest, RecordingsCutAtManyPointsAnswerPromptly)
{
    RecordingWindow &window = NewWindow(160, 120);
    for (const char *name : {"plain.mp4", "bframes.mp4", "bframes.mkv", "series0.mpg", "bframes.264"}) {
        const std::vector<uint8_t> whole = ReadAll(Fixture(name));
        ASSERT_GT(whole.size(), 10000u) << name;
        int opened = 0;
        for (const double share : {0.15, 0.35, 0.5, 0.65, 0.8, 0.95}) {
            const auto size = static_cast<size_t>(share * static_cast<double>(whole.size()));
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(size));
            const std::string path = WriteFixture("cut-" + std::to_string(size) + "-" + name,
                                                  std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
            const int32_t port = NewPort();
            opened += ExerciseRecording(lib(), port, path, window) ? 1 : 0;
        }
        // An MP4 whose index sits at its end cannot be read once cut; every
        // other container plays what was kept.
        if (std::string(name) != "plain.mp4" && std::string(name) != "bframes.mp4") {
            EXPECT_GE(opened, 5) << name;
        }
    }
}

INSTANTIATE_LIBRARY_TESTS(LibraryCutOffTest);

}  // namespace
}  // namespace playback_test

// Stream mode: a recording fed in blocks through InputData plays through the
// same pipeline; the bounded source buffer refuses what does not fit.
#include <atomic>
#include <chrono>
#include <thread>

#include "FrameStamp.h"
#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using LibraryStreamTest = LibraryTest;

TEST_P(LibraryStreamTest, StreamFedInBlocksPlaysItsFrames)
{
    const std::vector<uint8_t> file = ReadAll(Fixture("series0.mpg"));
    ASSERT_GT(file.size(), 1000u);
    const int32_t port = NewPort();
    ASSERT_TRUE(lib().OpenStream(port, file.data(), 40, 256 * 1024));
    EXPECT_FALSE(lib().OpenStream(port, file.data(), 40, 256 * 1024));  // busy
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));

    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        size_t at = 40;
        while (at < file.size()) {
            const auto size = static_cast<uint32_t>(std::min<size_t>(4096, file.size() - at));
            if (lib().InputData(port, file.data() + at, size))
                at += size;
            else
                std::this_thread::sleep_for(1ms);  // full: offered again later
        }
        fed = true;
    });
    // The stamps the window receives count up through the recording.
    int highest = -1;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (highest < 60 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        const auto picture = window.LastPicture();
        if (!picture.bgra.empty())
            highest = std::max(highest, ReadFrameStamp(picture.bgra.data(), picture.width, picture.height,
                                                       picture.width * 4));
    }
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_GE(highest, 60);
    EXPECT_GT(lib().GetCurrentFrameNum(port), 0u);
    EXPECT_FALSE(lib().SetPlayedTimeEx(port, 0));  // a stream cannot seek
    EXPECT_TRUE(lib().CloseStream(port));
    EXPECT_FALSE(lib().CloseStream(port));
}

TEST_P(LibraryStreamTest, SourceBufferIsBoundedAndCanBeReset)
{
    const std::vector<uint8_t> file = ReadAll(Fixture("series0.mpg"));
    const int32_t port = NewPort();
    // Not played: the reader takes only what it needs to start.
    ASSERT_TRUE(lib().OpenStream(port, file.data(), 40, 64 * 1024));
    std::vector<uint8_t> block(16 * 1024, 0);
    int accepted = 0;
    while (lib().InputData(port, block.data(), static_cast<uint32_t>(block.size())) && accepted < 1000)
        ++accepted;
    EXPECT_LT(accepted, 1000);  // refused once full
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_BUFFER));
    EXPECT_GT(lib().GetSourceBufferRemain(port), 0u);
    ASSERT_TRUE(lib().ResetSourceBuffer(port));
    EXPECT_EQ(lib().GetSourceBufferRemain(port), 0u);
    EXPECT_TRUE(lib().InputData(port, block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_FALSE(lib().InputData(port, nullptr, 10));
    EXPECT_TRUE(lib().CloseStream(port));  // the reader is waiting for data: closing still ends it
}

TEST_P(LibraryStreamTest, StreamOfGarbageNeverPlaysAndClosesCleanly)
{
    const int32_t port = NewPort();
    std::vector<uint8_t> garbage(64 * 1024);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 7919 % 251);
    ASSERT_TRUE(lib().OpenStream(port, garbage.data(), 40, 1024 * 1024));
    RecordingWindow &window = NewWindow(320, 240);
    lib().Play(port, window.Handle());
    for (int i = 0; i < 8; ++i)
        lib().InputData(port, garbage.data(), static_cast<uint32_t>(garbage.size()));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window.PresentCount(), 0);
    EXPECT_TRUE(lib().CloseStream(port));
}

// A step that waits for stream data holds the port, but queries and the data
// itself still get through at once; the data then completes the step.
TEST_P(LibraryStreamTest, StepWaitingForDataLeavesQueriesAndInputFree)
{
    const std::vector<uint8_t> file = ReadAll(Fixture("series0-long.mpg"));  // 250 frames
    ASSERT_GT(file.size(), 400000u);
    const int32_t port = NewPort();
    ASSERT_TRUE(lib().OpenStream(port, file.data(), 40, 4 * 1024 * 1024));
    // Enough for the reader to start (it probes the first 128 KiB), not for every frame.
    const size_t part = file.size() / 2;
    ASSERT_TRUE(lib().InputData(port, file.data() + 40, static_cast<uint32_t>(part - 40)));

    constexpr int kSteps = 200;  // more frames than the first part holds: a step waits for data
    std::atomic<int> succeeded{0};
    std::thread stepper([&] {
        for (int i = 0; i < kSteps; ++i)
            if (lib().OneByOne(port))
                ++succeeded;
    });
    // Queries answer at once while a step waits; wait until it does (the
    // picture has moved and then stands still after the first steps). A
    // picture that has not moved yet only means the first steps have not
    // come (a busy machine), not that a step waits.
    int64_t shown = -1;
    auto stillSince = std::chrono::steady_clock::now();
    const auto deadline = stillSince + 15s;
    while ((shown <= 0 || std::chrono::steady_clock::now() - stillSince < 300ms) &&
           std::chrono::steady_clock::now() < deadline) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t now = static_cast<int32_t>(lib().GetCurrentFrameNum(port));
        lib().GetPlayedTimeEx(port);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a query waited behind a step";
        if (now != shown) {
            shown = now;
            stillSince = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, kSteps - 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(lib().InputData(port, file.data() + part, static_cast<uint32_t>(file.size() - part)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the data waited behind a step";
    stepper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(succeeded.load(), kSteps);
    EXPECT_EQ(static_cast<int32_t>(lib().GetCurrentFrameNum(port)), kSteps - 1);
    EXPECT_TRUE(lib().CloseStream(port));
}

INSTANTIATE_LIBRARY_TESTS(LibraryStreamTest);

}  // namespace
}  // namespace playback_test

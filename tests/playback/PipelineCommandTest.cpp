// Commands to the pipeline's video thread: one that is not answered in time
// is withdrawn and never runs later.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PlaybackFixtures.h"
#include "Port.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using playback::Pipeline;

TEST(PipelineCommandTest, StepThatTimesOutIsWithdrawnNotRunLater)
{
    const std::vector<uint8_t> file = ReadAll(Fixture("series0-long.mpg"));  // 250 frames
    ASSERT_GT(file.size(), 400000u);
    playback::Port port(0);
    port.Attach(Pipeline::OpenStream(file.data(), 40, 4 * 1024 * 1024, 0, &port));
    Pipeline &pipeline = *port.Open();
    pipeline.SetCommandTimeout(1s);
    // Enough for the reader to start (it probes the first 128 KiB), not for every frame.
    const size_t part = file.size() / 2;
    ASSERT_TRUE(pipeline.InputData(file.data() + 40, part - 40));

    // Step until the data runs out: that step times out and answers false.
    int steps = 0;
    while (steps < 250 && pipeline.StepForward())
        ++steps;
    ASSERT_GT(steps, 0);
    ASSERT_LT(steps, 250);
    const int64_t stopped = pipeline.CurrentFrame();
    EXPECT_EQ(stopped, steps - 1);

    // The data that would have completed the withdrawn step comes late.
    ASSERT_TRUE(pipeline.InputData(file.data() + part, file.size() - part));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(pipeline.CurrentFrame(), stopped) << "a withdrawn step ran late";
    // The next step goes on from where the picture is.
    EXPECT_TRUE(pipeline.StepForward());
    EXPECT_EQ(pipeline.CurrentFrame(), stopped + 1);
    port.Close();
}

}  // namespace
}  // namespace playback_test

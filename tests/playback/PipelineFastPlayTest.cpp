// Fast play: when decoding falls behind, the tails of groups of pictures are
// dropped up to the next key frame, and full decoding comes back as soon as
// it keeps up again, a stall included; at 1x nothing is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "GopTailSkipper.h"
#include "PlaybackFixtures.h"
#include "Pipeline.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using playback::GopTailSkipper;
using playback::Pipeline;

TEST(GopTailSkipperTest, DropsTheRestOfAGroupOnlyWhenBehindAndFast)
{
    // Each step: a frame's lateness (ms) and whether playing fast, then the
    // packets that follow (K key, P other) and which of them are decoded.
    struct Step {
        int latenessMs;
        bool fast;
        const char *packets;
        const char *decoded;
        bool staleFrame = false;  // the late frame was decoded before the last skip began
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        bool brokenAtEnd;
    };
    const Case cases[] = {
        {"on time at 16x: everything", {{-5, true, "KPPPKPP", "KPPPKPP"}}, false},
        {"late at 1x: everything", {{900, false, "PPPKPP", "PPPKPP"}}, false},
        {"slightly late: everything", {{90, true, "PPK", "PPK"}}, false},
        {"behind: the tail to the next key frame", {{150, true, "PPPKPP", "...KPP"}}, false},
        {"behind again at the key frame: key frames only",
         {{150, true, "PPK", "..K"}, {200, true, "PPK", "..K"}},
         false},
        {"caught up at the key frame: whole groups again",
         {{150, true, "PPK", "..K"}, {-10, true, "PPPK", "PPPK"}},
         false},
        {"still inside the dropped tail", {{150, true, "PP", ".."}}, true},
        {"a late frame from before the last skip: nothing more",
         {{150, true, "PPK", "..K"}, {300, true, "PPK", "PPK", true}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GopTailSkipper skipper;
        for (const Step &step : c.steps) {
            const int skips = step.staleFrame ? skipper.Skips() - 1 : skipper.Skips();
            skipper.FrameReady(std::chrono::milliseconds(step.latenessMs), step.fast, skips);
            std::string decoded;
            for (const char *p = step.packets; *p; ++p)
                decoded += skipper.Accept(*p == 'K') ? *p : '.';
            EXPECT_EQ(decoded, step.decoded);
        }
        EXPECT_EQ(skipper.Broken(), c.brokenAtEnd);
        skipper.Reset();
        EXPECT_FALSE(skipper.Broken());
        EXPECT_TRUE(skipper.Accept(false));
    }
}

TEST(GopTailSkipperTest, PlansASkipWhenTheNextKeyFrameWouldBeLate)
{
    using std::chrono::microseconds;
    using TimePoint = std::chrono::steady_clock::time_point;
    const TimePoint now{};
    struct Case {
        const char *what;
        int keyDueUs;  // after now
        int perFrameUs;
        int inFlight;
        bool atRisk;
    };
    const Case cases[] = {
        {"plenty of time", 100'000, 4'000, 2, false},
        {"this frame and the key frame just fit", 16'000, 4'000, 2, false},
        {"one microsecond short", 15'999, 4'000, 2, true},
        {"frames in the codec come first", 16'000, 4'000, 3, true},
        {"the key frame is due already", -1'000, 1, 0, true},
        {"paused: never due", std::numeric_limits<int>::max(), 40'000, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TimePoint due = c.keyDueUs == std::numeric_limits<int>::max() ? TimePoint::max()
                                                                            : now + microseconds(c.keyDueUs);
        EXPECT_EQ(GopTailSkipper::KeyFrameAtRisk(now, due, microseconds(c.perFrameUs), c.inFlight), c.atRisk);
    }

    // A planned skip drops the rest of the group; its key frame ends it.
    GopTailSkipper skipper;
    std::string decoded;
    for (const char *p = "KPPPKPP"; *p; ++p) {
        if (p - "KPPPKPP" == 2)
            skipper.SkipRest();
        decoded += skipper.Accept(*p == 'K') ? *p : '.';
    }
    EXPECT_EQ(decoded, "KP..KPP");
    EXPECT_EQ(skipper.Skips(), 1);
}

// Records the time of every picture shown; sleeps on some to stall the
// thread that shows them.
class ShownFrames final : public playback::PipelineEvents {
public:
    explicit ShownFrames(std::function<bool(int64_t frame)> stallOn = {}) : stallOn_(std::move(stallOn)) {}
    void OnFileEnd() override { ended_ = true; }
    void OnIndexReady() override {}
    playback::PictureSettings CurrentSettings() override
    {
        playback::PictureSettings settings;
        settings.display = [this](const uint8_t *, int, int, int, int64_t timeMs) {
            const int64_t frame = (timeMs + 20) / 40;
            {
                std::lock_guard lock(mutex_);
                frames_.insert(frame);
            }
            if (stallOn_ && stallOn_(frame))
                std::this_thread::sleep_for(100ms);
        };
        return settings;
    }
    bool Ended() const { return ended_; }
    // How many frames in [from, to) were shown.
    int Count(int64_t from, int64_t to) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::distance(frames_.lower_bound(from), frames_.lower_bound(to)));
    }

private:
    std::function<bool(int64_t)> stallOn_;
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;
    std::set<int64_t> frames_;
};

// 8 s at 25 fps, a key frame every 25 frames, no B-frames.
const std::string &EightSeconds()
{
    static const std::string path = [] {
        const std::string out = FixtureFolder() + "/gop25-8s.mp4";
        const std::string command = std::string(FFMPEG_EXECUTABLE) +
                                    " -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 8"
                                    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -keyint_min 25"
                                    " -sc_threshold 0 -bf 0 '" +
                                    out + "'";
        return RunCommand(command) == 0 ? out : std::string();
    }();
    return path;
}

// Plays the 8-second file at 2^level from the start to its end.
void PlayToEnd(ShownFrames &shown, int level)
{
    ASSERT_FALSE(EightSeconds().empty());
    int error = 0;
    std::unique_ptr<Pipeline> pipeline = Pipeline::OpenFile(EightSeconds(), 0, &shown, &error);
    ASSERT_TRUE(pipeline) << error;
    ASSERT_TRUE(pipeline->Play(nullptr));
    for (int i = 0; i < level; ++i)
        ASSERT_EQ(pipeline->Faster(), i + 1);
    const auto deadline = Clock::now() + 30s;
    while (!shown.Ended() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(shown.Ended()) << "the end never came";
}

TEST(PipelineFastPlayTest, DecodesEveryFrameWhenItKeepsUp)
{
    ShownFrames shown;
    PlayToEnd(shown, 2);  // 4x: 100 small frames a second
    EXPECT_GE(shown.Count(0, 200), 180) << "frames were dropped though decoding keeps up";
}

TEST(PipelineFastPlayTest, AStallDropsGroupTailsThenFullDecodingComesBack)
{
    // Frames 27..39 each hold the thread 100 ms: at 2x the frames fall behind.
    ShownFrames shown([](int64_t frame) { return frame >= 27 && frame < 40; });
    PlayToEnd(shown, 1);
    EXPECT_LT(shown.Count(25, 50), 25) << "nothing was dropped while behind";
    // From the fourth group on, decoding keeps up again: every frame shows.
    EXPECT_GE(shown.Count(100, 200), 95) << "full decoding did not come back";
}

TEST(PipelineFastPlayTest, NothingIsDroppedAtNormalSpeed)
{
    ShownFrames shown([](int64_t frame) { return frame >= 27 && frame < 35; });
    PlayToEnd(shown, 0);
    EXPECT_EQ(shown.Count(0, 200), 200);
}

}  // namespace
}  // namespace playback_test

// Fast play: when decoding falls behind, the tails of groups of pictures are
// dropped up to the next key frame, and full decoding comes back as soon as
// it keeps up again, a stall included; at 1x nothing is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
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

TEST(GopTailSkipperTest, ALatePictureDropsTheRestOfAGroupOnlyWhenShowingFellBehind)
{
    // Each step: a picture's lateness (ms), whether playing fast and whether
    // decoding was ahead of showing, then the packets that follow (K key, P
    // other) and which of them are decoded.
    struct Step {
        int latenessMs;
        bool fast;
        const char *packets;
        const char *decoded;
        bool decodingAhead = true;
        bool staleFrame = false;  // the late picture was decoded before the last skip began
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        bool brokenAtEnd;
    };
    const Case cases[] = {
        {"on time at 16x: everything", {{-5, true, "KPPPKPP", "KPPPKPP"}}, false},
        {"late at 1x: everything", {{900, false, "PPPKPP", "PPPKPP"}}, false},
        {"late, but within a delay plans carry: everything", {{190, true, "PPK", "PPK"}}, false},
        {"showing behind: the tail to the next key frame", {{250, true, "PPPKPP", "...KPP"}}, false},
        {"decoding behind: the plan's business, nothing more", {{500, true, "PPPKPP", "PPPKPP", false}}, false},
        {"behind again at the key frame: key frames only",
         {{250, true, "PPK", "..K"}, {300, true, "PPK", "..K"}},
         false},
        {"caught up at the key frame: whole groups again",
         {{250, true, "PPK", "..K"}, {-10, true, "PPPK", "PPPK"}},
         false},
        {"still inside the dropped tail", {{250, true, "PP", ".."}}, true},
        {"a late picture from before the last skip: nothing more",
         {{250, true, "PPK", "..K"}, {400, true, "PPK", "PPK", true, true}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GopTailSkipper skipper;
        for (const Step &step : c.steps) {
            const int skips = step.staleFrame ? skipper.Skips() - 1 : skipper.Skips();
            skipper.FrameReady(std::chrono::milliseconds(step.latenessMs), step.fast, skips, step.decodingAhead);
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

TEST(GopTailSkipperTest, APlanKeepsTheHeadOfEachGroup)
{
    // Packets (K key, P other), and before some of them a plan: how many
    // more pictures of the group to decode from that packet on ('*': all).
    struct Case {
        const char *what;
        const char *packets;
        const char *plans;  // a digit or '*' under a packet: Plan() before it; ' ': none
        const char *decoded;
        int skips;
    };
    const Case cases[] = {
        {"no plan: everything", "KPPPKPPP", "        ", "KPPPKPPP", 0},
        {"three of each group", "KPPPPKPPPP", "3    3    ", "KPP..KPP..", 2},
        {"the key frame only", "KPPKPP", "1  1  ", "K..K..", 2},
        {"a group that fits: whole", "KPPPKPPP", "*   2   ", "KPPPKP..", 1},
        {"planned again within the group", "KPPPPPP", "5  1   ", "KPPP...", 1},
        {"more within the group before anything was dropped", "KPPPPP", "2 *   ", "KPPPPP", 0},
        {"a tail once dropped stays dropped", "KPPPPPKP", "2  *    ", "KP....KP", 1},
        {"no more than the key frame: the key frame still", "KPPP", "0   ", "K...", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::strlen(c.plans), std::strlen(c.packets));
        GopTailSkipper skipper;
        std::string decoded;
        for (size_t i = 0; c.packets[i]; ++i) {
            const bool key = c.packets[i] == 'K';
            if (key)
                skipper.NewGroup();
            if (c.plans[i] == '*')
                skipper.Plan(GopTailSkipper::kWhole);
            else if (c.plans[i] != ' ')
                skipper.Plan(c.plans[i] - '0');
            decoded += skipper.Accept(key) ? c.packets[i] : '.';
        }
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(skipper.Skips(), c.skips);
    }
}

// What a plan decides at each key packet, played through a run of groups
// whose pictures each cost the same: every group keeps about what fits in
// its time (the even spread), the groups after a slow moment a little less
// (their gaps within 1.5 times the even one), and whole groups whenever they
// fit.
TEST(GopTailSkipperTest, EachGroupKeepsWhatFitsInItsTime)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    struct Case {
        const char *what;
        int costUs;         // a picture's cost
        int groupLength;    // pictures per group, 40 ms each
        int rate;           // playing speed
        int hiccupMs;       // one group (the third) takes this much longer
        int fewestKept;     // no group keeps fewer than this
        int mostKept;       // nor more (the group's length: whole)
    };
    // 16x: a 50-picture group lasts 125 ms, 250 ms at 8x.
    const Case cases[] = {
        {"1080p H.264 at 16x", 4'000, 50, 16, 0, 31, 32},
        {"1080p H.265 at 16x", 10'000, 50, 16, 0, 12, 13},
        {"fits: whole groups", 2'000, 50, 16, 0, 50, 50},
        {"just fits: whole groups", 2'480, 50, 16, 0, 50, 50},
        {"8x: twice the time", 4'000, 50, 8, 0, 50, 50},
        {"12 s groups at 16x", 4'000, 300, 16, 0, 187, 188},
        {"a slow moment: half of it is made up in the next group", 4'000, 50, 16, 60, 24, 31},
        {"a long slow moment: no group drops more than half its tail again", 4'000, 50, 16, 150, 22, 31},
        {"decoding that keeps up makes up a slow moment by itself", 2'200, 50, 16, 90, 50, 50},
        {"a stall while decoding keeps up: what is beyond kBehind at once", 2'200, 50, 16, 250, 9, 50},
        {"far too slow: key frames only", 200'000, 50, 16, 0, 1, 1},
    };
    const int inFlight = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const microseconds cost(c.costUs);
        const microseconds groupWall = milliseconds(40) * c.groupLength / c.rate;
        // The key packet is taken as the plans aim: the pictures in the
        // codec before its time, kKeyLateness after.
        microseconds lead = cost * (inFlight + 1) - GopTailSkipper::kKeyLateness;
        int fewest = INT_MAX, most = 0;
        for (int group = 0; group < 12; ++group) {
            GopTailSkipper::Budget budget;
            budget.untilNextKey = groupWall + lead;
            budget.perPicture = cost;
            budget.inFlight = inFlight;
            budget.pictures = c.groupLength;
            budget.atKey = true;
            budget.keyLead = lead;
            const int planned = GopTailSkipper::PicturesToDecode(budget);
            const int kept = std::min(planned, c.groupLength);
            fewest = std::min(fewest, kept);
            most = std::max(most, kept);
            // The next key packet is taken once the kept pictures are decoded.
            lead += groupWall - cost * kept - (group == 2 ? milliseconds(c.hiccupMs) : milliseconds(0));
        }
        EXPECT_EQ(fewest, c.fewestKept);
        EXPECT_EQ(most, c.mostKept);
    }

    // Nothing measured yet: the group is decoded whole; within a group, the
    // time left until the next key frame is what counts.
    GopTailSkipper::Budget unmeasured{milliseconds(125), microseconds(0), 2, 50};
    EXPECT_EQ(GopTailSkipper::PicturesToDecode(unmeasured), GopTailSkipper::kWhole);
    // The next key frame may come kBehind late: what is left until then, the
    // pictures in the codec counted, is spent.
    GopTailSkipper::Budget within{milliseconds(60), microseconds(4'000), 2, 50};
    EXPECT_EQ(GopTailSkipper::PicturesToDecode(within), (60'000 + 100'000 - 12'000) / 4'000);
    GopTailSkipper::Budget late{milliseconds(-90), microseconds(4'000), 2, 30};
    EXPECT_EQ(GopTailSkipper::PicturesToDecode(late), 0);
    GopTailSkipper::Budget rest{milliseconds(60), microseconds(4'000), 2, 30};
    EXPECT_EQ(GopTailSkipper::PicturesToDecode(rest), GopTailSkipper::kWhole);
}

TEST(GopTailSkipperTest, TheNextKeyFrameAtRiskEndsAGroup)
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

    // A skip drops the rest of the group; its key frame ends it.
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

// The hik engine's transport: play, pause, stop, speed levels and frame steps.
#include "HikFixture.h"

using namespace hik;

// --- Play and Pause ------------------------------------------------------------------------

TEST_F(HikEngineTest, PlayStartsTheLibraryIntoTheVideoWindow)
{
    // Two Fast steps first, so the test shows that Play returns to normal speed: FSpeed goes back
    // to 0 and ThrowBFrameNum is sent with 0 after the Play call.
    OpenQuietly();
    engine_->Fast();
    engine_->Fast();
    Forget();

    EXPECT_TRUE(engine_->Play());
    // Play hands the library the video window's handle to draw into.
    EXPECT_TRUE(CallsAre(Calls(), {C("Play", {3, Ptr(video_.Handle())}), C("ThrowBFrameNum", {3, 0})}));
    EXPECT_EQ(events_, std::vector<TPlayState>{psPlay});
    EXPECT_EQ(engine_->FPlayState, psPlay);
    EXPECT_TRUE(engine_->FPlaying);
    EXPECT_EQ(engine_->FSpeed, 0);
    EXPECT_EQ(engine_->GetSpeedText(), "正常");
}

// A refused Play still fires the state-change callback with the state left at psOpen, and FPlaying
// stays false.
TEST_F(HikEngineTest, PlayRefusedFiresTheUnchangedState)
{
    OpenQuietly();
    fake_->SetResult("PlayM4_Play", 0x100);  // low byte zero: a refusal
    EXPECT_FALSE(engine_->Play());
    EXPECT_TRUE(CallsAre(Calls(), {C("Play", {3, Ptr(video_.Handle())})}));
    EXPECT_EQ(events_, std::vector<TPlayState>{psOpen});
    EXPECT_FALSE(engine_->FPlaying);
}

TEST_F(HikEngineTest, PauseAndResume)
{
    // Only an accepted pause moves the state to psPause; a refused pause and any resume leave it
    // as it was. Every call sends 1 for pause or 0 for resume and fires the callback with the
    // resulting state.
    const struct {
        const char *what;
        bool pause;
        int64_t libraryAnswer;
        TPlayState before;
        TPlayState after;
    } cases[] = {
        {"pause accepted", true, 1, psPlay, psPause},
        {"pause refused", true, 0, psPlay, psPlay},
        {"resume leaves psPause", false, 1, psPause, psPause},
        {"resume refused", false, 0, psPause, psPause},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The starting state is written directly, since only Pause's reaction to it is under test.
        engine_->FPlayState = c.before;
        Forget();
        fake_->SetResult("PlayM4_Pause", c.libraryAnswer);
        EXPECT_EQ(engine_->Pause(c.pause), c.libraryAnswer != 0);
        EXPECT_TRUE(CallsAre(Calls(), {C("Pause", {engine_->FPort, c.pause ? 1 : 0})}));
        EXPECT_EQ(engine_->FPlayState, c.after);
        EXPECT_EQ(events_, std::vector<TPlayState>{c.after});
    }
}

// --- Stop -------------------------------------------------------------------------------------

TEST_F(HikEngineTest, StopInStateStopAsksNothing)
{
    // Stop from psStop answers false at once, with no library call and no event.
    OpenQuietly();
    engine_->FPlayState = psStop;
    EXPECT_FALSE(engine_->Stop());
    EXPECT_TRUE(CallsAre(Calls(), {}));
    EXPECT_TRUE(events_.empty());
}

// Stop asks the library once more after a refusal and gives up after two. Only on success does it
// set speed 0, clear FPlaying, set psStop, fire one event and invalidate the video window once.
TEST_F(HikEngineTest, StopAsksAgainAfterOneRefusal)
{
    const struct {
        const char *what;
        std::vector<int64_t> answers;
        bool stopped;
        int requests;
    } cases[] = {
        {"accepted", {1}, true, 1},
        {"refused once, then accepted", {0, 1}, true, 2},
        {"refused twice", {0, 0}, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        engine_->FVideoWnd = video_.Handle();
        OpenQuietly();
        ASSERT_TRUE(engine_->Play());
        // One Fast step leaves speed 1 and state psFast, which a failed Stop must keep.
        engine_->Fast();
        Forget();
        fake_->QueueResults("PlayM4_Stop", c.answers);

        EXPECT_EQ(engine_->Stop(), c.stopped);
        EXPECT_TRUE(CallsAre(Calls(), std::vector<ExpectedCall>(static_cast<size_t>(c.requests), C("Stop", {3}))));
        if (c.stopped) {
            EXPECT_EQ(engine_->FPlayState, psStop);
            EXPECT_EQ(engine_->FSpeed, 0);
            EXPECT_FALSE(engine_->FPlaying);
            EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
            EXPECT_EQ(video_.Invalidations(true), 1);
        } else {
            EXPECT_EQ(engine_->FPlayState, psFast);
            EXPECT_EQ(engine_->FSpeed, 1);
            EXPECT_TRUE(engine_->FPlaying);
            EXPECT_TRUE(events_.empty());
            EXPECT_EQ(video_.Invalidations(true), 0);
        }
        // Closing the file ends each round, so the next OpenQuietly starts from a closed engine.
        engine_->CloseFile(false);
    }
}

// --- Speed levels ----------------------------------------------------------------------------

TEST_F(HikEngineTest, FiveFastStepsFromNormal)
{
    OpenQuietly();
    // Fast climbs one level per call up to 4 and stays there, read as 1x, 4x, 8x and 16x. Each
    // step sends ThrowBFrameNum 2 before Fast, and from level 2 on another one after it; the call
    // at the top still asks the library and fires psFast.
    const struct {
        int32_t level;
        const char *text;
    } steps[] = {{1, "1x"}, {2, "4x"}, {3, "8x"}, {4, "16x"}, {4, "16x"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        Forget();
        engine_->Fast();
        std::vector<ExpectedCall> expected = {C("ThrowBFrameNum", {3, 2}), C("Fast", {3})};
        if (step.level > 1)
            expected.push_back(C("ThrowBFrameNum", {3, 2}));
        EXPECT_TRUE(CallsAre(Calls(), expected));
        EXPECT_EQ(engine_->FSpeed, step.level);
        EXPECT_EQ(engine_->GetSpeedText(), step.text);
        EXPECT_EQ(engine_->FPlayState, psFast);
        EXPECT_EQ(events_, std::vector<TPlayState>{psFast});
    }
}

TEST_F(HikEngineTest, FiveSlowStepsFromNormal)
{
    OpenQuietly();
    // Slow goes down one level per call to -4, each time sending Slow then ThrowBFrameNum 0, and
    // fires psSlow even at the bottom.
    const struct {
        int32_t level;
        const char *text;
    } steps[] = {{-1, "1/2x"}, {-2, "1/4x"}, {-3, "1/8x"}, {-4, "1/16x"}, {-4, "1/16x"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        Forget();
        engine_->Slow();
        EXPECT_TRUE(CallsAre(Calls(), {C("Slow", {3}), C("ThrowBFrameNum", {3, 0})}));
        EXPECT_EQ(engine_->FSpeed, step.level);
        EXPECT_EQ(engine_->GetSpeedText(), step.text);
        EXPECT_EQ(engine_->FPlayState, psSlow);
        EXPECT_EQ(events_, std::vector<TPlayState>{psSlow});
    }
}

// Fast and Slow move one shared level, so Fast then Slow lands on 0, read as normal, while the
// state reads psSlow.
TEST_F(HikEngineTest, FastThenSlowComesBackToNormalInStateSlow)
{
    OpenQuietly();
    engine_->Fast();
    Forget();
    engine_->Slow();
    EXPECT_EQ(engine_->FSpeed, 0);
    EXPECT_EQ(engine_->GetSpeedText(), "正常");
    EXPECT_EQ(engine_->FPlayState, psSlow);
    EXPECT_TRUE(CallsAre(Calls(), {C("Slow", {3}), C("ThrowBFrameNum", {3, 0})}));
}

// The library's answers are not checked: level, state and events change as if every call had been
// accepted.
TEST_F(HikEngineTest, SpeedStepsIgnoreTheLibrarysRefusal)
{
    OpenQuietly();
    fake_->SetResult("PlayM4_Fast", 0);
    fake_->SetResult("PlayM4_Slow", 0);
    fake_->SetResult("PlayM4_ThrowBFrameNum", 0);
    engine_->Fast();
    engine_->Fast();
    EXPECT_EQ(engine_->FSpeed, 2);
    EXPECT_EQ(engine_->FPlayState, psFast);
    engine_->Slow();
    EXPECT_EQ(engine_->FSpeed, 1);
    EXPECT_EQ(engine_->FPlayState, psSlow);
    EXPECT_EQ(events_, (std::vector<TPlayState>{psFast, psFast, psSlow}));
}

// --- Frame steps ------------------------------------------------------------------------------

TEST_F(HikEngineTest, FrameStepsAskTheLibraryAndChangeNothing)
{
    // Frame steps return the library's answer but leave the state at psOpen and fire no event.
    OpenQuietly();
    const struct {
        const char *entry;
        std::function<bool(THikRPC &)> step;
    } cases[] = {
        {"OneByOneBack", [](THikRPC &e) { return e.FrameBack(); }},
        {"OneByOne", [](THikRPC &e) { return e.FrameStep(); }},
    };
    for (const auto &c : cases) {
        for (const int64_t answer : {1, 0}) {
            SCOPED_TRACE(std::string(c.entry) + " answering " + std::to_string(answer));
            Forget();
            fake_->SetResult(std::string("PlayM4_") + c.entry, answer);
            EXPECT_EQ(c.step(*engine_), answer != 0);
            EXPECT_TRUE(CallsAre(Calls(), {C(c.entry, {3})}));
            EXPECT_TRUE(events_.empty());
            EXPECT_EQ(engine_->FPlayState, psOpen);
        }
    }
}

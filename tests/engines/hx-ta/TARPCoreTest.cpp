// What only the TA engine does: SetPort only stores the number, Stop without
// a guard, the sound state left alone, the region switch and its refresh.
// Where its sequences depart from the HX engine's is in DialectTest.cpp.
#include "HxTaTestSupport.h"

namespace hxta {
namespace {

// Fixture fixed to the TA engine, for behaviour the HX engine does not share.
class TAEngine : public EngineTest<TATraits> {};

TEST_F(TAEngine, SetPortOnlyStoresTheNumber)
{
    // Neither call reaches the library; only the last number is kept.
    engine_->SetPort(0);
    engine_->SetPort(9);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(engine_->FPort, 9);
}

TEST_F(TAEngine, CloseWithoutAVideoWindowInvalidatesNothing)
{
    // With no video window, a successful close invalidates nothing but still fires psStop.
    engine_->FVideoWnd = nullptr;
    EXPECT_TRUE(engine_->CloseFile(true));
    EXPECT_EQ(window_.Invalidations(true), 0);
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
}

TEST_F(TAEngine, StopIsAskedInEveryState)
{
    // Stop is called even when the state is already psStop; success fires psStop.
    ASSERT_EQ(engine_->FPlayState, psStop);
    EXPECT_TRUE(engine_->Stop());
    EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {kTestPort})}));
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});

    Forget();
    engine_->FPlayState = psPause;
    fake_->SetResult(N("Stop"), 0);
    // A refused Stop leaves the state at psPause and fires no event.
    EXPECT_FALSE(engine_->Stop());
    EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {kTestPort})}));
    EXPECT_EQ(engine_->FPlayState, psPause);
    EXPECT_TRUE(events_.empty());
}

TEST_F(TAEngine, SoundLeavesTheRecordedStateAlone)
{
    engine_->FSoundOn = true;
    // The answer comes from the library, yet FSoundOn stays as it was in both directions.
    EXPECT_TRUE(engine_->SetSound(false));
    EXPECT_TRUE(engine_->FSoundOn);
    engine_->FSoundOn = false;
    EXPECT_TRUE(engine_->SetSound(true));
    EXPECT_FALSE(engine_->FSoundOn);
    // Turning sound off calls StopSound with no arguments; turning it on calls PlaySound with the
    // port.
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("PlaySound", {kTestPort})}));

    Forget();
    fake_->SetResult(N("PlaySound"), 0);
    EXPECT_FALSE(engine_->SetSound(true));
}

TEST_F(TAEngine, DisplayRegionSwitchesOnlyForThirtyByThirty)
{
    struct Row {
        const char *what;
        pf_rect rect;
        bool enable;
        int64_t expectedSwitch;
    };
    // The final argument is 1 only when enabled and the width (right - left) and height (bottom -
    // top) are each at least 30; 29 on either side gives 0. The INT32_MIN to INT32_MAX rows show
    // the sizes are worked out without overflow.
    const std::vector<Row> table{
        {"29 wide", {0, 0, 29, 100}, true, 0},
        {"29 high", {10, 10, 110, 39}, true, 0},
        {"30 by 30", {5, 5, 35, 35}, true, 1},
        {"large", {0, 0, 640, 480}, true, 1},
        {"disabled", {0, 0, 640, 480}, false, 0},
        {"inverted", {100, 100, 0, 0}, true, 0},
        {"extreme edges do not overflow", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, true, 1},
        {"extreme inverted", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, true, 0},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        Forget();
        pf_rect rect = row.rect;
        EXPECT_TRUE(engine_->SetDisplayRegion(&rect, row.enable));
        // The second argument is 0 and the rectangle goes by pointer with the window handle;
        // RefreshPlay always follows.
        EXPECT_TRUE(CallsAre(Calls(), {C("SetDisplayRegion", {kTestPort, 0, Ptr(&rect), Ptr(window_.Handle()),
                                                              row.expectedSwitch}),
                                       C("RefreshPlay", {kTestPort})}));
        // Passed as given, not scaled.
        EXPECT_EQ(Calls()[0].rect, (std::vector<int32_t>{row.rect.left, row.rect.top, row.rect.right,
                                                          row.rect.bottom}));
    }
}

TEST_F(TAEngine, DisplayRegionAnswersTheRegionCallNotTheRefresh)
{
    // The answer is SetDisplayRegion's alone: refused gives false, and a refused RefreshPlay still
    // gives true.
    pf_rect rect{0, 0, 100, 100};
    fake_->SetResult(N("SetDisplayRegion"), 0);
    EXPECT_FALSE(engine_->SetDisplayRegion(&rect, true));
    fake_->SetResult(N("SetDisplayRegion"), 1);
    fake_->SetResult(N("RefreshPlay"), 0);
    EXPECT_TRUE(engine_->SetDisplayRegion(&rect, true));
}

TEST_F(TAEngine, DisplayRegionWithoutARectangleShowsTheWholePicture)
{
    // A null rectangle passes a null pointer and 0 as the switch, even when enabled.
    EXPECT_TRUE(engine_->SetDisplayRegion(nullptr, true));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDisplayRegion", {kTestPort, 0, 0, Ptr(window_.Handle()), 0}),
                                   C("RefreshPlay", {kTestPort})}));
}

}  // namespace
}  // namespace hxta

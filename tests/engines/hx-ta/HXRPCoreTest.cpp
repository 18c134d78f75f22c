// What only the HX engine does: a display per port, the guard of Stop, the
// error code on the debug output, the message number as sixteen bits, the
// recorded sound state, the negated region switch. Where its sequences depart
// from the TA engine's is in DialectTest.cpp.
#include "DebugOutput.h"
#include "HxTaTestSupport.h"

namespace hxta {
namespace {

// Runs THXRPC against the fake HX library; SetUp gives the engine port kTestPort and clears the
// fake's record, so each test sees only its own calls.
class HXEngine : public EngineTest<HXTraits> {};

TEST_F(HXEngine, SetPortReleasesTheOldDisplayBeforePreparingTheNew)
{
    // A fresh engine starts without a port, so its first SetPort only prepares a display. Each
    // later SetPort releases the current port's display before preparing the new one, even when
    // the port number is unchanged.
    auto fresh = std::make_unique<THXRPC>();
    fresh->SetPort(0);
    EXPECT_TRUE(CallsAre(Calls(), {C("InitDDrawEx", {0})}));
    Forget();
    fresh->SetPort(0);
    EXPECT_TRUE(CallsAre(Calls(), {C("RealeseDDrawEx", {0}), C("InitDDrawEx", {0})}));
    Forget();
    fresh->SetPort(7);
    EXPECT_TRUE(CallsAre(Calls(), {C("RealeseDDrawEx", {0}), C("InitDDrawEx", {7})}));
    EXPECT_EQ(fresh->FPort, 7);
}

TEST_F(HXEngine, FailedOpenStillWritesTheErrorCodeUnsigned)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    fake_->SetResult(N("OpenFile"), 0);
    // 0xFFFFFFFF must appear as 4294967295: the error code is written unsigned. A failed open
    // sends neither SetFileEndMsg nor SetPicQuality, clears no state, and still fires psOpen.
    fake_->SetResult(N("GetLastError"), 0xFFFFFFFF);
    DebugCapture debug;
    EXPECT_FALSE(engine_->OpenFile("bad.hxv"));
    EXPECT_TRUE(CallsAre(Calls(), {
        C("SetFileRefCallBack", {kTestPort, kAny, kAny}),
        C("SetFileEndCallBack", {kTestPort, kAny, kAny}),
        C("OpenFile", {kTestPort, kAny}),
        C("GetLastError", {kTestPort}),
    }));
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"4294967295"});
    EXPECT_FALSE(engine_->FOpened);
    EXPECT_EQ(engine_->FFileName, "");
    EXPECT_EQ(events_, std::vector<TPlayState>{psOpen});
}

TEST_F(HXEngine, TheMessageNumberGoesToTheLibraryAsSixteenBits)
{
    // FNotifyMsg keeps the full value, but the library gets only its low sixteen bits, WM_PLAYEND.
    engine_->SetNotifyMessage(window_.Handle(), 0x10000 + WM_PLAYEND);
    engine_->OpenFile("a.hxv");
    const auto calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    // The fourth call follows the two callback registrations and OpenFile.
    EXPECT_TRUE(CallsAre({calls[3]}, {C("SetFileEndMsg", {kTestPort, Ptr(window_.Handle()), WM_PLAYEND})}));
    EXPECT_EQ(engine_->FNotifyMsg, 0x10000 + WM_PLAYEND);
}

TEST_F(HXEngine, OpeningAgainClosesFirst)
{
    // With a file open, a second open first stops the shared sound, stops, and closes, which fires
    // psStop before psOpen.
    OpenQuietly("one.hxv");
    EXPECT_TRUE(engine_->OpenFile("two.hxv"));
    const auto calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_TRUE(CallsAre({calls.begin(), calls.begin() + 4},
                         {C("StopSoundShare", {kTestPort}), C("Stop", {kTestPort}), C("CloseFile", {kTestPort}),
                          C("SetFileRefCallBack", {kTestPort, kAny, kAny})}));
    EXPECT_EQ(events_, (std::vector<TPlayState>{psStop, psOpen}));
    EXPECT_EQ(engine_->FFileName, "two.hxv");
}

// Unlike the TA engine, Stop in psStop asks nothing and fires nothing.
TEST_F(HXEngine, StopIsRefusedWhileStopped)
{
    ASSERT_EQ(engine_->FPlayState, psStop);
    EXPECT_FALSE(engine_->Stop());
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(events_.empty());
}

TEST_F(HXEngine, StopFromPlaying)
{
    struct Row {
        int64_t scripted;
        TPlayState after;
        std::vector<TPlayState> events;
    };
    // A library answer of 1 ends playback, clears FPlaying and resets FSpeed to 0; an answer of 0
    // leaves psPlay, FPlaying and speed 2 untouched, with no event.
    for (const Row &row : {Row{1, psStop, {psStop}}, Row{0, psPlay, {}}}) {
        SCOPED_TRACE(row.scripted);
        Forget();
        engine_->FPlayState = psPlay;
        engine_->FPlaying = true;
        engine_->FSpeed = 2;
        fake_->SetResult(N("Stop"), row.scripted);
        EXPECT_EQ(engine_->Stop(), row.scripted != 0);
        EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {kTestPort})}));
        EXPECT_EQ(engine_->FPlayState, row.after);
        EXPECT_EQ(events_, row.events);
        EXPECT_EQ(engine_->FPlaying, row.scripted == 0);
        EXPECT_EQ(engine_->FSpeed, row.scripted ? 0 : 2);
    }
}

TEST_F(HXEngine, SoundStateFollowsTheLibrary)
{
    struct Row {
        bool on;
        int64_t scripted;
        ExpectedCall call;
        bool soundOn;
    };
    const std::vector<Row> table{
        {true, 1, C("PlaySound", {kTestPort}), true},
        {true, 0, C("PlaySound", {kTestPort}), false},
        {false, 1, C("StopSound"), false},
        {false, 0, C("StopSound"), true},  // could not stop: still on
    };
    for (const Row &row : table) {
        SCOPED_TRACE(std::to_string(row.on) + " " + std::to_string(row.scripted));
        Forget();
        // Starting from the opposite of the expected flag shows whether the engine wrote it or
        // left it alone.
        engine_->FSoundOn = !row.soundOn;
        fake_->SetResult(row.call.name, row.scripted);
        EXPECT_EQ(engine_->SetSound(row.on), row.scripted != 0);
        EXPECT_TRUE(CallsAre(Calls(), {row.call}));
        EXPECT_EQ(engine_->FSoundOn, row.soundOn);
    }
}

TEST_F(HXEngine, DisplayRegionPassesTheRectangleAndANegatedSwitch)
{
    pf_rect rect{10, 20, 15, 25};  // small regions are passed too
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        Forget();
        EXPECT_TRUE(engine_->SetDisplayRegion(&rect, enable));
        // The switch reaches the library negated: enable passes 0 and disable passes -1. The fake
        // copies the four rectangle values it was pointed at.
        EXPECT_TRUE(CallsAre(Calls(), {C("SetDisplayRegion", {kTestPort, 0, Ptr(&rect), 0, enable ? 0 : -1})}));
        EXPECT_EQ(Calls()[0].rect, (std::vector<int32_t>{10, 20, 15, 25}));
    }
}

}  // namespace
}  // namespace hxta

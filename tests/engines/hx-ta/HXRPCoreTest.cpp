// What only the HX engine does: display per port, the guards of CloseFile and
// Stop, the end-of-file message handed over at open, the error code on the
// debug output, the recorded sound state.
#include <chrono>

#include "DebugOutput.h"
#include "HxTaTestSupport.h"

namespace hxta {
namespace {

class HXEngine : public EngineTest<HXTraits> {};

TEST_F(HXEngine, ConstructionSetsTheFieldsAndAsksNothing)
{
    THXRPC fresh;
    EXPECT_TRUE(constructionCalls_.empty());
    EXPECT_EQ(fresh.FPort, -1);
    EXPECT_EQ(fresh.FStreamBufSize, 2000000);
    EXPECT_EQ(fresh.FReserved, 100000);
    EXPECT_EQ(fresh.FDDrawDevice, 0);
    EXPECT_EQ(fresh.FPlayState, psStop);
    EXPECT_EQ(fresh.FSeries, 10);
    EXPECT_FALSE(fresh.FOpened);
    EXPECT_FALSE(fresh.FPlaying);
    EXPECT_FALSE(fresh.FSoundOn);
    EXPECT_EQ(fresh.FBlocks, nullptr);
    EXPECT_EQ(fresh.FNotifyWnd, nullptr);
    EXPECT_EQ(fresh.FNotifyMsg, 0u);
    EXPECT_TRUE(HXPLAY::HXPlayLoaded);
    EXPECT_FALSE(fresh.LibraryLoaded());  // this engine does not report its binding
    EXPECT_TRUE(Calls().empty());
}

TEST_F(HXEngine, SetPortReleasesTheOldDisplayBeforePreparingTheNew)
{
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

TEST_F(HXEngine, DestructionReleasesTheDisplayAndClosesWhatIsOpen)
{
    struct Row {
        const char *what;
        bool opened;
        int32_t port;
        std::vector<ExpectedCall> calls;
    };
    const std::vector<Row> table{
        {"nothing open", false, 4, {C("RealeseDDrawEx", {4})}},
        {"no port yet", false, -1, {C("RealeseDDrawEx", {-1})}},
        {"file open", true, 4,
         {C("Stop", {4}), C("CloseFile", {4}), C("CloseStream", {4}), C("RealeseDDrawEx", {4})}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        auto doomed = std::make_unique<THXRPC>();
        doomed->FPort = row.port;
        doomed->FOpened = row.opened;
        Forget();
        doomed.reset();
        EXPECT_TRUE(CallsAre(Calls(), row.calls));
    }
}

TEST_F(HXEngine, OpenHandsTheMessageToTheLibraryAndWritesTheErrorCode)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    EXPECT_TRUE(Calls().empty());  // only kept until the open
    fake_->SetResult(N("GetLastError"), 0);
    DebugCapture debug;
    EXPECT_TRUE(engine_->OpenFile("a.hxv"));
    EXPECT_TRUE(CallsAre(Calls(), {
        C("SetFileRefCallBack", {kTestPort, FunctionPtr(&THXRPC::FileRefProc), Ptr(engine_.get())}),
        C("SetFileEndCallBack", {kTestPort, FunctionPtr(&THXRPC::FileEndProc), Ptr(engine_.get())}),
        C("OpenFile", {kTestPort, kAny}),
        C("SetFileEndMsg", {kTestPort, Ptr(window_.Handle()), WM_PLAYEND}),
        C("SetPicQuality", {kTestPort, 1}),
        C("GetLastError", {kTestPort}),
    }));
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"0"});
    EXPECT_EQ(events_, std::vector<TPlayState>{psOpen});  // nothing was open: no close, no psStop
    EXPECT_EQ(engine_->FPlayState, psOpen);
}

TEST_F(HXEngine, FailedOpenStillWritesTheErrorCodeUnsigned)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    fake_->SetResult(N("OpenFile"), 0);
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
    engine_->SetNotifyMessage(window_.Handle(), 0x10000 + WM_PLAYEND);
    engine_->OpenFile("a.hxv");
    const auto calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_TRUE(CallsAre({calls[3]}, {C("SetFileEndMsg", {kTestPort, Ptr(window_.Handle()), WM_PLAYEND})}));
    EXPECT_EQ(engine_->FNotifyMsg, 0x10000 + WM_PLAYEND);
}

TEST_F(HXEngine, OpeningAgainClosesFirst)
{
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

TEST_F(HXEngine, CloseWithNothingOpenIsRefusedAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine_->CloseFile(true));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(window_.Invalidations(true), 0);
    EXPECT_EQ(engine_->FPlayState, psStop);
    // The settling pause belongs to a real close only.
    EXPECT_LT(elapsed, std::chrono::milliseconds(100));
}

TEST_F(HXEngine, CloseStopsTheSharedSoundAndSettles)
{
    OpenQuietly();
    engine_->FPlaying = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine_->CloseFile(false));  // the argument changes nothing
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSoundShare", {kTestPort}), C("Stop", {kTestPort}),
                                   C("CloseFile", {kTestPort})}));
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
    EXPECT_EQ(window_.Invalidations(true), 1);
    EXPECT_FALSE(engine_->FPlaying);
}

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
        engine_->FSoundOn = !row.soundOn;
        fake_->SetResult(row.call.name, row.scripted);
        EXPECT_EQ(engine_->SetSound(row.on), row.scripted != 0);
        EXPECT_TRUE(CallsAre(Calls(), {row.call}));
        EXPECT_EQ(engine_->FSoundOn, row.soundOn);
    }
}

TEST_F(HXEngine, SeekingAsksTheLibraryEvenWithNothingOpen)
{
    EXPECT_TRUE(engine_->SetPlayedTime(30));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetPlayedTimeEx", {kTestPort, 30000})}));
}

TEST_F(HXEngine, PictureQualityIsAlwaysHigh)
{
    for (bool high : {true, false}) {
        Forget();
        EXPECT_TRUE(engine_->SetPicQuality(high));
        EXPECT_TRUE(CallsAre(Calls(), {C("SetPicQuality", {kTestPort, 1})}));
    }
}

TEST_F(HXEngine, ExtendedSnapshotAsksForJpegAndAnswersTheValue)
{
    fake_->SetResult(N("CatchPicEx"), 7);
    EXPECT_EQ(engine_->CatchPicEx(11, 22, "shot.jpg"), 7);
    EXPECT_TRUE(CallsAre(Calls(), {C("CatchPicEx", {kTestPort, kAny, 0})}));
    EXPECT_EQ(Calls()[0].text, "shot.jpg");
}

TEST_F(HXEngine, StreamOpenSetsDeviceAndTimerFirst)
{
    static const uint8_t head[16] = {};
    EXPECT_TRUE(engine_->OpenStream(head, 16));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {kTestPort, 0}), C("SetTimerType", {kTestPort, 2, 0}),
                                   C("OpenStream", {kTestPort, Ptr(head), 16, 2000000})}));
    EXPECT_TRUE(engine_->FOpened);
}

TEST_F(HXEngine, DisplayRegionPassesTheRectangleAndANegatedSwitch)
{
    pf_rect rect{10, 20, 15, 25};  // small regions are passed too
    for (bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        Forget();
        EXPECT_TRUE(engine_->SetDisplayRegion(&rect, enable));
        EXPECT_TRUE(CallsAre(Calls(), {C("SetDisplayRegion", {kTestPort, 0, Ptr(&rect), 0, enable ? 0 : -1})}));
        EXPECT_EQ(Calls()[0].rect, (std::vector<int32_t>{10, 20, 15, 25}));
    }
}

}  // namespace
}  // namespace hxta

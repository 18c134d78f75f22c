// What only the TA engine does: one display for the library, CloseFile and
// Stop without guards, the end-of-file message handed over at once, seeking
// only while open, the region switch and its refresh.
#include "DebugOutput.h"
#include "HxTaTestSupport.h"

namespace hxta {
namespace {

class TAEngine : public EngineTest<TATraits> {};

TEST_F(TAEngine, ConstructionSetsTheFieldsAndPreparesTheDisplay)
{
    EXPECT_TRUE(CallsAre(constructionCalls_, {C("InitDDraw", {0})}));
    TTARPC fresh;
    EXPECT_EQ(fresh.FPort, 0);
    EXPECT_EQ(fresh.FStreamBufSize, 1000000);
    EXPECT_EQ(fresh.FReserved, 100000);
    EXPECT_EQ(fresh.FDDrawDevice, 0);
    EXPECT_EQ(fresh.FPlayState, psStop);
    EXPECT_EQ(fresh.FSeries, 28);
    EXPECT_FALSE(fresh.FOpened);
    EXPECT_FALSE(fresh.FPlaying);
    EXPECT_FALSE(fresh.FSoundOn);
    EXPECT_EQ(fresh.FBlocks, nullptr);
    EXPECT_EQ(fresh.FNotifyWnd, nullptr);
    EXPECT_EQ(fresh.FNotifyMsg, 0u);
}

TEST_F(TAEngine, EveryConstructionPreparesTheDisplayButBindsOnce)
{
    const HMODULE handle = TAPLAY::TAPlayHandle;
    auto first = std::make_unique<TTARPC>();
    auto second = std::make_unique<TTARPC>();
    EXPECT_TRUE(CallsAre(Calls(), {C("InitDDraw", {0}), C("InitDDraw", {0})}));
    EXPECT_EQ(TAPLAY::TAPlayHandle, handle);
    EXPECT_TRUE(second->LibraryLoaded());
    EXPECT_EQ(fake_->Count(N("InitDDraw")), 2);
}

TEST_F(TAEngine, SetPortOnlyStoresTheNumber)
{
    engine_->SetPort(0);
    engine_->SetPort(9);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(engine_->FPort, 9);
}

TEST_F(TAEngine, DestructionStopsAndClosesInEveryCase)
{
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened);
        auto doomed = std::make_unique<TTARPC>();
        doomed->FPort = 6;
        doomed->FOpened = opened;
        Forget();
        doomed.reset();
        EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {6}), C("CloseFile", {6}), C("CloseStream", {6}),
                                       C("RealeseDDraw")}));
    }
}

TEST_F(TAEngine, NotifyMessageGoesToTheLibraryAtOnce)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    EXPECT_TRUE(CallsAre(Calls(), {C("SetFileEndMsg", {kTestPort, Ptr(window_.Handle()), WM_PLAYEND})}));
    EXPECT_EQ(engine_->FNotifyWnd, window_.Handle());
    EXPECT_EQ(engine_->FNotifyMsg, WM_PLAYEND);
}

TEST_F(TAEngine, OpenClosesRegistersAndOpensWithoutDebugOutput)
{
    engine_->SetNotifyMessage(window_.Handle(), WM_PLAYEND);
    Forget();
    DebugCapture debug;
    EXPECT_TRUE(engine_->OpenFile("a.tan"));
    EXPECT_TRUE(CallsAre(Calls(), {
        C("StopSound"),
        C("Stop", {kTestPort}),
        C("SetFileRefCallBack", {kTestPort, FunctionPtr(&TTARPC::FileRefProc), Ptr(engine_.get())}),
        C("SetFileEndCallBack", {kTestPort, FunctionPtr(&TTARPC::FileEndProc), Ptr(engine_.get())}),
        C("OpenFile", {kTestPort, kAny}),
        C("SetPicQuality", {kTestPort, 1}),
    }));
    EXPECT_TRUE(debug.Lines().empty());
    EXPECT_EQ(events_, (std::vector<TPlayState>{psStop, psOpen}));
}

TEST_F(TAEngine, CloseWithNothingOpenStillStopsAndSucceeds)
{
    engine_->FPlayState = psPlay;
    EXPECT_TRUE(engine_->CloseFile(true));
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("Stop", {kTestPort})}));
    EXPECT_EQ(engine_->FPlayState, psStop);
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
    EXPECT_EQ(window_.Invalidations(true), 1);
}

TEST_F(TAEngine, CloseWithoutAVideoWindowInvalidatesNothing)
{
    engine_->FVideoWnd = nullptr;
    EXPECT_TRUE(engine_->CloseFile(true));
    EXPECT_EQ(window_.Invalidations(true), 0);
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
}

TEST_F(TAEngine, CloseOfAnOpenFile)
{
    OpenQuietly();
    EXPECT_TRUE(engine_->CloseFile(false));
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("Stop", {kTestPort}), C("CloseFile", {kTestPort})}));
    EXPECT_FALSE(engine_->FOpened);
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
}

TEST_F(TAEngine, StopIsAskedInEveryState)
{
    ASSERT_EQ(engine_->FPlayState, psStop);
    EXPECT_TRUE(engine_->Stop());
    EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {kTestPort})}));
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});

    Forget();
    engine_->FPlayState = psPause;
    fake_->SetResult(N("Stop"), 0);
    EXPECT_FALSE(engine_->Stop());
    EXPECT_TRUE(CallsAre(Calls(), {C("Stop", {kTestPort})}));
    EXPECT_EQ(engine_->FPlayState, psPause);
    EXPECT_TRUE(events_.empty());
}

TEST_F(TAEngine, SoundLeavesTheRecordedStateAlone)
{
    engine_->FSoundOn = true;
    EXPECT_TRUE(engine_->SetSound(false));
    EXPECT_TRUE(engine_->FSoundOn);
    engine_->FSoundOn = false;
    EXPECT_TRUE(engine_->SetSound(true));
    EXPECT_FALSE(engine_->FSoundOn);
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("PlaySound", {kTestPort})}));

    Forget();
    fake_->SetResult(N("PlaySound"), 0);
    EXPECT_FALSE(engine_->SetSound(true));
}

TEST_F(TAEngine, SeekingOnlyWhileOpen)
{
    EXPECT_FALSE(engine_->SetPlayedTime(30));
    EXPECT_TRUE(Calls().empty());
    OpenQuietly();
    EXPECT_TRUE(engine_->SetPlayedTime(30));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetPlayedTimeEx", {kTestPort, 30000})}));
}

TEST_F(TAEngine, PictureQualityFollowsTheArgument)
{
    EXPECT_TRUE(engine_->SetPicQuality(false));
    EXPECT_TRUE(engine_->SetPicQuality(true));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetPicQuality", {kTestPort, 0}), C("SetPicQuality", {kTestPort, 1})}));
}

TEST_F(TAEngine, ExtendedSnapshotIsNotOffered)
{
    EXPECT_EQ(engine_->CatchPicEx(1, 2, "shot.jpg"), 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(TAEngine, LibraryLoadedReportsTheBinding) { EXPECT_TRUE(engine_->LibraryLoaded()); }

TEST_F(TAEngine, StreamOpenSetsOnlyTheDevice)
{
    static const uint8_t head[16] = {};
    EXPECT_TRUE(engine_->OpenStream(head, 16));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDDrawDevice", {kTestPort, 0}),
                                   C("OpenStream", {kTestPort, Ptr(head), 16, 1000000})}));
}

TEST_F(TAEngine, DisplayRegionSwitchesOnlyForThirtyByThirty)
{
    struct Row {
        const char *what;
        pf_rect rect;
        bool enable;
        int64_t expectedSwitch;
    };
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
    pf_rect rect{0, 0, 100, 100};
    fake_->SetResult(N("SetDisplayRegion"), 0);
    EXPECT_FALSE(engine_->SetDisplayRegion(&rect, true));
    fake_->SetResult(N("SetDisplayRegion"), 1);
    fake_->SetResult(N("RefreshPlay"), 0);
    EXPECT_TRUE(engine_->SetDisplayRegion(&rect, true));
}

TEST_F(TAEngine, DisplayRegionWithoutARectangleShowsTheWholePicture)
{
    EXPECT_TRUE(engine_->SetDisplayRegion(nullptr, true));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetDisplayRegion", {kTestPort, 0, 0, Ptr(window_.Handle()), 0}),
                                   C("RefreshPlay", {kTestPort})}));
}

}  // namespace
}  // namespace hxta

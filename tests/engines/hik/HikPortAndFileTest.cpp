// The hik engine's construction, port handling, opening and closing of files
// and destruction.
#include "HikFixture.h"

using namespace hik;

// --- Construction -----------------------------------------------------------------------

TEST_F(HikEngineTest, ConstructorSetsItsFieldsAndAsksNothing)
{
    // The constructor sets these values without touching the library; the calls were captured
    // right after construction, before the fixture set the video window.
    const THikRPC &e = *engine_;
    EXPECT_EQ(e.FPort, -1);
    EXPECT_EQ(e.FDDrawDevice, 0);
    EXPECT_EQ(e.FReserved, 100000);
    EXPECT_EQ(e.FStreamBufSize, 1000000);
    EXPECT_EQ(e.FPlayState, psStop);
    EXPECT_EQ(e.FSeries, 0);
    EXPECT_FALSE(e.FPortAllocated);
    EXPECT_FALSE(e.FOpened);
    EXPECT_FALSE(e.FPlaying);
    EXPECT_FALSE(e.FSoundOn);
    EXPECT_EQ(e.FSpeed, 0);
    EXPECT_TRUE(e.FFileName.empty());
    EXPECT_EQ(e.FBlocks, nullptr);
    EXPECT_EQ(e.FNotifyWnd, nullptr);
    EXPECT_EQ(e.FNotifyMsg, 0u);
    EXPECT_TRUE(CallsAre(constructionCalls_, {}));
}

// A second engine that holds no port is created and destroyed without a library call and without
// changing the bound handle.
TEST_F(HikEngineTest, CreatingAndDestroyingEnginesNeverRebindsTheLibrary)
{
    const HMODULE handle = AllRealPlayApi::PlayM4Handle;
    { THikRPC other; }
    EXPECT_EQ(AllRealPlayApi::PlayM4Handle, handle);
    EXPECT_TRUE(CallsAre(Calls(), {}));
}

// --- Port handling ---------------------------------------------------------------------

TEST_F(HikEngineTest, SetPortTakesThePortTheLibraryHandsOut)
{
    fake_->SetOutInts("PlayM4_GetPort", {3});
    // The argument is ignored when the library hands out a port; the handed port, 3, is kept.
    engine_->SetPort(0);
    EXPECT_EQ(engine_->FPort, 3);
    EXPECT_TRUE(engine_->FPortAllocated);
    EXPECT_TRUE(CallsAre(Calls(), {C("GetPort", {kAny})}));

    // A second SetPort hands port 3 back first, then asks again.
    Forget();
    fake_->SetOutInts("PlayM4_GetPort", {4});
    engine_->SetPort(0);
    EXPECT_EQ(engine_->FPort, 4);
    EXPECT_TRUE(engine_->FPortAllocated);
    // A held port is freed before the next is asked for, so an engine holds at most one port at a
    // time.
    EXPECT_TRUE(CallsAre(Calls(), {C("FreePort", {3}), C("GetPort", {kAny})}));
    EXPECT_TRUE(events_.empty());
}

TEST_F(HikEngineTest, SetPortWithoutAFreePortKeepsTheCallersNumber)
{
    const struct {
        bool holdingBefore;
        int32_t requested;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {false, 0, {C("GetPort", {kAny})}},
        {true, 7, {C("FreePort", {3}), C("GetPort", {kAny})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requested);
        // A fresh engine per case, so the first case holds no port; the second Forget drops the
        // GetPort script that TakePort leaves, so the 0 result below governs.
        engine_ = std::make_unique<THikRPC>();
        Forget();
        if (c.holdingBefore)
            TakePort();
        Forget();
        fake_->SetResult("PlayM4_GetPort", 0);
        engine_->SetPort(c.requested);
        // When GetPort fails the caller's number is kept, but not marked as held, so later closes
        // will not free it.
        EXPECT_EQ(engine_->FPort, c.requested);
        EXPECT_FALSE(engine_->FPortAllocated);
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
    }
}

TEST_F(HikEngineTest, WithoutAHeldPortStopCloseStreamAndInputDataAskNothing)
{
    fake_->SetResult("PlayM4_GetPort", 0);
    engine_->SetPort(0);
    // Play and OpenStream still go ahead on the unheld port 0, giving Stop and CloseStream
    // something to act on.
    ASSERT_TRUE(engine_->Play());  // the other operations go ahead on port 0
    ASSERT_TRUE(engine_->OpenStream(reinterpret_cast<const uint8_t *>("head"), 4));
    Forget();

    EXPECT_FALSE(engine_->Stop());
    const uint8_t data[8] = {};
    engine_->InputData(data, sizeof data);
    EXPECT_FALSE(engine_->CloseStream());
    EXPECT_FALSE(engine_->FOpened);
    // With no port held, Stop, InputData and CloseStream make no library call, Stop and
    // CloseStream answer false, and no state change is fired.
    EXPECT_TRUE(CallsAre(Calls(), {}));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(engine_->FPlayState, psPlay);
}

// --- OpenFile -------------------------------------------------------------------------------

TEST_F(HikEngineTest, OpenFileOnAFreshEngineHandsThePortBackAndTakesANewOne)
{
    // OpenFile always frees the held port and takes a new one, then registers both callbacks with
    // the engine as their user pointer before opening, so the library can report the file's end
    // from the first moment.
    TakePort();
    EXPECT_TRUE(engine_->OpenFile("/videos/rec.mp4"));

    const auto *user = static_cast<const void *>(engine_.get());
    EXPECT_TRUE(CallsAre(Calls(), {C("FreePort", {3}), C("GetPort", {kAny}),
                                   C("SetFileRefCallBack", {3, FunctionPtr(&THikRPC::FileRefProc), Ptr(user)}),
                                   C("SetFileEndCallback", {3, FunctionPtr(&THikRPC::FileEndProc), Ptr(user)}),
                                   C("OpenFile", {3, kAny}), C("SetPicQuality", {3, -1})}));
    // The fifth call is OpenFile; the fake records its file name as text.
    EXPECT_EQ(Calls()[4].text, "/videos/rec.mp4");
    // CloseFile answered false at once: only psOpen is fired.
    EXPECT_EQ(events_, std::vector<TPlayState>{psOpen});
    EXPECT_TRUE(engine_->FOpened);
    EXPECT_EQ(engine_->FPlayState, psOpen);
    EXPECT_EQ(engine_->FFileName, "/videos/rec.mp4");
    EXPECT_TRUE(engine_->FPortAllocated);
    EXPECT_EQ(engine_->FPort, 3);
}

// Without a held port there is no FreePort; the failed GetPort leaves port 0 from SetPort, and the
// open goes ahead on it.
TEST_F(HikEngineTest, OpenFileWithoutAFreePortOpensOnTheLastNumber)
{
    fake_->SetResult("PlayM4_GetPort", 0);
    engine_->SetPort(0);
    Forget();
    fake_->SetResult("PlayM4_GetPort", 0);
    EXPECT_TRUE(engine_->OpenFile("rec.mp4"));
    EXPECT_TRUE(CallsAre(Calls(), {C("GetPort", {kAny}), C("SetFileRefCallBack", {0, kAny, kAny}),
                                   C("SetFileEndCallback", {0, kAny, kAny}), C("OpenFile", {0, kAny}),
                                   C("SetPicQuality", {0, -1})}));
    EXPECT_FALSE(engine_->FPortAllocated);
}

TEST_F(HikEngineTest, OpenFileRejectedReplacingAnOpenFile)
{
    OpenQuietly("first.mp4");
    engine_->Play();
    Forget();
    fake_->SetResult("PlayM4_OpenFile", 0);

    // The open file is stopped, closed and its port freed before the new port is taken; the failed
    // open skips SetPicQuality yet still fires psOpen, keeps the old name and keeps the new port.
    EXPECT_FALSE(engine_->OpenFile("second.mp4"));
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("Stop", {3}), C("CloseFile", {3}), C("FreePort", {3}),
                                   C("GetPort", {kAny}), C("SetFileRefCallBack", {3, kAny, kAny}),
                                   C("SetFileEndCallback", {3, kAny, kAny}), C("OpenFile", {3, kAny})}));
    // The open file was closed first (psStop), then the new one failed.
    EXPECT_EQ(events_, (std::vector<TPlayState>{psStop, psOpen}));
    EXPECT_FALSE(engine_->FOpened);
    EXPECT_EQ(engine_->FPlayState, psOpen);
    EXPECT_EQ(engine_->FFileName, "first.mp4");
    EXPECT_TRUE(engine_->FPortAllocated);  // the new port stays held
}

// --- CloseFile ------------------------------------------------------------------------------

TEST_F(HikEngineTest, CloseFileWithNothingOpenAsksNothing)
{
    // With nothing open CloseFile answers false, asks nothing and keeps the port.
    TakePort();
    EXPECT_FALSE(engine_->CloseFile(true));
    EXPECT_TRUE(CallsAre(Calls(), {}));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(engine_->FPortAllocated);
    EXPECT_EQ(engine_->FPlayState, psStop);
}

TEST_F(HikEngineTest, CloseFileStopsClosesAndHandsThePortBack)
{
    for (const bool repaint : {true, false}) {
        SCOPED_TRACE(repaint);
        // A fresh engine per round, so each round opens from the constructed state; this state
        // handler does not check the sender.
        engine_ = std::make_unique<THikRPC>();
        engine_->FVideoWnd = video_.Handle();
        engine_->FOnStateChange = [this](TRPCBase *, TPlayState state) { events_.push_back(state); };
        OpenQuietly("rec.mp4");
        engine_->Play();
        Forget();

        EXPECT_TRUE(engine_->CloseFile(repaint));
        EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("Stop", {3}), C("CloseFile", {3}), C("FreePort", {3})}));
        EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
        EXPECT_EQ(engine_->FPlayState, psStop);
        EXPECT_FALSE(engine_->FOpened);
        EXPECT_FALSE(engine_->FPlaying);
        EXPECT_FALSE(engine_->FPortAllocated);
        // The port number and the file name survive the close; only the held flag is cleared.
        EXPECT_EQ(engine_->FPort, 3);
        EXPECT_EQ(engine_->FFileName, "rec.mp4");
        // A repaint invalidates the video window once, with erase.
        EXPECT_EQ(video_.Invalidations(true), repaint ? 1 : 0);  // with erase
        EXPECT_EQ(video_.Invalidations(false), repaint ? 1 : 0);  // in all
    }
}

TEST_F(HikEngineTest, CloseFileWithoutAVideoWindowRepaintsNothing)
{
    // Without a video window no repaint is asked, but psStop is still fired.
    engine_->FVideoWnd = nullptr;
    OpenQuietly();
    EXPECT_TRUE(engine_->CloseFile(true));
    EXPECT_EQ(video_.Invalidations(false), 0);
    EXPECT_EQ(events_, std::vector<TPlayState>{psStop});
}

TEST_F(HikEngineTest, CloseFileRefusedStillHandsThePortBack)
{
    OpenQuietly();
    ASSERT_TRUE(engine_->Play());
    Forget();
    fake_->SetResult("PlayM4_CloseFile", 0);

    // A refused CloseFile still stops playing and frees the port, but leaves the file marked open,
    // the state at psPlay and the window unpainted, with no event.
    EXPECT_FALSE(engine_->CloseFile(true));
    EXPECT_TRUE(CallsAre(Calls(), {C("StopSound"), C("Stop", {3}), C("CloseFile", {3}), C("FreePort", {3})}));
    EXPECT_FALSE(engine_->FPortAllocated);
    EXPECT_FALSE(engine_->FPlaying);
    EXPECT_TRUE(engine_->FOpened);
    EXPECT_EQ(engine_->FPlayState, psPlay);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(video_.Invalidations(true), 0);
}

// --- Destruction ------------------------------------------------------------------------------

TEST_F(HikEngineTest, DestructionReleasesOnlyAHeldPort)
{
    // Destruction stops, closes the file and the stream and frees the port only while a port is
    // held; a fresh engine, a closed file and a failed GetPort leave nothing to release.
    const struct {
        const char *what;
        std::function<void(HikEngineTest &)> prepare;
        std::vector<ExpectedCall> calls;
    } cases[] = {
        {"fresh engine", [](HikEngineTest &) {}, {}},
        {"port held, nothing open", [](HikEngineTest &t) { t.TakePort(); },
         {C("Stop", {3}), C("CloseFile", {3}), C("CloseStream", {3}), C("FreePort", {3})}},
        {"open failed, port held",
         [](HikEngineTest &t) {
             t.fake_->SetOutInts("PlayM4_GetPort", {3});
             t.fake_->SetResult("PlayM4_OpenFile", 0);
             t.engine_->OpenFile("bad.mp4");
         },
         {C("Stop", {3}), C("CloseFile", {3}), C("CloseStream", {3}), C("FreePort", {3})}},
        {"file closed first",
         [](HikEngineTest &t) {
             t.OpenQuietly();
             t.engine_->CloseFile(true);
         },
         {}},
        {"no free port",
         [](HikEngineTest &t) {
             t.fake_->SetResult("PlayM4_GetPort", 0);
             t.engine_->SetPort(0);
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        engine_ = std::make_unique<THikRPC>();
        Forget();
        // The Forget after preparing leaves only the destructor's calls in the record checked
        // below.
        c.prepare(*this);
        Forget();
        engine_.reset();
        EXPECT_TRUE(CallsAre(Calls(), c.calls));
    }
}

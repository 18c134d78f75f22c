// What the HX and TA engines do alike: the same calls with each library's
// prefix, the same conversions and the same state contract.
#include <chrono>
#include <functional>

#include "ClipCopy.h"
#include "DebugOutput.h"
#include "HxTaTestSupport.h"

namespace hxta {
namespace {

// Typed fixture: each test below runs against the engine, fake library and window that
// EngineTest<Traits> sets up for one engine.
template <typename Traits>
class SharedBehaviour : public EngineTest<Traits> {};
// Every TYPED_TEST in this suite runs once for each engine type in BothEngines, and EngineName
// supplies the name each run is reported under.
TYPED_TEST_SUITE(SharedBehaviour, BothEngines, EngineName);

// --- Queries and switches that are one library call each -----------------------

// One operation: the call it makes, and what it answers for a scripted value.
struct PassThrough {
    // Label passed to SCOPED_TRACE so a failing row can be identified.
    const char *what;
    // Runs the operation on the engine and widens its answer to int64_t, so bool, int and unsigned
    // results fit one table.
    std::function<int64_t(TRPCBase &)> run;
    // N and C add the engine's own prefix, so one row checks both libraries.
    const char *entry;  // without the prefix
    // The exact arguments the library call must receive; kAny accepts any value in its position.
    std::vector<int64_t> args;
    // What the fake library returns for this entry point during the row.
    int64_t scripted;
    // What the engine operation must return given the scripted answer, which differs from it where
    // the engine converts the result.
    int64_t expected;
};

// Each row must make exactly one library call and fire no event. Some rows pin a conversion:
// SetQuarterDisplay(true) passes display type 2 and false passes 1, GetQuarterDisplay answers 1
// only for type 2, and SetOverlayMode(true, colour) passes -1 as its flag while false passes 0.
TYPED_TEST(SharedBehaviour, SingleCallOperationsPassArgumentsAndAnswerTheLibrary)
{
    // Static, so its address stays fixed and can be compared with Ptr(bmp); the bitmap conversion
    // row is the only one whose arguments carry no port.
    static const uint8_t bmp[8] = {};
    // Only the pointer value is compared: the row expects it unchanged as the second argument,
    // followed by 0.
    void *displayCallback = reinterpret_cast<void *>(0x1234);
    const std::vector<PassThrough> table{
        {"frame rate", [](TRPCBase &e) { return e.GetFrameRate(); }, "GetCurrentFrameRate", {kTestPort}, 25, 25},
        {"display buffer", [](TRPCBase &e) { return e.GetDisplayBuf(); }, "GetDisplayBuf", {kTestPort}, 6, 6},
        {"file head", [](TRPCBase &e) { return e.GetFileHeadLength(); }, "GetFileHeadLength", {}, 40, 40},
        {"last error", [](TRPCBase &e) { return e.GetLastError(); }, "GetLastError", {kTestPort}, 9, 9},
        {"frame number", [](TRPCBase &e) { return e.GetCurrentFrameNum(); }, "GetCurrentFrameNum", {kTestPort},
         321, 321},
        {"played time", [](TRPCBase &e) { return e.GetPlayedTime(); }, "GetPlayedTime", {kTestPort}, 61, 61},
        {"total frames", [](TRPCBase &e) { return e.GetFileTotalFrames(); }, "GetFileTotalFrames", {kTestPort},
         9000, 9000},
        {"file time", [](TRPCBase &e) { return e.GetFileTime(); }, "GetFileTime", {kTestPort}, 360, 360},
        {"sdk version", [](TRPCBase &e) { return e.GetSdkVersion(); }, "GetSdkVersion", {}, 0x30201, 0x30201},
        {"source remain", [](TRPCBase &e) { return e.GetSourceBufferRemain(); }, "GetSourceBufferRemain",
         {kTestPort}, 4096, 4096},
        {"frame number seek", [](TRPCBase &e) { return e.SetCurrentFrameNum(77); }, "SetCurrentFrameNum",
         {kTestPort, 77}, 1, 1},
        {"frame number seek refused", [](TRPCBase &e) { return e.SetCurrentFrameNum(77); }, "SetCurrentFrameNum",
         {kTestPort, 77}, 0, 0},
        {"quarter display on", [](TRPCBase &e) { return e.SetQuarterDisplay(true); }, "SetDisplayType",
         {kTestPort, 2}, 1, 1},
        {"quarter display off", [](TRPCBase &e) { return e.SetQuarterDisplay(false); }, "SetDisplayType",
         {kTestPort, 1}, 1, 1},
        {"is quarter", [](TRPCBase &e) { return e.GetQuarterDisplay(); }, "GetDisplayType", {kTestPort}, 2, 1},
        {"is not quarter", [](TRPCBase &e) { return e.GetQuarterDisplay(); }, "GetDisplayType", {kTestPort}, 1, 0},
        {"stream open mode", [](TRPCBase &e) { return e.SetStreamOpenMode(1); }, "SetStreamOpenMode",
         {kTestPort, 1}, 1, 1},
        {"frame step", [](TRPCBase &e) { return e.FrameStep(); }, "OneByOne", {kTestPort}, 1, 1},
        {"frame step refused", [](TRPCBase &e) { return e.FrameStep(); }, "OneByOne", {kTestPort}, 0, 0},
        {"b-frames", [](TRPCBase &e) { return e.ThrowBFrameNum(3); }, "ThrowBFrameNum", {kTestPort, 3}, 1, 1},
        {"refresh", [](TRPCBase &e) { return e.RefreshPlay(); }, "RefreshPlay", {kTestPort}, 1, 1},
        {"buffer flag", [](TRPCBase &e) { return e.ResetSourceBufFlag(); }, "ResetSourceBufFlag", {kTestPort}, 1, 1},
        {"overlay on", [](TRPCBase &e) { return e.SetOverlayMode(true, 0xABCDEF); }, "SetOverlayMode",
         {kTestPort, -1, 0xABCDEF}, 1, 1},
        {"overlay off", [](TRPCBase &e) { return e.SetOverlayMode(false, 0x10); }, "SetOverlayMode",
         {kTestPort, 0, 0x10}, 1, 1},
        {"display callback", [=](TRPCBase &e) { return e.SetDisplayCallBack(displayCallback); },
         "SetDisplayCallBack", {kTestPort, Ptr(displayCallback), 0}, 1, 1},
        {"snapshot", [](TRPCBase &e) { return e.CatchPic("shot.jpg"); }, "CatchPic", {kTestPort, kAny}, 1, 1},
        {"snapshot refused", [](TRPCBase &e) { return e.CatchPic("shot.jpg"); }, "CatchPic", {kTestPort, kAny}, 0,
         0},
        {"bmp conversion, no port", [](TRPCBase &e) { return e.ConvertToBmpFile(bmp, 8, 2, 1, 3, "a.bmp"); },
         "ConvertToBmpFile", {Ptr(bmp), 8, 2, 1, 3, kAny}, 1, 1},
        // Success is the low byte of the result.
        {"low byte zero is refusal", [](TRPCBase &e) { return e.FrameStep(); }, "OneByOne", {kTestPort}, 0x100, 0},
        {"low byte set is success", [](TRPCBase &e) { return e.FrameStep(); }, "OneByOne", {kTestPort}, 0x101, 1},
    };
    // The last two rows show that only the low byte of a boolean answer counts: 0x101 gives 1 and
    // 0x100 gives 0.
    for (const PassThrough &row : table) {
        SCOPED_TRACE(row.what);
        // Called before every row so the call list and events checked below belong to this row
        // alone.
        this->Forget();
        // Scripts the answer for the prefixed entry name, since N maps the bare name to the
        // engine's library.
        this->fake_->SetResult(this->N(row.entry), row.scripted);
        EXPECT_EQ(row.run(*this->engine_), row.expected);
        // CallsAre compares the whole recorded list, so any extra call, such as a second query,
        // fails the row.
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C(row.entry, row.args)}));
        // A single-call operation must not fire a play-state change.
        EXPECT_TRUE(this->events_.empty());
    }
}

// The fake records the file name as text, so a path with spaces, dashes and slashes must arrive
// unchanged rather than just as some pointer.
TYPED_TEST(SharedBehaviour, SnapshotPassesTheFileNameAsText)
{
    EXPECT_TRUE(this->engine_->CatchPic("/tmp/Snapshot/2024-01-02 03-04-05.jpg"));
    // ASSERT stops the test before Calls()[0] is read when nothing was recorded.
    ASSERT_EQ(this->Calls().size(), 1u);
    EXPECT_EQ(this->Calls()[0].text, "/tmp/Snapshot/2024-01-02 03-04-05.jpg");
}

// These answer without the library: GetReserved gives -1 and RegisterDrawFun gives false, so
// neither the call list nor the events may grow.
TYPED_TEST(SharedBehaviour, ReservedAndUnsupportedOperationsAskNothing)
{
    EXPECT_EQ(this->engine_->GetReserved(), -1);
    this->engine_->DoReserved();
    EXPECT_FALSE(this->engine_->RegisterDrawFun(reinterpret_cast<void *>(0x10), this));
    EXPECT_TRUE(this->Calls().empty());
    EXPECT_TRUE(this->events_.empty());
}

TYPED_TEST(SharedBehaviour, FrameBackAsksTheLibraryForTheFrameBefore)
{
    // Two queued answers used in order: 1 succeeds, and 0x100 has a zero low byte, so the second
    // step reports failure.
    this->fake_->QueueResults(this->N("OneByOneBack"), {1, 0x100});
    EXPECT_TRUE(this->engine_->FrameBack());
    EXPECT_FALSE(this->engine_->FrameBack());  // only the low byte counts
    ASSERT_EQ(this->Calls().size(), 2u);
    EXPECT_EQ(this->Calls()[0].name, this->N("OneByOneBack"));
    // The only argument is the engine's own port number.
    EXPECT_EQ(this->Calls()[0].args, (std::vector<int64_t>{this->engine_->FPort}));
    EXPECT_TRUE(this->events_.empty()) << "a frame step changes no state";
}

TYPED_TEST(SharedBehaviour, PictureSizeComesFromTheLibrary)
{
    // The fake writes 704 and 576 through the two out-pointers the call receives.
    this->fake_->SetOutInts(this->N("GetPictureSize"), {704, 576});
    int32_t width = 0, height = 0;
    EXPECT_TRUE(this->engine_->GetPictureSize(width, height));
    EXPECT_EQ(width, 704);
    EXPECT_EQ(height, 576);
    // The expected pointers are the caller's own variables, so the engine hands the library the
    // references it was given and writes no copy back.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetPictureSize", {kTestPort, Ptr(&width), Ptr(&height)})}));
}

// --- Volume and colour ------------------------------------------------------------

TYPED_TEST(SharedBehaviour, VolumePercentGoesToTheLibraryScaleTruncated)
{
    // Percent is scaled as percent * 65535 / 100 and truncated: 50 gives 32767.5, sent as 32767; 1
    // gives 655.35, sent as 655; 100 gives 65535.
    const std::vector<std::pair<uint16_t, int64_t>> table{{50, 32767}, {100, 65535}, {1, 655}, {0, 0}};
    for (const auto &[percent, library] : table) {
        SCOPED_TRACE(percent);
        this->Forget();
        // True here relies on the fake's default answer for SetVolume, which no row scripts.
        EXPECT_TRUE(this->engine_->SetVolume(percent));
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetVolume", {kTestPort, library})}));
    }
}

TYPED_TEST(SharedBehaviour, VolumeReadsBackFromTheLowSixteenBits)
{
    // The answer is masked to its low 16 bits, then scaled by 100 / 65535 and truncated: 32767
    // gives 49.99, so 49; 655 gives 0.99, so 0; 0x1FFFF masks to 0xFFFF, so 100; 0x10000 masks to
    // 0.
    const std::vector<std::pair<int64_t, uint16_t>> table{
        {32767, 49}, {65535, 100}, {655, 0}, {0, 0}, {0x1FFFF, 100}, {0x10000, 0}};
    for (const auto &[library, percent] : table) {
        SCOPED_TRACE(library);
        this->Forget();
        this->fake_->SetResult(this->N("GetVolume"), library);
        EXPECT_EQ(this->engine_->GetVolume(), percent);
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetVolume", {kTestPort})}));
    }
}

TYPED_TEST(SharedBehaviour, ColourReadsBackAsPercentRoundedHalfToEven)
{
    // Library values are on a 0 to 128 scale; value * 100 / 128 gives 12.5, 37.5, 50 and 100, and
    // exact halves round to the even neighbour.
    this->fake_->SetOutInts(this->N("GetColor"), {16, 48, 64, 128});
    int32_t b = -1, c = -1, s = -1, h = -1;
    EXPECT_TRUE(this->engine_->GetColor(b, c, s, h));
    EXPECT_EQ(b, 12);   // 12.5 -> 12
    EXPECT_EQ(c, 38);   // 37.5 -> 38
    EXPECT_EQ(s, 50);
    EXPECT_EQ(h, 100);
    // The second argument is fixed at 0; the four out-pointers are not compared, only the values
    // that end up in b, c, s and h.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetColor", {kTestPort, 0, kAny, kAny, kAny, kAny})}));
}

TYPED_TEST(SharedBehaviour, RefusedColourQueryLeavesTheOutValuesAlone)
{
    // A zero answer with out values still scripted: the engine must not copy them into the
    // caller's variables.
    this->fake_->SetResult(this->N("GetColor"), 0);
    this->fake_->SetOutInts(this->N("GetColor"), {16, 48, 64, 128});
    int32_t b = 1, c = 2, s = 3, h = 4;
    EXPECT_FALSE(this->engine_->GetColor(b, c, s, h));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(h, 4);
}

TYPED_TEST(SharedBehaviour, ColourPercentGoesToTheLibraryScaleRounded)
{
    // Percent is scaled by 128 / 100 and rounded: 50 gives 64, 99 gives 126.72, sent as 127, 100
    // gives 128 and 0 stays 0.
    EXPECT_TRUE(this->engine_->SetColor(50, 99, 100, 0));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetColor", {kTestPort, 0, 64, 127, 128, 0})}));
}

// --- Play, pause, speed ------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, PlayAsksForAllFramesAndFiresPlay)
{
    // A non-zero speed before Play shows that a successful Play resets the level to normal (0).
    this->engine_->FSpeed = 3;
    EXPECT_TRUE(this->engine_->Play());
    // Play passes the window handle, then ThrowBFrameNum with 0 asks the library to decode every
    // frame again.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Play", {kTestPort, Ptr(this->window_.Handle())}),
                                         this->C("ThrowBFrameNum", {kTestPort, 0})}));
    // Exactly one event, carrying the new state.
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psPlay});
    EXPECT_EQ(this->engine_->FPlayState, psPlay);
    EXPECT_TRUE(this->engine_->FPlaying);
    EXPECT_EQ(this->engine_->FSpeed, 0);
}

TYPED_TEST(SharedBehaviour, RefusedPlayFiresTheUnchangedState)
{
    // Speed 2 must survive a refused Play, since the reset to 0 belongs to success.
    this->engine_->FSpeed = 2;
    this->fake_->SetResult(this->N("Play"), 0);
    EXPECT_FALSE(this->engine_->Play());
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Play", {kTestPort, Ptr(this->window_.Handle())})}));
    // The event still fires, carrying the state Play found, which is the fixture's starting
    // psStop.
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
    EXPECT_FALSE(this->engine_->FPlaying);
    EXPECT_EQ(this->engine_->FSpeed, 2);
}

// Pause(true) passes 1 and Pause(false) passes 0. Only a successful pause moves the state to
// psPause; a resume never changes the state; one event fires with the resulting state in every
// case.
TYPED_TEST(SharedBehaviour, PauseAndResume)
{
    struct Row {
        bool pause;
        int64_t scripted;
        int64_t passed;
        TPlayState before;
        TPlayState after;
    };
    const std::vector<Row> table{
        {true, 1, 1, psPlay, psPause},   // paused
        {true, 0, 1, psPlay, psPlay},    // refused: unchanged, still fired
        {false, 1, 0, psPause, psPause}, // resuming leaves psPause for Play to change
        {false, 0, 0, psFast, psFast},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(std::to_string(row.pause) + " " + std::to_string(row.scripted));
        this->Forget();
        this->engine_->FPlayState = row.before;
        this->fake_->SetResult(this->N("Pause"), row.scripted);
        // The engine's answer is the library's answer read as a boolean.
        EXPECT_EQ(this->engine_->Pause(row.pause), row.scripted != 0);
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Pause", {kTestPort, row.passed})}));
        EXPECT_EQ(this->engine_->FPlayState, row.after);
        EXPECT_EQ(this->events_, std::vector<TPlayState>{row.after});
    }
}

TYPED_TEST(SharedBehaviour, FiveFastStepsFromNormal)
{
    // Starting at normal (0), each Fast raises the level by one up to 4; the fifth call stays at 4
    // and still calls the library. Levels 1 to 4 read as 1x, 4x, 8x and 16x.
    const std::vector<std::pair<int32_t, std::string>> levels{
        {1, "1x"}, {2, "4x"}, {3, "8x"}, {4, "16x"}, {4, "16x"}};
    for (const auto &[level, text] : levels) {
        SCOPED_TRACE(level);
        this->Forget();
        this->engine_->Fast();
        // ThrowBFrameNum 2 always comes before Fast; a second ThrowBFrameNum 2 follows Fast only
        // once the level is above 1.
        std::vector<ExpectedCall> expected{this->C("ThrowBFrameNum", {kTestPort, 2}), this->C("Fast", {kTestPort})};
        if (level > 1)
            expected.push_back(this->C("ThrowBFrameNum", {kTestPort, 2}));
        EXPECT_TRUE(CallsAre(this->Calls(), expected));
        EXPECT_EQ(this->engine_->FSpeed, level);
        EXPECT_EQ(this->engine_->GetSpeedText(), text);
        EXPECT_EQ(this->engine_->FPlayState, psFast);
        // One psFast event per call, including the call that hits the cap.
        EXPECT_EQ(this->events_, std::vector<TPlayState>{psFast});
    }
}

TYPED_TEST(SharedBehaviour, FiveSlowStepsFromNormal)
{
    const std::vector<std::pair<int32_t, std::string>> levels{
        {-1, "1/2x"}, {-2, "1/4x"}, {-3, "1/8x"}, {-4, "1/16x"}, {-4, "1/16x"}};
    for (const auto &[level, text] : levels) {
        SCOPED_TRACE(level);
        this->Forget();
        this->engine_->Slow();
        // At or below normal each Slow is followed by ThrowBFrameNum 0, so all frames are decoded.
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Slow", {kTestPort}), this->C("ThrowBFrameNum", {kTestPort, 0})}));
        EXPECT_EQ(this->engine_->FSpeed, level);
        EXPECT_EQ(this->engine_->GetSpeedText(), text);
        EXPECT_EQ(this->engine_->FPlayState, psSlow);
        EXPECT_EQ(this->events_, std::vector<TPlayState>{psSlow});
    }
}

TYPED_TEST(SharedBehaviour, SlowAboveNormalKeepsSkippingBFrames)
{
    // Stepping down from 3 to 2 stays above normal, so no ThrowBFrameNum call follows and the
    // B-frame setting from Fast stays in force.
    this->engine_->FSpeed = 3;
    this->engine_->Slow();
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Slow", {kTestPort})}));
    EXPECT_EQ(this->engine_->FSpeed, 2);

    this->Forget();
    this->engine_->FSpeed = 1;
    this->engine_->Slow();  // back to normal: all frames again
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Slow", {kTestPort}), this->C("ThrowBFrameNum", {kTestPort, 0})}));
    // The speed text at level 0 must be this exact literal.
    EXPECT_EQ(this->engine_->GetSpeedText(), "正常");
    EXPECT_EQ(this->engine_->FPlayState, psSlow);
}

// The level moves whatever the library answers: 0 to 1 on Fast, then 1 to 0 and 0 to -1 on the two
// Slow calls, and each call fires its event.
TYPED_TEST(SharedBehaviour, RefusedSpeedCallsStillStepTheLevel)
{
    this->fake_->SetResult(this->N("Fast"), 0);
    this->fake_->SetResult(this->N("Slow"), 0);
    this->engine_->Fast();
    EXPECT_EQ(this->engine_->FSpeed, 1);
    this->engine_->Slow();
    this->engine_->Slow();
    EXPECT_EQ(this->engine_->FSpeed, -1);
    EXPECT_EQ(this->events_, (std::vector<TPlayState>{psFast, psSlow, psSlow}));
}

// --- Opening ------------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, OpenRegistersTheCallbacksWithTheEngineAsUserValue)
{
    // The fake's default answer makes the open succeed.
    EXPECT_TRUE(this->engine_->OpenFile("clip.bin"));
    const auto calls = this->Calls();
    const auto *engine = this->engine_.get();
    std::vector<ExpectedCall> registrations{
        this->C("SetFileRefCallBack", {kTestPort, FunctionPtr(&TypeParam::Engine::FileRefProc), Ptr(engine)}),
        this->C("SetFileEndCallBack", {kTestPort, FunctionPtr(&TypeParam::Engine::FileEndProc), Ptr(engine)}),
        this->C("OpenFile", {kTestPort, kAny}),
    };
    // Whatever the engine does first to close, the registrations come right
    // before the open.
    ASSERT_GE(calls.size(), 3u);
    // Finds the first OpenFile call; any calls the engine makes before it to close are left
    // unchecked.
    size_t open = 0;
    while (open < calls.size() && calls[open].name != this->N("OpenFile"))
        ++open;
    // Two registrations must fit before the open, so the range below cannot start before the list.
    ASSERT_GE(open, 2u);
    // Checks the three calls from open - 2 up to and including the open: both callbacks registered
    // with the engine pointer as user value, in this order, immediately before OpenFile.
    EXPECT_TRUE(CallsAre({calls.begin() + static_cast<long>(open) - 2, calls.begin() + static_cast<long>(open) + 1},
                         registrations));
    // The file name reaches the library as text.
    EXPECT_EQ(calls[open].text, "clip.bin");
    EXPECT_TRUE(this->engine_->FOpened);
    EXPECT_EQ(this->engine_->FFileName, "clip.bin");
    EXPECT_EQ(this->engine_->FPlayState, psOpen);
    // Only the last event is pinned, since closing first may fire others.
    EXPECT_EQ(this->events_.back(), psOpen);
}

TYPED_TEST(SharedBehaviour, FailedOpenKeepsTheLastName)
{
    // OpenQuietly opens first.bin so a name and the psOpen state are in place before the refused
    // open.
    this->OpenQuietly("first.bin");
    this->fake_->SetResult(this->N("OpenFile"), 0);
    EXPECT_FALSE(this->engine_->OpenFile("second.bin"));
    // The refused open clears FOpened but keeps FFileName and leaves the state at psOpen.
    EXPECT_FALSE(this->engine_->FOpened);
    EXPECT_EQ(this->engine_->FFileName, "first.bin");
    EXPECT_EQ(this->engine_->FPlayState, psOpen);
    EXPECT_EQ(this->events_.back(), psOpen);
    // No SetPicQuality call follows a refused open.
    EXPECT_EQ(this->fake_->Count(this->N("SetPicQuality")), 0);
}

TYPED_TEST(SharedBehaviour, CloseKeepsTheFileName)
{
    this->OpenQuietly("kept.bin");
    // CloseFile(true) succeeds, clears the opened and playing flags, keeps the name and fires
    // psStop once.
    EXPECT_TRUE(this->engine_->CloseFile(true));
    EXPECT_EQ(this->engine_->FFileName, "kept.bin");
    EXPECT_FALSE(this->engine_->FOpened);
    EXPECT_FALSE(this->engine_->FPlaying);
    EXPECT_EQ(this->engine_->FPlayState, psStop);
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
    // Exactly one window invalidation, the kind counted by Invalidations(true).
    EXPECT_EQ(this->window_.Invalidations(true), 1);
}

TYPED_TEST(SharedBehaviour, RefusedCloseLeavesTheFileOpen)
{
    this->OpenQuietly();
    // Set by hand to show that a refused close still clears FPlaying.
    this->engine_->FPlaying = true;
    this->fake_->SetResult(this->N("CloseFile"), 0);
    EXPECT_FALSE(this->engine_->CloseFile(true));
    EXPECT_TRUE(this->engine_->FOpened);
    EXPECT_FALSE(this->engine_->FPlaying);  // cleared in every case
    EXPECT_EQ(this->engine_->FPlayState, psOpen);
    // With the close refused, the state stays psOpen, no event fires and the window is not
    // invalidated.
    EXPECT_TRUE(this->events_.empty());
    EXPECT_EQ(this->window_.Invalidations(true), 0);
}

// --- File probes -------------------------------------------------------------------------

struct Probe {
    // Label for SCOPED_TRACE.
    const char *what;
    // Runs the probe on the engine with the file name p.bin.
    std::function<uint32_t(TRPCBase &)> run;
    // The port all three library calls must use; QueryFileTime uses 0 while the others use
    // kProbePort.
    int32_t port;
    // The library query made between the open and the close.
    const char *query;
    // Whether a CloseFile follows a refused OpenFile on the same port.
    bool closesAfterFailedOpen;
};

TYPED_TEST(SharedBehaviour, FileProbesOpenQueryAndClose)
{
    // QueryFileTime is the odd row: it works on port 0 and makes no close after a refused open.
    const std::vector<Probe> table{
        {"probe time", [](TRPCBase &e) { return e.ProbeFileTime("p.bin"); }, kProbePort, "GetFileTime", true},
        {"probe frames", [](TRPCBase &e) { return e.ProbeFileFrames("p.bin"); }, kProbePort, "GetFileTotalFrames",
         true},
        {"query time", [](TRPCBase &e) { return e.QueryFileTime("p.bin"); }, 0, "GetFileTime", false},
        {"query frames", [](TRPCBase &e) { return e.QueryFileFrames("p.bin"); }, kProbePort, "GetFileTotalFrames",
         true},
    };
    for (const Probe &row : table) {
        SCOPED_TRACE(row.what);
        this->Forget();
        // Scripts 4321 for the query, which the probe must return unchanged.
        this->fake_->SetResult(this->N(row.query), 4321);
        EXPECT_EQ(row.run(*this->engine_), 4321u);
        // A successful probe is open, query, close on its own port, never the engine's playing
        // port.
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("OpenFile", {row.port, kAny}), this->C(row.query, {row.port}),
                                             this->C("CloseFile", {row.port})}));
        EXPECT_EQ(this->Calls()[0].text, "p.bin");

        this->Forget();
        this->fake_->SetResult(this->N("OpenFile"), 0);
        // With the open refused no query is made and the probe answers 0.
        EXPECT_EQ(row.run(*this->engine_), 0u);
        std::vector<ExpectedCall> failed{this->C("OpenFile", {row.port, kAny})};
        if (row.closesAfterFailedOpen)
            failed.push_back(this->C("CloseFile", {row.port}));
        EXPECT_TRUE(CallsAre(this->Calls(), failed));
        // Probes never mark the engine opened and fire no events.
        EXPECT_FALSE(this->engine_->FOpened);
        EXPECT_TRUE(this->events_.empty());
    }
}

// --- Streams ---------------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, StreamOpenRetriesOnceAfterErrorTwo)
{
    struct Row {
        // Label for SCOPED_TRACE.
        const char *what;
        // FOpened before the call, which decides whether a close comes before the retry.
        bool openBefore;
        // Queued answers for successive OpenStream calls.
        std::vector<int64_t> openResults;
        // The GetLastError answer read after a refused open.
        int64_t lastError;
        // The CloseStream answer when a close comes before the retry.
        int64_t closeResult;
        // The engine's answer, which FOpened must equal afterwards.
        bool expected;
        std::vector<const char *> tail;  // the calls after the first OpenStream
    };
    // Only error 2 leads to a retry, and only one: after a second refusal the answer is false. If
    // a stream is already open it is closed first, and a refused close ends the attempt without
    // retrying.
    const std::vector<Row> table{
        {"opens at once", false, {1}, 0, 1, true, {}},
        {"error 2, nothing open: retried", false, {0, 1}, 2, 1, true, {"GetLastError", "OpenStream"}},
        {"error 2, retry refused", false, {0, 0}, 2, 1, false, {"GetLastError", "OpenStream"}},
        {"other error: no retry", false, {0}, 3, 1, false, {"GetLastError"}},
        {"error 2, open stream closed: retried", true, {0, 1}, 2, 1, true,
         {"GetLastError", "CloseStream", "OpenStream"}},
        {"error 2, close refused: no retry", true, {0}, 2, 0, false, {"GetLastError", "CloseStream"}},
    };
    // Static so Ptr(head) compares one fixed address; the header contents are never checked.
    static const uint8_t head[40] = {0x48};
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        this->Forget();
        this->engine_->FOpened = row.openBefore;
        this->fake_->QueueResults(this->N("OpenStream"), row.openResults);
        this->fake_->SetResult(this->N("GetLastError"), row.lastError);
        this->fake_->SetResult(this->N("CloseStream"), row.closeResult);
        EXPECT_EQ(this->engine_->OpenStream(head, 40), row.expected);
        // FOpened mirrors the result, even when it was true before the call.
        EXPECT_EQ(this->engine_->FOpened, row.expected);

        const auto calls = this->Calls();
        size_t first = 0;
        // Finds the first OpenStream; the calls before it are checked only for the first one
        // below.
        while (first < calls.size() && calls[first].name != this->N("OpenStream"))
            ++first;
        ASSERT_LT(first, calls.size());
        std::vector<ExpectedCall> expected;
        // The engine's FStreamBufSize goes to the library as the fourth argument of each
        // OpenStream.
        const int64_t pool = this->engine_->FStreamBufSize;
        expected.push_back(this->C("OpenStream", {kTestPort, Ptr(head), 40, pool}));
        // Every listed OpenStream must repeat the first one's arguments; every other call takes
        // only the port.
        for (const char *name : row.tail) {
            if (std::string(name) == "OpenStream")
                expected.push_back(this->C(name, {kTestPort, Ptr(head), 40, pool}));
            else
                expected.push_back(this->C(name, {kTestPort}));
        }
        EXPECT_TRUE(CallsAre({calls.begin() + static_cast<long>(first), calls.end()}, expected));
        // Setup always starts with SetDDrawDevice on the port with 0.
        EXPECT_TRUE(CallsAre({calls.begin(), calls.begin() + 1}, {this->C("SetDDrawDevice", {kTestPort, 0})}));
    }
}

TYPED_TEST(SharedBehaviour, CloseStreamClosesOnlyWhatIsOpen)
{
    // With nothing open the answer is true and the library is not asked.
    EXPECT_TRUE(this->engine_->CloseStream());
    EXPECT_TRUE(this->Calls().empty());

    this->engine_->FOpened = true;
    this->fake_->SetResult(this->N("CloseStream"), 0);
    EXPECT_FALSE(this->engine_->CloseStream());
    // A refused CloseStream answers false but still marks the stream closed.
    EXPECT_FALSE(this->engine_->FOpened);  // cleared in every case
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("CloseStream", {kTestPort})}));
}

TYPED_TEST(SharedBehaviour, InputDataIsOfferedUpToElevenTimes)
{
    static const uint8_t data[188] = {};
    struct Row {
        const char *what;
        bool opened;
        std::vector<int64_t> answers;
        int expectedCalls;
    };
    // While a stream is open, the same block is offered until the library takes it, at most 11
    // times; 14 refusals are queued so that the cap, not the queue, ends the loop. With nothing
    // open no offer is made.
    const std::vector<Row> table{
        {"taken at once", true, {1}, 1},
        {"taken on the third offer", true, {0, 0, 1}, 3},
        {"refused every time", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 11},
        {"nothing open", false, {0}, 0},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        this->Forget();
        this->engine_->FOpened = row.opened;
        this->fake_->QueueResults(this->N("InputData"), row.answers);
        // steady_clock is monotonic, so a clock change cannot shorten the measured time.
        const auto start = std::chrono::steady_clock::now();
        this->engine_->InputData(data, 188);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::vector<ExpectedCall> expected(static_cast<size_t>(row.expectedCalls),
                                           this->C("InputData", {kTestPort, Ptr(data), 188}));
        EXPECT_TRUE(CallsAre(this->Calls(), expected));
        // One pause of at least 1 ms between two offers.
        if (row.expectedCalls > 1) {
            // Lower bound only: 11 offers must take at least 10 ms, and no upper bound is checked,
            // so slow machines still pass.
            EXPECT_GE(elapsed, std::chrono::milliseconds(row.expectedCalls - 1));
        }
    }
}

TYPED_TEST(SharedBehaviour, ResetSourceBufferRepeatsWhileDataRemains)
{
    struct Row {
        const char *what;
        std::vector<int64_t> remains;
        std::vector<int64_t> resets;
        bool expected;
        std::vector<const char *> calls;
    };
    // The remainder is read first; while it is non-zero a reset follows and the remainder is read
    // again. The answer is true only when at least one reset was made and each reset succeeded; an
    // empty buffer at the start answers false.
    const std::vector<Row> table{
        {"already empty", {0}, {}, false, {"GetSourceBufferRemain"}},
        {"emptied by two resets", {500, 20, 0}, {1, 1}, true,
         {"GetSourceBufferRemain", "ResetSourceBuffer", "GetSourceBufferRemain", "ResetSourceBuffer",
          "GetSourceBufferRemain"}},
        {"reset refused", {500}, {0}, false, {"GetSourceBufferRemain", "ResetSourceBuffer"}},
        // An unsigned remainder: "negative" values are large, not empty.
        {"remainder read unsigned", {0xFFFFFFFF, 0}, {1}, true,
         {"GetSourceBufferRemain", "ResetSourceBuffer", "GetSourceBufferRemain"}},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.what);
        this->Forget();
        // Each queue supplies answers in call order, one per call.
        this->fake_->QueueResults(this->N("GetSourceBufferRemain"), row.remains);
        this->fake_->QueueResults(this->N("ResetSourceBuffer"), row.resets);
        EXPECT_EQ(this->engine_->ResetSourceBuffer(), row.expected);
        std::vector<ExpectedCall> expected;
        for (const char *name : row.calls)
            expected.push_back(this->C(name, {kTestPort}));
        EXPECT_TRUE(CallsAre(this->Calls(), expected));
    }
}

TYPED_TEST(SharedBehaviour, ResetSourceBufferGivesUpOnABufferThatNeverEmpties)
{
    // The fake answers 1 for every remainder and every reset.
    EXPECT_TRUE(this->engine_->ResetSourceBuffer());
    // With the remainder never reaching 0, the engine stops after 1000 resets and still answers
    // true.
    EXPECT_EQ(this->fake_->Count(this->N("ResetSourceBuffer")), 1000);
}

// --- End of file ---------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, EndOfFilePostsTheEnginesPortFromTheLibraryThread)
{
    // Sets the window and message id the engine posts to at end of file.
    this->engine_->SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    // Opens while keeping the registered callbacks, so the fake can fire them as the library
    // would.
    this->OpenKeepingCallbacks();
    // A non-stop state shows that the end of file leaves the state alone.
    this->engine_->FPlayState = psPlay;
    int fileEnds = 0;
    // The handler receives the engine itself and runs before the message is posted.
    this->engine_->FOnFileEnd = [&](TRPCBase *sender) {
        EXPECT_EQ(sender, this->engine_.get());
        // Told before the message goes out.
        EXPECT_EQ(this->window_.MessageCount(WM_PLAYEND), 0);
        ++fileEnds;
    };
    // Port 99 differs from kTestPort; the message below still carries kTestPort.
    EXPECT_EQ(this->fake_->FireFileEnd(99), 1);  // the library's port argument is not used
    // Posting is asynchronous, so the test waits, up to five seconds, for the message to arrive.
    ASSERT_TRUE(this->window_.WaitForMessages(WM_PLAYEND, 1, std::chrono::seconds(5)));
    const auto messages = this->window_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, WM_PLAYEND);
    // wparam carries the engine's port number and lparam is 0.
    EXPECT_EQ(messages[0].wparam, static_cast<WPARAM>(kTestPort));
    EXPECT_EQ(messages[0].lparam, 0);
    // Posted on the thread the fake fired the callback on, not on the test's thread.
    EXPECT_EQ(messages[0].thread, this->fake_->LastCallbackThread());
    EXPECT_NE(messages[0].thread, std::this_thread::get_id());
    EXPECT_EQ(fileEnds, 1);
    EXPECT_EQ(this->engine_->FPlayState, psPlay);
    EXPECT_TRUE(this->engine_->FOpened);
    // The end of file changes neither FPlayState nor FOpened and fires no event.
    EXPECT_TRUE(this->events_.empty());
}

TYPED_TEST(SharedBehaviour, EndOfFileWithoutAHandlerStillPosts)
{
    this->engine_->SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    this->OpenKeepingCallbacks();
    // No FOnFileEnd handler is set; the message is still posted once.
    this->fake_->FireFileEnd(kTestPort);
    EXPECT_EQ(this->window_.MessageCount(WM_PLAYEND), 1);
}

TYPED_TEST(SharedBehaviour, FileIndexCallbackDoesNothing)
{
    this->engine_->SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    this->OpenKeepingCallbacks();
    // Collects debug output for its lifetime, so any line the callback writes shows up in Lines().
    DebugCapture debug;
    // Firing the file-index callback must post nothing, write no debug line and fire no event.
    EXPECT_EQ(this->fake_->FireFileRef(kTestPort), 1);
    EXPECT_TRUE(this->window_.Messages().empty());
    EXPECT_TRUE(debug.Lines().empty());
    EXPECT_TRUE(this->events_.empty());
}

// --- Clips ----------------------------------------------------------------------------------

// The engine hands the shared clip copy the head length and the two key
// frames' offsets its library names (ClipCopyTest and ClipSaveTest test what
// the copy makes of them). The recordings here are numbered bytes, which no
// reader opens: the copy refuses them, and says so.
TYPED_TEST(SharedBehaviour, SaveClipHandsTheHeadAndTheKeyFrameRangeToTheClipCopy)
{
    // The rows include odd ranges: end before start, a head longer than the recording and a range
    // past its end. The engine passes each range unchanged; the clip copy judges them.
    const struct {
        const char *what;
        int64_t headLength;
        int32_t startOffset;
        int32_t endOffset;
    } table[] = {
        {"short range", 40, 1000, 1500},
        {"end before start", 40, 6000, 1000},
        {"head longer than the buffer", 3000, 5000, 5100},
        {"range past the end of the recording", 40, 9000, 20000},
        {"no head", 0, 100, 200},
    };
    TempFolder folder;
    // RecordingBytes makes the numbered-byte content that no reader opens.
    const std::string recording = RecordingBytes(10000);
    const std::string source = folder.File("source.bin");
    WriteFile(source, recording);
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        const std::string target = folder.File("clip.bin");
        this->OpenQuietly(source);
        this->fake_->SetResult(this->N("GetFileHeadLength"), row.headLength);
        // KeyFrameRecord builds the record the library writes through the last argument, carrying
        // the given offset.
        this->fake_->SetOutBytes(this->N("GetKeyFramePos"), KeyFrameRecord(row.startOffset));
        this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), KeyFrameRecord(row.endOffset));

        // Cleared so that a report left by the previous row cannot satisfy this row's checks.
        ClearLastClipReport();
        // Times are passed in seconds and sent on as milliseconds with mode 2: 12 gives 12000 and
        // 34 gives 34000. The head length is asked for only after both key frames.
        EXPECT_FALSE(this->engine_->SaveClip(target, 12, 34));
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetKeyFramePos", {kTestPort, 12000, 2, kAny}),
                                             this->C("GetNextKeyFramePos", {kTestPort, 34000, 2, kAny}),
                                             this->C("GetFileHeadLength")}));
        // The report holds the head length and both offsets exactly as the library gave them.
        EXPECT_EQ(LastClipReport().range, (ClipRange{row.headLength, row.startOffset, row.endOffset}));
        EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
        EXPECT_FALSE(std::filesystem::exists(target));
        // The source bytes are compared with the original, so the copy never writes to the
        // recording.
        EXPECT_EQ(ReadFile(source), recording);  // the recording is only read
    }
}

TYPED_TEST(SharedBehaviour, SaveClipWithoutAnEndKeyFrameTouchesNoFile)
{
    TempFolder folder;
    const std::string source = folder.File("source.bin");
    WriteFile(source, RecordingBytes(4000));
    this->OpenQuietly(source);
    // A zero answer from GetNextKeyFramePos ends SaveClip before the head is asked for or any copy
    // is made.
    this->fake_->SetResult(this->N("GetNextKeyFramePos"), 0);
    ClearLastClipReport();
    EXPECT_FALSE(this->engine_->SaveClip(folder.File("clip.bin"), 1, 2));
    EXPECT_FALSE(std::filesystem::exists(folder.File("clip.bin")));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetKeyFramePos", {kTestPort, 1000, 2, kAny}),
                                         this->C("GetNextKeyFramePos", {kTestPort, 2000, 2, kAny})}));
    // None shows that the clip copy never ran.
    EXPECT_EQ(LastClipReport().failure, ClipFailure::None) << "no copy was asked for";
}

// The start record left as the engine zeroed it: the copy is asked to start
// at the file's beginning (it then starts after the head, never copying it
// twice).
TYPED_TEST(SharedBehaviour, SaveClipStartsAtTheFileBeginningWhenNoStartKeyFrameIsFound)
{
    TempFolder folder;
    const std::string source = folder.File("source.bin");
    WriteFile(source, RecordingBytes(4000));
    this->OpenQuietly(source);
    // With the start record left as the engine zeroed it, the start offset reaches the copy as 0.
    this->fake_->SetResult(this->N("GetKeyFramePos"), 0);  // record left untouched
    this->fake_->SetResult(this->N("GetFileHeadLength"), 16);
    this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), KeyFrameRecord(300));
    this->engine_->SaveClip(folder.File("clip.bin"), 1, 2);
    // The head length 16 and end offset 300 pass through unchanged beside the zero start.
    EXPECT_EQ(LastClipReport().range, (ClipRange{16, 0, 300}));
}

TYPED_TEST(SharedBehaviour, SaveClipFailsWhenTheCopyFails)
{
    TempFolder folder;
    const std::string recording = RecordingBytes(4000);
    const std::string source = folder.File("source.bin");
    WriteFile(source, recording);

    // The recording vanished: nothing to copy from.
    this->OpenQuietly(folder.File("gone.bin"));
    // The key frames are scripted, so the failure can come only from the missing recording.
    this->fake_->SetOutBytes(this->N("GetKeyFramePos"), KeyFrameRecord(100));
    this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), KeyFrameRecord(300));
    EXPECT_FALSE(this->engine_->SaveClip(folder.File("clip.bin"), 1, 2));
    // The copy reports that it could not read the recording, and no target is created.
    EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
    EXPECT_FALSE(std::filesystem::exists(folder.File("clip.bin")));

    // The target is the recording itself: refused, the recording unchanged.
    this->OpenQuietly(source);
    this->fake_->SetOutBytes(this->N("GetKeyFramePos"), KeyFrameRecord(100));
    this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), KeyFrameRecord(300));
    // The target path is the opened recording itself.
    EXPECT_FALSE(this->engine_->SaveClip(source, 1, 2));
    // The copy refuses this target and leaves the recording byte for byte unchanged.
    EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetIsRecording);
    EXPECT_EQ(ReadFile(source), recording);

    // The target's folder does not exist.
    EXPECT_FALSE(this->engine_->SaveClip(folder.File("missing/clip.bin"), 1, 2));
}

}  // namespace
}  // namespace hxta

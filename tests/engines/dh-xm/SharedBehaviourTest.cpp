// Behaviour the DH and XM engines share, run once against each engine and
// its fake library.
#include <atomic>
#include <functional>
#include <thread>

#include "ClipCopy.h"
#include "EngineFixture.h"

using namespace dhxm;

// Adds nothing to EngineTest. Each test starts from a fresh engine on port 0 with its construction
// calls kept apart.
template <typename Traits>
class SharedBehaviour : public EngineTest<Traits> {};

// Every test below runs once with DHTraits and once with XMTraits.
TYPED_TEST_SUITE(SharedBehaviour, EngineTraits, TraitsName);

// --- Construction -------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, ConstructorSetsItsFieldsAndPreparesTheDisplay)
{
    // The fields as the constructor leaves them, before any call.
    auto &e = *this->engine_;
    // The fake was bound by FakeFor, so the library counts as loaded.
    EXPECT_TRUE(TypeParam::Loaded());
    // Port 0 until SetPort. Every call checked below without SetPort expects port 0.
    EXPECT_EQ(e.FPort, 0);
    EXPECT_EQ(e.FDDrawDevice, 0);
    // A fixed construction value that GetReserved does not return: GetReserved answers -1, as
    // shown further down.
    EXPECT_EQ(e.FReserved, 100000);
    // The stream buffer size OpenStream passes on: 500000 for DH and 2000000 for XM.
    EXPECT_EQ(e.FStreamBufSize, TypeParam::kStreamBufSize);
    EXPECT_EQ(e.FPlayState, psStop);
    // The series constant from the traits of each engine.
    EXPECT_EQ(e.FSeries, TypeParam::kSeries);
    EXPECT_FALSE(e.FOpened);
    EXPECT_FALSE(e.FPlaying);
    EXPECT_FALSE(e.FSoundOn);
    EXPECT_EQ(e.FSpeed, 0);
    EXPECT_TRUE(e.FFileName.empty());
    EXPECT_EQ(e.FBlocks, nullptr);
    EXPECT_EQ(e.FNotifyWnd, nullptr);
    EXPECT_EQ(e.FNotifyMsg, 0u);
    // Every construction prepares the display, also after the first.
    EXPECT_TRUE(CallsAre(this->constructionCalls_, {this->C("InitDDraw", {0})}));
}

// SetUp reset the fake after building the fixture's engine, so the single InitDDraw counted here
// is the second engine's.
TYPED_TEST(SharedBehaviour, ASecondEngineDoesNotBindAgain)
{
    // The handle must not change when a second engine is built, which shows the library is not
    // loaded again.
    const HMODULE handle = TypeParam::Handle();
    typename TypeParam::Engine second;
    EXPECT_EQ(TypeParam::Handle(), handle);
    // A second construction prepares the display but binds nothing.
    EXPECT_EQ(this->fake_->Count(this->N("InitDDraw")), 1);
}

// --- Queries that pass the library's value through ------------------------------------

TYPED_TEST(SharedBehaviour, QueriesAnswerTheLibraryValue)
{
    using E = typename TypeParam::Engine;
    // entry is the library name to script, query the engine method to call, and withPort whether
    // the single argument must be port 7.
    const struct {
        const char *entry;
        std::function<uint32_t(E &)> query;
        // GetFileHeadLength and GetSdkVersion take no argument at all.
        bool withPort;
    } cases[] = {
        {"GetCurrentFrameRate", [](E &e) { return e.GetFrameRate(); }, true},
        {"GetDisplayBuf", [](E &e) { return e.GetDisplayBuf(); }, true},
        {"GetFileHeadLength", [](E &e) { return e.GetFileHeadLength(); }, false},
        {"GetLastError", [](E &e) { return e.GetLastError(); }, true},
        {"GetCurrentFrameNum", [](E &e) { return e.GetCurrentFrameNum(); }, true},
        {"GetPlayedTime", [](E &e) { return e.GetPlayedTime(); }, true},
        {"GetFileTotalFrames", [](E &e) { return e.GetFileTotalFrames(); }, true},
        {"GetFileTime", [](E &e) { return e.GetFileTime(); }, true},
        {"GetSdkVersion", [](E &e) { return e.GetSdkVersion(); }, false},
        {"GetSourceBufferRemain", [](E &e) { return e.GetSourceBufferRemain(); }, true},
    };
    // A port other than 0, so a query that passed 0 would fail the argument check.
    this->engine_->SetPort(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        this->Forget();
        // A distinctive value, so a query that scaled, masked or swapped results would fail.
        this->fake_->SetResult(this->N(c.entry), 123456);
        EXPECT_EQ(c.query(*this->engine_), 123456u);
        // Each query makes exactly one call and passes the library's value through unchanged.
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C(c.entry, c.withPort ? std::vector<int64_t>{7}
                                                                        : std::vector<int64_t>{})}));
    }
}

// These operations answer from the engine alone and must make no library call and fire no event.
TYPED_TEST(SharedBehaviour, OperationsWithoutALibraryCallAskNothing)
{
    auto &e = *this->engine_;
    // GetReserved answers -1 regardless of FReserved's 100000.
    EXPECT_EQ(e.GetReserved(), -1);
    e.DoReserved();
    EXPECT_FALSE(e.FrameBack());
    EXPECT_FALSE(e.RegisterDrawFun(reinterpret_cast<void *>(0x1234), this));
    // CatchPicEx answers 0 without asking the library.
    EXPECT_EQ(e.CatchPicEx(1, 2, "x.jpg"), 0);
    // Only stores the window and message, answering 0. End-of-file tests use them later.
    EXPECT_EQ(e.SetNotifyMessage(this->window_.Handle(), WM_PLAYEND), 0);
    EXPECT_EQ(e.FNotifyWnd, this->window_.Handle());
    EXPECT_EQ(e.FNotifyMsg, WM_PLAYEND);
    EXPECT_TRUE(CallsAre(this->Calls(), {}));
    EXPECT_TRUE(this->events_.empty());
}

// --- Operations that answer the library's success ---------------------------------------

TYPED_TEST(SharedBehaviour, PassThroughCallsAndTheirArguments)
{
    using E = typename TypeParam::Engine;
    // The bitmap's address is compared with the address ConvertToBmpFile hands over.
    const uint8_t bitmap[16] = {};
    void *const displayCallback = reinterpret_cast<void *>(0x4242);
    // Each row gives the exact arguments. Seconds become milliseconds (42 gives 42000), quarter
    // display is type 2 and normal display type 1, overlay on passes -1 as all bits set, and
    // StopSound and ConvertToBmpFile carry no port.
    const struct {
        const char *what;
        std::function<bool(E &)> operation;
        const char *entry;
        std::vector<int64_t> args;
    } cases[] = {
        {"frame number", [](E &e) { return e.SetCurrentFrameNum(250); }, "SetCurrentFrameNum", {7, 250}},
        {"seconds as milliseconds", [](E &e) { return e.SetPlayedTime(42); }, "SetPlayedTimeEx", {7, 42000}},
        {"quarter display", [](E &e) { return e.SetQuarterDisplay(true); }, "SetDisplayType", {7, 2}},
        {"normal display", [](E &e) { return e.SetQuarterDisplay(false); }, "SetDisplayType", {7, 1}},
        {"stream mode", [](E &e) { return e.SetStreamOpenMode(1); }, "SetStreamOpenMode", {7, 1}},
        {"frame step", [](E &e) { return e.FrameStep(); }, "OneByOne", {7}},
        {"B-frames", [](E &e) { return e.ThrowBFrameNum(3); }, "ThrowBFrameNum", {7, 3}},
        {"refresh", [](E &e) { return e.RefreshPlay(); }, "RefreshPlay", {7}},
        {"buffer flag", [](E &e) { return e.ResetSourceBufFlag(); }, "ResetSourceBufFlag", {7}},
        {"display callback", [&](E &e) { return e.SetDisplayCallBack(displayCallback); }, "SetDisplayCallBack",
         {7, Ptr(displayCallback), 0}},
        {"overlay on: all bits set", [](E &e) { return e.SetOverlayMode(true, 0x00FF00FF); }, "SetOverlayMode",
         {7, -1, 0x00FF00FF}},
        {"overlay off", [](E &e) { return e.SetOverlayMode(false, 0x123); }, "SetOverlayMode", {7, 0, 0x123}},
        {"bitmap without port", [&](E &e) { return e.ConvertToBmpFile(bitmap, 16, 2, 2, 1, "p.bmp"); },
         "ConvertToBmpFile", {Ptr(bitmap), 16, 2, 2, 1, kAny}},
        {"sound on", [](E &e) { return e.SetSound(true); }, "PlaySound", {7}},
        {"sound off, no port", [](E &e) { return e.SetSound(false); }, "StopSound", {}},
    };
    // Port 7 makes a missing or zero port argument visible.
    this->engine_->SetPort(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The answer is the library's success, read from its low byte.
        for (const int64_t answer : {int64_t{1}, int64_t{0}, int64_t{0x100}, int64_t{0x101}}) {
            this->Forget();
            this->fake_->SetResult(this->N(c.entry), answer);
            // Only the low byte counts. 0x100 is nonzero but answers false, and 0x101 answers
            // true.
            EXPECT_EQ(c.operation(*this->engine_), (answer & 0xFF) != 0) << "answer " << answer;
            // One call per answer, with the same arguments every time.
            EXPECT_TRUE(CallsAre(this->Calls(), {this->C(c.entry, c.args)}));
        }
    }
    this->Forget();
    // The file name reaches the library as the call's text, which the kAny above left unchecked.
    this->engine_->ConvertToBmpFile(bitmap, 16, 2, 2, 1, "p.bmp");
    ASSERT_EQ(this->Calls().size(), 1u);
    EXPECT_EQ(this->Calls()[0].text, "p.bmp");
    // No pass-through operation changes the play state, so none of them fires an event.
    EXPECT_TRUE(this->events_.empty());
}

// GetQuarterDisplay asks GetDisplayType on port 0 and compares the answer with 2.
TYPED_TEST(SharedBehaviour, QuarterDisplayIsDisplayTypeTwo)
{
    // Types 1, 0 and 3 all answer false, so only 2 counts as quarter display.
    for (const int64_t type : {1, 2, 0, 3}) {
        this->Forget();
        this->fake_->SetResult(this->N("GetDisplayType"), type);
        EXPECT_EQ(this->engine_->GetQuarterDisplay(), type == 2);
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetDisplayType", {0})}));
    }
}

// --- Volume and colour scales -----------------------------------------------------------

TYPED_TEST(SharedBehaviour, VolumePercentToLibraryTruncates)
{
    // percent * 65535 / 100, truncated: 1 gives 655.35, so 655. 50 gives 32767.5, so 32767. 99
    // gives 64879.65, so 64879. 100 gives 65535.
    const struct {
        uint16_t percent;
        int64_t library;
    } cases[] = {{0, 0}, {1, 655}, {50, 32767}, {99, 64879}, {100, 65535}};
    for (const auto &c : cases) {
        this->Forget();
        EXPECT_TRUE(this->engine_->SetVolume(c.percent));
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetVolume", {0, c.library})})) << c.percent;
    }
}

TYPED_TEST(SharedBehaviour, VolumeLibraryToPercentReadsTheLow16Bits)
{
    // The low 16 bits times 100 / 65535, truncated: 32767 gives 49.998, so 49. 32768 gives 50.
    // 0x1FFFF keeps 0xFFFF, so 100. 0x10000 keeps 0, so 0.
    const struct {
        int64_t library;
        uint16_t percent;
    } cases[] = {{0, 0}, {32767, 49}, {32768, 50}, {65535, 100}, {0x1FFFF, 100}, {0x10000, 0}};
    for (const auto &c : cases) {
        this->Forget();
        this->fake_->SetResult(this->N("GetVolume"), c.library);
        EXPECT_EQ(this->engine_->GetVolume(), c.percent) << c.library;
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetVolume", {0})}));
    }
}

TYPED_TEST(SharedBehaviour, SetColorScalesPercentToTheLibraryRange)
{
    // percent * 128 / 100: 50 gives 64, 0 gives 0, 100 gives 128 and 25 gives 32.
    EXPECT_TRUE(this->engine_->SetColor(50, 0, 100, 25));
    // Region 0, then brightness, contrast, saturation, hue.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetColor", {0, 0, 64, 0, 128, 32})}));
    this->Forget();
    // 1% is 1.28 -> 1; 3% is 3.84 -> 4; 75% is exactly 96.
    this->fake_->SetResult(this->N("SetColor"), 0);
    // The engine answers the library's refusal, but the scaled call is still made.
    EXPECT_FALSE(this->engine_->SetColor(1, 3, 75, 99));
    // 99% is 126.72, which rounds to 127, so the value rounds rather than truncates.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetColor", {0, 0, 1, 4, 96, 127})}));
}

TYPED_TEST(SharedBehaviour, GetColorScalesTheLibraryValuesToPercent)
{
    // 64 -> 50, 16 -> 12.5 -> 12 (half to even), 48 -> 37.5 -> 38, 128 -> 100.
    this->fake_->SetOutInts(this->N("GetColor"), {64, 16, 48, 128});
    // The -1 starting values show that every output is overwritten.
    int32_t b = -1, c = -1, s = -1, h = -1;
    EXPECT_TRUE(this->engine_->GetColor(b, c, s, h));
    EXPECT_EQ(b, 50);
    EXPECT_EQ(c, 12);
    EXPECT_EQ(s, 38);
    EXPECT_EQ(h, 100);
    // The library is handed the caller's own variables. Region 0 comes before them, as in
    // SetColor.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetColor", {0, 0, Ptr(&b), Ptr(&c), Ptr(&s), Ptr(&h)})}));
}

// When the library refuses, the engine skips the scaling and leaves whatever the library wrote.
TYPED_TEST(SharedBehaviour, GetColorRefusedLeavesTheValuesUnscaled)
{
    this->fake_->SetResult(this->N("GetColor"), 0);
    this->fake_->SetOutInts(this->N("GetColor"), {64, 16, 48, 128});
    int32_t b = -1, c = -1, s = -1, h = -1;
    EXPECT_FALSE(this->engine_->GetColor(b, c, s, h));
    // 64 stays 64, where a successful call would have given 50.
    EXPECT_EQ(b, 64);
    EXPECT_EQ(c, 16);
    EXPECT_EQ(s, 48);
    EXPECT_EQ(h, 128);
}

// The width and height variables go straight to the library, with nothing scaled.
TYPED_TEST(SharedBehaviour, GetPictureSizeHandsOverTheCallersVariables)
{
    this->fake_->SetOutInts(this->N("GetPictureSize"), {704, 576});
    int32_t width = 0, height = 0;
    EXPECT_TRUE(this->engine_->GetPictureSize(width, height));
    EXPECT_EQ(width, 704);
    EXPECT_EQ(height, 576);
    // The recorded pointers must be the caller's variables, not copies.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetPictureSize", {0, Ptr(&width), Ptr(&height)})}));
}

// --- Play, pause, stop --------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, PlaySucceedsResetsTheSpeedAndDecodesEveryFrame)
{
    // Play must put FSpeed back to 0 from any level.
    auto &e = *this->engine_;
    e.FSpeed = 3;
    EXPECT_TRUE(e.Play());
    // Play hands over the video window, then ThrowBFrameNum 0 restores decoding of every frame.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Play", {0, Ptr(this->window_.Handle())}),
                                         this->C("ThrowBFrameNum", {0, 0})}));
    EXPECT_TRUE(e.FPlaying);
    EXPECT_EQ(e.FPlayState, psPlay);
    EXPECT_EQ(e.FSpeed, 0);
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psPlay});
}

// A refused Play leaves the fields alone but still fires an event with the unchanged state.
TYPED_TEST(SharedBehaviour, PlayRefusedFiresTheUnchangedState)
{
    auto &e = *this->engine_;
    e.FSpeed = -2;
    this->fake_->SetResult(this->N("Play"), 0);
    EXPECT_FALSE(e.Play());
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Play", {0, Ptr(this->window_.Handle())})}));
    EXPECT_FALSE(e.FPlaying);
    EXPECT_EQ(e.FPlayState, psStop);
    EXPECT_EQ(e.FSpeed, -2);
    // psStop is the state the engine started in, and the event still fires.
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
}

// The state changes only on an accepted pause. Resuming leaves psPause until Play sets a new
// state, and an event with the resulting state fires in all four cases.
TYPED_TEST(SharedBehaviour, PauseAndResume)
{
    const struct {
        bool pause;
        int64_t answer;
        TPlayState before, after;
    } cases[] = {
        {true, 1, psPlay, psPause},   // paused
        {true, 0, psPlay, psPlay},    // refused: unchanged
        {false, 1, psPause, psPause}, // resuming leaves the state to Play
        {false, 0, psPause, psPause},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pause ? "pause" : "resume") + (c.answer ? " accepted" : " refused"));
        this->Forget();
        this->engine_->FPlayState = c.before;
        this->fake_->SetResult(this->N("Pause"), c.answer);
        EXPECT_EQ(this->engine_->Pause(c.pause), c.answer != 0);
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Pause", {0, c.pause ? 1 : 0})}));
        EXPECT_EQ(this->engine_->FPlayState, c.after);
        EXPECT_EQ(this->events_, std::vector<TPlayState>{c.after});
    }
}

// Stop calls the library even when the engine is already stopped, and on success it clears FSpeed
// and FPlaying.
TYPED_TEST(SharedBehaviour, StopAsksTheLibraryEvenWhenStopped)
{
    auto &e = *this->engine_;
    ASSERT_EQ(e.FPlayState, psStop);
    e.FSpeed = 2;
    e.FPlaying = true;
    EXPECT_TRUE(e.Stop());
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Stop", {0})}));
    EXPECT_EQ(e.FSpeed, 0);
    EXPECT_FALSE(e.FPlaying);
    EXPECT_EQ(e.FPlayState, psStop);
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
    // Stop invalidates nothing. Only CloseFile does.
    EXPECT_EQ(this->window_.Invalidations(true) + this->window_.Invalidations(false), 0);
}

// A refused Stop changes no field and fires no event, unlike a refused Play or Pause.
TYPED_TEST(SharedBehaviour, StopRefusedChangesNothing)
{
    auto &e = *this->engine_;
    e.FPlayState = psPlay;
    e.FSpeed = 2;
    e.FPlaying = true;
    this->fake_->SetResult(this->N("Stop"), 0);
    EXPECT_FALSE(e.Stop());
    EXPECT_EQ(e.FSpeed, 2);
    EXPECT_TRUE(e.FPlaying);
    EXPECT_EQ(e.FPlayState, psPlay);
    EXPECT_TRUE(this->events_.empty());
}

// --- Speed levels ----------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, FiveFastCallsClimbToSixteenTimes)
{
    // Each Fast call skips B-frames, speeds up, and from level 2 skips them again. The level stops
    // at 4, yet the fifth call still reaches the library.
    const struct {
        int32_t level;
        const char *text;
        bool secondSkip;
    } steps[] = {{1, "1x", false}, {2, "4x", true}, {3, "8x", true}, {4, "16x", true}, {4, "16x", true}};
    // Port 3 shows that both ThrowBFrameNum calls carry the engine's port.
    this->engine_->SetPort(3);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        this->Forget();
        this->engine_->Fast();
        // The first ThrowBFrameNum 2 comes before Fast at every level.
        std::vector<ExpectedCall> expected = {this->C("ThrowBFrameNum", {3, 2}), this->C("Fast", {3})};
        if (step.secondSkip)
            expected.push_back(this->C("ThrowBFrameNum", {3, 2}));
        EXPECT_TRUE(CallsAre(this->Calls(), expected));
        EXPECT_EQ(this->engine_->FSpeed, step.level);
        EXPECT_EQ(this->engine_->GetSpeedText(), step.text);
        EXPECT_EQ(this->engine_->FPlayState, psFast);
        EXPECT_EQ(this->events_, std::vector<TPlayState>{psFast});
    }
}

// Each Slow call halves the speed down to level -4 and then restores full decoding with
// ThrowBFrameNum 0.
TYPED_TEST(SharedBehaviour, FiveSlowCallsFallToOneSixteenth)
{
    const struct {
        int32_t level;
        const char *text;
    } steps[] = {{-1, "1/2x"}, {-2, "1/4x"}, {-3, "1/8x"}, {-4, "1/16x"}, {-4, "1/16x"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text);
        this->Forget();
        this->engine_->Slow();
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Slow", {0}), this->C("ThrowBFrameNum", {0, 0})}));
        EXPECT_EQ(this->engine_->FSpeed, step.level);
        EXPECT_EQ(this->engine_->GetSpeedText(), step.text);
        EXPECT_EQ(this->engine_->FPlayState, psSlow);
        EXPECT_EQ(this->events_, std::vector<TPlayState>{psSlow});
    }
}

// Fast gives level 1 and Slow brings it back to 0. The state names the last call, not the speed.
TYPED_TEST(SharedBehaviour, FastThenSlowIsNormalSpeedInStateSlow)
{
    this->engine_->Fast();
    this->Forget();
    this->engine_->Slow();
    // At level 0 Slow still restores full decoding.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Slow", {0}), this->C("ThrowBFrameNum", {0, 0})}));
    EXPECT_EQ(this->engine_->FSpeed, 0);
    EXPECT_EQ(this->engine_->GetSpeedText(), "正常");
    EXPECT_EQ(this->engine_->FPlayState, psSlow);
}

// Starting from level 3, Slow gives level 2, still above normal, so B-frames stay skipped and no
// ThrowBFrameNum 0 follows.
TYPED_TEST(SharedBehaviour, SlowAboveNormalKeepsSkippingBFrames)
{
    this->engine_->FSpeed = 3;
    this->engine_->Slow();
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("Slow", {0})}));
    EXPECT_EQ(this->engine_->FSpeed, 2);
}

// Three Fast calls reach level 3 and two Slow calls reach -2. Each Play puts the level back to 0.
TYPED_TEST(SharedBehaviour, PlayAfterSpeedChangesIsNormalSpeed)
{
    for (int i = 0; i < 3; ++i)
        this->engine_->Fast();
    ASSERT_TRUE(this->engine_->Play());
    EXPECT_EQ(this->engine_->FSpeed, 0);
    for (int i = 0; i < 2; ++i)
        this->engine_->Slow();
    ASSERT_TRUE(this->engine_->Play());
    EXPECT_EQ(this->engine_->FSpeed, 0);
    // The text for level 0 is the same one Fast followed by Slow gave.
    EXPECT_EQ(this->engine_->GetSpeedText(), "正常");
}

// --- Source data ------------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, InputDataNeedsAnOpenStream)
{
    // No stream is open on the fixture's engine, so InputData makes no call.
    const uint8_t data[8] = {};
    this->engine_->InputData(data, 8);
    EXPECT_TRUE(CallsAre(this->Calls(), {}));
}

// A refused block is offered again, up to 11 offers in all. After that the block is dropped.
TYPED_TEST(SharedBehaviour, InputDataOffersUpToElevenTimes)
{
    const uint8_t data[64] = {};
    const struct {
        std::vector<int64_t> answers;  // then refusals
        int offers;
    } cases[] = {
        {{1}, 1},
        {{0, 0, 1}, 3},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 11},  // taken at the last offer
        {{}, 11},                                  // always refused: dropped
    };
    // InputData needs an open stream, and this one stays open for every case.
    const uint8_t head[4] = {};
    ASSERT_TRUE(this->engine_->OpenStream(head, 4));
    for (const auto &c : cases) {
        this->Forget();
        // Once the queue runs out the fake refuses, so an empty queue means 11 refusals.
        this->fake_->SetResult(this->N("InputData"), 0);
        this->fake_->QueueResults(this->N("InputData"), c.answers);
        this->engine_->InputData(data, 64);
        EXPECT_EQ(this->fake_->Count(this->N("InputData")), c.offers);
        // Every offer hands over the same buffer, size and port.
        for (const FakeCall &call : this->Calls())
            EXPECT_TRUE(Matches(call, this->C("InputData", {0, Ptr(data), 64})));
    }
}

// A negative size makes no call, even with a stream open.
TYPED_TEST(SharedBehaviour, InputDataWithANegativeSizeAsksNothing)
{
    const uint8_t head[4] = {};
    ASSERT_TRUE(this->engine_->OpenStream(head, 4));
    this->Forget();
    this->engine_->InputData(head, -1);
    EXPECT_TRUE(CallsAre(this->Calls(), {}));
}

// The display device (FDDrawDevice, 0) goes to the library before the stream opens with the
// engine's buffer size.
TYPED_TEST(SharedBehaviour, OpenStreamHandsOverTheDeviceAndTheBufferPool)
{
    const uint8_t head[40] = {};
    EXPECT_TRUE(this->engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetDDrawDevice", {0, 0}),
                                         this->C("OpenStream", {0, Ptr(head), 40, TypeParam::kStreamBufSize})}));
    // Only a successful open sets FOpened.
    EXPECT_TRUE(this->engine_->FOpened);
}

// Error 4 is asked for once, and no second OpenStream follows.
TYPED_TEST(SharedBehaviour, OpenStreamFailingForAnotherReasonIsNotRetried)
{
    const uint8_t head[40] = {};
    this->fake_->SetResult(this->N("OpenStream"), 0);
    this->fake_->SetResult(this->N("GetLastError"), 4);
    EXPECT_FALSE(this->engine_->OpenStream(head, 40));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("SetDDrawDevice", {0, 0}),
                                         this->C("OpenStream", {0, Ptr(head), 40, TypeParam::kStreamBufSize}),
                                         this->C("GetLastError", {0})}));
    EXPECT_FALSE(this->engine_->FOpened);
}

// A negative head size is refused before any library call.
TYPED_TEST(SharedBehaviour, OpenStreamWithANegativeSizeAsksNothing)
{
    const uint8_t head[4] = {};
    EXPECT_FALSE(this->engine_->OpenStream(head, -4));
    EXPECT_TRUE(CallsAre(this->Calls(), {}));
    EXPECT_FALSE(this->engine_->FOpened);
}

// ResetSourceBuffer alternates remain and reset while data remains. It answers true only after a
// reset has emptied the buffer.
TYPED_TEST(SharedBehaviour, ResetSourceBufferEmptiesTheBuffer)
{
    const struct {
        const char *what;
        std::vector<int64_t> remains;  // then 0
        std::vector<int64_t> resets;   // then true
        bool answer;
        int resetCount;
    } cases[] = {
        {"already empty", {}, {}, false, 0},
        {"two resets", {500, 20}, {}, true, 2},
        {"refused reset stops", {500, 20}, {0}, false, 1},
        {"second reset refused", {500, 20, 7}, {1, 0}, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        this->Forget();
        // The remain queue is followed by 0, so each case ends with an empty buffer unless a reset
        // is refused first.
        this->fake_->SetResult(this->N("GetSourceBufferRemain"), 0);
        this->fake_->QueueResults(this->N("GetSourceBufferRemain"), c.remains);
        this->fake_->QueueResults(this->N("ResetSourceBuffer"), c.resets);
        // An already empty buffer answers false: no reset was made, so none succeeded.
        EXPECT_EQ(this->engine_->ResetSourceBuffer(), c.answer);
        EXPECT_EQ(this->fake_->Count(this->N("ResetSourceBuffer")), c.resetCount);
        const auto names = this->fake_->CallNames();
        // The strict alternation shows the engine asks for the remaining data before every reset.
        for (size_t i = 0; i < names.size(); ++i)  // remain, reset, remain, reset, ...
            EXPECT_EQ(names[i], this->N(i % 2 ? "ResetSourceBuffer" : "GetSourceBufferRemain"));
    }
}

// With 100 always remaining, the engine gives up after 1000 resets and still answers true.
TYPED_TEST(SharedBehaviour, ResetSourceBufferGivesUpOnABufferThatNeverEmpties)
{
    this->fake_->SetResult(this->N("GetSourceBufferRemain"), 100);
    EXPECT_TRUE(this->engine_->ResetSourceBuffer());
    EXPECT_EQ(this->fake_->Count(this->N("ResetSourceBuffer")), 1000);
}

// --- Display region ---------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, DisplayRegionIsScaledToPicturePixels)
{
    // Client 640 x 480; picture 960 x 240: sx 1.5, sy 0.5, halves to even.
    const struct {
        // The client area is 640 x 480 and the picture 960 x 240, so x scales by 1.5 and y by 0.5,
        // rounding halves to even. For example, 1, 5, 101, 107 becomes 1.5, 2.5, 151.5, 53.5,
        // which gives 2, 2, 152, 54.
        const char *what;
        pf_rect in;
        pf_rect out;
        // 1 when the client rectangle is at least 30 wide and 30 high, otherwise 0. The rectangle
        // is scaled either way: 29 wide gives 10, 10, 39, 100, scaled to 15, 5, 58, 50, with
        // enable 0.
        int64_t enable;
    } cases[] = {
        {"halves to even", {1, 5, 101, 107}, {2, 2, 152, 54}, 1},
        {"odd halves", {3, 7, 43, 69}, {4, 4, 64, 34}, 1},
        {"exactly 30 by 30", {0, 0, 30, 30}, {0, 0, 45, 15}, 1},
        {"29 wide: switched off, still scaled", {10, 10, 39, 100}, {15, 5, 58, 50}, 0},
        {"29 high: switched off", {10, 10, 100, 39}, {15, 5, 150, 20}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        this->Forget();
        // Scripted again for each case, because Forget comes first.
        this->fake_->SetOutInts(this->N("GetPictureSize"), {960, 240});
        // A copy, because the engine writes the scaled rectangle back into it.
        pf_rect rect = c.in;
        EXPECT_TRUE(this->engine_->SetDisplayRegion(&rect, true));
        EXPECT_EQ(rect.left, c.out.left);
        EXPECT_EQ(rect.top, c.out.top);
        EXPECT_EQ(rect.right, c.out.right);
        EXPECT_EQ(rect.bottom, c.out.bottom);
        // Port 0, region 0, the caller's rectangle, the video window and the enable flag, then a
        // refresh.
        EXPECT_TRUE(CallsAre(this->Calls(),
                             {this->C("GetPictureSize", {0, kAny, kAny}),
                              this->C("SetDisplayRegion", {0, 0, Ptr(&rect), Ptr(this->window_.Handle()), c.enable}),
                              this->C("RefreshPlay", {0})}));
        // The library saw the scaled rectangle.
        EXPECT_EQ(this->Calls()[1].rect, (std::vector<int32_t>{c.out.left, c.out.top, c.out.right, c.out.bottom}));
    }
}

// With the region off, the engine skips the picture size and passes the rectangle unscaled. It
// still refreshes after a refused call.
TYPED_TEST(SharedBehaviour, DisplayRegionOffPassesTheRectangleAsGiven)
{
    pf_rect rect{10, 20, 30, 40};
    this->fake_->SetResult(this->N("SetDisplayRegion"), 0);
    EXPECT_FALSE(this->engine_->SetDisplayRegion(&rect, false));
    EXPECT_TRUE(CallsAre(this->Calls(),
                         {this->C("SetDisplayRegion", {0, 0, Ptr(&rect), Ptr(this->window_.Handle()), 0}),
                          this->C("RefreshPlay", {0})}));
    EXPECT_EQ(this->Calls()[0].rect, (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 30);
    EXPECT_EQ(rect.bottom, 40);
}

// A refused GetPictureSize ends the operation, leaving the rectangle untouched and making no other
// call.
TYPED_TEST(SharedBehaviour, DisplayRegionWithoutPictureSizeAsksNothingMore)
{
    pf_rect rect{0, 0, 100, 100};
    this->fake_->SetResult(this->N("GetPictureSize"), 0);
    EXPECT_FALSE(this->engine_->SetDisplayRegion(&rect, true));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetPictureSize", {0, kAny, kAny})}));
    EXPECT_EQ(rect.right, 100);
}

// A zero client width or height is refused after GetPictureSize and before SetDisplayRegion.
TYPED_TEST(SharedBehaviour, DisplayRegionWithAnEmptyClientAreaIsRefused)
{
    for (const auto &size : {std::pair{0, 480}, std::pair{640, 0}}) {
        this->Forget();
        // Each size makes one client dimension zero while the other stays valid.
        this->window_.SetClientSize(size.first, size.second);
        this->fake_->SetOutInts(this->N("GetPictureSize"), {960, 240});
        pf_rect rect{0, 0, 100, 100};
        EXPECT_FALSE(this->engine_->SetDisplayRegion(&rect, true));
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetPictureSize", {0, kAny, kAny})}));
        EXPECT_EQ(rect.right, 100);
    }
    this->Forget();
    // With no video window the engine never reaches SetDisplayRegion.
    this->engine_->FVideoWnd = nullptr;
    pf_rect rect{0, 0, 100, 100};
    EXPECT_FALSE(this->engine_->SetDisplayRegion(&rect, true));
    EXPECT_EQ(this->fake_->Count(this->N("SetDisplayRegion")), 0);
}

// --- Other files ------------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, ProbesUseThePortNinetyTwoAndAlwaysCloseIt)
{
    using E = typename TypeParam::Engine;
    // Each probe opens the named file on port 92, asks one value and closes port 92.
    const struct {
        const char *what;
        std::function<uint32_t(E &, const std::string &)> probe;
        const char *query;
    } cases[] = {
        {"ProbeFileTime", [](E &e, const std::string &n) { return e.ProbeFileTime(n); }, "GetFileTime"},
        {"ProbeFileFrames", [](E &e, const std::string &n) { return e.ProbeFileFrames(n); }, "GetFileTotalFrames"},
        {"QueryFileFrames", [](E &e, const std::string &n) { return e.QueryFileFrames(n); }, "GetFileTotalFrames"},
    };
    // Port 7 shows the probes use port 92 whatever the engine's port is.
    this->engine_->SetPort(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        this->Forget();
        this->fake_->SetResult(this->N(c.query), 321);
        EXPECT_EQ(c.probe(*this->engine_, "other.dav"), 321u);
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("OpenFile", {92, kAny}), this->C(c.query, {92}),
                                             this->C("CloseFile", {92})}));
        // The probed file's name reaches OpenFile as the call's text.
        EXPECT_EQ(this->Calls()[0].text, "other.dav");

        this->Forget();
        // With the open refused, the scripted 321 is never asked for and the probe answers 0, yet
        // port 92 is still closed.
        this->fake_->SetResult(this->N("OpenFile"), 0);
        this->fake_->SetResult(this->N(c.query), 321);
        EXPECT_EQ(c.probe(*this->engine_, "bad.dav"), 0u);
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("OpenFile", {92, kAny}), this->C("CloseFile", {92})}));
    }
    // A probe leaves the engine's port, open flag and state alone and fires no event.
    EXPECT_EQ(this->engine_->FPort, 7);
    EXPECT_FALSE(this->engine_->FOpened);
    EXPECT_TRUE(this->events_.empty());
}

// QueryFileTime works on port 0, not 92, and closes only after a successful open.
TYPED_TEST(SharedBehaviour, QueryFileTimeUsesPortZeroAndClosesOnlyWhatItOpened)
{
    this->engine_->SetPort(7);
    this->fake_->SetResult(this->N("GetFileTime"), 95);
    EXPECT_EQ(this->engine_->QueryFileTime("other.dav"), 95u);
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("OpenFile", {0, kAny}), this->C("GetFileTime", {0}),
                                         this->C("CloseFile", {0})}));
    this->Forget();
    this->fake_->SetResult(this->N("OpenFile"), 0);
    EXPECT_EQ(this->engine_->QueryFileTime("bad.dav"), 0u);
    // A refused open ends with no CloseFile, unlike the probes.
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("OpenFile", {0, kAny})}));
}

// --- Files: open and close ------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, OpenFileRefusedLeavesTheEngineInStateOpen)
{
    // A file is open first, so the failed open starts by closing it.
    auto &e = *this->engine_;
    ASSERT_TRUE(e.OpenFile("first.dav"));
    this->Forget();
    // Refuses only the second open, which has already been preceded by the close of first.dav.
    this->fake_->SetResult(this->N("OpenFile"), 0);
    this->fake_->SetResult(this->N("GetLastError"), 4);
    // Catches the debug output, where the engine writes the GetLastError value.
    DebugCapture debug;
    EXPECT_FALSE(e.OpenFile("bad.dav"));
    EXPECT_FALSE(e.FOpened);
    EXPECT_EQ(e.FFileName, "first.dav");
    // The state is psOpen even though FOpened is false and the name still reads first.dav.
    EXPECT_EQ(e.FPlayState, psOpen);
    // The close of the open file fires psStop, then the open fires psOpen.
    EXPECT_EQ(this->events_, (std::vector<TPlayState>{psStop, psOpen}));
    // GetLastError's answer is written as one line of text.
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"4"});
    // Picture quality is set only after a successful open.
    EXPECT_EQ(this->fake_->Count(this->N("SetPicQuality")), 0);
}

// A fresh engine also closes before opening. The fake accepts that close, so psStop fires before
// psOpen.
TYPED_TEST(SharedBehaviour, OpenFileOnAFreshEngineMayFireStopFirst)
{
    DebugCapture debug;
    this->fake_->SetResult(this->N("GetLastError"), 0);
    EXPECT_TRUE(this->engine_->OpenFile("a.dav"));
    EXPECT_EQ(this->events_, (std::vector<TPlayState>{psStop, psOpen}));
    // The error code is written even when the open succeeds.
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"0"});
    EXPECT_EQ(this->engine_->FFileName, "a.dav");
    EXPECT_TRUE(this->engine_->FOpened);
    EXPECT_EQ(this->engine_->FPlayState, psOpen);

    // A library that refuses the close fires only psOpen.
    this->Forget();
    // With the close refused, no psStop fires, and the open still succeeds.
    this->fake_->SetResult(this->N("CloseFile"), 0);
    EXPECT_TRUE(this->engine_->OpenFile("b.dav"));
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psOpen});
}

// Both repaint values give the same result: one invalidation counted by Invalidations(true),
// psStop and cleared flags.
TYPED_TEST(SharedBehaviour, CloseFileIgnoresRepaintAndInvalidatesOnSuccess)
{
    for (const bool repaint : {true, false}) {
        SCOPED_TRACE(repaint);
        // Reopens and forgets, so each pass counts only its own close.
        this->OpenQuietly();
        this->engine_->FPlaying = true;
        EXPECT_TRUE(this->engine_->CloseFile(repaint));
        EXPECT_FALSE(this->engine_->FPlaying);
        EXPECT_FALSE(this->engine_->FOpened);
        EXPECT_EQ(this->engine_->FPlayState, psStop);
        EXPECT_EQ(this->window_.Invalidations(true), 1);
        EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
        EXPECT_EQ(this->engine_->FFileName, "recording.dav");  // kept after closing
    }
}

// A refused close clears FPlaying but keeps FOpened and the state, fires nothing and invalidates
// nothing.
TYPED_TEST(SharedBehaviour, CloseFileRefusedOnlyClearsPlaying)
{
    this->OpenQuietly();
    this->engine_->FPlaying = true;
    this->engine_->FPlayState = psPlay;
    this->fake_->SetResult(this->N("CloseFile"), 0);
    EXPECT_FALSE(this->engine_->CloseFile(true));
    EXPECT_FALSE(this->engine_->FPlaying);
    EXPECT_TRUE(this->engine_->FOpened);
    EXPECT_EQ(this->engine_->FPlayState, psPlay);
    EXPECT_EQ(this->window_.Invalidations(true) + this->window_.Invalidations(false), 0);
    EXPECT_TRUE(this->events_.empty());
}

// Without a video window nothing is invalidated, but the close still fires psStop.
TYPED_TEST(SharedBehaviour, CloseFileWithoutVideoWindowInvalidatesNothing)
{
    this->OpenQuietly();
    this->engine_->FVideoWnd = nullptr;
    EXPECT_TRUE(this->engine_->CloseFile(true));
    EXPECT_EQ(this->window_.Invalidations(true) + this->window_.Invalidations(false), 0);
    EXPECT_EQ(this->events_, std::vector<TPlayState>{psStop});
}

// --- End of file --------------------------------------------------------------------------------

TYPED_TEST(SharedBehaviour, EndOfFilePostsTheEnginesPortFromTheLibraryThread)
{
    // Checks how the end of file is reported: a posted message, FOnFileEnd, and no change of
    // state.
    auto &e = *this->engine_;
    e.SetPort(5);
    e.SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    // Atomic, because the callback runs on the library's thread.
    std::atomic<int> fileEnds{0};
    // The engine must name itself as sender.
    e.FOnFileEnd = [&](TRPCBase *sender) {
        EXPECT_EQ(sender, &e);
        ++fileEnds;
    };
    ASSERT_TRUE(e.OpenFile("a.dav"));
    ASSERT_TRUE(e.Play());
    // Drops the events of the open and the play, so any event left would come from the end of
    // file.
    this->events_.clear();

    this->fake_->FireFileEnd(33);  // the library's port argument is not posted
    // The message is posted from another thread, so the test waits for it for up to five seconds.
    ASSERT_TRUE(this->window_.WaitForMessages(WM_PLAYEND, 1, std::chrono::seconds(5)));
    const auto messages = this->window_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, WM_PLAYEND);
    EXPECT_EQ(messages[0].wparam, 5u);
    EXPECT_EQ(messages[0].lparam, 0);
    // Posted from the fake's callback thread, not from the test thread.
    EXPECT_NE(messages[0].thread, std::this_thread::get_id());
    EXPECT_EQ(this->fake_->LastCallbackThread(), messages[0].thread);
    EXPECT_EQ(fileEnds.load(), 1);
    // The end of file changes neither the state nor FPlaying.
    EXPECT_EQ(e.FPlayState, psPlay);
    EXPECT_TRUE(e.FPlaying);
    EXPECT_TRUE(this->events_.empty());
}

// The file index callback posts nothing, fires nothing and leaves psOpen.
TYPED_TEST(SharedBehaviour, FileIndexCallbackDoesNothing)
{
    auto &e = *this->engine_;
    e.SetNotifyMessage(this->window_.Handle(), WM_PLAYEND);
    ASSERT_TRUE(e.OpenFile("a.dav"));
    this->events_.clear();
    // Clears the messages from before, so only the index callback could add one.
    this->window_.Clear();
    this->fake_->FireFileRef(0);
    EXPECT_TRUE(this->window_.Messages().empty());
    EXPECT_TRUE(this->events_.empty());
    EXPECT_EQ(e.FPlayState, psOpen);
}

// --- Clips -------------------------------------------------------------------------------------

// The engine hands the shared clip copy the head length and the two key
// frames' offsets its library names (ClipCopyTest and ClipSaveTest test what
// the copy makes of them). The recordings here are numbered bytes, which no
// reader opens: the copy refuses them, and says so.
TYPED_TEST(SharedBehaviour, SaveClipHandsTheHeadAndTheKeyFrameRangeToTheClipCopy)
{
    // The clip tests below each use their own folder and a recording of numbered bytes.
    TempFolder folder;
    const std::string recording = folder.File("rec.dav");
    const std::string bytes = MakeRecordingBytes(10000);
    WriteFile(recording, bytes);
    // The head length and the two offsets scripted into the library, which must arrive in the clip
    // report as they are.
    const struct {
        const char *what;
        int64_t head;
        int32_t start, end;
    } cases[] = {
        {"head and range", 100, 1000, 5000},
        {"no head", 0, 300, 700},
        {"end before start", 40, 5000, 4000},
        {"range past the end of the file", 40, 9000, 20000},
    };
    // Gives the engine a recording to cut from. The copy still refuses it as unreadable.
    this->engine_->OpenFile(recording);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        this->Forget();
        const std::string clip = folder.File("clip.dav");
        this->fake_->SetResult(this->N("GetFileHeadLength"), c.head);
        // Only the first field, the offset, matters to the range. The frame numbers and times do
        // not appear in it.
        this->fake_->SetOutBytes(this->N("GetKeyFramePos"), FramePosRecord(c.start, 25, 1000));
        this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), FramePosRecord(c.end, 125, 5000));
        // Clears the report, so this case reads its own.
        ClearLastClipReport();
        EXPECT_FALSE(this->engine_->SaveClip(clip, 12, 34));
        // Seconds 12 and 34 become 12000 and 34000 ms. The head length is asked for last, with no
        // port.
        EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetKeyFramePos", {0, 12000, 2, kAny}),
                                             this->C("GetNextKeyFramePos", {0, 34000, 2, kAny}),
                                             this->C("GetFileHeadLength")}));
        // The values go over unchecked, even an end before the start or past the file's end.
        EXPECT_EQ(LastClipReport().range, (ClipRange{c.head, c.start, c.end}));
        EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
        // Since the copy failed, no clip file is left behind.
        EXPECT_FALSE(FileExists(clip));
    }
    // No case touched the recording.
    EXPECT_EQ(ReadFile(recording), bytes);
}

TYPED_TEST(SharedBehaviour, SaveClipWithoutEndKeyFrameTouchesNoFile)
{
    TempFolder folder;
    const std::string recording = folder.File("rec.dav");
    WriteFile(recording, MakeRecordingBytes(4000));
    const std::string clip = folder.File("clip.dav");
    WriteFile(clip, "older clip");
    this->engine_->OpenFile(recording);
    this->Forget();
    // Without an end key frame the engine stops before asking the head length or calling the copy.
    this->fake_->SetResult(this->N("GetNextKeyFramePos"), 0);
    ClearLastClipReport();
    EXPECT_FALSE(this->engine_->SaveClip(clip, 1, 2));
    EXPECT_TRUE(CallsAre(this->Calls(), {this->C("GetKeyFramePos", {0, 1000, 2, kAny}),
                                         this->C("GetNextKeyFramePos", {0, 2000, 2, kAny})}));
    // The older clip is left as it was.
    EXPECT_EQ(ReadFile(clip), "older clip");
    EXPECT_EQ(LastClipReport().failure, ClipFailure::None) << "no copy was asked for";
}

// Without a start key frame, the clip starts right after the head: start 100 equals the head
// length.
TYPED_TEST(SharedBehaviour, SaveClipWithoutStartKeyFrameStartsAfterTheHead)
{
    TempFolder folder;
    const std::string recording = folder.File("rec.dav");
    WriteFile(recording, MakeRecordingBytes(4000));
    this->engine_->OpenFile(recording);
    this->Forget();
    this->fake_->SetResult(this->N("GetKeyFramePos"), 0);
    this->fake_->SetResult(this->N("GetFileHeadLength"), 100);
    this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), FramePosRecord(1500));
    this->engine_->SaveClip(folder.File("clip.dav"), 0, 2);
    EXPECT_EQ(LastClipReport().range, (ClipRange{100, 100, 1500}));
}

// Each failure path must answer false and leave the right report.
TYPED_TEST(SharedBehaviour, SaveClipFailuresAreNotReportedAsSuccess)
{
    TempFolder folder;
    const std::string recording = folder.File("rec.dav");
    const std::string bytes = MakeRecordingBytes(4000);
    WriteFile(recording, bytes);
    // The key-frame queries succeed, so each failure below comes from the copy.
    this->fake_->SetResult(this->N("GetFileHeadLength"), 10);
    this->fake_->SetOutBytes(this->N("GetKeyFramePos"), FramePosRecord(100));
    this->fake_->SetOutBytes(this->N("GetNextKeyFramePos"), FramePosRecord(200));

    // Nothing was ever opened: there is no recording to copy from.
    EXPECT_FALSE(this->engine_->SaveClip(folder.File("clip.dav"), 0, 1));
    // Nothing has been opened, so there is no recording and no clip file is made.
    EXPECT_EQ(LastClipReport().failure, ClipFailure::RecordingUnreadable);
    EXPECT_FALSE(FileExists(folder.File("clip.dav")));

    // The recording opened here is needed for the next two failures.
    this->engine_->OpenFile(recording);
    // The clip may not replace the recording it is cut from.
    EXPECT_FALSE(this->engine_->SaveClip(recording, 0, 1));
    // A target equal to the opened recording is refused and the recording is left as it was.
    EXPECT_EQ(LastClipReport().failure, ClipFailure::TargetIsRecording);
    EXPECT_EQ(ReadFile(recording), bytes);
    // A clip in a folder that does not exist cannot be written.
    EXPECT_FALSE(this->engine_->SaveClip(folder.File("missing/clip.dav"), 0, 1));
}

// Every closing call is refused, yet the engine's destruction still releases the display exactly
// once.
TYPED_TEST(SharedBehaviour, DestructionWithTheFakeRefusingEverythingIsQuiet)
{
    // RealeseDDraw is the library's entry name as it is spelled.
    for (const char *entry : {"Stop", "CloseFile", "CloseStream", "RealeseDDraw"})
        this->fake_->SetResult(this->N(entry), 0);
    // Destroys the fixture's engine inside the test, so the closing calls are counted here.
    this->engine_.reset();
    EXPECT_EQ(this->fake_->Count(this->N("RealeseDDraw")), 1);
}

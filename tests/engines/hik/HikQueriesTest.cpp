// The hik engine's queries, pass-through operations, volume and colour
// scaling, probes of other files and the notification target.
#include "HikFixture.h"

using namespace hik;

namespace {

// The library's -1 as its 32-bit pattern, held in a 64-bit value so the fake can hand it back as a
// result; the rows below say what each query turns it into.
constexpr int64_t kLibraryMinusOne = 0xFFFFFFFFLL;

}  // namespace

// --- Queries ---------------------------------------------------------------------------

TEST_F(HikEngineTest, QueriesAnswerTheLibraryValue)
{
    // One row per query: the library entry it must reach, a lambda calling the engine, whether the
    // held port is passed, and the engine's answer when the library returns -1. Most give back the
    // pattern 0xFFFFFFFF, while GetCurrentFrameNum turns it into 1 and GetPlayedTime and
    // GetFileTime turn it into 0.
    const struct {
        const char *entry;
        std::function<uint32_t(THikRPC &)> query;
        bool withPort;
        uint32_t answerForMinusOne;  // what the engine makes of the library's -1
    } cases[] = {
        {"GetCurrentFrameRate", [](THikRPC &e) { return e.GetFrameRate(); }, true, 0xFFFFFFFFu},
        {"GetDisplayBuf", [](THikRPC &e) { return e.GetDisplayBuf(); }, true, 0xFFFFFFFFu},
        {"GetFileHeadLength", [](THikRPC &e) { return e.GetFileHeadLength(); }, false, 0xFFFFFFFFu},
        {"GetLastError", [](THikRPC &e) { return e.GetLastError(); }, true, 0xFFFFFFFFu},
        {"GetCurrentFrameNum", [](THikRPC &e) { return e.GetCurrentFrameNum(); }, true, 1},
        {"GetPlayedTime", [](THikRPC &e) { return e.GetPlayedTime(); }, true, 0},
        {"GetFileTotalFrames", [](THikRPC &e) { return e.GetFileTotalFrames(); }, true, 0xFFFFFFFFu},
        {"GetFileTime", [](THikRPC &e) { return e.GetFileTime(); }, true, 0},
        {"GetSDKVersion", [](THikRPC &e) { return e.GetSdkVersion(); }, false, 0xFFFFFFFFu},
        {"GetSourceBufferRemain", [](THikRPC &e) { return e.GetSourceBufferRemain(); }, true, 0xFFFFFFFFu},
    };
    // Holding port 7 rather than the usual 3 lets the expected argument lists show that each query
    // passes the engine's own held port.
    TakePort(7);
    for (const auto &c : cases) {
        // GetFileHeadLength and GetSDKVersion take no port, so their expected call carries no
        // arguments at all.
        const std::vector<int64_t> args = c.withPort ? std::vector<int64_t>{7} : std::vector<int64_t>{};
        // Each query is tried with an ordinary value, with zero and with -1; the first two must
        // come back unchanged.
        for (const auto &[libraryValue, expected] :
             {std::pair<int64_t, uint32_t>{123456, 123456u}, {0, 0u}, {kLibraryMinusOne, c.answerForMinusOne}}) {
            SCOPED_TRACE(std::string(c.entry) + " answering " + std::to_string(libraryValue));
            // Cleared before every answer so the call list checked below holds only this round's
            // single call.
            Forget();
            // The fake is keyed by the full exported name, while the expected call uses the name
            // without the PlayM4_ prefix.
            fake_->SetResult(std::string("PlayM4_") + c.entry, libraryValue);
            EXPECT_EQ(c.query(*engine_), expected);
            EXPECT_TRUE(CallsAre(Calls(), {C(c.entry, args)}));
        }
    }
}

// These members never reach the library: GetReserved answers -1, DoReserved and CatchPicEx change
// nothing visible, and SetNotifyMessage only stores the window and message in FNotifyWnd and
// FNotifyMsg and answers 0.
TEST_F(HikEngineTest, OperationsWithoutALibraryCall)
{
    TakePort();
    EXPECT_EQ(engine_->GetReserved(), -1);
    engine_->DoReserved();
    EXPECT_FALSE(engine_->LibraryLoaded());
    EXPECT_EQ(engine_->CatchPicEx(1, 2, "x.jpg"), 0);
    EXPECT_EQ(engine_->SetNotifyMessage(video_.Handle(), WM_PLAYEND), 0);
    EXPECT_EQ(engine_->FNotifyWnd, video_.Handle());
    EXPECT_EQ(engine_->FNotifyMsg, WM_PLAYEND);
    EXPECT_TRUE(CallsAre(Calls(), {}));
    EXPECT_TRUE(events_.empty());
}

// --- Operations that pass the library's answer through --------------------------------

void PLAYAPI SomeDrawCallback(int32_t, uint8_t *, int32_t, int32_t, int32_t, void *) {}
// Both callbacks are empty; only their addresses matter, since the registration rows check that
// the engine hands them to the library unchanged beside the user pointer.
void PLAYAPI SomeDisplayCallback(int32_t, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

TEST_F(HikEngineTest, PassThroughOperations)
{
    // Static so the capture-free lambdas below can name them; their addresses appear in the
    // expected calls.
    static const uint8_t picture[16] = {};
    static int user = 0;
    // Each row pairs an operation with the one library call it must make and the argument
    // conversion: SetPlayedTime 12 becomes 12000, SetVolume maps 0..100 onto 0..65535 (50 gives
    // 50*65535/100 = 32767.5, cut to 32767), SetQuarterDisplay picks display type 2 or 1, and
    // SetOverlayMode sends 1 or 0 before the colour.
    const struct {
        const char *what;
        std::function<bool(THikRPC &)> operation;
        ExpectedCall call;
        const char *text;  // the file name the library is given, if any
    } cases[] = {
        {"SetCurrentFrameNum", [](THikRPC &e) { return e.SetCurrentFrameNum(250); }, C("SetCurrentFrameNum", {3, 250}),
         nullptr},
        {"SetPlayedTime in milliseconds", [](THikRPC &e) { return e.SetPlayedTime(12); },
         C("SetPlayedTimeEx", {3, 12000}), nullptr},
        {"SetVolume 50", [](THikRPC &e) { return e.SetVolume(50); }, C("SetVolume", {3, 32767}), nullptr},
        {"SetVolume 0", [](THikRPC &e) { return e.SetVolume(0); }, C("SetVolume", {3, 0}), nullptr},
        {"SetVolume 100", [](THikRPC &e) { return e.SetVolume(100); }, C("SetVolume", {3, 65535}), nullptr},
        {"SetQuarterDisplay on", [](THikRPC &e) { return e.SetQuarterDisplay(true); }, C("SetDisplayType", {3, 2}),
         nullptr},
        {"SetQuarterDisplay off", [](THikRPC &e) { return e.SetQuarterDisplay(false); }, C("SetDisplayType", {3, 1}),
         nullptr},
        {"SetStreamOpenMode", [](THikRPC &e) { return e.SetStreamOpenMode(1); }, C("SetStreamOpenMode", {3, 1}),
         nullptr},
        {"SetSound on", [](THikRPC &e) { return e.SetSound(true); }, C("PlaySound", {3}), nullptr},
        {"SetSound off", [](THikRPC &e) { return e.SetSound(false); }, C("StopSound"), nullptr},
        {"ThrowBFrameNum", [](THikRPC &e) { return e.ThrowBFrameNum(2); }, C("ThrowBFrameNum", {3, 2}), nullptr},
        {"SetPicQuality high", [](THikRPC &e) { return e.SetPicQuality(true); }, C("SetPicQuality", {3, -1}),
         nullptr},
        {"SetPicQuality low still asks high", [](THikRPC &e) { return e.SetPicQuality(false); },
         C("SetPicQuality", {3, -1}), nullptr},
        {"RefreshPlay", [](THikRPC &e) { return e.RefreshPlay(); }, C("RefreshPlay", {3}), nullptr},
        {"ResetSourceBufFlag", [](THikRPC &e) { return e.ResetSourceBufFlag(); }, C("ResetSourceBufFlag", {3}),
         nullptr},
        {"RegisterDrawFun",
         [](THikRPC &e) { return e.RegisterDrawFun(reinterpret_cast<void *>(&SomeDrawCallback), &user); },
         C("RegisterDrawFun", {3, FunctionPtr(&SomeDrawCallback), Ptr(&user)}), nullptr},
        {"SetDisplayCallBack",
         [](THikRPC &e) { return e.SetDisplayCallBack(reinterpret_cast<void *>(&SomeDisplayCallback)); },
         C("SetDisplayCallBack", {3, FunctionPtr(&SomeDisplayCallback)}), nullptr},
        {"SetOverlayMode on", [](THikRPC &e) { return e.SetOverlayMode(true, 0xFF00FF); },
         C("SetOverlayMode", {3, 1, 0xFF00FF}), nullptr},
        {"SetOverlayMode off", [](THikRPC &e) { return e.SetOverlayMode(false, 0x123456); },
         C("SetOverlayMode", {3, 0, 0x123456}), nullptr},
        {"ConvertToBmpFile, no port",
         [](THikRPC &e) { return e.ConvertToBmpFile(picture, 16, 2, 2, 1, "frame.bmp"); },
         C("ConvertToBmpFile", {Ptr(picture), 16, 2, 2, 1, kAny}), "frame.bmp"},
    };
    // TakePort without an argument holds port 3, the first argument of every expected call below
    // except ConvertToBmpFile's.
    TakePort();
    for (const auto &c : cases) {
        // 1 and 0 are the plain answers; 0x100 and 0x101 show that only the low byte of the
        // library's answer decides, so 0x100 reads as false and 0x101 as true.
        for (const int64_t answer : {1, 0, 0x100, 0x101}) {
            SCOPED_TRACE(std::string(c.what) + " answering " + std::to_string(answer));
            Forget();
            fake_->SetResult(c.call.name, answer);
            EXPECT_EQ(c.operation(*engine_), (answer & 0xFF) != 0);
            EXPECT_TRUE(CallsAre(Calls(), {c.call}));
            // The file name's pointer is matched by kAny, so its text is compared separately with
            // the name the engine was given.
            if (c.text) {
                ASSERT_EQ(Calls().size(), 1u);
                EXPECT_EQ(Calls()[0].text, c.text);
            }
            EXPECT_TRUE(events_.empty());
        }
    }
}

// GetQuarterDisplay answers true only for display type 2; type 1 and any other value, such as 0,
// give false.
TEST_F(HikEngineTest, QuarterDisplayIsDisplayTypeTwo)
{
    TakePort();
    for (const auto &[type, quarter] : {std::pair<int64_t, bool>{2, true}, {1, false}, {0, false}}) {
        SCOPED_TRACE(type);
        Forget();
        fake_->SetResult("PlayM4_GetDisplayType", type);
        EXPECT_EQ(engine_->GetQuarterDisplay(), quarter);
        EXPECT_TRUE(CallsAre(Calls(), {C("GetDisplayType", {3})}));
    }
}

// --- Volume and colour ---------------------------------------------------------------------

TEST_F(HikEngineTest, GetVolumeScalesTheLowSixteenBitsDown)
{
    TakePort();
    // Only the low 16 bits count, scaled by 100/65535 and cut down: 32767 gives 49.99 and so 49,
    // 655 gives 0.9995 and so 0, 656 gives 1; 0x1FFFF keeps 0xFFFF and gives 100, while 0x10000
    // keeps 0 and gives 0.
    const struct {
        int64_t library;
        uint16_t percent;
    } cases[] = {{0, 0}, {32767, 49}, {65535, 100}, {655, 0}, {656, 1}, {0x1FFFF, 100}, {0x10000, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        Forget();
        fake_->SetResult("PlayM4_GetVolume", c.library);
        EXPECT_EQ(engine_->GetVolume(), c.percent);
        EXPECT_TRUE(CallsAre(Calls(), {C("GetVolume", {3})}));
    }
}

TEST_F(HikEngineTest, GetColorScalesToPercentOnlyOnSuccess)
{
    TakePort();
    // On success the library's values are scaled by 100/128 and rounded with halves going to the
    // even number: 64 gives 50, 16 gives 12.5 and so 12, 48 gives 37.5 and so 38, 127 gives 99.2
    // and so 99, 1 gives 0.78 and so 1.
    const struct {
        int64_t answer;
        std::vector<int32_t> library;
        std::vector<int32_t> expected;
    } cases[] = {
        {1, {64, 16, 48, 128}, {50, 12, 38, 100}},
        {1, {0, 1, 127, 32}, {0, 1, 99, 25}},
        {0, {64, 16, 48, 128}, {64, 16, 48, 128}},  // refused: left as the library left them
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        Forget();
        fake_->SetResult("PlayM4_GetColor", c.answer);
        fake_->SetOutInts("PlayM4_GetColor", c.library);
        // Seeded with -7 so the test can see that the library's outputs land in these variables
        // even when it refuses.
        int32_t b = -7, k = -7, s = -7, h = -7;
        EXPECT_EQ(engine_->GetColor(b, k, s, h), c.answer != 0);
        EXPECT_EQ((std::vector<int32_t>{b, k, s, h}), c.expected);
        // The engine passes region 0 and the caller's own four variables, so the library writes
        // straight into them and any scaling is then done in place.
        EXPECT_TRUE(CallsAre(Calls(), {C("GetColor", {3, 0, Ptr(&b), Ptr(&k), Ptr(&s), Ptr(&h)})}));
    }
}

// SetColor also sends region 0 and answers true only while the library accepts; a refused call is
// still made and recorded.
TEST_F(HikEngineTest, SetColorScalesPercentUp)
{
    TakePort();
    // 50 -> 64, 25 -> 32, 100 -> 128, 1 -> 1.28 -> 1, 99 -> 126.72 -> 127.
    fake_->SetResult("PlayM4_SetColor", 1);
    EXPECT_TRUE(engine_->SetColor(50, 0, 100, 25));
    EXPECT_TRUE(engine_->SetColor(1, 99, 0, 0));
    fake_->SetResult("PlayM4_SetColor", 0);
    EXPECT_FALSE(engine_->SetColor(50, 50, 50, 50));
    EXPECT_TRUE(CallsAre(Calls(), {C("SetColor", {3, 0, 64, 0, 128, 32}), C("SetColor", {3, 0, 1, 127, 0, 0}),
                                   C("SetColor", {3, 0, 64, 64, 64, 64})}));
}

// --- Other files: the probe port and port 0 ------------------------------------------------------

TEST_F(HikEngineTest, ProbesOpenTheOtherFileOnPort92AndAlwaysCloseIt)
{
    // Each probe opens the other file on port 92, queries it and closes port 92, even when the
    // open was refused, without touching the held port 3.
    TakePort();
    const struct {
        const char *what;
        std::function<uint32_t(THikRPC &, const std::string &)> probe;
        const char *query;
    } cases[] = {
        {"ProbeFileTime", [](THikRPC &e, const std::string &n) { return e.ProbeFileTime(n); }, "GetFileTime"},
        {"ProbeFileFrames", [](THikRPC &e, const std::string &n) { return e.ProbeFileFrames(n); },
         "GetFileTotalFrames"},
        {"QueryFileFrames", [](THikRPC &e, const std::string &n) { return e.QueryFileFrames(n); },
         "GetFileTotalFrames"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike GetFileTime on the held port, which turns -1 into 0, the probes hand -1 back
        // unchanged.
        for (const int64_t value : {int64_t{321}, kLibraryMinusOne}) {
            Forget();
            fake_->SetResult(std::string("PlayM4_") + c.query, value);
            EXPECT_EQ(c.probe(*engine_, "other.mp4"), static_cast<uint32_t>(value));  // -1 passes unchanged
            EXPECT_TRUE(CallsAre(Calls(), {C("OpenFile", {92, kAny}), C(c.query, {92}), C("CloseFile", {92})}));
            // The file name reaches the library intact as the text of the OpenFile call.
            EXPECT_EQ(Calls()[0].text, "other.mp4");
        }
        // A refused open answers 0 and skips the query, yet port 92 is still closed.
        Forget();
        fake_->SetResult("PlayM4_OpenFile", 0);
        EXPECT_EQ(c.probe(*engine_, "broken.mp4"), 0u);
        EXPECT_TRUE(CallsAre(Calls(), {C("OpenFile", {92, kAny}), C("CloseFile", {92})}));
    }
    // Probing must leave the held port and its allocation as they were.
    EXPECT_EQ(engine_->FPort, 3);
    EXPECT_TRUE(engine_->FPortAllocated);
}

// QueryFileTime works on port 0 instead and, unlike the probes, closes it only after a successful
// open, as the lone OpenFile in the last check shows.
TEST_F(HikEngineTest, QueryFileTimeUsesPortZeroAndClosesOnlyAfterASuccessfulOpen)
{
    TakePort();
    for (const int64_t value : {int64_t{95}, kLibraryMinusOne}) {
        Forget();
        fake_->SetResult("PlayM4_GetFileTime", value);
        EXPECT_EQ(engine_->QueryFileTime("other.mp4"), static_cast<uint32_t>(value));
        EXPECT_TRUE(CallsAre(Calls(), {C("OpenFile", {0, kAny}), C("GetFileTime", {0}), C("CloseFile", {0})}));
    }
    Forget();
    fake_->SetResult("PlayM4_OpenFile", 0);
    EXPECT_EQ(engine_->QueryFileTime("broken.mp4"), 0u);
    EXPECT_TRUE(CallsAre(Calls(), {C("OpenFile", {0, kAny})}));
}

// The common engine contract, exercised through a small engine whose
// "library" is a script of answers and a log of calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "RealPlayCore.h"
#include "RecordingWindow.h"

namespace {

// Stands in for the playback library. Each bool is the answer the matching TTestRPC call hands to
// the base class. calls logs every library call in order. offers counts InputData attempts across
// calls until a test resets it.
struct ScriptedLibrary {
    bool open = true, close = true, play = true, pause = true, stop = true;
    int refusals = 0;  // InputData refuses this many offers
    std::vector<std::string> calls;
    int offers = 0;
};

// A minimal engine: its open, close, play, pause, stop, fast and slow calls log to the script,
// then pass the script's answer to the base's Complete and Step helpers. The tests therefore
// exercise the base's state rules. Most other overrides answer zero or false.
class TTestRPC : public TRPCBase {
public:
    // BaseCreate runs only on request, so most tests start with FBlocks null. The fields set
    // afterwards give every test a stopped engine on port -1.
    explicit TTestRPC(ScriptedLibrary &lib, bool runBaseCreate = false) : lib_(lib)
    {
        if (runBaseCreate)
            BaseCreate();
        FPort = -1;
        FStreamBufSize = 1000;
        FReserved = 100000;
        FPlayState = psStop;
        FSeries = 99;
    }
    // Set by SetNotifyMessage and read by FileEndProc. They stay null and 0 until set, which
    // EndOfFileWithNegativePortAndNoWindow relies on.
    HWND FNotifyWnd = nullptr;
    UINT FNotifyMsg = 0;

    uint32_t GetFrameRate() override { return 25; }
    int32_t GetReserved() override { return -1; }
    uint32_t GetDisplayBuf() override { return 0; }
    uint32_t GetFileHeadLength() override { return 0; }
    uint32_t GetLastError() override { return 0; }
    uint32_t GetCurrentFrameNum() override { return 0; }
    uint32_t GetPlayedTime() override { return 0; }
    uint32_t GetFileTotalFrames() override { return 0; }
    uint32_t GetFileTime() override { return 0; }
    uint32_t GetSdkVersion() override { return 0; }
    uint16_t GetVolume() override { return 0; }
    void DoReserved() override {}
    bool SetCurrentFrameNum(int32_t) override { return false; }
    bool SetPlayedTime(int32_t) override { return false; }
    bool SetVolume(uint16_t) override { return false; }
    bool GetQuarterDisplay() override { return false; }
    bool SetQuarterDisplay(bool) override { return false; }
    uint32_t ProbeFileTime(const std::string &) override { return 0; }
    uint32_t ProbeFileFrames(const std::string &) override { return 0; }
    bool SetStreamOpenMode(int32_t) override { return false; }
    bool OpenStream(const uint8_t *, int32_t) override { return false; }
    bool CloseStream() override { return false; }
    bool OpenFile(const std::string &name) override
    {
        // Any open file is closed first. This is why a second open fires psStop before psOpen. A
        // successful open also logs quality 1 after the open call.
        CloseFile(true);
        BeginOpen();
        lib_.calls.push_back("open " + name);
        return CompleteOpen(name, lib_.open);
    }
    bool CloseFile(bool repaint) override
    {
        // With no file open nothing is logged and false is answered, which lets OpenFile call
        // CloseFile unconditionally.
        if (!FOpened)
            return false;
        lib_.calls.push_back("close");
        return CompleteClose(lib_.close, repaint);
    }
    void InputData(const uint8_t *, int32_t) override
    {
        if (!FOpened)
            return;
        // The lambda is one offer, accepted once offers exceeds refusals. With a retry count of 10
        // the tests see 11 offers when every offer is refused: one try plus ten retries. With 3
        // refusals they see 4 offers.
        OfferWithRetry([this] { return ++lib_.offers > lib_.refusals; }, 10);
    }
    bool Play() override
    {
        lib_.calls.push_back("play");
        return CompletePlay(lib_.play);
    }
    bool Pause(bool pause) override
    {
        lib_.calls.push_back(pause ? "pause 1" : "pause 0");
        return CompletePause(pause, lib_.pause);
    }
    bool Stop() override
    {
        lib_.calls.push_back("stop");
        return CompleteStop(lib_.stop);
    }
    bool SetSound(bool) override { return true; }
    bool Fast() override
    {
        lib_.calls.push_back("fast");
        // StepFaster raises FSpeed and sets psFast. FastFiveTimesFromNormal shows that from level
        // 2 upward it also calls ThrowBFrameNum(2).
        StepFaster();
        return true;
    }
    bool Slow() override
    {
        lib_.calls.push_back("slow");
        StepSlower();
        return true;
    }
    bool FrameBack() override { return false; }
    bool FrameStep() override { return false; }
    bool GetPictureSize(int32_t &, int32_t &) override { return false; }
    bool CatchPic(const std::string &) override { return false; }
    bool ConvertToBmpFile(const uint8_t *, int32_t, int32_t, int32_t, int32_t, const std::string &) override
    {
        return false;
    }
    bool ThrowBFrameNum(int32_t count) override
    {
        lib_.calls.push_back("throwB " + std::to_string(count));
        return true;
    }
    bool SetPicQuality(bool high) override
    {
        lib_.calls.push_back(high ? "quality 1" : "quality 0");
        return true;
    }
    bool RefreshPlay() override { return false; }
    bool ResetSourceBufFlag() override { return false; }
    uint32_t GetSourceBufferRemain() override { return 0; }
    bool RegisterDrawFun(void *, void *) override { return false; }
    bool SetDisplayCallBack(void *) override { return false; }
    bool SetOverlayMode(bool, uint32_t) override { return false; }
    bool SaveClip(const std::string &, int32_t, int32_t) override { return false; }
    bool ResetSourceBuffer() override { return false; }
    bool GetColor(int32_t &, int32_t &, int32_t &, int32_t &) override { return false; }
    bool SetColor(int32_t, int32_t, int32_t, int32_t) override { return false; }
    int32_t SetNotifyMessage(HWND window, UINT message) override
    {
        FNotifyWnd = window;
        FNotifyMsg = message;
        return 0;
    }
    uint32_t QueryFileTime(const std::string &) override { return 0; }
    uint32_t QueryFileFrames(const std::string &) override { return 0; }
    bool SetDisplayRegion(pf_rect *, bool) override { return false; }

    // What a library thread does at the end of a file.
    static void PLAYAPI FileEndProc(int32_t /*port*/, void *user)
    {
        // user is the engine itself and the port argument is ignored. NotifyFileEnd posts the
        // engine's own FPort, as the end-of-file tests check.
        auto *self = static_cast<TTestRPC *>(user);
        self->NotifyFileEnd(self->FNotifyWnd, self->FNotifyMsg);
    }

    using TRPCBase::FireState;

private:
    ScriptedLibrary &lib_;
};

class EngineBaseTest : public ::testing::Test {
protected:
    // Records every fired state and checks that the sender is this engine, so tests compare the
    // exact sequence of states the base fired.
    EngineBaseTest() : engine(lib)
    {
        engine.FOnStateChange = [this](TRPCBase *sender, TPlayState state) {
            EXPECT_EQ(sender, &engine);
            fired.push_back(state);
        };
    }
    ScriptedLibrary lib;
    TTestRPC engine;
    std::vector<TPlayState> fired;
};

}  // namespace

// From FSpeed 0, each Fast raises one level up to a cap of 4. The first call logs only fast; later
// ones also log throwB 2. Every call fires psFast, including the fifth at the cap.
TEST_F(EngineBaseTest, FastFiveTimesFromNormal)
{
    const int levels[] = {1, 2, 3, 4, 4};
    const char *texts[] = {"1x", "4x", "8x", "16x", "16x"};
    for (int i = 0; i < 5; ++i) {
        lib.calls.clear();
        engine.Fast();
        EXPECT_EQ(engine.FSpeed, levels[i]);
        EXPECT_EQ(engine.GetSpeedText(), texts[i]);
        EXPECT_EQ(engine.FPlayState, psFast);
        const bool throws = i >= 1;
        EXPECT_EQ(lib.calls.size(), throws ? 2u : 1u);
        if (throws) {
            EXPECT_EQ(lib.calls.back(), "throwB 2");
        }
    }
    EXPECT_EQ(fired, std::vector<TPlayState>(5, psFast));
}

// Each Slow lowers one level down to -4 and logs throwB 0 every time. It fires psSlow even when
// the cap leaves the speed unchanged.
TEST_F(EngineBaseTest, SlowFiveTimesFromNormal)
{
    const int levels[] = {-1, -2, -3, -4, -4};
    const char *texts[] = {"1/2x", "1/4x", "1/8x", "1/16x", "1/16x"};
    for (int i = 0; i < 5; ++i) {
        lib.calls.clear();
        engine.Slow();
        EXPECT_EQ(engine.FSpeed, levels[i]);
        EXPECT_EQ(engine.GetSpeedText(), texts[i]);
        EXPECT_EQ(lib.calls, (std::vector<std::string>{"slow", "throwB 0"}));
    }
    EXPECT_EQ(fired, std::vector<TPlayState>(5, psSlow));
}

// FSpeed goes 0, then 1, then back to 0. The state is still psSlow, and the text is the one used
// for normal speed.
TEST_F(EngineBaseTest, FastThenSlowIsNormalSpeedInSlowState)
{
    engine.Fast();
    engine.Slow();
    EXPECT_EQ(engine.FSpeed, 0);
    EXPECT_EQ(engine.GetSpeedText(), "正常");
    EXPECT_EQ(engine.FPlayState, psSlow);
}

// Only levels 1 to 4 and -1 to -4 have their own texts. Zero and anything beyond plus or minus 4
// read as normal speed.
TEST_F(EngineBaseTest, SpeedTextsOutsideTheLevels)
{
    const struct {
        int32_t speed;
        const char *text;
    } cases[] = {{-5, "正常"}, {0, "正常"}, {5, "正常"}, {1, "1x"}, {2, "4x"}, {-3, "1/8x"}};
    for (const auto &c : cases) {
        engine.FSpeed = c.speed;
        EXPECT_EQ(engine.GetSpeedText(), c.text) << c.speed;
    }
}

// A successful Play resets FSpeed from 2 to 0 and logs throwB 0. A refused Play leaves FSpeed 3
// and the pause state, yet still fires that unchanged state. The fired list is therefore psPlay,
// psPause, psPause.
TEST_F(EngineBaseTest, PlayResetsSpeedAndFiresEvenWhenRefused)
{
    engine.Fast();
    engine.Fast();
    fired.clear();
    lib.calls.clear();
    EXPECT_TRUE(engine.Play());
    EXPECT_EQ(engine.FSpeed, 0);
    EXPECT_TRUE(engine.FPlaying);
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"play", "throwB 0"}));
    lib.play = false;
    engine.Pause(true);
    engine.FSpeed = 3;
    EXPECT_FALSE(engine.Play());
    EXPECT_EQ(engine.FSpeed, 3);
    EXPECT_EQ(engine.FPlayState, psPause);
    EXPECT_EQ(fired, (std::vector<TPlayState>{psPlay, psPause, psPause}));
}

// Pause(false) keeps psPause. A refused Pause(true) keeps psPlay but still fires it.
TEST_F(EngineBaseTest, PauseAndResume)
{
    engine.Play();
    fired.clear();
    engine.Pause(true);
    EXPECT_EQ(engine.FPlayState, psPause);
    engine.Pause(false);  // resuming leaves the state; the window follows with Play
    EXPECT_EQ(engine.FPlayState, psPause);
    lib.pause = false;
    engine.FPlayState = psPlay;
    engine.Pause(true);  // refused: unchanged state fired
    EXPECT_EQ(engine.FPlayState, psPlay);
    EXPECT_EQ(fired, (std::vector<TPlayState>{psPause, psPause, psPlay}));
}

// A refused Stop fires nothing and keeps FSpeed 1 from the earlier Fast. A successful Stop resets
// FSpeed to 0, clears FPlaying and fires psStop once.
TEST_F(EngineBaseTest, StopFiresOnlyOnSuccess)
{
    engine.Play();
    engine.Fast();
    fired.clear();
    lib.stop = false;
    EXPECT_FALSE(engine.Stop());
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(engine.FSpeed, 1);
    lib.stop = true;
    EXPECT_TRUE(engine.Stop());
    EXPECT_EQ(engine.FSpeed, 0);
    EXPECT_FALSE(engine.FPlaying);
    EXPECT_EQ(fired, (std::vector<TPlayState>{psStop}));
}

// A failed open keeps the earlier FFileName and still fires psOpen. Only the close that came
// before it erases the window.
TEST_F(EngineBaseTest, OpenFileSuccessAndFailure)
{
    RecordingWindow video;
    engine.FVideoWnd = video.Handle();
    EXPECT_TRUE(engine.OpenFile("/rec/a.264"));
    EXPECT_TRUE(engine.FOpened);
    EXPECT_EQ(engine.FFileName, "/rec/a.264");
    EXPECT_EQ(engine.FPlayState, psOpen);
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"open /rec/a.264", "quality 1"}));
    EXPECT_EQ(fired, (std::vector<TPlayState>{psOpen}));

    // A second open closes the first (psStop, window erased), then fails.
    fired.clear();
    lib.open = false;
    EXPECT_FALSE(engine.OpenFile("/rec/b.264"));
    EXPECT_FALSE(engine.FOpened);
    EXPECT_EQ(engine.FPlayState, psOpen);
    EXPECT_EQ(engine.FFileName, "/rec/a.264");
    EXPECT_EQ(fired, (std::vector<TPlayState>{psStop, psOpen}));
    EXPECT_EQ(video.Invalidations(true), 1);
}

// A refused close still clears FPlaying but keeps FOpened and fires nothing. A successful close
// fires psStop and keeps the name, so the file can be named again later.
TEST_F(EngineBaseTest, CloseKeepsTheFileNameAndARefusedCloseChangesLittle)
{
    engine.OpenFile("/rec/a.264");
    engine.Play();
    lib.close = false;
    fired.clear();
    EXPECT_FALSE(engine.CloseFile(true));
    EXPECT_FALSE(engine.FPlaying);  // cleared whatever the library answered
    EXPECT_TRUE(engine.FOpened);
    EXPECT_TRUE(fired.empty());
    lib.close = true;
    EXPECT_TRUE(engine.CloseFile(true));
    EXPECT_FALSE(engine.FOpened);
    EXPECT_EQ(engine.FFileName, "/rec/a.264");
    EXPECT_EQ(engine.FPlayState, psStop);
    EXPECT_EQ(fired, (std::vector<TPlayState>{psStop}));
}

// State changes proceed with no handler assigned. This passes only if the base checks the handler
// before calling it.
TEST_F(EngineBaseTest, EventsMayBeUnassigned)
{
    engine.FOnStateChange = nullptr;
    EXPECT_FALSE(static_cast<bool>(engine.FOnStateChange));
    engine.Fast();
    engine.Play();
    EXPECT_EQ(engine.FPlayState, psPlay);
}

// The callback runs on its own thread with port 3. The posted message must carry the engine's port
// 7 with lparam 0 and come from that thread. FOnFileEnd runs once, and the play state and fired
// list stay untouched.
TEST_F(EngineBaseTest, EndOfFilePostsThePortFromALibraryThread)
{
    RecordingWindow window;
    engine.SetPort(7);
    engine.SetNotifyMessage(window.Handle(), WM_PLAYEND);
    int ends = 0;
    engine.FOnFileEnd = [&](TRPCBase *sender) {
        EXPECT_EQ(sender, &engine);
        ++ends;
    };
    engine.Play();
    fired.clear();
    // Joined before waiting, so the post has already happened. The one-second bound only guards
    // against a message that never arrives.
    std::thread([this] { TTestRPC::FileEndProc(3, &engine); }).join();
    ASSERT_TRUE(window.WaitForMessages(WM_PLAYEND, 1, std::chrono::seconds(1)));
    const auto message = window.Messages().at(0);
    EXPECT_EQ(message.wparam, 7u);  // the engine's port, not the callback's
    EXPECT_EQ(message.lparam, 0);
    EXPECT_NE(message.thread, std::this_thread::get_id());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(engine.FPlayState, psPlay);
    EXPECT_TRUE(fired.empty());
}

TEST_F(EngineBaseTest, EndOfFileWithNegativePortAndNoWindow)
{
    engine.SetPort(-1);
    // FNotifyWnd is still null here.
    TTestRPC::FileEndProc(0, &engine);  // no window: nothing to post to, no crash
    RecordingWindow window;
    engine.SetNotifyMessage(window.Handle(), WM_PLAYEND);
    TTestRPC::FileEndProc(0, &engine);
    // wparam is unsigned. Casting it back to LPARAM checks that port -1 round-trips as -1.
    EXPECT_EQ(static_cast<LPARAM>(window.Messages().at(0).wparam), -1);
}

TEST_F(EngineBaseTest, InputDataRetriesTenTimesThenDrops)
{
    uint8_t data[4] = {};
    engine.InputData(data, 4);
    EXPECT_EQ(lib.offers, 0) << "nothing is offered while no file is open";
    engine.OpenFile("x");
    lib.refusals = 1000;
    engine.InputData(data, 4);
    EXPECT_EQ(lib.offers, 11);
    // offers accumulates across calls, so it is reset before the next count.
    lib.offers = 0;
    lib.refusals = 3;
    engine.InputData(data, 4);
    EXPECT_EQ(lib.offers, 4);
}

// Base defaults: SetPort answers 0 and stores the port, no library is loaded, the reserved calls
// answer zero or empty, and FreeBlocks does nothing when FBlocks is null.
TEST_F(EngineBaseTest, BaseOperations)
{
    EXPECT_EQ(engine.SetPort(12), 0);
    EXPECT_EQ(engine.FPort, 12);
    EXPECT_FALSE(engine.LibraryLoaded());
    EXPECT_EQ(engine.CatchPicEx(1, 2, "x.jpg"), 0);
    EXPECT_EQ(engine.ReservedText("t", 1), 0);
    engine.ReservedProc();
    EXPECT_EQ(engine.ReservedQuery(1), 0);
    EXPECT_EQ(engine.ReservedTextQuery(1), "");
    EXPECT_EQ(engine.ReservedQuery2(1), 0);
    EXPECT_EQ(engine.FBlocks, nullptr);
    engine.FreeBlocks();  // absent list: nothing happens
}

// BaseCreate gives a non-null empty list. FreeBlocks frees the two blocks and empties the list
// without deleting it, so it can be filled again.
TEST(EngineBase, BaseCreateMakesAnEmptyBlockListThatIsReleased)
{
    ScriptedLibrary lib;
    TTestRPC engine(lib, true);
    ASSERT_NE(engine.FBlocks, nullptr);
    EXPECT_TRUE(engine.FBlocks->empty());
    engine.FBlocks->push_back(std::malloc(16));
    engine.FBlocks->push_back(std::malloc(32));
    engine.FreeBlocks();
    EXPECT_TRUE(engine.FBlocks->empty());
    engine.FBlocks->push_back(std::malloc(8));  // released by the destructor
}

// TPlayState occupies one byte, and its codes for psOpen, psStop and psBuffer are fixed at 0, 5
// and 6.
TEST(EngineBase, PlayStateCodes)
{
    EXPECT_EQ(sizeof(TPlayState), 1u);
    EXPECT_EQ(psOpen, 0);
    EXPECT_EQ(psStop, 5);
    EXPECT_EQ(psBuffer, 6);
}

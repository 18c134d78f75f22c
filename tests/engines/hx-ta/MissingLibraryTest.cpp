// The HX and TA engines in a process where their libraries cannot be found.
// This program is built into a folder of its own, so that the loader finds no
// playback library beside it either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "DebugOutput.h"
#include "DynamicLibrary.h"
#include "HXRPCore.h"
#include "RecordingWindow.h"
#include "TARPCore.h"

namespace {

// Points the loader at a folder without libraries before any engine exists.
class EmptyLibraryFolder : public ::testing::Environment {
public:
    void SetUp() override { SetLibraryFolder(std::string(FAKELIB_DIR) + "/none"); }
};
const auto *const kEmptyFolder = ::testing::AddGlobalTestEnvironment(new EmptyLibraryFolder);

// Every operation of an engine whose library is missing answers false or 0
// and calls nothing (a null entry point would crash). The few answers that
// are the engine's own, not the library's, are checked by the callers.
void ExpectLibraryOperationsRefused(TRPCBase &e)
{
    const uint8_t data[16] = {};
    int32_t a = 7, b = 8, c = 9, d = 10;
    pf_rect rect{0, 0, 100, 100};

    EXPECT_EQ(e.GetFrameRate(), 0u);
    EXPECT_EQ(e.GetReserved(), -1);
    EXPECT_EQ(e.GetDisplayBuf(), 0u);
    EXPECT_EQ(e.GetFileHeadLength(), 0u);
    EXPECT_EQ(e.GetLastError(), 0u);
    EXPECT_EQ(e.GetCurrentFrameNum(), 0u);
    EXPECT_EQ(e.GetPlayedTime(), 0u);
    EXPECT_EQ(e.GetFileTotalFrames(), 0u);
    EXPECT_EQ(e.GetFileTime(), 0u);
    EXPECT_EQ(e.GetSdkVersion(), 0u);
    EXPECT_EQ(e.GetVolume(), 0u);
    e.DoReserved();
    EXPECT_FALSE(e.SetCurrentFrameNum(5));
    EXPECT_FALSE(e.SetPlayedTime(5));
    EXPECT_FALSE(e.SetVolume(50));
    EXPECT_FALSE(e.GetQuarterDisplay());
    EXPECT_FALSE(e.SetQuarterDisplay(true));
    EXPECT_EQ(e.SetPort(0), 0);
    EXPECT_EQ(e.ProbeFileTime("a.bin"), 0u);
    EXPECT_EQ(e.ProbeFileFrames("a.bin"), 0u);
    EXPECT_FALSE(e.SetStreamOpenMode(1));
    EXPECT_FALSE(e.OpenStream(data, 16));
    EXPECT_FALSE(e.FOpened);
    EXPECT_FALSE(e.OpenFile("a.bin"));
    EXPECT_FALSE(e.FOpened);
    EXPECT_EQ(e.FFileName, "");
    e.InputData(data, 16);
    EXPECT_FALSE(e.Play());
    EXPECT_FALSE(e.Pause(true));
    EXPECT_FALSE(e.SetSound(true));
    EXPECT_FALSE(e.SetSound(false));
    EXPECT_FALSE(e.Fast());
    EXPECT_FALSE(e.Slow());
    EXPECT_FALSE(e.FrameBack());
    EXPECT_FALSE(e.FrameStep());
    EXPECT_FALSE(e.GetPictureSize(a, b));
    EXPECT_FALSE(e.CatchPic("shot.jpg"));
    EXPECT_EQ(e.CatchPicEx(0, 0, "shot.jpg"), 0);
    EXPECT_FALSE(e.ConvertToBmpFile(data, 16, 2, 2, 1, "a.bmp"));
    EXPECT_FALSE(e.ThrowBFrameNum(2));
    EXPECT_FALSE(e.SetPicQuality(true));
    EXPECT_FALSE(e.RefreshPlay());
    EXPECT_FALSE(e.ResetSourceBufFlag());
    EXPECT_EQ(e.GetSourceBufferRemain(), 0u);
    EXPECT_FALSE(e.RegisterDrawFun(nullptr, nullptr));
    EXPECT_FALSE(e.SetDisplayCallBack(nullptr));
    EXPECT_FALSE(e.SetOverlayMode(true, 0));
    EXPECT_FALSE(e.SaveClip("/nonexistent/clip.bin", 1, 2));
    EXPECT_FALSE(e.ResetSourceBuffer());
    EXPECT_FALSE(e.GetColor(a, b, c, d));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(d, 10);
    EXPECT_FALSE(e.SetColor(50, 50, 50, 50));
    EXPECT_EQ(e.QueryFileTime("a.bin"), 0u);
    EXPECT_EQ(e.QueryFileFrames("a.bin"), 0u);
    EXPECT_FALSE(e.SetDisplayRegion(&rect, true));
    EXPECT_TRUE(e.CloseStream());  // nothing was open: the engine's own answer
}

TEST(MissingLibrary, HXEngineRefusesEverything)
{
    RecordingWindow window;
    auto engine = std::make_unique<THXRPC>();
    EXPECT_FALSE(HXPLAY::HXPlayLoaded);
    EXPECT_EQ(HXPLAY::HXPlay_OpenFile, nullptr);
    std::vector<TPlayState> events;
    engine->FVideoWnd = window.Handle();
    engine->FOnStateChange = [&](TRPCBase *, TPlayState state) { events.push_back(state); };
    DebugCapture debug;

    ExpectLibraryOperationsRefused(*engine);
    EXPECT_EQ(engine->SetNotifyMessage(window.Handle(), WM_PLAYEND), 0);
    EXPECT_FALSE(engine->Stop());        // stopped already
    EXPECT_FALSE(engine->CloseFile(true));  // nothing open
    EXPECT_FALSE(engine->LibraryLoaded());
    // The open still reports an error code; without a library it reads 0.
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"0"});
    engine.reset();  // the destructor asks nothing either
    EXPECT_TRUE(window.Messages().empty());
}

TEST(MissingLibrary, TAEngineRefusesEverything)
{
    RecordingWindow window;
    auto engine = std::make_unique<TTARPC>();
    EXPECT_FALSE(TAPLAY::TAPlayLoaded);
    EXPECT_FALSE(engine->LibraryLoaded());  // tries again, still missing
    std::vector<TPlayState> events;
    engine->FVideoWnd = window.Handle();
    engine->FOnStateChange = [&](TRPCBase *, TPlayState state) { events.push_back(state); };

    ExpectLibraryOperationsRefused(*engine);
    EXPECT_EQ(engine->SetNotifyMessage(window.Handle(), WM_PLAYEND), 0);
    EXPECT_EQ(engine->FNotifyWnd, window.Handle());
    EXPECT_FALSE(engine->Stop());
    // Closing with nothing open is the engine's own success, as with a library.
    EXPECT_TRUE(engine->CloseFile(true));
    EXPECT_EQ(engine->FPlayState, psStop);
    engine.reset();
    EXPECT_TRUE(window.Messages().empty());
}

TEST(MissingLibrary, EachCreationTriesTheLoadAgain)
{
    for (int i = 0; i < 3; ++i) {
        THXRPC hx;
        TTARPC ta;
        EXPECT_FALSE(HXPLAY::HXPlayLoaded);
        EXPECT_FALSE(TAPLAY::TAPlayLoaded);
        EXPECT_EQ(HXPLAY::HXPlayHandle, 0u);
        EXPECT_EQ(TAPLAY::TAPlayHandle, 0u);
    }
}

}  // namespace

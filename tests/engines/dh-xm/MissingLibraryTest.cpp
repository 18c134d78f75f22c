// The DH and XM engines in a process where their libraries cannot be found.
// This program is built into a folder of its own, so that the loader finds
// no playback library beside it either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DHPLAYBinding.h"
#include "XMPLAYBinding.h"
#include "DHRPCore.h"
#include "DynamicLibrary.h"
#include "RecordingWindow.h"
#include "XMRPCore.h"

namespace {

// Points the loader at a folder without libraries before any engine exists.
class EmptyLibraryFolder : public ::testing::Environment {
public:
    void SetUp() override { SetLibraryFolder(std::string(FAKELIB_DIR) + "/none"); }
};
const auto *const kEmptyFolder = ::testing::AddGlobalTestEnvironment(new EmptyLibraryFolder);

// Every operation of an engine whose library is missing: false or 0, and
// no crash (no null entry point is called).
void ExpectEverythingRefused(TRPCBase &e, RecordingWindow &window)
{
    std::vector<TPlayState> events;
    e.FVideoWnd = window.Handle();
    e.FOnStateChange = [&](TRPCBase *, TPlayState state) { events.push_back(state); };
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
    EXPECT_EQ(e.ProbeFileTime("a.dav"), 0u);
    EXPECT_EQ(e.ProbeFileFrames("a.dav"), 0u);
    EXPECT_FALSE(e.SetStreamOpenMode(1));
    EXPECT_FALSE(e.OpenStream(data, 16));
    EXPECT_FALSE(e.FOpened);
    EXPECT_TRUE(e.CloseStream());  // nothing was open
    EXPECT_FALSE(e.OpenFile("a.dav"));
    EXPECT_FALSE(e.FOpened);
    EXPECT_TRUE(e.FFileName.empty());
    EXPECT_FALSE(e.CloseFile(true));
    e.InputData(data, 16);
    EXPECT_FALSE(e.Play());
    EXPECT_FALSE(e.Pause(true));
    EXPECT_FALSE(e.Stop());
    EXPECT_FALSE(e.SetSound(true));
    EXPECT_FALSE(e.SetSound(false));
    EXPECT_FALSE(e.Fast());
    EXPECT_FALSE(e.Slow());
    EXPECT_EQ(e.FSpeed, 0);  // nothing plays faster or slower
    EXPECT_FALSE(e.FrameBack());
    EXPECT_FALSE(e.FrameStep());
    EXPECT_FALSE(e.GetPictureSize(a, b));
    EXPECT_FALSE(e.CatchPic("/nonexistent-folder/snap.jpg"));
    EXPECT_EQ(e.CatchPicEx(0, 0, "x.jpg"), 0);
    EXPECT_FALSE(e.ConvertToBmpFile(data, 16, 2, 2, 1, "x.bmp"));
    EXPECT_FALSE(e.ThrowBFrameNum(2));
    EXPECT_FALSE(e.SetPicQuality(true));
    EXPECT_FALSE(e.RefreshPlay());
    EXPECT_FALSE(e.ResetSourceBufFlag());
    EXPECT_EQ(e.GetSourceBufferRemain(), 0u);
    EXPECT_FALSE(e.RegisterDrawFun(nullptr, nullptr));
    EXPECT_FALSE(e.SetDisplayCallBack(nullptr));
    EXPECT_FALSE(e.SetOverlayMode(true, 0));
    EXPECT_FALSE(e.SaveClip("/nonexistent-folder/clip.dav", 0, 1));
    EXPECT_FALSE(e.ResetSourceBuffer());
    EXPECT_FALSE(e.GetColor(a, b, c, d));
    EXPECT_EQ(a, 7);
    EXPECT_FALSE(e.SetColor(50, 50, 50, 50));
    EXPECT_EQ(e.SetNotifyMessage(window.Handle(), WM_PLAYEND), 0);
    EXPECT_EQ(e.QueryFileTime("a.dav"), 0u);
    EXPECT_EQ(e.QueryFileFrames("a.dav"), 0u);
    EXPECT_FALSE(e.SetDisplayRegion(&rect, true));
    EXPECT_FALSE(e.SetDisplayRegion(&rect, false));
    EXPECT_EQ(rect.right, 100);

    EXPECT_FALSE(e.FPlaying);
    EXPECT_TRUE(window.Messages().empty());
    // A failed open still enters psOpen; a refused Play and Pause fire the
    // unchanged state. Nothing else is fired.
    EXPECT_EQ(events, (std::vector<TPlayState>{psOpen, psOpen, psOpen}));
}

}  // namespace

TEST(MissingLibrary, DHEngineAnswersFalseOrZeroEverywhere)
{
    RecordingWindow window;
    {
        TDHRPC engine;
        EXPECT_FALSE(DHPLAY::DHPlayLoaded);
        EXPECT_EQ(DHPLAY::DHPlayHandle, 0u);
        EXPECT_FALSE(engine.LibraryLoaded());
        ExpectEverythingRefused(engine, window);
    }  // the destructor calls nothing either
    TDHRPC second;
    EXPECT_FALSE(DHPLAY::DHPlayLoaded);
}

TEST(MissingLibrary, XMEngineAnswersFalseOrZeroEverywhere)
{
    RecordingWindow window;
    {
        TXMRPC engine;
        EXPECT_FALSE(XMPLAY::XMPlayLoaded);
        EXPECT_FALSE(engine.LibraryLoaded());
        EXPECT_FALSE(engine.LibraryLoaded());
        ExpectEverythingRefused(engine, window);
    }
    TXMRPC second;
    EXPECT_FALSE(XMPLAY::XMPlayLoaded);
}

// Kept last: it binds the libraries, which stay bound for the process.
TEST(MissingLibrary, BindingIsTriedAgainOnceTheLibraryAppears)
{
    TXMRPC xm;
    EXPECT_FALSE(xm.LibraryLoaded());
    SetLibraryFolder(std::string(FAKELIB_DIR) + "/full");
    EXPECT_TRUE(xm.LibraryLoaded());  // the same engine tries the load again
    EXPECT_TRUE(XMPLAY::XMPlayLoaded);

    EXPECT_FALSE(DHPLAY::DHPlayLoaded);
    TDHRPC dh;  // the next construction tries again
    EXPECT_TRUE(DHPLAY::DHPlayLoaded);
    EXPECT_NE(DHPLAY::DHPlayHandle, 0u);
}

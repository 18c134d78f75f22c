// What the missing-library programs share: an engine whose playback library
// could not be loaded refuses every operation that needs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RealPlayCore.h"
#include "RecordingWindow.h"

namespace enginetest {

// Every operation of an engine whose library is missing answers false or 0
// and calls nothing (a null entry point would crash); out values stay as
// they were and no message reaches `window`. `recording` is the name of a
// recording of the engine's series. CloseFile and the state events differ
// between engines and are checked by the callers.
inline void ExpectLibraryOperationsRefused(TRPCBase &e, RecordingWindow &window, const std::string &recording)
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
    EXPECT_EQ(e.ProbeFileTime(recording), 0u);
    EXPECT_EQ(e.ProbeFileFrames(recording), 0u);
    EXPECT_FALSE(e.SetStreamOpenMode(1));
    EXPECT_FALSE(e.OpenStream(data, 16));
    EXPECT_FALSE(e.FOpened);
    EXPECT_TRUE(e.CloseStream());  // nothing was open: the engine's own answer
    EXPECT_FALSE(e.OpenFile(recording));
    EXPECT_FALSE(e.FOpened);
    EXPECT_TRUE(e.FFileName.empty());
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
    EXPECT_EQ(e.CatchPicEx(0, 0, "/nonexistent-folder/shot.jpg"), 0);
    EXPECT_FALSE(e.ConvertToBmpFile(data, 16, 2, 2, 1, "/nonexistent-folder/x.bmp"));
    EXPECT_FALSE(e.ThrowBFrameNum(2));
    EXPECT_FALSE(e.SetPicQuality(true));
    EXPECT_FALSE(e.RefreshPlay());
    EXPECT_FALSE(e.ResetSourceBufFlag());
    EXPECT_EQ(e.GetSourceBufferRemain(), 0u);
    EXPECT_FALSE(e.RegisterDrawFun(nullptr, nullptr));
    EXPECT_FALSE(e.SetDisplayCallBack(nullptr));
    EXPECT_FALSE(e.SetOverlayMode(true, 0));
    EXPECT_FALSE(e.SaveClip("/nonexistent-folder/clip" + recording, 0, 1));
    EXPECT_FALSE(e.SaveClip("/nonexistent-folder/clip" + recording, 1, 2));
    EXPECT_FALSE(e.ResetSourceBuffer());
    EXPECT_FALSE(e.GetColor(a, b, c, d));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(d, 10);
    EXPECT_FALSE(e.SetColor(50, 50, 50, 50));
    EXPECT_EQ(e.SetNotifyMessage(window.Handle(), WM_PLAYEND), 0);
    EXPECT_EQ(e.QueryFileTime(recording), 0u);
    EXPECT_EQ(e.QueryFileFrames(recording), 0u);
    EXPECT_FALSE(e.SetDisplayRegion(&rect, true));
    EXPECT_FALSE(e.SetDisplayRegion(&rect, false));
    EXPECT_EQ(rect.right, 100);

    EXPECT_FALSE(e.FPlaying);
    EXPECT_TRUE(window.Messages().empty());
}

}  // namespace enginetest

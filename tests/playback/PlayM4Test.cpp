// What only libPlayM4.so does: its head length, 0xFFFFFFFF for unknown
// answers, a JPEG quality set once for every snapshot, and kept values that
// a port handed back forgets.
#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

// Shorthand for the process-wide binding loaded once by PlayM4().
PlayM4Api &m4() { return PlayM4(); }

TEST_F(PlayM4Test, HeadLengthVersionAndUnknownAnswers)
{
    EXPECT_EQ(m4().PlayM4_GetFileHeadLength(), 40u);
    EXPECT_EQ(m4().PlayM4_GetSDKVersion(), 0x00010000u);
    const int32_t port = NewPort();
    // With no file open, the time and current-frame queries answer 0xFFFFFFFF, but total frames
    // and played time in ms answer 0.
    EXPECT_EQ(m4().PlayM4_GetFileTime(port), 0xFFFFFFFFu);
    EXPECT_EQ(m4().PlayM4_GetPlayedTime(port), 0xFFFFFFFFu);
    EXPECT_EQ(m4().PlayM4_GetCurrentFrameNum(port), 0xFFFFFFFFu);
    EXPECT_EQ(m4().PlayM4_GetFileTotalFrames(port), 0u);
    EXPECT_EQ(m4().PlayM4_GetPlayedTimeEx(port), 0u);
}

TEST_F(PlayM4Test, JpegQualityIsSetOnceForEverySnapshot)
{
    const int32_t port = OpenOn(Fixture("long.mp4"));
    std::vector<uint8_t> jpeg(4 * 1024 * 1024);
    // Sets the process-wide quality and snapshots the same unplayed port, so size differences come
    // from quality alone.
    auto sizeAt = [&](int32_t quality) {
        EXPECT_TRUE(m4().PlayM4_SetJpegQuality(quality));
        uint32_t size = 0;
        EXPECT_TRUE(m4().PlayM4_GetJPEG(port, jpeg.data(), static_cast<uint32_t>(jpeg.size()), &size));
        return size;
    };
    const uint32_t low = sizeAt(10);
    const uint32_t high = sizeAt(100);
    // Quality 100 must give more than twice the bytes of quality 10.
    EXPECT_LT(low * 2, high);
    // 0, 101 and -1 lie just outside and below the accepted range, where 10 and 100 were accepted.
    for (const int32_t bad : {0, 101, -1})
        EXPECT_FALSE(m4().PlayM4_SetJpegQuality(bad)) << bad;
    EXPECT_EQ(sizeAt(100), high);  // the refused values changed nothing
}

TEST_F(PlayM4Test, AHandedBackPortForgetsItsKeptValues)
{
    const int32_t port = NewPort();
    // Three kept values are moved off their defaults before the port is handed back.
    ASSERT_TRUE(m4().PlayM4_SetStreamOpenMode(port, 1));
    ASSERT_TRUE(m4().PlayM4_SetDisplayBuf(port, 3));
    ASSERT_TRUE(m4().PlayM4_SetDisplayType(port, PLAYAPI_DISPLAY_QUARTER));
    ASSERT_TRUE(m4().PlayM4_FreePort(port));
    // The port is now free, so ports_ is emptied; the new handout is pushed so TearDown releases
    // it.
    ports_.clear();
    int32_t again = -1;
    ASSERT_TRUE(m4().PlayM4_GetPort(&again));
    ports_.push_back(again);
    // The same number comes back because GetPort hands out the lowest free port.
    ASSERT_EQ(again, port);
    // After reuse the defaults are back: open mode 0, display buffer 15, normal display type.
    EXPECT_EQ(m4().PlayM4_GetStreamOpenMode(port), 0);
    EXPECT_EQ(m4().PlayM4_GetDisplayBuf(port), 15u);
    EXPECT_EQ(m4().PlayM4_GetDisplayType(port), PLAYAPI_DISPLAY_NORMAL);
}

}  // namespace
}  // namespace playback_test

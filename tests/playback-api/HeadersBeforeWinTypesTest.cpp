// The playback headers included before WinTypes.h (the libraries' order):
// both define PLAYAPI with the same tokens, so neither order warns, and C++
// lays out the records exactly as C does.
#include "playback/include/DHPLAY.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"

#include "WinTypes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "HeadersC.h"

namespace {

static_assert(std::is_same_v<HWND, pf_window *>, "the engines' window handle is the libraries' window");
static_assert(std::is_same_v<BOOL, decltype(HXPlay_Play(0, HWND{}))>, "results are the engines' BOOL");
static_assert(PLAYAPI_PROBE_PORT < PLAYAPI_PORT_COUNT && PLAYAPI_PORT_COUNT == 500);
static_assert(PLAYAPI_ERR_ORDER == 2, "the engines retry OpenStream after error 2");

template <typename Record>
CRecordLayout CppLayout()
{
    return {sizeof(Record), offsetof(Record, filePos), offsetof(Record, frameNum), offsetof(Record, frameTime)};
}

TEST(PlaybackApiRecords, CppAndCAgreeOnTheKeyFrameRecords)
{
    const struct {
        CLibrary library;
        CRecordLayout cpp;
        size_t size;
    } cases[] = {
        {C_HXPLAY, CppLayout<HXPLAY_FRAME_POS>(), HXPLAY_FRAME_POS_SIZE},
        {C_TAPLAY, CppLayout<TAPLAY_FRAME_POS>(), TAPLAY_FRAME_POS_SIZE},
        {C_XMPLAY, CppLayout<XMPLAY_FRAME_POS>(), XMPLAY_FRAME_POS_SIZE},
        {C_DHPLAY, CppLayout<DHPLAY_FRAME_POS>(), DHPLAY_FRAME_POS_SIZE},
        {C_PLAYM4, CppLayout<PLAYM4_FRAME_POS>(), PLAYM4_FRAME_POS_SIZE},
    };
    for (const auto &c : cases) {
        const CRecordLayout fromC = CFramePosLayout(c.library);
        EXPECT_EQ(c.cpp.size, c.size) << c.library;
        EXPECT_EQ(fromC.size, c.size) << c.library;
        // The engines read the key frame's offset from the first 32 bits.
        EXPECT_EQ(c.cpp.filePos, 0u) << c.library;
        EXPECT_EQ(fromC.filePos, 0u) << c.library;
        EXPECT_EQ(c.cpp.frameNum, fromC.frameNum) << c.library;
        EXPECT_EQ(c.cpp.frameTime, fromC.frameTime) << c.library;
    }
    EXPECT_EQ(HXPLAY_FRAME_POS_SIZE, 32);
    EXPECT_EQ(TAPLAY_FRAME_POS_SIZE, 32);
    EXPECT_EQ(XMPLAY_FRAME_POS_SIZE, 32);
    EXPECT_EQ(DHPLAY_FRAME_POS_SIZE, 32);
    EXPECT_EQ(PLAYM4_FRAME_POS_SIZE, 28);
}

TEST(PlaybackApiRecords, OffsetIsTheFirst32BitsOfTheRecord)
{
    // SaveClip reads the offset from the raw record the library filled.
    PLAYM4_FRAME_POS record{};
    const int32_t offset = 0x12345678;
    std::memcpy(&record, &offset, sizeof offset);
    EXPECT_EQ(record.filePos, offset);
    EXPECT_EQ(record.frameNum, 0u);
}

}  // namespace

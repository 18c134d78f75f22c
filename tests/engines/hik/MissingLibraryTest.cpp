// The hik engine when PlayM4 could not be loaded at program start: every
// operation answers false or 0, asks nothing and nothing crashes. Built into
// a folder of its own, so that the loader finds no playback library beside
// the program either.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AllRealPlayApi.h"
#include "DynamicLibrary.h"
#include "RecordingWindow.h"
#include "hikRPCore.h"

namespace {

// Each test runs with the play library absent: the load is tried once for the suite, and every
// test first checks that it really failed.
class HikWithoutLibrary : public ::testing::Test {
public:
    // Runs once before the suite's tests; the folder named none under FAKELIB_DIR is searched for
    // the library, and the load result is kept in loaded_.
    static void SetUpTestSuite()
    {
        SetLibraryFolder(std::string(FAKELIB_DIR) + "/none");
        loaded_ = AllRealPlayApi::LoadRealPlayApi();
    }

    void SetUp() override
    {
        // If a library was found anyway the tests would check the wrong thing, so each stops here
        // and names the folders searched.
        ASSERT_FALSE(loaded_) << "a playback library was found in " << ProgramLibraryFolders();
        engine_.FVideoWnd = video_.Handle();
        engine_.FOnStateChange = [this](TRPCBase *, TPlayState state) { events_.push_back(state); };
    }

    // Static because the load is tried once per program, before any fixture object exists.
    static bool loaded_;
    RecordingWindow video_;
    THikRPC engine_;
    std::vector<TPlayState> events_;
};

bool HikWithoutLibrary::loaded_ = false;

}  // namespace

// With no handle every entry pointer stays null, and a lookup by name finds nothing either.
TEST_F(HikWithoutLibrary, TheBindingLeavesEveryEntryNull)
{
    EXPECT_EQ(AllRealPlayApi::PlayM4Handle, 0u);
    EXPECT_EQ(AllRealPlayApi::PlayM4_OpenFile, nullptr);
    EXPECT_EQ(AllRealPlayApi::PlayM4_GetPort, nullptr);
    EXPECT_EQ(AllRealPlayApi::GetApiProc("PlayM4_OpenFile"), nullptr);
}

// Each query answers 0 without a library; those with out parameters answer false and leave the -1
// seeds untouched.
TEST_F(HikWithoutLibrary, QueriesAnswerZero)
{
    EXPECT_EQ(engine_.GetFrameRate(), 0u);
    EXPECT_EQ(engine_.GetDisplayBuf(), 0u);
    EXPECT_EQ(engine_.GetFileHeadLength(), 0u);
    EXPECT_EQ(engine_.GetLastError(), 0u);
    EXPECT_EQ(engine_.GetCurrentFrameNum(), 0u);
    EXPECT_EQ(engine_.GetPlayedTime(), 0u);
    EXPECT_EQ(engine_.GetFileTotalFrames(), 0u);
    EXPECT_EQ(engine_.GetFileTime(), 0u);
    EXPECT_EQ(engine_.GetSdkVersion(), 0u);
    EXPECT_EQ(engine_.GetVolume(), 0u);
    EXPECT_EQ(engine_.GetSourceBufferRemain(), 0u);
    EXPECT_FALSE(engine_.GetQuarterDisplay());
    EXPECT_EQ(engine_.ProbeFileTime("x.mp4"), 0u);
    EXPECT_EQ(engine_.ProbeFileFrames("x.mp4"), 0u);
    EXPECT_EQ(engine_.QueryFileTime("x.mp4"), 0u);
    EXPECT_EQ(engine_.QueryFileFrames("x.mp4"), 0u);
    int32_t width = -1, height = -1;
    EXPECT_FALSE(engine_.GetPictureSize(width, height));
    int32_t b = -1, c = -1, s = -1, h = -1;
    EXPECT_FALSE(engine_.GetColor(b, c, s, h));
    EXPECT_EQ((std::vector<int32_t>{width, height, b, c, s, h}), (std::vector<int32_t>{-1, -1, -1, -1, -1, -1}));
}

TEST_F(HikWithoutLibrary, PortAndFileOperationsFailQuietly)
{
    // Without GetPort, SetPort keeps the caller's number 0 and marks it as not held.
    engine_.SetPort(0);
    EXPECT_EQ(engine_.FPort, 0);
    EXPECT_FALSE(engine_.FPortAllocated);

    // A failed OpenFile keeps no file name and fires psOpen, the first of the three events checked
    // below.
    EXPECT_FALSE(engine_.OpenFile("recording.mp4"));
    EXPECT_FALSE(engine_.FOpened);
    EXPECT_TRUE(engine_.FFileName.empty());
    EXPECT_EQ(engine_.FPlayState, psOpen);
    EXPECT_FALSE(engine_.CloseFile(true));

    // Every transport call answers false, and Fast and Slow move neither the speed nor the state.
    EXPECT_FALSE(engine_.Play());
    EXPECT_FALSE(engine_.Pause(true));
    EXPECT_FALSE(engine_.Stop());
    EXPECT_FALSE(engine_.Fast());
    EXPECT_FALSE(engine_.Slow());
    EXPECT_EQ(engine_.FSpeed, 0);  // nothing plays faster or slower
    EXPECT_EQ(engine_.FPlayState, psOpen);
    // Play and Pause fire the unchanged state, as on any refusal.
    EXPECT_EQ(events_, (std::vector<TPlayState>{psOpen, psOpen, psOpen}));
}

TEST_F(HikWithoutLibrary, EveryOtherOperationAnswersFalse)
{
    const uint8_t data[64] = {};
    EXPECT_FALSE(engine_.SetCurrentFrameNum(1));
    EXPECT_FALSE(engine_.SetPlayedTime(1));
    EXPECT_FALSE(engine_.SetVolume(50));
    EXPECT_FALSE(engine_.SetQuarterDisplay(true));
    EXPECT_FALSE(engine_.SetStreamOpenMode(1));
    EXPECT_FALSE(engine_.OpenStream(data, sizeof data));
    EXPECT_FALSE(engine_.FOpened);
    engine_.InputData(data, sizeof data);
    EXPECT_FALSE(engine_.CloseStream());
    EXPECT_FALSE(engine_.SetSound(true));
    EXPECT_FALSE(engine_.SetSound(false));
    EXPECT_FALSE(engine_.FrameBack());
    EXPECT_FALSE(engine_.FrameStep());
    EXPECT_FALSE(engine_.ConvertToBmpFile(data, sizeof data, 4, 4, 1, "x.bmp"));
    EXPECT_FALSE(engine_.ThrowBFrameNum(2));
    EXPECT_FALSE(engine_.SetPicQuality(true));
    EXPECT_FALSE(engine_.RefreshPlay());
    EXPECT_FALSE(engine_.ResetSourceBufFlag());
    EXPECT_FALSE(engine_.ResetSourceBuffer());
    EXPECT_FALSE(engine_.RegisterDrawFun(nullptr, nullptr));
    EXPECT_FALSE(engine_.SetDisplayCallBack(nullptr));
    EXPECT_FALSE(engine_.SetOverlayMode(true, 0));
    EXPECT_FALSE(engine_.SetColor(50, 50, 50, 50));
    // The rectangle is checked afterwards to show that a refused SetDisplayRegion leaves it as
    // given.
    pf_rect rect{1, 2, 3, 4};
    EXPECT_FALSE(engine_.SetDisplayRegion(&rect, true));
    EXPECT_FALSE(engine_.SetDisplayRegion(&rect, false));
    EXPECT_EQ((std::vector<int32_t>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int32_t>{1, 2, 3, 4}));

    // The name includes the process id so runs at the same time do not share a file; CatchPic and
    // SaveClip must not create it.
    const std::string snapshot =
        (std::filesystem::temp_directory_path() / ("hik_missing_" + std::to_string(::getpid()) + ".jpg")).string();
    EXPECT_FALSE(engine_.CatchPic(snapshot));
    EXPECT_FALSE(engine_.SaveClip(snapshot, 0, 10));
    EXPECT_FALSE(std::filesystem::exists(snapshot));
    EXPECT_TRUE(events_.empty());
}

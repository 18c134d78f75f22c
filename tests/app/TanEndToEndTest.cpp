// The whole player with libTAPlay.so: tan recordings written by mkrecording
// (H.264 and MPEG-4 part 2, A-law sound) open in the TA engine and play with
// picture and sound; counts, duration and rate are exact; steps both ways and
// seeks land on the numbered frame; the snapshot shows it; SaveClip writes a
// tan file that plays again with exactly the frames between its key frames;
// damaged files play what is intact or fail cleanly.
#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "EndToEndSupport.h"
#include "Main.h"
#include "TARPCore.h"

namespace fs = std::filesystem;

namespace {

class TanEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("tan_e2e_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        for (const char *codec : {"h264", "mpeg4"}) {
            const std::string path = (dir_ / (std::string(codec) + ".tan")).string();
            const std::string command = std::string(MKRECORDING_PATH) +
                                        " --series tan --synthetic --frames 75 --fps 25 --size 352x288 --gop 25"
                                        " --codec " + codec + " " + path + " > /dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string Recording(const char *codec) { return (dir_ / (std::string(codec) + ".tan")).string(); }
    static std::vector<char> Bytes(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    static std::string Write(const std::string &name, const std::vector<char> &bytes)
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static fs::path dir_;
};

fs::path TanEndToEnd::dir_;

// Opening erases the panel (the engine closes first) by a posted message that
// may be handled after the first pictures came: wait until pictures keep
// coming, so that the panel shows what the library presented last.
bool PlaysPictures(TfrmMain &window)
{
    return WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 3; });
}

TEST_F(TanEndToEnd, BothCodecsPlayStepSeekAndSnapshotInTheTaEngine)
{
    for (const char *codec : {"h264", "mpeg4"}) {
        SCOPED_TRACE(codec);
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(Recording(codec)));
        ASSERT_NE(dynamic_cast<TTARPC *>(window.FEngine.get()), nullptr) << "series 28 goes to the TA engine";
        EXPECT_EQ(window.lbState->text(), "Play");
        ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }))
            << "no pictures presented";
        EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 75u);
        EXPECT_EQ(window.FEngine->GetFileTime(), 3u);
        EXPECT_EQ(window.FEngine->GetFrameRate(), 25u);
        // The sound went on with the open (the window switches it on).
        EXPECT_TRUE(window.FEngine->SetSound(true));

        window.btnPlay->Click();  // pause
        EXPECT_EQ(window.lbState->text(), "Pause");
        const int paused = ShownStamp(window);
        ASSERT_GE(paused, 0) << "the panel shows a stamped frame";
        EXPECT_EQ(static_cast<int>(window.FEngine->GetCurrentFrameNum()), paused);

        // Second 2 of the seek bar is frame 50; steps go both ways from there,
        // back over the key frame at 50.
        window.tbProcess->SetPosition(67);
        EXPECT_EQ(window.FEngine->GetPlayedTime(), 2u);
        EXPECT_EQ(ShownStamp(window), 50);
        window.btnFramePrev->Click();  // one frame forward
        EXPECT_EQ(ShownStamp(window), 51);
        window.btnFrameBack->Click();  // one frame back
        EXPECT_EQ(ShownStamp(window), 50);
        window.btnFrameBack->Click();
        EXPECT_EQ(ShownStamp(window), 49);
        EXPECT_EQ(window.FEngine->GetCurrentFrameNum(), 49u);

        window.ImgBtn1->Click();  // CatchPic: the library writes the JPEG itself
        const std::string snapshot = NewestSnapshot();
        ASSERT_FALSE(snapshot.empty()) << "no snapshot written";
        const QImage jpeg(QString::fromStdString(snapshot));
        EXPECT_EQ(jpeg.size(), QSize(352, 288)) << "snapshots are at full picture size";
        EXPECT_EQ(StampOf(jpeg), 49);
        fs::remove(snapshot);

        // Playing on at 4x reaches the end: the end notice stops the player.
        window.btnPlay->Click();
        window.btnFast->Click();
        window.btnFast->Click();
        ASSERT_TRUE(WaitFor([&] { return window.lbPlayTime->text() == "-:-:-"; }, 15000)) << "no end of file";
        EXPECT_EQ(window.lbState->text(), "Stop");
    }
}

TEST_F(TanEndToEnd, SaveClipWritesTheFramesBetweenItsKeyFrames)
{
    const std::string clip = (dir_ / "clip.tan").string();
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(Recording("h264")));
        ASSERT_TRUE(PlaysPictures(window));
        // From the key frame at or before second 1 (frame 25) to the one at or
        // after second 2 (frame 50), that one left out.
        ASSERT_TRUE(window.FEngine->SaveClip(clip, 1, 2));
        EXPECT_FALSE(window.FEngine->SaveClip((dir_ / "none.tan").string(), 1, 9)) << "no key frame after second 9";
        EXPECT_FALSE(fs::exists(dir_ / "none.tan"));
    }
    const std::vector<char> bytes = Bytes(clip);
    ASSERT_GE(bytes.size(), 48u);
    const std::vector<char> source = Bytes(Recording("h264"));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 48, source.begin())) << "the clip starts with the file head";

    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(clip));
    ASSERT_NE(dynamic_cast<TTARPC *>(window.FEngine.get()), nullptr);
    ASSERT_TRUE(PlaysPictures(window));
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 25u);
    EXPECT_EQ(window.FEngine->GetFileTime(), 1u);
    window.btnPlay->Click();  // pause
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(0));
    EXPECT_EQ(ShownStamp(window), 25) << "the clip's first frame is frame 25 of the recording";
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(24));
    EXPECT_EQ(ShownStamp(window), 49) << "and its last is frame 49";
}

TEST_F(TanEndToEnd, DamagedFilesPlayWhatIsIntactOrFailCleanly)
{
    const std::vector<char> good = Bytes(Recording("mpeg4"));
    // Cut in the middle, and 4 KiB of garbage put into the middle: both open
    // in the TA engine and play.
    std::vector<char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<char> garbled = good;
    std::vector<char> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) >> 3);
    garbled.insert(garbled.begin() + static_cast<std::ptrdiff_t>(good.size() / 3), garbage.begin(), garbage.end());
    for (const auto &[name, bytes] : {std::pair<const char *, std::vector<char>>{"cut.tan", cut},
                                      std::pair<const char *, std::vector<char>>{"garbled.tan", garbled}}) {
        SCOPED_TRACE(name);
        const std::string path = Write(name, bytes);
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(path));
        ASSERT_NE(dynamic_cast<TTARPC *>(window.FEngine.get()), nullptr);
        ASSERT_TRUE(PlaysPictures(window));
        const uint32_t frames = window.FEngine->GetFileTotalFrames();
        EXPECT_GT(frames, 20u);
        EXPECT_LE(frames, 75u);
        window.btnPlay->Click();  // pause
        ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(10));
        EXPECT_EQ(ShownStamp(window), 10);
        EXPECT_EQ(Bytes(path), bytes) << "the file is left as it was";
    }

    // Nothing playable: the head alone, then the head's first five bytes.
    TfrmMain window;
    window.show();
    for (const size_t length : {size_t{48}, size_t{5}}) {
        const std::string path = Write("nothing.tan", std::vector<char>(good.begin(), good.begin() + length));
        EXPECT_FALSE(window.OpenRecording(path)) << length << " bytes";
    }
    // The window still opens a good file afterwards.
    ASSERT_TRUE(window.OpenRecording(Recording("h264")));
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 75u);
}

}  // namespace

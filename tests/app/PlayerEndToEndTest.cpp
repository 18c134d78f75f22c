// The whole player with the real playback libraries: a generated recording
// is opened, played, paused, stepped both ways and snapshotted, and the
// picture in the video panel is checked against the frame number stamped
// into each frame by the recording writer. The same recording as an AVI goes
// to the HX engine and libHXPLAY.so.
#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "EndToEndSupport.h"
#include "Main.h"
#include "HXRPCore.h"
#include "hikRPCore.h"

namespace fs = std::filesystem;

namespace {

class PlayerEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("player_e2e_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        recording_ = (dir_ / "rec.mp4").string();
        const std::string command = std::string(MKRECORDING_PATH) +
                                    " --series hik --synthetic --frames 75 --fps 25 --size 352x288 --gop 25 " +
                                    recording_ + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // An ordinary MP4 from the ffmpeg command line: unidentified by its
        // head, so the hik engine and its library get it.
        mp4_ = (dir_ / "ordinary.mp4").string();
        const std::string ffmpeg = std::string(FFMPEG_PATH) +
                                   " -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                                   "-c:v libx264 -g 25 -pix_fmt yuv420p " + mp4_;
        ASSERT_EQ(std::system(ffmpeg.c_str()), 0);
        // The stamped recording again as MPEG-4 video and A-law sound in AVI:
        // "RIFF" sends it to the HX engine.
        avi_ = (dir_ / "stamped.avi").string();
        const std::string toAvi = std::string(FFMPEG_PATH) + " -v error -y -i " + recording_ +
                                  " -f lavfi -i sine=frequency=440:sample_rate=8000 -map 0:v -map 1:a -shortest"
                                  " -c:v mpeg4 -q:v 2 -g 25 -bf 0 -c:a pcm_alaw -ar 8000 -ac 1 " + avi_;
        ASSERT_EQ(std::system(toAvi.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
    static std::string recording_;
    static std::string mp4_;
    static std::string avi_;
};

fs::path PlayerEndToEnd::dir_;
std::string PlayerEndToEnd::recording_;
std::string PlayerEndToEnd::mp4_;
std::string PlayerEndToEnd::avi_;

}  // namespace

TEST_F(PlayerEndToEnd, OpenPlayPauseStepSnapshot)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    ASSERT_NE(dynamic_cast<THikRPC *>(window.FEngine.get()), nullptr);
    EXPECT_EQ(window.lbState->text(), "Play");
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }))
        << "no pictures presented";
    EXPECT_EQ(window.FEngine->GetFileTime(), 3u);

    window.btnPlay->Click();  // pause
    EXPECT_EQ(window.lbState->text(), "Pause");
    const int paused = ShownStamp(window);
    ASSERT_GE(paused, 0) << "the panel shows a stamped frame";

    window.btnFramePrev->Click();  // one frame forward
    EXPECT_EQ(ShownStamp(window), paused + 1);
    window.btnFramePrev->Click();
    EXPECT_EQ(ShownStamp(window), paused + 2);
    window.btnFrameBack->Click();  // one frame back
    EXPECT_EQ(ShownStamp(window), paused + 1);

    // The picture is scaled to the panel with the aspect kept (the library may
    // round its size down to even numbers).
    const QImage shown = window.pnShow->WindowHandle().Picture();
    EXPECT_TRUE(std::abs(shown.width() - window.pnShow->width()) <= 1 ||
                std::abs(shown.height() - window.pnShow->height()) <= 1)
        << shown.width() << "x" << shown.height() << " in " << window.pnShow->width() << "x" << window.pnShow->height();

    const std::string folder = TfrmMain::SnapshotFolder();
    const auto before = fs::exists(folder) ? std::distance(fs::directory_iterator(folder), {}) : 0;
    const std::string snapshot = TakeSnapshot(window);
    ASSERT_FALSE(snapshot.empty()) << "no snapshot written (" << before << " files before)";
    const QImage jpeg(QString::fromStdString(snapshot));
    EXPECT_EQ(jpeg.size(), QSize(352, 288)) << "snapshots are at full picture size";
    EXPECT_EQ(StampOf(jpeg), paused + 1);
    fs::remove(snapshot);

    window.btnStop->Click();
    EXPECT_EQ(window.lbState->text(), "Stop");
}

TEST_F(PlayerEndToEnd, SeekAndVolumeThroughTheSeekBarAndTheEngine)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 2; }));
    window.btnPlay->Click();  // pause, so the position stays where the seek puts it
    // The seek bar's maximum is 100 and the recording lasts 3 s: position 67
    // asks for second 67 * 3 / 100 = 2.
    window.tbProcess->SetPosition(67);
    EXPECT_EQ(window.FEngine->GetPlayedTime(), 2u);
    EXPECT_EQ(ShownStamp(window), 50) << "second 2 of a 25 fps recording is frame 50";
    window.tbVolume->SetPosition(40);  // from the designed 50
    // The hint shows what the library reports back: 40 % within its rounding.
    const uint16_t volume = window.FEngine->GetVolume();
    EXPECT_TRUE(volume == 39 || volume == 40) << volume;
    EXPECT_EQ(window.tbVolume->toolTip(), QString::number(volume));
}

TEST_F(PlayerEndToEnd, AnOrdinaryMp4PlaysThroughTheHikEngine)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(mp4_));
    ASSERT_NE(dynamic_cast<THikRPC *>(window.FEngine.get()), nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 3; }));
    EXPECT_EQ(window.FEngine->GetFileTime(), 2u);
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 50u);
    window.btnPlay->Click();  // pause
    const uint32_t paused = window.FEngine->GetCurrentFrameNum();
    window.btnFramePrev->Click();
    window.btnFramePrev->Click();
    EXPECT_EQ(window.FEngine->GetCurrentFrameNum(), paused + 2);
    window.btnFrameBack->Click();
    EXPECT_EQ(window.FEngine->GetCurrentFrameNum(), paused + 1);
    int32_t width = 0, height = 0;
    EXPECT_TRUE(window.FEngine->GetPictureSize(width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
}

TEST_F(PlayerEndToEnd, AnAviPlaysThroughTheHxEngine)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(avi_));
    ASSERT_NE(dynamic_cast<THXRPC *>(window.FEngine.get()), nullptr);
    EXPECT_EQ(window.lbState->text(), "Play");
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }))
        << "no pictures presented";
    EXPECT_EQ(window.FEngine->GetFileTime(), 3u);
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 75u);

    window.btnPlay->Click();  // pause
    EXPECT_EQ(window.lbState->text(), "Pause");
    const int paused = ShownStamp(window);
    ASSERT_GE(paused, 0) << "the panel shows a stamped frame";
    EXPECT_EQ(static_cast<int>(window.FEngine->GetCurrentFrameNum()), paused);
    window.btnFramePrev->Click();  // one frame forward
    EXPECT_EQ(ShownStamp(window), paused + 1);

    // Second 2 of the seek bar (as in the hik test) is frame 50.
    window.tbProcess->SetPosition(67);
    EXPECT_EQ(window.FEngine->GetPlayedTime(), 2u);
    EXPECT_EQ(ShownStamp(window), 50);

    const std::string snapshot = TakeSnapshot(window);  // CatchPic: the library writes the JPEG itself
    ASSERT_FALSE(snapshot.empty()) << "no snapshot written";
    const QImage jpeg(QString::fromStdString(snapshot));
    EXPECT_EQ(jpeg.size(), QSize(352, 288)) << "snapshots are at full picture size";
    EXPECT_EQ(StampOf(jpeg), 50);
    fs::remove(snapshot);

    // Playing on at 4x reaches the end: the library's end notice stops the player.
    window.btnPlay->Click();
    window.btnFast->Click();
    window.btnFast->Click();
    ASSERT_TRUE(WaitFor([&] { return window.lbPlayTime->text() == "-:-:-"; }, 15000)) << "no end of file";
    EXPECT_EQ(window.lbState->text(), "Stop");
}

TEST_F(PlayerEndToEnd, PlaysToTheEndAndResets)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    window.btnFast->Click();
    window.btnFast->Click();
    ASSERT_TRUE(WaitFor([&] { return window.lbPlayTime->text() == "-:-:-"; }, 15000)) << "no end of file";
    EXPECT_EQ(window.lbState->text(), "Stop");
    EXPECT_EQ(window.actPlay->Tag, 0);
    EXPECT_EQ(window.tbProcess->Position(), 0);
}

// The window's keys and its Save clip command with the real playback
// library: frame-step keys move the stamped picture and leave the window
// paused, and a saved clip is a recording the player opens again.
#include <gtest/gtest.h>

#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "EndToEndSupport.h"
#include "Main.h"
#include "hikRPCore.h"

namespace fs = std::filesystem;

namespace {

// Every test in the suite shares one synthetic recording, made once: 75 frames at 25 fps with a
// key frame every 25, so it lasts 3 seconds and its stamps run 0 to 74.
class ControlsEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the folder name keeps test programs running at the same time from
        // sharing files.
        dir_ = fs::temp_directory_path() / ("controls_e2e_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        recording_ = (dir_ / "rec.mp4").string();
        const std::string command = std::string(MKRECORDING_PATH) +
                                    " --series hik --synthetic --frames 75 --fps 25 --size 352x288 --gop 25 " +
                                    recording_ + " > /dev/null";
        // The tool's output is thrown away by the shell redirect, so only its exit status tells
        // whether the recording was made.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Removing the whole folder also removes the clips the tests write beside the recording.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Shared by every test in the suite and set only in SetUpTestSuite; defined out of class
    // below.
    static fs::path dir_;
    static std::string recording_;
};

fs::path ControlsEndToEnd::dir_;
std::string ControlsEndToEnd::recording_;

}  // namespace

TEST_F(ControlsEndToEnd, FrameKeysWhilePlayingStepThePictureAndPause)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    // The sniffer must have sent this recording to the THikRPC engine, or the key checks below
    // would be testing another engine.
    ASSERT_NE(dynamic_cast<THikRPC *>(window.FEngine.get()), nullptr);
    // More than five presented pictures shows that playback is really running before the key is
    // pressed.
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }));

    QTest::keyClick(&window, Qt::Key_Period);  // while playing: pauses, then one frame on
    // The test takes Tag 2 to mean paused and Tag 1 to mean playing.
    EXPECT_EQ(window.actPlay->Tag, 2);
    EXPECT_EQ(window.lbState->text(), "Pause");
    EXPECT_EQ(window.btnPlay->Hint(), "Play");
    // ShownStamp waits until the same stamp shows ten times in a row; -1 would mean no stamp could
    // be read.
    const int stepped = ShownStamp(window);
    ASSERT_GE(stepped, 0);
    QTest::keyClick(&window, Qt::Key_Period);
    EXPECT_EQ(ShownStamp(window), stepped + 1);
    // Comma steps back one frame, undoing the Period step: stepped+1 returns to stepped.
    QTest::keyClick(&window, Qt::Key_Comma);
    EXPECT_EQ(ShownStamp(window), stepped);
    // The per-second timer handler is called directly, so the status is rebuilt from the engine's
    // own state and not only from what the key handler set.
    window.tmrPerSecondTimer();
    EXPECT_EQ(window.lbState->text(), "Pause") << "the engine's state says paused too";

    // One press of Space plays on from there.
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_EQ(window.actPlay->Tag, 1);
    EXPECT_EQ(window.lbState->text(), "Play");
    // Three frames past the paused picture is enough to show playback moved on rather than
    // repainting the same frame.
    EXPECT_TRUE(WaitFor([&] { return StampOf(window.pnShow->WindowHandle().Picture()) > stepped + 3; }))
        << "the picture moves on";
}

TEST_F(ControlsEndToEnd, ASavedClipOpensAsARecording)
{
    const std::string clip = (dir_ / "clip.mp4").string();
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(recording_));
        window.btnPlay->Click();  // pause
        // The range dialog is replaced by a lambda; total is 3 because 75 frames at 25 fps is 3
        // seconds, and it answers seconds 0 to 2.
        window.dlgClipRange = [](const ClipSeconds &, uint32_t total) {
            EXPECT_EQ(total, 3u);
            return std::optional<ClipSeconds>(ClipSeconds{0, 2});
        };
        window.dlgSaveClip = [&](const std::string &) { return clip; };
        window.actSaveClip->trigger();
        EXPECT_EQ(window.lbState->text(), "Clip saved");
    }
    // Checked after the block, once the first window is destroyed.
    ASSERT_TRUE(fs::exists(clip));
    EXPECT_LT(fs::file_size(clip), fs::file_size(recording_));

    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(clip));
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 0; }));
    const uint32_t frames = window.FEngine->GetFileTotalFrames();
    // The clip is cut at key frames, which come every 25 frames, so it holds at least 25 and fewer
    // than all 75.
    EXPECT_GE(frames, 25u) << "at least the first second";
    EXPECT_LT(frames, 75u) << "less than the whole recording";
}

// The range the window proposes near the end of a recording ends at its
// end, in the last group of pictures: the clip runs to the recording's last
// picture, and the status says it was saved.
TEST_F(ControlsEndToEnd, TheProposedClipNearTheEndRunsToTheLastPicture)
{
    // The space in the file name makes the save path include a space.
    const std::string clip = (dir_ / "end clip.mp4").string();
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(recording_));
        window.btnPlay->Click();  // pause
        // Moving to second 2 puts the position in the last group of pictures, which runs from
        // frame 50 to frame 74.
        ASSERT_TRUE(window.FEngine->SetPlayedTime(2));
        ClipSeconds proposed;
        window.dlgClipRange = [&](const ClipSeconds &range, uint32_t) {
            proposed = range;
            return std::optional<ClipSeconds>(range);
        };
        window.dlgSaveClip = [&](const std::string &) { return clip; };
        window.actSaveClip->trigger();
        // The proposal ends at 3, the recording's length in seconds.
        EXPECT_EQ(proposed.end, 3) << "the proposal ends at the end";
        // The tooltip is streamed so that a failure shows why the save went wrong.
        EXPECT_EQ(window.lbState->text(), "Clip saved") << window.lbState->toolTip().toStdString();
    }
    ASSERT_TRUE(fs::exists(clip));
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(clip));
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 0; }));
    window.btnPlay->Click();  // pause
    // The frame count is waited for because it can still be 0 just after opening.
    ASSERT_TRUE(WaitFor([&] { return window.FEngine->GetFileTotalFrames() > 0; }));
    const uint32_t frames = window.FEngine->GetFileTotalFrames();
    ASSERT_GT(frames, 0u);
    // Frame numbers count from 0, so frames - 1 is the clip's last frame.
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(static_cast<int32_t>(frames - 1)));
    // The recording's stamps run 0 to 74, so 74 is its last picture.
    EXPECT_EQ(ShownStamp(window), 74) << "the clip's last picture is the recording's last";
}

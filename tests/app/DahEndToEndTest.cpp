// The whole player on a DHAV recording (series 1): the sniffer sends it to
// the DH engine and libDHPLAY.so, which plays it with picture and sound; the
// counts, duration and rate are exact, steps forward and back (the window's
// own, by frame number) and frame seeks land on the numbered frame, the snapshot is the picture on show, and a clip cut at key frames
// plays again with exactly the frames between them. Damaged copies fail
// cleanly or play what is intact.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "DHPLAYBinding.h"
#include "DHRPCore.h"
#include "EndToEndSupport.h"
#include "ExportRequest.h"
#include "Main.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string &path, const std::vector<char> &bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DahEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("player_e2e_dah_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        recording_ = (dir_ / "rec.dav").string();
        // Numbered pictures with an A-law tone, a key frame every second.
        const std::string command = std::string(MKRECORDING_PATH) +
                                    " --series dah --synthetic --frames 75 --fps 25 --size 352x288 --gop 25 " +
                                    recording_ + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
    static std::string recording_;
};

fs::path DahEndToEnd::dir_;
std::string DahEndToEnd::recording_;

}  // namespace

TEST_F(DahEndToEnd, PlaysInTheDhEngineWithExactCountsStepsSeeksAndSnapshots)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    ASSERT_NE(dynamic_cast<TDHRPC *>(window.FEngine.get()), nullptr) << "a DHAV file goes to the DH engine";
    EXPECT_EQ(window.lbState->text(), "Play");
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }))
        << "no pictures presented";
    EXPECT_EQ(window.FEngine->GetFileTime(), 3u);
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 75u);
    EXPECT_EQ(window.FEngine->GetFrameRate(), 25u);
    // Our own DHAV reader opened it, and the port has the sound.
    char container[16] = {};
    int32_t length = 0;
    ASSERT_TRUE(DHPLAY::PLAY_QueryInfo(0, 3, container, sizeof container, &length));
    EXPECT_EQ(std::string(container), "dah");
    EXPECT_TRUE(DHPLAY::PLAY_StopSoundShare(0)) << "the window switched the sound on";
    ASSERT_TRUE(DHPLAY::PLAY_PlaySound(0));

    window.btnPlay->Click();  // pause
    EXPECT_EQ(window.lbState->text(), "Pause");
    const int paused = ShownStamp(window);
    ASSERT_GE(paused, 0) << "the panel shows a stamped frame";
    EXPECT_EQ(static_cast<int>(window.FEngine->GetCurrentFrameNum()), paused);
    window.btnFramePrev->Click();  // one frame forward
    EXPECT_EQ(ShownStamp(window), paused + 1);
    window.btnFramePrev->Click();
    EXPECT_EQ(ShownStamp(window), paused + 2);
    // The DH engine refuses a back step of its own: the window steps back
    // by frame number, which lands exactly, and stays paused.
    window.btnFrameBack->Click();
    EXPECT_EQ(ShownStamp(window), paused + 1);
    EXPECT_EQ(window.lbState->text(), "Pause");
    QTest::keyClick(&window, Qt::Key_Comma);
    EXPECT_EQ(ShownStamp(window), paused);
    EXPECT_EQ(window.actPlay->Tag, 2);

    // Second 2 of the seek bar is frame 50, a key frame; frame 49 is the
    // last of the group before it: the back button reaches it, and the one
    // before it.
    window.tbProcess->SetPosition(67);
    EXPECT_EQ(window.FEngine->GetPlayedTime(), 2u);
    EXPECT_EQ(ShownStamp(window), 50);
    window.btnFrameBack->Click();
    EXPECT_EQ(ShownStamp(window), 49);
    window.btnFrameBack->Click();
    EXPECT_EQ(ShownStamp(window), 48);
    // At the first frame there is none before it: the picture stays, the status says so.
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(0));
    EXPECT_EQ(ShownStamp(window), 0);
    window.btnFrameBack->Click();
    EXPECT_EQ(ShownStamp(window), 0);
    EXPECT_EQ(window.lbState->text(), "Step refused");
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(60));
    EXPECT_EQ(ShownStamp(window), 60);

    const std::string snapshot = TakeSnapshot(window);
    ASSERT_FALSE(snapshot.empty()) << "no snapshot written";
    const QImage jpeg(QString::fromStdString(snapshot));
    EXPECT_EQ(jpeg.size(), QSize(352, 288)) << "snapshots are at full picture size";
    EXPECT_EQ(StampOf(jpeg), 60);
    fs::remove(snapshot);

    // Playing on at 4x reaches the end: the library's end notice resets the window.
    window.btnPlay->Click();
    window.btnFast->Click();
    window.btnFast->Click();
    ASSERT_TRUE(WaitFor([&] { return window.lbPlayTime->text() == "-:-:-"; }, 15000)) << "no end of file";
    EXPECT_EQ(window.lbState->text(), "Stop");
}

TEST_F(DahEndToEnd, SaveClipHoldsExactlyTheFramesBetweenItsKeyFramesAndPlaysAgain)
{
    const std::string clip = (dir_ / "clip.dav").string();
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(recording_));
        // From the key frame at or before second 1 (frame 25) to the one at
        // or after second 2 (frame 50), that one left out.
        ASSERT_TRUE(window.FEngine->SaveClip(clip, 1, 2));
        EXPECT_FALSE(window.FEngine->SaveClip((dir_ / "none.dav").string(), 1, 9)) << "no key frame after second 9";
        EXPECT_FALSE(fs::exists(dir_ / "none.dav"));
    }
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(clip));
    ASSERT_NE(dynamic_cast<TDHRPC *>(window.FEngine.get()), nullptr);
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 25u);
    EXPECT_EQ(window.FEngine->GetFileTime(), 1u);
    window.btnPlay->Click();  // pause
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(0));
    EXPECT_EQ(ShownStamp(window), 25);
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(24));
    EXPECT_EQ(ShownStamp(window), 49);
}

// Export… runs the installed exporter as a child process: the range from
// second 1 to the end becomes a Matroska file that the player itself opens
// again with exactly those numbered pictures.
TEST_F(DahEndToEnd, ExportWritesAMatroskaFileThatPlaysTheChosenRange)
{
    const std::string exported = (dir_ / "export.mkv").string();
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(recording_));
        window.exportProgram = PLAYER_EXPORT_PATH;
        window.dlgExportRange = [](const ClipSeconds &, uint32_t total) {
            return std::optional<ClipSeconds>(ClipSeconds{1, static_cast<int32_t>(total)});
        };
        window.dlgExportTarget = [&](const std::string &) {
            return std::optional<ExportTarget>(ExportTarget{exported, ExportFormat::Mkv, false});
        };
        window.actExport->trigger();
        ASSERT_TRUE(WaitFor([&] { return !window.ExportRunning(); }, 60000)) << "the export never ended";
        EXPECT_EQ(window.lbState->text(), "Exported") << window.lbState->toolTip().toStdString();
        EXPECT_EQ(window.lbState->toolTip().toStdString(), "Exported to " + exported);
    }
    // No hidden partial file is left beside the export.
    for (const auto &entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(exported));
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 50u);
    window.btnPlay->Click();  // pause
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(0));
    EXPECT_EQ(ShownStamp(window), 25);
    ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(49));
    EXPECT_EQ(ShownStamp(window), 74);
}

TEST_F(DahEndToEnd, DamagedCopiesFailCleanlyOrPlayWhatIsIntact)
{
    const std::vector<char> good = Bytes(recording_);
    ASSERT_GT(good.size(), 10000u);

    // Cut in the middle: what is before the cut plays, and nothing crashes.
    const std::string cut = (dir_ / "cut.dav").string();
    WriteBytes(cut, std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    // Garbage between two frames: every frame still plays.
    std::vector<char> spliced = good;
    size_t second = 0;  // the start of the second frame
    std::memcpy(&second, &good[12], 4);
    spliced.insert(spliced.begin() + static_cast<std::ptrdiff_t>(second), 3000, '\x5a');
    const std::string garbage = (dir_ / "garbage.dav").string();
    WriteBytes(garbage, spliced);
    const std::string empty = (dir_ / "empty.dav").string();
    WriteBytes(empty, {});

    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(cut));
        ASSERT_NE(dynamic_cast<TDHRPC *>(window.FEngine.get()), nullptr);
        const uint32_t frames = window.FEngine->GetFileTotalFrames();
        EXPECT_GT(frames, 20u);
        EXPECT_LT(frames, 75u);
        window.btnPlay->Click();  // pause
        ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(frames - 1));
        EXPECT_EQ(ShownStamp(window), static_cast<int>(frames) - 1);
    }
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(garbage));
        EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 75u);
        window.btnPlay->Click();
        ASSERT_TRUE(window.FEngine->SetCurrentFrameNum(74));
        EXPECT_EQ(ShownStamp(window), 74);
    }
    {
        TfrmMain window;
        window.show();
        EXPECT_FALSE(window.OpenRecording(empty)) << "an empty file opens in no library";
    }
    EXPECT_EQ(Bytes(recording_), good) << "the recording itself is never written";
}

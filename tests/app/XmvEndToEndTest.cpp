// The whole player with libXMPLAY.so: an xmv recording written by
// mkrecording is sent to series 18 by the sniffer, opens in the XM engine and
// plays with picture and sound; counts, duration and rate are exact; steps
// (back ones by the window, by frame number), seeks and snapshots land on
// the numbered frame; SaveClip writes a clip
// that plays again with exactly the frames between its key frames; damaged
// files fail cleanly or play what is intact.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "XMPLAYBinding.h"
#include "EndToEndSupport.h"
#include "Main.h"
#include "RealPlayCore.h"
#include "XMRPCore.h"
#include "XmvLayout.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 100;  // 4 s at 25 fps
constexpr int kGop = 25;

std::vector<uint8_t> Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Pictures whose records lie wholly within `size` bytes of a file of ours.
int WholePictures(const std::vector<uint8_t> &bytes, size_t size)
{
    int pictures = 0;
    size_t at = xmv::kHeadLength;
    while (at < bytes.size()) {
        const auto h = xmv::ParseRecordHeader(bytes.data() + at, bytes.size() - at);
        if (!h || at + h->RecordSize() > size)
            break;
        pictures += h->IsVideo() ? 1 : 0;
        at += h->RecordSize();
    }
    return pictures;
}

class XmvEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("player_e2e_xmv_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        recording_ = (dir_ / "rec.xmv").string();
        const std::string command = std::string(MKRECORDING_PATH) + " --series xmv --synthetic --frames " +
                                    std::to_string(kFrames) + " --fps 25 --size 352x288 --gop " +
                                    std::to_string(kGop) + " " + recording_ + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string File(const std::string &name) { return (dir_ / name).string(); }

    static fs::path dir_;
    static std::string recording_;
};

fs::path XmvEndToEnd::dir_;
std::string XmvEndToEnd::recording_;

}  // namespace

TEST_F(XmvEndToEnd, TheSnifferSendsTheWrittenFileToSeries18)
{
    EXPECT_EQ(DetectSeries(recording_, 0, 0), 18);
    // The sniffer also sends heads "2" and "6" to series 18, which are not
    // this container: the XM engine takes them and refuses them cleanly.
    for (const char first : {'2', '6'}) {
        SCOPED_TRACE(first);
        std::vector<uint8_t> bytes(4096, 0x55);
        bytes[0] = uint8_t(first);
        bytes[1] = 0;
        const std::string path = File(std::string("head-") + first + ".bin");
        WriteBytes(path, bytes);
        EXPECT_EQ(DetectSeries(path, 0, 0), 18);
        TfrmMain window;
        window.show();
        EXPECT_FALSE(window.OpenRecording(path));
        EXPECT_NE(dynamic_cast<TXMRPC *>(window.FEngine.get()), nullptr);
        EXPECT_FALSE(window.FEngine->FOpened);
    }
}

TEST_F(XmvEndToEnd, PlaysInTheXmEngineWithPictureAndSoundStepsSeeksAndSnapshots)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    ASSERT_NE(dynamic_cast<TXMRPC *>(window.FEngine.get()), nullptr);
    EXPECT_EQ(window.lbState->text(), "Play");
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 5; }))
        << "no pictures presented";
    EXPECT_EQ(window.FEngine->GetFileTime(), 4u);
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), uint32_t(kFrames));
    EXPECT_EQ(window.FEngine->GetFrameRate(), 25u);
    EXPECT_EQ(window.FEngine->GetFileHeadLength(), uint32_t(xmv::kHeadLength));
    int32_t width = 0, height = 0;
    EXPECT_TRUE(window.FEngine->GetPictureSize(width, height));
    EXPECT_EQ(width, 352);
    EXPECT_EQ(height, 288);
    // The window switched the sound on: the port has it.
    EXPECT_TRUE(XMPLAY::XMPlay_StopSoundShare(0));
    EXPECT_TRUE(window.FEngine->SetSound(true));

    window.btnPlay->Click();  // pause
    EXPECT_EQ(window.lbState->text(), "Pause");
    const int paused = ShownStamp(window);
    ASSERT_GE(paused, 0) << "the panel shows a stamped frame";
    EXPECT_EQ(static_cast<int>(window.FEngine->GetCurrentFrameNum()), paused);
    window.btnFramePrev->Click();  // one frame forward
    EXPECT_EQ(ShownStamp(window), paused + 1);
    window.btnFramePrev->Click();
    EXPECT_EQ(ShownStamp(window), paused + 2);
    // The XM engine refuses a back step of its own: the window steps back
    // by frame number, exactly, and stays paused.
    window.btnFrameBack->Click();
    EXPECT_EQ(ShownStamp(window), paused + 1);
    EXPECT_EQ(window.lbState->text(), "Pause");
    QTest::keyClick(&window, Qt::Key_Comma);
    EXPECT_EQ(ShownStamp(window), paused);
    // Also across a key frame, step after step.
    window.tbProcess->SetPosition(25);  // second 1: frame 25, a key frame
    EXPECT_EQ(ShownStamp(window), kGop);
    for (int back = 1; back <= 3; ++back) {
        window.btnFrameBack->Click();
        EXPECT_EQ(ShownStamp(window), kGop - back);
        EXPECT_EQ(window.FEngine->GetCurrentFrameNum(), uint32_t(kGop - back));
    }
    EXPECT_EQ(window.actPlay->Tag, 2);
    // The library's own back step agrees with the window's.
    ASSERT_TRUE(XMPLAY::XMPlay_OneByOneBack(0));
    EXPECT_EQ(ShownStamp(window), kGop - 4);

    // The seek bar's maximum is 100 for 4 s: position 75 is second 3, frame 75.
    window.tbProcess->SetPosition(75);
    EXPECT_EQ(window.FEngine->GetPlayedTime(), 3u);
    EXPECT_EQ(ShownStamp(window), 75);
    EXPECT_TRUE(window.FEngine->SetCurrentFrameNum(62));
    EXPECT_EQ(ShownStamp(window), 62);

    window.ImgBtn1->Click();  // CatchPic: the library writes the JPEG itself
    const std::string snapshot = NewestSnapshot();
    ASSERT_FALSE(snapshot.empty()) << "no snapshot written";
    const QImage jpeg(QString::fromStdString(snapshot));
    EXPECT_EQ(jpeg.size(), QSize(352, 288)) << "snapshots are at full picture size";
    EXPECT_EQ(StampOf(jpeg), 62);
    fs::remove(snapshot);

    window.btnStop->Click();
    EXPECT_EQ(window.lbState->text(), "Stop");
}

TEST_F(XmvEndToEnd, SaveClipWritesAClipThatPlaysAgainWithTheFramesBetweenItsKeyFrames)
{
    const std::string clip = File("clip.xmv");
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(recording_));
        // From the key frame at or before second 1 (frame 25) to the first
        // key frame at or after second 2 (frame 50).
        ASSERT_TRUE(window.FEngine->SaveClip(clip, 1, 2));
        // No key frame at or after second 4, the end: the clip runs to the
        // recording's end, from the key frame at second 3.
        const std::string last = File("last.xmv");
        ASSERT_TRUE(window.FEngine->SaveClip(last, 3, 4));
        const auto recording = Bytes(recording_);
        const auto lastBytes = Bytes(last);
        ASSERT_GT(lastBytes.size(), xmv::kHeadLength);
        EXPECT_TRUE(std::equal(lastBytes.begin() + xmv::kHeadLength, lastBytes.end(),
                               recording.end() - static_cast<ptrdiff_t>(lastBytes.size() - xmv::kHeadLength)))
            << "the clip ends where the recording ends";
        // Past the end of the recording: nothing is written.
        const std::string none = File("none.xmv");
        EXPECT_FALSE(window.FEngine->SaveClip(none, 1, 5));
        EXPECT_FALSE(fs::exists(none));
    }
    const auto bytes = Bytes(recording_);
    const auto clipBytes = Bytes(clip);
    ASSERT_GT(clipBytes.size(), xmv::kHeadLength);
    EXPECT_TRUE(std::equal(clipBytes.begin(), clipBytes.begin() + xmv::kHeadLength, bytes.begin()));
    EXPECT_EQ(DetectSeries(clip, 0, 0), 18);

    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(clip));
    ASSERT_NE(dynamic_cast<TXMRPC *>(window.FEngine.get()), nullptr);
    EXPECT_EQ(window.FEngine->GetFileTotalFrames(), uint32_t(kGop));
    EXPECT_EQ(window.FEngine->GetFileTime(), 1u);
    ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 1; }));
    window.btnPlay->Click();  // pause
    EXPECT_TRUE(window.FEngine->SetCurrentFrameNum(0));
    EXPECT_EQ(ShownStamp(window), kGop);
    EXPECT_TRUE(window.FEngine->SetCurrentFrameNum(kGop - 1));
    EXPECT_EQ(ShownStamp(window), 2 * kGop - 1);
}

TEST_F(XmvEndToEnd, DamagedFilesFailCleanlyOrPlayWhatIsIntact)
{
    const auto bytes = Bytes(recording_);
    // Cut at 60 %: the intact pictures play, the last one shows its number.
    const size_t cutAt = bytes.size() * 6 / 10;
    const std::string cut = File("cut.xmv");
    WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cutAt)));
    const int intact = WholePictures(bytes, cutAt);
    ASSERT_GT(intact, kGop);
    {
        TfrmMain window;
        window.show();
        ASSERT_TRUE(window.OpenRecording(cut));
        ASSERT_NE(dynamic_cast<TXMRPC *>(window.FEngine.get()), nullptr);
        EXPECT_EQ(window.FEngine->GetFileTotalFrames(), uint32_t(intact));
        ASSERT_TRUE(WaitFor([&] { return window.pnShow->WindowHandle().PresentCount() > 1; }));
        window.btnPlay->Click();  // pause
        EXPECT_TRUE(window.FEngine->SetCurrentFrameNum(intact - 1));
        EXPECT_EQ(ShownStamp(window), intact - 1);
    }
    EXPECT_EQ(Bytes(cut).size(), cutAt) << "the recording is never changed";

    // Nothing playable: refused, and the window stays usable.
    std::vector<uint8_t> garbage(bytes.begin(), bytes.begin() + xmv::kHeadLength);
    for (int i = 0; i < 100000; ++i)
        garbage.push_back(uint8_t((i * 7919) >> 3));
    const std::string unplayable = File("garbage.xmv");
    WriteBytes(unplayable, garbage);
    const std::string empty = File("empty.xmv");
    WriteBytes(empty, {});
    const std::string headOnly = File("head-only.xmv");
    WriteBytes(headOnly, std::vector<uint8_t>(bytes.begin(), bytes.begin() + xmv::kHeadLength));
    for (const std::string &path : {unplayable, headOnly}) {
        SCOPED_TRACE(path);
        TfrmMain window;
        window.show();
        EXPECT_FALSE(window.OpenRecording(path));
        EXPECT_NE(dynamic_cast<TXMRPC *>(window.FEngine.get()), nullptr);
        EXPECT_FALSE(window.FEngine->FOpened);
        EXPECT_EQ(window.FEngine->GetFileTotalFrames(), 0u);
        // A good file opens in the same window afterwards.
        ASSERT_TRUE(window.OpenRecording(recording_));
        EXPECT_EQ(window.FEngine->GetFileTotalFrames(), uint32_t(kFrames));
    }
    // An empty file is not identified: the hik engine gets it and refuses it.
    TfrmMain window;
    window.show();
    EXPECT_FALSE(window.OpenRecording(empty));
}

TEST_F(XmvEndToEnd, PlaysToTheEndAndResets)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(window.OpenRecording(recording_));
    window.btnFast->Click();
    window.btnFast->Click();
    ASSERT_TRUE(WaitFor([&] { return window.lbPlayTime->text() == "-:-:-"; }, 15000)) << "no end of file";
    EXPECT_EQ(window.lbState->text(), "Stop");
    EXPECT_EQ(window.tbProcess->Position(), 0);
}

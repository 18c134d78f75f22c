// What only libTAPlay.so does, as the TA engine calls it: the 48-byte head
// of the tan container, library-wide display set-up, RealeseSDK closing
// every port, the file-end message handed over by SetFileEndMsg, CatchPic
// writing the JPEG file itself, OneByOneBack stepping back exactly, the
// display region in client pixels with 1 applying it; and tan recordings of
// both video codecs playing with picture and sound, damaged ones failing
// cleanly or playing what is intact.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "FrameStamp.h"
#include "LibraryTestSupport.h"
#include "TanRecord.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

TaPlayApi &ta() { return TaPlay(); }

// A stamped tan recording made by mkrecording (once per name): 75 frames,
// 25 fps, a key frame every 25, 320x240, A-law sound.
std::string TanFixture(const std::string &codec)
{
    const std::string path = FixtureFolder() + "/series28-" + codec + ".tan";
    if (!std::filesystem::exists(path)) {
        const std::string command = std::string(MKRECORDING_EXECUTABLE) +
                                    " --series tan --synthetic --frames 75 --fps 25 --gop 25 --size 320x240 --codec " +
                                    codec + " " + path + " > /dev/null";
        if (RunCommand(command) != 0)
            return {};
    }
    return path;
}

int StampOf(const RecordingWindow::Picture &picture)
{
    return ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4);
}

TEST_F(TaPlayTest, LibraryWideAnswers)
{
    EXPECT_EQ(ta().TAPlay_GetFileHeadLength(), static_cast<uint32_t>(tanseries::kFileHeadLength));
    EXPECT_EQ(ta().TAPlay_GetSdkVersion(), 0x00010000u);
    // The engine prepares and releases the display without a port.
    EXPECT_TRUE(ta().TAPlay_InitDDraw(nullptr));
    EXPECT_TRUE(ta().TAPlay_InitDDraw(nullptr));
    EXPECT_TRUE(ta().TAPlay_RealeseDDraw());
    const int32_t port = NewPort();
    EXPECT_EQ(ta().TAPlay_GetFileTime(port), 0u);
    EXPECT_EQ(ta().TAPlay_GetPlayedTime(port), 0u);
    EXPECT_EQ(ta().TAPlay_GetCurrentFrameNum(port), 0u);
    EXPECT_EQ(ta().TAPlay_GetFileTotalFrames(port), 0u);
    EXPECT_FALSE(ta().TAPlay_CloseFile(port)) << "nothing was open";
}

TEST_F(TaPlayTest, TanRecordingsOfBothCodecsPlayWithPictureAndSound)
{
    for (const char *codec : {"h264", "mpeg4"}) {
        SCOPED_TRACE(codec);
        const std::string path = TanFixture(codec);
        ASSERT_FALSE(path.empty());
        const int32_t port = OpenOn(path);
        EXPECT_EQ(ta().TAPlay_GetFileTotalFrames(port), 75u);
        EXPECT_EQ(ta().TAPlay_GetCurrentFrameRate(port), 25u);
        EXPECT_EQ(ta().TAPlay_GetFileTime(port), 3u);
        char container[16] = {};
        int32_t length = 0;
        ASSERT_TRUE(ta().TAPlay_QueryInfo(port, 3, container, sizeof container, &length));
        EXPECT_STREQ(container, "tan");
        int32_t width = 0, height = 0;
        ASSERT_TRUE(ta().TAPlay_GetPictureSize(port, &width, &height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);

        // Key frames by time, as SaveClip asks: at or before 1.5 s is frame
        // 25, at or after it frame 50; their offsets are record headers.
        const std::vector<uint8_t> file = ReadAll(path);
        KeyFrameRecord before, after;
        ASSERT_TRUE(lib().KeyFramePos(port, 1500, PLAYAPI_BY_FRAME_TIME, false, &before));
        ASSERT_TRUE(lib().KeyFramePos(port, 1500, PLAYAPI_BY_FRAME_TIME, true, &after));
        EXPECT_EQ(before.frameNum, 25u);
        EXPECT_EQ(after.frameNum, 50u);
        EXPECT_TRUE(before.reservedZero);
        for (const KeyFrameRecord &k : {before, after}) {
            ASSERT_GT(k.filePos, 0);
            const auto header = tanseries::ParseHeader(file.data() + k.filePos, file.size() - k.filePos);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->tag, tanseries::Tag::KeyFrame);
            EXPECT_EQ(header->timeMs, k.frameTime);
        }

        RecordingWindow &window = NewWindow(320, 240);
        ASSERT_TRUE(ta().TAPlay_PlaySound(port));
        ASSERT_TRUE(ta().TAPlay_Play(port, window.Handle()));
        ASSERT_TRUE(window.WaitForPresent(10, 5s));
        ASSERT_TRUE(ta().TAPlay_Pause(port, 1));
        ASSERT_TRUE(ta().TAPlay_SetCurrentFrameNum(port, 40));
        EXPECT_EQ(StampOf(window.LastPicture()), 40);
        EXPECT_TRUE(ta().TAPlay_StopSoundShare(port)) << "the port had the sound";
        ASSERT_TRUE(ta().TAPlay_CloseFile(port));
    }
}

TEST_F(TaPlayTest, OneByOneBackStepsBackExactlyAcrossKeyFrames)
{
    const int32_t port = OpenOn(TanFixture("h264"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(ta().TAPlay_Play(port, window.Handle()));
    ASSERT_TRUE(ta().TAPlay_Pause(port, 1));
    ASSERT_TRUE(ta().TAPlay_SetCurrentFrameNum(port, 27));
    for (int expected = 26; expected >= 22; --expected) {  // over the key frame at 25
        ASSERT_TRUE(ta().TAPlay_OneByOneBack(port));
        EXPECT_EQ(ta().TAPlay_GetCurrentFrameNum(port), static_cast<uint32_t>(expected));
        EXPECT_EQ(StampOf(window.LastPicture()), expected);
    }
    ASSERT_TRUE(ta().TAPlay_OneByOne(port));
    EXPECT_EQ(StampOf(window.LastPicture()), 23);
    ASSERT_TRUE(ta().TAPlay_SetCurrentFrameNum(port, 0));
    EXPECT_FALSE(ta().TAPlay_OneByOneBack(port)) << "nothing before the first frame";
    EXPECT_EQ(StampOf(window.LastPicture()), 0);
}

TEST_F(TaPlayTest, CatchPicWritesThePictureOnDisplayAsAFile)
{
    const int32_t port = OpenOn(TanFixture("mpeg4"));
    ASSERT_TRUE(ta().TAPlay_SetCurrentFrameNum(port, 33));
    const std::string jpegFile = FixtureFolder() + "/ta-catch.jpg";
    ASSERT_TRUE(ta().TAPlay_CatchPic(port, jpegFile.c_str()));
    const std::vector<uint8_t> jpeg = ReadAll(jpegFile);
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), bgra, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(ReadFrameStamp(bgra.data(), w, h, w * 4), 33);
    EXPECT_FALSE(ta().TAPlay_CatchPic(port, "/nonexistent-folder/catch.jpg"));
    EXPECT_EQ(ta().TAPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_OPEN_FILE));
    ASSERT_TRUE(ta().TAPlay_CloseFile(port));
    EXPECT_FALSE(ta().TAPlay_CatchPic(port, jpegFile.c_str()));
    EXPECT_EQ(ta().TAPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
}

TEST_F(TaPlayTest, FileEndMessageGivenBeforeOpeningIsPostedWithThePort)
{
    // As the TA engine does it: the message is handed over before any file is
    // open, with the full 32-bit message number.
    const int32_t port = NewPort();
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(ta().TAPlay_SetFileEndMsg(port, window.Handle(), WM_PLAYEND));
    ASSERT_TRUE(ta().TAPlay_OpenFile(port, TanFixture("h264").c_str()));
    ASSERT_TRUE(ta().TAPlay_SetCurrentFrameNum(port, 70));
    ASSERT_TRUE(ta().TAPlay_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForMessages(WM_PLAYEND, 1, 10s));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(window.MessageCount(WM_PLAYEND), 1);
    EXPECT_EQ(window.Messages().back().wparam, static_cast<WPARAM>(port));
    EXPECT_EQ(window.Messages().back().lparam, 0);
}

TEST_F(TaPlayTest, DisplayRegionIsInClientPixelsAndOneAppliesIt)
{
    const int32_t port = OpenOn(TanFixture("h264"));  // 320x240
    RecordingWindow &window = NewWindow(640, 480);
    ASSERT_TRUE(ta().TAPlay_Play(port, window.Handle()));
    ASSERT_TRUE(ta().TAPlay_Pause(port, 1));
    ASSERT_TRUE(window.WaitForPresent(0, 5s));
    const pf_rect leftHalf{0, 0, 320, 480};  // client pixels: the left half of the picture
    ASSERT_TRUE(ta().TAPlay_SetDisplayRegion(port, 0, &leftHalf, window.Handle(), 1));
    ASSERT_TRUE(ta().TAPlay_RefreshPlay(port));
    EXPECT_EQ(window.LastPicture().width, 320);
    EXPECT_EQ(window.LastPicture().height, 480);
    ASSERT_TRUE(ta().TAPlay_SetDisplayRegion(port, 0, &leftHalf, window.Handle(), 0));
    ASSERT_TRUE(ta().TAPlay_RefreshPlay(port));
    EXPECT_EQ(window.LastPicture().width, 640) << "0 shows the whole picture";
}

// Stream mode, the way the TA engine opens every recording (the
// ThreadSanitizer stage runs these two by name too).
TEST_F(TaPlayTest, ATanStreamFedInBlocksPlaysItsFrames)
{
    // As the TA engine opens a stream: the 48-byte file head, then the rest
    // through InputData.
    const std::vector<uint8_t> file = ReadAll(TanFixture("mpeg4"));
    ASSERT_GT(file.size(), 1000u);
    const uint32_t head = ta().TAPlay_GetFileHeadLength();
    const int32_t port = NewPort();
    ASSERT_TRUE(ta().TAPlay_OpenStream(port, file.data(), head, 1000000));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(ta().TAPlay_Play(port, window.Handle()));
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        size_t at = head;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (at < file.size() && std::chrono::steady_clock::now() < until) {
            const auto size = static_cast<uint32_t>(std::min<size_t>(3000, file.size() - at));
            if (ta().TAPlay_InputData(port, file.data() + at, size))
                at += size;
            else
                std::this_thread::sleep_for(1ms);
        }
        fed = at == file.size();
    });
    int highest = -1;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (highest < 60 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        const auto picture = window.LastPicture();
        if (!picture.bgra.empty())
            highest = std::max(highest, StampOf(picture));
    }
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_GE(highest, 60);
    EXPECT_TRUE(ta().TAPlay_CloseStream(port));
}

TEST_F(TaPlayTest, AStreamWithSoundOpensAndClosesManyTimes)
{
    // The reader opens from the head on the reader's thread while OpenStream
    // is still starting the others: both may reach the sound's start at the
    // same moment. Many opens in a row meet that moment; each must open,
    // take data and close.
    const std::vector<uint8_t> file = ReadAll(TanFixture("h264"));
    ASSERT_GT(file.size(), 20000u);
    const uint32_t head = ta().TAPlay_GetFileHeadLength();
    const int32_t port = NewPort();
    for (int round = 0; round < 500; ++round) {
        ASSERT_TRUE(ta().TAPlay_OpenStream(port, file.data(), head, 1000000)) << "round " << round;
        ASSERT_TRUE(ta().TAPlay_InputData(port, file.data() + head, 16000)) << "round " << round;
        if (round % 10 == 0) {
            ASSERT_TRUE(ta().TAPlay_PlaySound(port)) << "round " << round;
        }
        ASSERT_TRUE(ta().TAPlay_CloseStream(port)) << "round " << round;
    }
}

TEST_F(TaPlayTest, RealeseSdkClosesEveryPort)
{
    const int32_t first = OpenOn(TanFixture("h264"));
    const int32_t second = OpenOn(TanFixture("mpeg4"));
    ASSERT_TRUE(ta().TAPlay_PlaySound(second));
    ASSERT_TRUE(ta().TAPlay_RealeseSDK());
    for (const int32_t port : {first, second}) {
        EXPECT_EQ(ta().TAPlay_GetFileTotalFrames(port), 0u);
        EXPECT_FALSE(ta().TAPlay_CloseFile(port)) << "already closed";
    }
    EXPECT_FALSE(ta().TAPlay_StopSoundShare(second)) << "the sound went with it";
    // The library stays usable.
    ASSERT_TRUE(ta().TAPlay_OpenFile(first, TanFixture("h264").c_str()));
    EXPECT_EQ(ta().TAPlay_GetFileTotalFrames(first), 75u);
}

TEST_F(TaPlayTest, DamagedTanFilesFailCleanlyOrPlayWhatIsIntact)
{
    const std::vector<uint8_t> good = ReadAll(TanFixture("h264"));
    ASSERT_GT(good.size(), 1000u);
    // The byte offset of the key frame at 2 s (frame 50): the file cut there
    // holds exactly frames 0..49.
    int64_t cutAt = -1;
    for (size_t at = tanseries::kFileHeadLength; at + tanseries::kHeaderLength <= good.size();) {
        const auto h = tanseries::ParseHeader(good.data() + at, good.size() - at);
        ASSERT_TRUE(h);
        if (h->tag == tanseries::Tag::KeyFrame && h->timeMs == 2000)
            cutAt = static_cast<int64_t>(at);
        at += tanseries::kHeaderLength + h->length;
    }
    ASSERT_GT(cutAt, 0);
    const std::string cut =
        WriteFixture("ta-cut.tan", std::vector<uint8_t>(good.begin(), good.begin() + cutAt + 100));
    const int32_t port = OpenOn(cut);
    EXPECT_EQ(ta().TAPlay_GetFileTotalFrames(port), 50u);
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(ta().TAPlay_Play(port, window.Handle()));
    ASSERT_TRUE(ta().TAPlay_Pause(port, 1));
    ASSERT_TRUE(ta().TAPlay_SetCurrentFrameNum(port, 49));
    EXPECT_EQ(StampOf(window.LastPicture()), 49);

    // Nothing playable: no frame after the head, or no head at all.
    const int32_t other = NewPort();
    for (const auto &bytes : {std::vector<uint8_t>(good.begin(), good.begin() + 48),
                              std::vector<uint8_t>(good.begin(), good.begin() + 5), std::vector<uint8_t>{}}) {
        const std::string path = WriteFixture("ta-nothing.tan", bytes);
        EXPECT_FALSE(ta().TAPlay_OpenFile(other, path.c_str())) << bytes.size() << " bytes";
        EXPECT_NE(ta().TAPlay_GetLastError(other), static_cast<uint32_t>(PLAYAPI_NOERROR));
        EXPECT_EQ(ReadAll(path), bytes) << "the file is left as it was";
    }
}

}  // namespace
}  // namespace playback_test

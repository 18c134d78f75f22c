// What only libXMPLAY.so does, as the XM engine calls it: an xmv recording
// played with picture and sound, CatchPic writing the JPEG file itself, the
// file-end message handed over by SetFileEndMsg, OneByOneBack stepping back
// exactly, the display region in picture pixels with 1 to apply it, the
// 32-byte head and key-frame records that clips are cut by.
#include <atomic>
#include <chrono>
#include <thread>

#include "FrameStamp.h"
#include "LibraryTestSupport.h"
#include "XmvLayout.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

XmPlayApi &xm() { return XmPlay(); }

constexpr int kFrames = 100;
constexpr int kGop = 25;

// A synthetic xmv recording (100 frames, 25 fps, key frame every 25, A-law).
const std::string &XmvRecording()
{
    static const std::string path = [] {
        const std::string p = FixtureFolder() + "/xmplay.xmv";
        const int rc = RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series xmv --synthetic --frames " +
                                  std::to_string(kFrames) + " --fps 25 --size 320x240 --gop " + std::to_string(kGop) +
                                  " '" + p + "' >/dev/null 2>&1");
        return rc == 0 ? p : std::string();
    }();
    return path;
}

// The payloads of the recording's video records one after the other: a raw
// H.264 stream that FFmpeg reads by itself.
std::string RawVideo()
{
    const auto bytes = ReadAll(XmvRecording());
    std::vector<uint8_t> video;
    size_t at = xmv::kHeadLength;
    while (at < bytes.size()) {
        const auto h = xmv::ParseRecordHeader(bytes.data() + at, bytes.size() - at);
        if (!h)
            break;
        if (h->IsVideo())
            video.insert(video.end(), bytes.begin() + long(at + h->HeaderSize()),
                         bytes.begin() + long(at + h->RecordSize()));
        at += h->RecordSize();
    }
    return WriteFixture("xmplay-video.264", video);
}

int StampOf(const RecordingWindow::Picture &picture)
{
    return ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4);
}

class XmPlayRecordingTest : public XmPlayTest {
protected:
    void SetUp() override
    {
        XmPlayTest::SetUp();
        ASSERT_FALSE(XmvRecording().empty()) << "mkrecording failed";
    }
};

TEST_F(XmPlayRecordingTest, AnXmvRecordingPlaysWithPictureAndSound)
{
    const int32_t port = OpenOn(XmvRecording());
    EXPECT_EQ(xm().XMPlay_GetFileTotalFrames(port), uint32_t(kFrames));
    EXPECT_EQ(xm().XMPlay_GetFileTime(port), 4u);
    EXPECT_EQ(xm().XMPlay_GetCurrentFrameRate(port), 25u);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(xm().XMPlay_GetPictureSize(port, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    char container[16] = {};
    int32_t length = 0;
    ASSERT_TRUE(xm().XMPlay_QueryInfo(port, 3, container, sizeof container, &length));
    EXPECT_EQ(std::string(container), "xmv");

    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(xm().XMPlay_SetVolume(port, 32767));
    ASSERT_TRUE(xm().XMPlay_PlaySound(port));
    ASSERT_TRUE(xm().XMPlay_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForPresent(10, 5s));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (xm().XMPlay_GetPlayedTimeEx(port) < 1000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(xm().XMPlay_GetPlayedTimeEx(port), 1000u);
    EXPECT_EQ(xm().XMPlay_GetVolume(port) & 0xFFFF, 32767u);
    // The port has the sound.
    EXPECT_TRUE(xm().XMPlay_StopSoundShare(port));
    ASSERT_TRUE(xm().XMPlay_Pause(port, 1));
    const uint32_t held = xm().XMPlay_GetCurrentFrameNum(port);
    ASSERT_TRUE(xm().XMPlay_RefreshPlay(port));
    EXPECT_EQ(StampOf(window.LastPicture()), int(held));
}

TEST_F(XmPlayRecordingTest, OneByOneBackStepsBackExactlyAcrossKeyFrames)
{
    const int32_t port = OpenOn(XmvRecording());
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(xm().XMPlay_Play(port, window.Handle()));
    ASSERT_TRUE(xm().XMPlay_Pause(port, 1));
    ASSERT_TRUE(xm().XMPlay_SetCurrentFrameNum(port, kGop + 2));  // two past a key frame
    for (int expected = kGop + 1; expected >= kGop - 2; --expected) {
        ASSERT_TRUE(xm().XMPlay_OneByOneBack(port));
        EXPECT_EQ(xm().XMPlay_GetCurrentFrameNum(port), uint32_t(expected));
        ASSERT_TRUE(xm().XMPlay_RefreshPlay(port));
        EXPECT_EQ(StampOf(window.LastPicture()), expected);
    }
    ASSERT_TRUE(xm().XMPlay_OneByOne(port));
    EXPECT_EQ(xm().XMPlay_GetCurrentFrameNum(port), uint32_t(kGop - 1));
    // Nothing before the first frame.
    ASSERT_TRUE(xm().XMPlay_SetCurrentFrameNum(port, 0));
    EXPECT_FALSE(xm().XMPlay_OneByOneBack(port));
    EXPECT_EQ(xm().XMPlay_GetCurrentFrameNum(port), 0u);
}

TEST_F(XmPlayRecordingTest, CatchPicWritesTheJpegFileOfThePictureOnDisplay)
{
    const int32_t port = OpenOn(XmvRecording());
    ASSERT_TRUE(xm().XMPlay_SetCurrentFrameNum(port, 42));
    const std::string file = FixtureFolder() + "/xm-catch.jpg";
    ASSERT_TRUE(xm().XMPlay_CatchPic(port, file.c_str()));
    const auto jpeg = ReadAll(file);
    std::vector<uint8_t> bgra;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeJpeg(jpeg.data(), jpeg.size(), bgra, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(ReadFrameStamp(bgra.data(), w, h, w * 4), 42);
    // The same picture as FFmpeg decodes it from the video records alone.
    const ReferenceVideo reference = DecodeReference(RawVideo());
    ASSERT_EQ(reference.frames.size(), size_t(kFrames));
    EXPECT_EQ(reference.BestMatch(bgra), 42);
    EXPECT_GT(Psnr(bgra, reference.frames[42].bgra), 30.0);
    EXPECT_FALSE(xm().XMPlay_CatchPic(port, "/nonexistent-folder/x.jpg"));
    EXPECT_EQ(xm().XMPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_OPEN_FILE));
    ASSERT_TRUE(xm().XMPlay_CloseFile(port));
    EXPECT_FALSE(xm().XMPlay_CatchPic(port, file.c_str()));
    EXPECT_EQ(xm().XMPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
}

TEST_F(XmPlayRecordingTest, FileEndMessageIsHandedOverWhileNoCallbackIsRegistered)
{
    const int32_t port = NewPort();
    RecordingWindow &window = NewWindow(320, 240);
    // A 32-bit message number, accepted while nothing is open.
    const uint32_t message = 0x12345;
    ASSERT_TRUE(xm().XMPlay_SetFileEndMsg(port, window.Handle(), message));
    ASSERT_TRUE(xm().XMPlay_OpenFile(port, XmvRecording().c_str()));
    ASSERT_TRUE(xm().XMPlay_SetCurrentFrameNum(port, kFrames - 5));
    ASSERT_TRUE(xm().XMPlay_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForMessages(message, 1, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window.MessageCount(message), 1);
    EXPECT_EQ(window.Messages().back().wparam, static_cast<WPARAM>(port));
    EXPECT_EQ(window.Messages().back().lparam, 0);

    // With the engine's callback registered, the callback comes instead.
    static std::atomic<int> calls{0};
    static std::atomic<void *> user{nullptr};
    calls = 0;
    ASSERT_TRUE(xm().XMPlay_SetFileEndCallBack(
        port, [](int32_t, void *u) { user = u; ++calls; }, &window));
    ASSERT_TRUE(xm().XMPlay_SetCurrentFrameNum(port, kFrames - 5));
    ASSERT_TRUE(xm().XMPlay_Play(port, window.Handle()));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (calls == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(user, &window);
    EXPECT_EQ(window.MessageCount(message), 1);
}

TEST_F(XmPlayRecordingTest, DisplayRegionIsInPicturePixelsAndOneAppliesIt)
{
    const int32_t port = OpenOn(XmvRecording());
    RecordingWindow &window = NewWindow(640, 480);
    ASSERT_TRUE(xm().XMPlay_Play(port, window.Handle()));
    ASSERT_TRUE(xm().XMPlay_Pause(port, 1));
    ASSERT_TRUE(window.WaitForPresent(0, 5s));
    const auto whole = window.LastPicture();
    ASSERT_EQ(whole.width, 640);
    // The left half of the 320x240 picture, drawn at the window's full
    // height: the left half of the whole picture as drawn before (read as
    // client pixels it would be a quarter of the picture, drawn larger).
    const pf_rect leftHalf{0, 0, 160, 240};
    ASSERT_TRUE(xm().XMPlay_SetDisplayRegion(port, 0, &leftHalf, window.Handle(), 1));
    ASSERT_TRUE(xm().XMPlay_RefreshPlay(port));
    const auto zoomed = window.LastPicture();
    ASSERT_EQ(zoomed.width, 320);
    ASSERT_EQ(zoomed.height, 480);
    std::vector<uint8_t> wholeLeft;
    for (int y = 0; y < 480; ++y)
        wholeLeft.insert(wholeLeft.end(), whole.bgra.begin() + y * 640 * 4,
                         whole.bgra.begin() + y * 640 * 4 + 320 * 4);
    EXPECT_GT(Psnr(zoomed.bgra, wholeLeft), 30.0);
    // 0: the whole picture, whatever the rectangle.
    ASSERT_TRUE(xm().XMPlay_SetDisplayRegion(port, 0, &leftHalf, window.Handle(), 0));
    ASSERT_TRUE(xm().XMPlay_RefreshPlay(port));
    EXPECT_EQ(window.LastPicture().width, 640);
    EXPECT_EQ(window.LastPicture().height, 480);
}

// What the engine's SaveClip does: the head, then the bytes from the key
// frame at the start time to the key frame after the end time. The clip
// opens again with exactly the frames between those key frames.
TEST_F(XmPlayRecordingTest, KeyFrameRecordsCutAClipThatPlaysAgain)
{
    const int32_t port = OpenOn(XmvRecording());
    XMPLAY_FRAME_POS start{}, end{};
    ASSERT_TRUE(xm().XMPlay_GetKeyFramePos(port, 1500, 2, &start));  // 1.5 s: frame 37, key frame 25
    ASSERT_TRUE(xm().XMPlay_GetNextKeyFramePos(port, 2500, 2, &end));  // 2.5 s: key frame 75
    EXPECT_EQ(start.frameNum, uint32_t(kGop));
    EXPECT_EQ(start.frameTime, 1000u);
    EXPECT_EQ(end.frameNum, uint32_t(3 * kGop));
    EXPECT_EQ(end.frameTime, 3000u);
    // None after the last key frame: the end of the recording, here the end of the file.
    ASSERT_TRUE(xm().XMPlay_GetNextKeyFramePos(port, 3500, 2, &end));
    EXPECT_EQ(end.frameNum, uint32_t(kFrames));
    EXPECT_EQ(end.frameTime, 4000u);
    EXPECT_EQ(size_t(end.filePos), ReadAll(XmvRecording()).size());
    EXPECT_FALSE(xm().XMPlay_GetNextKeyFramePos(port, 4001, 2, &end));  // past the end

    ASSERT_TRUE(xm().XMPlay_GetNextKeyFramePos(port, 2500, 2, &end));
    const auto bytes = ReadAll(XmvRecording());
    const uint32_t headLength = xm().XMPlay_GetFileHeadLength();
    ASSERT_EQ(headLength, xmv::kHeadLength);
    ASSERT_LT(size_t(end.filePos), bytes.size());
    // Both offsets are key-frame records.
    for (const int32_t at : {start.filePos, end.filePos}) {
        const auto header = xmv::ParseRecordHeader(bytes.data() + at, bytes.size() - size_t(at));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->kind, xmv::RecordKind::KeyFrame);
    }
    std::vector<uint8_t> clip(bytes.begin(), bytes.begin() + headLength);
    clip.insert(clip.end(), bytes.begin() + start.filePos, bytes.begin() + end.filePos);
    const std::string clipFile = WriteFixture("xm-clip.xmv", clip);

    const int32_t again = OpenOn(clipFile);
    EXPECT_EQ(xm().XMPlay_GetFileTotalFrames(again), uint32_t(2 * kGop));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(xm().XMPlay_Play(again, window.Handle()));
    ASSERT_TRUE(xm().XMPlay_Pause(again, 1));
    for (const uint32_t frame : {0u, 30u, uint32_t(2 * kGop - 1)}) {
        ASSERT_TRUE(xm().XMPlay_SetCurrentFrameNum(again, frame));
        ASSERT_TRUE(xm().XMPlay_RefreshPlay(again));
        EXPECT_EQ(StampOf(window.LastPicture()), int(kGop + frame));
    }
}

// The ThreadSanitizer stage runs this one by name too (stream mode).
TEST_F(XmPlayRecordingTest, AnXmvStreamFedInBlocksPlaysItsFrames)
{
    const std::vector<uint8_t> file = ReadAll(XmvRecording());
    const uint32_t head = xm().XMPlay_GetFileHeadLength();
    const int32_t port = NewPort();
    ASSERT_TRUE(xm().XMPlay_SetStreamOpenMode(port, 1));
    ASSERT_TRUE(xm().XMPlay_OpenStream(port, file.data(), head, 256 * 1024));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(xm().XMPlay_Play(port, window.Handle()));
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        size_t at = head;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (at < file.size() && std::chrono::steady_clock::now() < until) {
            const auto size = static_cast<uint32_t>(std::min<size_t>(4096, file.size() - at));
            if (xm().XMPlay_InputData(port, file.data() + at, size))
                at += size;
            else
                std::this_thread::sleep_for(1ms);  // full: offered again later
        }
        fed = at == file.size();
    });
    int highest = -1;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (highest < 55 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        const auto picture = window.LastPicture();
        if (!picture.bgra.empty())
            highest = std::max(highest, StampOf(picture));
    }
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_GE(highest, 55);  // past the key frames at 25 and 50
    EXPECT_TRUE(xm().XMPlay_CloseStream(port));
}

TEST_F(XmPlayTest, LibraryWideAnswersAndUnknownAnswersAreZero)
{
    EXPECT_TRUE(xm().XMPlay_InitDDraw(nullptr));
    EXPECT_TRUE(xm().XMPlay_RealeseDDraw());
    EXPECT_EQ(xm().XMPlay_GetFileHeadLength(), 32u);
    EXPECT_EQ(xm().XMPlay_GetSdkVersion(), 0x00010000u);
    const int32_t port = NewPort();
    EXPECT_EQ(xm().XMPlay_GetFileTime(port), 0u);
    EXPECT_EQ(xm().XMPlay_GetPlayedTime(port), 0u);
    EXPECT_EQ(xm().XMPlay_GetCurrentFrameNum(port), 0u);
    EXPECT_EQ(xm().XMPlay_GetFileTotalFrames(port), 0u);
    EXPECT_EQ(xm().XMPlay_GetPlayedFrames(port), 0u);
    EXPECT_FALSE(xm().XMPlay_CloseFile(port));  // nothing open
    EXPECT_FALSE(xm().XMPlay_OpenFile(port, (FixtureFolder() + "/no-such-file.xmv").c_str()));
    EXPECT_NE(xm().XMPlay_GetLastError(port), static_cast<uint32_t>(PLAYAPI_NOERROR));
    EXPECT_FALSE(xm().XMPlay_OpenFile(-1, "x"));
    EXPECT_EQ(xm().XMPlay_GetLastError(-1), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
}

}  // namespace
}  // namespace playback_test

// Playing into a window: pictures reach the window scaled with their aspect
// kept, the end of the file is told exactly once, speeds, pause, stop, sound
// and drawing settings.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "FrameStamp.h"
#include "PlayM4TestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

// Counts file-end callbacks and keeps the last port reported. The fields are atomic because the
// library calls from its own thread.
struct EndCounter {
    std::atomic<int> calls{0};
    std::atomic<int32_t> port{-1};
    // user is the EndCounter passed to SetFileEndCallback.
    static void PLAYAPI OnEnd(int32_t port, void *user)
    {
        auto *self = static_cast<EndCounter *>(user);
        self->port = port;
        ++self->calls;
    }
};

// Polls every 5 ms and returns false once the deadline passes. The condition is always checked at
// least once.
bool WaitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Mean luma with BT.601 weights over BGRA bytes: blue, green and red are at offsets 0, 1 and 2,
// and alpha is skipped.
double MeanLuma(const RecordingWindow::Picture &p)
{
    double sum = 0;
    for (size_t i = 0; i + 3 < p.bgra.size(); i += 4)
        sum += 0.114 * p.bgra[i] + 0.587 * p.bgra[i + 1] + 0.299 * p.bgra[i + 2];
    // An empty picture gives 0 rather than dividing by zero.
    return p.bgra.empty() ? 0 : sum / static_cast<double>(p.bgra.size() / 4);
}

using PlayM4TransportTest = PlayM4Test;

TEST_F(PlayM4TransportTest, PlayPresentsPicturesScaledToTheWindowKeepingTheAspect)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    struct Case {
        int clientWidth, clientHeight, expectWidth, expectHeight;
    };
    // A 640x480 window is filled. 200x300 is limited by width, giving 200x150, and 400x100 is
    // limited by height, giving 132x100.
    for (const Case c : {Case{640, 480, 640, 480}, Case{200, 300, 200, 150}, Case{400, 100, 132, 100}}) {
        RecordingWindow &window = NewWindow(c.clientWidth, c.clientHeight);
        ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
        ASSERT_TRUE(window.WaitForPresent(2, 5s));
        const auto picture = window.LastPicture();
        EXPECT_EQ(picture.width, c.expectWidth);
        EXPECT_EQ(picture.height, c.expectHeight);
        // Stopping lets the next case play the same port into a new window.
        ASSERT_TRUE(api().PlayM4_Stop(port));
    }
}

TEST_F(PlayM4TransportTest, FileEndCallbackComesOnceOnALibraryThread)
{
    const int32_t port = NewPort();
    EndCounter counter;
    // The callback is registered before OpenFile, so it is kept on the port across the open.
    ASSERT_TRUE(api().PlayM4_SetFileEndCallback(port, &EndCounter::OnEnd, &counter));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_SetFileEndMsg(port, window.Handle(), WM_PLAYEND));
    ASSERT_TRUE(api().PlayM4_OpenFile(port, Fixture("plain.mp4").c_str()));
    const uint32_t frames = api().PlayM4_GetFileTotalFrames(port);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(api().PlayM4_Fast(port));  // 2x: the 2 s file ends in about a second
    ASSERT_TRUE(WaitFor([&] { return counter.calls.load() > 0; }, 10s));
    // After the first call, a further 300 ms gives any duplicate call time to arrive before
    // counting.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(counter.port.load(), port);
    EXPECT_EQ(window.MessageCount(WM_PLAYEND), 0);  // the callback replaces the message
    EXPECT_EQ(api().PlayM4_GetCurrentFrameNum(port), frames - 1);  // the last frame stays shown

    // A second end after playing again from the start: told once more.
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    // Seeking 5 frames before the end makes the second end come quickly.
    ASSERT_TRUE(api().PlayM4_SetCurrentFrameNum(port, frames - 5));
    ASSERT_TRUE(WaitFor([&] { return counter.calls.load() > 1; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(counter.calls.load(), 2);
}

struct IndexCounter {
    std::atomic<int> calls{0};
    std::atomic<bool> otherThread{false};
    std::thread::id caller;
    static void PLAYAPI OnIndex(int32_t, void *user)
    {
        auto *self = static_cast<IndexCounter *>(user);
        self->otherThread = std::this_thread::get_id() != self->caller;
        ++self->calls;
    }
};

TEST_F(PlayM4TransportTest, FileIndexCallbackComesOnceWhenTheIndexIsComplete)
{
    const int32_t port = NewPort();
    IndexCounter counter;
    // The id is set before the callback is registered, because indexing may finish and call back
    // as soon as the file opens.
    counter.caller = std::this_thread::get_id();
    ASSERT_TRUE(api().PlayM4_SetFileRefCallBack(port, &IndexCounter::OnIndex, &counter));
    ASSERT_TRUE(api().PlayM4_OpenFile(port, Fixture("long.mp4").c_str()));
    ASSERT_TRUE(WaitFor([&] { return counter.calls.load() > 0; }, 10s));
    EXPECT_TRUE(counter.otherThread);
    // long.mp4 indexes to 100 frames.
    EXPECT_EQ(api().PlayM4_GetFileTotalFrames(port), 100u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(counter.calls.load(), 1);
    // A file that cannot be opened builds no index and tells nothing.
    ASSERT_FALSE(api().PlayM4_OpenFile(port, "/nonexistent.mp4"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counter.calls.load(), 1);
}

TEST_F(PlayM4TransportTest, FileEndMessageIsPostedOnceWhenNoCallbackIsRegistered)
{
    const int32_t port = NewPort();
    RecordingWindow &window = NewWindow(320, 240);
    // A null callback clears any end callback, leaving the posted message as the only notice.
    ASSERT_TRUE(api().PlayM4_SetFileEndCallback(port, nullptr, nullptr));
    ASSERT_TRUE(api().PlayM4_SetFileEndMsg(port, window.Handle(), WM_PLAYEND));
    ASSERT_TRUE(api().PlayM4_OpenFile(port, Fixture("plain.mp4").c_str()));
    // Playing starts 10 frames before the end, so the end comes soon.
    ASSERT_TRUE(api().PlayM4_SetCurrentFrameNum(port, api().PlayM4_GetFileTotalFrames(port) - 10));
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForMessages(WM_PLAYEND, 1, 10s));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(window.MessageCount(WM_PLAYEND), 1);
    const auto message = window.Messages().back();
    // wparam carries the port and lparam is 0; the message is posted from a library thread.
    EXPECT_EQ(message.wparam, static_cast<WPARAM>(port));
    EXPECT_EQ(message.lparam, 0);
    EXPECT_NE(message.thread, std::this_thread::get_id());
}

TEST_F(PlayM4TransportTest, PauseHoldsTheFrameAndResumeGoesOn)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    // Waiting until at least frame 3 makes the pause land mid-playback.
    ASSERT_TRUE(WaitFor([&] { return api().PlayM4_GetCurrentFrameNum(port) >= 3; }, 5s));
    ASSERT_TRUE(api().PlayM4_Pause(port, 1));
    const uint32_t held = api().PlayM4_GetCurrentFrameNum(port);
    std::this_thread::sleep_for(200ms);
    // 200 ms of pause must leave the frame number unchanged.
    EXPECT_EQ(api().PlayM4_GetCurrentFrameNum(port), held);
    ASSERT_TRUE(api().PlayM4_Pause(port, 0));
    EXPECT_TRUE(WaitFor([&] { return api().PlayM4_GetCurrentFrameNum(port) > held; }, 5s));
}

TEST_F(PlayM4TransportTest, StopGoesBackToTheStart)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    // Seeking to frame 40 first makes the return to 0 observable.
    ASSERT_TRUE(api().PlayM4_SetCurrentFrameNum(port, 40));
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(api().PlayM4_Stop(port));
    EXPECT_EQ(api().PlayM4_GetCurrentFrameNum(port), 0u);
    EXPECT_EQ(api().PlayM4_GetPlayedTimeEx(port), 0u);
    const ReferenceVideo reference = DecodeReference(Fixture("bframes.mp4"));
    // The snapshot is matched against a reference decode by best PSNR. Frame 0 shows that the
    // picture, not just the counter, went back.
    EXPECT_EQ(ShownFrame(port, reference), 0);
}

TEST_F(PlayM4TransportTest, FastAndSlowChangeTheRateInDoublings)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    for (int i = 0; i < 5; ++i)  // up to 16x and held there
        ASSERT_TRUE(api().PlayM4_Fast(port));
    // At 16x the 3 s file is played through long before 1x could.
    const auto start = std::chrono::steady_clock::now();
    // At 1x, reaching 2800 ms of the file takes about 2.8 s, so finishing under 2.5 s proves the
    // faster rate.
    ASSERT_TRUE(WaitFor([&] { return api().PlayM4_GetPlayedTimeEx(port) >= 2800; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // Play resets the rate; Slow then halves it: 1/16x barely moves.
    ASSERT_TRUE(api().PlayM4_SetCurrentFrameNum(port, 0));
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(api().PlayM4_Slow(port));
    std::this_thread::sleep_for(500ms);
    // At 1/16x, 500 ms of wall time advances about 31 ms of file time, well under 200.
    EXPECT_LT(api().PlayM4_GetPlayedTimeEx(port), 200u);
}

TEST_F(PlayM4TransportTest, SoundPlaysWithoutADeviceAndVolumeIsKept)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_SetVolume(port, 32767));
    // Only the low 16 bits hold the volume checked here.
    EXPECT_EQ(api().PlayM4_GetVolume(port) & 0xFFFF, 32767u);
    // Sound must start even where no audio device exists.
    ASSERT_TRUE(api().PlayM4_PlaySound(port));
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(WaitFor([&] { return api().PlayM4_GetPlayedTimeEx(port) >= 500; }, 5s));
    // StopSound takes no port; playback must keep advancing after it, from 500 to 700 ms.
    ASSERT_TRUE(api().PlayM4_StopSound());
    EXPECT_TRUE(WaitFor([&] { return api().PlayM4_GetPlayedTimeEx(port) >= 700; }, 5s));
    EXPECT_TRUE(api().PlayM4_SetVolume(port, 70000));  // held at the top of the scale
    EXPECT_EQ(api().PlayM4_GetVolume(port) & 0xFFFF, 65535u);
}

TEST_F(PlayM4TransportTest, ColourIsAppliedWhenDrawing)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(api().PlayM4_Pause(port, 1));
    // Pausing first makes each refresh draw the same frame, so luma differences come from colour
    // alone.
    ASSERT_TRUE(window.WaitForPresent(0, 5s));
    const double neutral = MeanLuma(window.LastPicture());

    // Brightness 110, against 64 for the other three settings, must raise mean luma by more than
    // 20.
    ASSERT_TRUE(api().PlayM4_SetColor(port, 0, 110, 64, 64, 64));
    ASSERT_TRUE(api().PlayM4_RefreshPlay(port));
    const double brighter = MeanLuma(window.LastPicture());
    EXPECT_GT(brighter, neutral + 20);

    int32_t b = 0, c = 0, s = 0, h = 0;
    ASSERT_TRUE(api().PlayM4_GetColor(port, 0, &b, &c, &s, &h));
    EXPECT_EQ(b, 110);
    EXPECT_EQ(c, 64);
    EXPECT_EQ(s, 64);
    EXPECT_EQ(h, 64);
    // 129 is refused with PLAYAPI_ERR_PARAMETER, while 110 and 64 were accepted.
    EXPECT_FALSE(api().PlayM4_SetColor(port, 0, 129, 64, 64, 64));
    EXPECT_EQ(api().PlayM4_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));

    ASSERT_TRUE(api().PlayM4_SetColor(port, 0, 64, 64, 64, 64));
    ASSERT_TRUE(api().PlayM4_RefreshPlay(port));
    // With all four back at 64, luma returns to within 1.0 of the first measurement.
    EXPECT_NEAR(MeanLuma(window.LastPicture()), neutral, 1.0);
}

TEST_F(PlayM4TransportTest, DisplayRegionZoomsToARectangleOfThePicture)
{
    const int32_t port = OpenOn(Fixture("series0.mpg"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(api().PlayM4_Pause(port, 1));
    // The left half of the picture: a portrait area, drawn at full height.
    const pf_rect half{0, 0, 160, 240};
    ASSERT_TRUE(api().PlayM4_SetDisplayRegion(port, 0, &half, window.Handle(), 1));
    ASSERT_TRUE(api().PlayM4_RefreshPlay(port));
    auto picture = window.LastPicture();
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.width, 160);
    // A null rectangle returns to the whole picture, which fills the 320-wide window again.
    ASSERT_TRUE(api().PlayM4_SetDisplayRegion(port, 0, nullptr, window.Handle(), 1));
    ASSERT_TRUE(api().PlayM4_RefreshPlay(port));
    picture = window.LastPicture();
    EXPECT_EQ(picture.width, 320);
    // The whole picture carries the frame stamp the recording was made with.
    EXPECT_EQ(ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4),
              static_cast<int>(api().PlayM4_GetCurrentFrameNum(port)));
}

TEST_F(PlayM4TransportTest, PresentedPicturesCarryTheFrameNumbersOfTheRecording)
{
    const int32_t port = OpenOn(Fixture("series0.mpg"));
    RecordingWindow &window = NewWindow(480, 360);
    ASSERT_TRUE(api().PlayM4_Play(port, window.Handle()));
    ASSERT_TRUE(api().PlayM4_Pause(port, 1));
    ASSERT_TRUE(api().PlayM4_SetCurrentFrameNum(port, 0));  // wherever playing had got to
    for (int step = 0; step < 30; ++step) {
        // Each forward step shows stamp step + 1, counting from frame 0.
        ASSERT_TRUE(api().PlayM4_OneByOne(port));
        const auto picture = window.LastPicture();
        EXPECT_EQ(ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4), step + 1);
    }
    for (int step = 0; step < 10; ++step)
        ASSERT_TRUE(api().PlayM4_OneByOneBack(port));
    const auto picture = window.LastPicture();
    EXPECT_EQ(ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4), 20);
}

// The callback gets no user pointer, so results go to a function-local static instance; atomics
// because a library thread writes them.
struct DisplayCapture {
    std::atomic<int> calls{0};
    std::atomic<int> width{0}, height{0}, size{0}, type{0};
    static void PLAYAPI OnDisplay(int32_t, const uint8_t *, int32_t size, int32_t width, int32_t height, int32_t,
                                  int32_t type, int32_t)
    {
        Instance().calls++;
        Instance().width = width;
        Instance().height = height;
        Instance().size = size;
        Instance().type = type;
    }
    static DisplayCapture &Instance()
    {
        static DisplayCapture capture;
        return capture;
    }
};

TEST_F(PlayM4TransportTest, DisplayCallbackReceivesEveryShownPictureAsI420)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    ASSERT_TRUE(api().PlayM4_SetDisplayCallBack(port, &DisplayCapture::OnDisplay));
    // The shared instance may hold calls from earlier tests, so the count is taken relative to
    // before.
    const int before = DisplayCapture::Instance().calls;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(api().PlayM4_OneByOne(port));
    EXPECT_EQ(DisplayCapture::Instance().calls - before, 3);
    EXPECT_EQ(DisplayCapture::Instance().width, 320);
    EXPECT_EQ(DisplayCapture::Instance().height, 240);
    // An I420 frame is 320*240 luma bytes plus two quarter-size chroma planes: 115200 bytes.
    EXPECT_EQ(DisplayCapture::Instance().size, 320 * 240 * 3 / 2);
    EXPECT_EQ(DisplayCapture::Instance().type, PLAYAPI_FRAME_I420);
    // Unregistering stops later pictures on this port from writing into the static.
    ASSERT_TRUE(api().PlayM4_SetDisplayCallBack(port, nullptr));
}

TEST_F(PlayM4TransportTest, KeyFrameRecordsGiveTheOffsetsFfprobeLists)
{
    const std::string path = Fixture("series0.mpg");
    // KeyFrameOffsets gives the reference byte offsets of the key frames, in order.
    const std::vector<int64_t> offsets = KeyFrameOffsets(path);
    ASSERT_GE(offsets.size(), 3u);
    const int32_t port = OpenOn(path);
    PLAYM4_FRAME_POS pos{};
    ASSERT_TRUE(api().PlayM4_GetKeyFramePos(port, 1500, PLAYAPI_BY_FRAME_TIME, &pos));  // frame 37: key frame 25
    // offsets[1] is the second key frame: frame 25, at 1000 ms.
    EXPECT_EQ(pos.filePos, offsets[1]);
    EXPECT_EQ(pos.frameNum, 25u);
    EXPECT_EQ(pos.frameTime, 1000u);
    // The next key frame after 1500 ms is offsets[2], frame 50.
    ASSERT_TRUE(api().PlayM4_GetNextKeyFramePos(port, 1500, PLAYAPI_BY_FRAME_TIME, &pos));
    EXPECT_EQ(pos.filePos, offsets[2]);
    EXPECT_EQ(pos.frameNum, 50u);
    // By frame number, frame 30 also falls back to key frame 25.
    ASSERT_TRUE(api().PlayM4_GetKeyFramePos(port, 30, PLAYAPI_BY_FRAME_NUM, &pos));
    EXPECT_EQ(pos.frameNum, 25u);
    EXPECT_FALSE(api().PlayM4_GetNextKeyFramePos(port, 2500, PLAYAPI_BY_FRAME_TIME, &pos));  // none after 50
    EXPECT_EQ(api().PlayM4_GetFileHeadLength(), 40u);
}

TEST_F(PlayM4TransportTest, SnapshotBuffersAndBitmaps)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    std::vector<uint8_t> small(100);
    uint32_t size = 0;
    // The 100-byte buffer is too small: the call is refused with PLAYAPI_ERR_BUFFER, and size
    // still reports the bytes needed.
    EXPECT_FALSE(api().PlayM4_GetJPEG(port, small.data(), static_cast<uint32_t>(small.size()), &size));
    EXPECT_EQ(api().PlayM4_GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_BUFFER));
    EXPECT_GT(size, 100u);  // the size it needs
    // The bitmap is 320*240*4 pixel bytes plus a 54-byte header: 307254 bytes.
    std::vector<uint8_t> bmp(320 * 240 * 4 + 54);
    ASSERT_TRUE(api().PlayM4_GetBMP(port, bmp.data(), static_cast<uint32_t>(bmp.size()), &size));
    EXPECT_EQ(size, 320u * 240u * 4u + 54u);
    // A BMP file starts with the bytes 'B' and 'M'.
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // ConvertToBmpFile writes what a display callback hands out.
    std::vector<uint8_t> i420(320 * 240 * 3 / 2, 128);
    const std::string file = FixtureFolder() + "/converted.bmp";
    ASSERT_TRUE(api().PlayM4_ConvertToBmpFile(i420.data(), static_cast<int32_t>(i420.size()), 320, 240,
                                              PLAYAPI_FRAME_I420, file.c_str()));
    EXPECT_EQ(ReadAll(file).size(), 320u * 240u * 4u + 54u);
    // Refused because the stated size, 100, is smaller than a 320x240 I420 frame.
    EXPECT_FALSE(api().PlayM4_ConvertToBmpFile(i420.data(), 100, 320, 240, PLAYAPI_FRAME_I420, file.c_str()));
}

}  // namespace
}  // namespace playback_test

// Playing into a window: pictures reach the window scaled with their aspect
// kept, the end of the file is told exactly once, speeds, pause, stop, sound
// and drawing settings.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "FrameStamp.h"
#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

// Filled through the user pointer by the library's file-end callback. Both fields are atomic
// because the test polls them while the callback may run on another thread.
struct EndCounter {
    std::atomic<int> calls{0};
    std::atomic<int32_t> port{-1};
    static void PLAYAPI OnEnd(int32_t port, void *user)
    {
        auto *self = static_cast<EndCounter *>(user);
        // Keeps the port the library reported, so the test can check it against the registered
        // one.
        self->port = port;
        ++self->calls;
    }
};

// Checks the condition every 5 ms and answers true as soon as it holds. The deadline is checked
// only after a failed check, so with a 10 ms timeout the checks fall at about 0, 5 and 10 ms, and
// false comes at about 15 ms.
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

// Averages BT.601 luma over the BGRA pixels, using weights 0.114, 0.587 and 0.299 for blue, green
// and red, and ignores alpha. An empty picture answers 0 instead of dividing by zero.
double MeanLuma(const RecordingWindow::Picture &p)
{
    double sum = 0;
    for (size_t i = 0; i + 3 < p.bgra.size(); i += 4)
        sum += 0.114 * p.bgra[i] + 0.587 * p.bgra[i + 1] + 0.299 * p.bgra[i + 2];
    return p.bgra.empty() ? 0 : sum / static_cast<double>(p.bgra.size() / 4);
}

using LibraryTransportTest = LibraryTest;
using PlayM4TransportTest = PlayM4Test;

TEST_P(LibraryTransportTest, PlayPresentsPicturesScaledToTheWindowKeepingTheAspect)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    struct Case {
        int clientWidth, clientHeight, expectWidth, expectHeight;
    };
    // plain.mp4 is 320x240, so 4:3. The 200x300 area is limited by its width and gives 200x150.
    // The 400x100 area is limited by its height: 100 high, and 100*4/3 is about 133 wide, for
    // which the test requires the libraries' 132.
    for (const Case c : {Case{640, 480, 640, 480}, Case{200, 300, 200, 150}, Case{400, 100, 132, 100}}) {
        RecordingWindow &window = NewWindow(c.clientWidth, c.clientHeight);
        ASSERT_TRUE(lib().Play(port, window.Handle()));
        ASSERT_TRUE(window.WaitForPresent(2, 5s));
        const auto picture = window.LastPicture();
        EXPECT_EQ(picture.width, c.expectWidth);
        EXPECT_EQ(picture.height, c.expectHeight);
        // Stopping at the end of each case lets the next Play bind the same port to the next
        // window.
        ASSERT_TRUE(lib().Stop(port));
    }
}

TEST_P(LibraryTransportTest, FileEndCallbackComesOnceOnALibraryThread)
{
    const int32_t port = NewPort();
    EndCounter counter;
    ASSERT_TRUE(lib().SetFileEndCallback(port, &EndCounter::OnEnd, &counter));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().SetFileEndMsg(port, window.Handle(), WM_PLAYEND));
    ASSERT_TRUE(lib().OpenFile(port, Fixture("plain.mp4").c_str()));
    const uint32_t frames = lib().GetFileTotalFrames(port);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(lib().Fast(port));  // 2x: the 2 s file ends in about a second
    // The count is polled because the callback arrives on a library thread.
    ASSERT_TRUE(WaitFor([&] { return counter.calls.load() > 0; }, 10s));
    // The extra wait gives a duplicate end notification time to arrive before the count is
    // checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(counter.port.load(), port);
    EXPECT_EQ(window.MessageCount(WM_PLAYEND), 0);  // the callback replaces the message
    EXPECT_EQ(lib().GetCurrentFrameNum(port), frames - 1);  // the last frame stays shown

    // A second end after playing again from the start: told once more.
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    // Jumping to 5 frames before the end keeps the wait for the second end short. The count must
    // then be exactly 2.
    ASSERT_TRUE(lib().SetCurrentFrameNum(port, frames - 5));
    ASSERT_TRUE(WaitFor([&] { return counter.calls.load() > 1; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(counter.calls.load(), 2);
}

// caller holds the test thread's id and is written before the callback is registered, so the
// callback can compare its own thread against it.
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

TEST_P(LibraryTransportTest, FileIndexCallbackComesOnceWhenTheIndexIsComplete)
{
    const int32_t port = NewPort();
    IndexCounter counter;
    counter.caller = std::this_thread::get_id();
    ASSERT_TRUE(lib().SetFileRefCallBack(port, &IndexCounter::OnIndex, &counter));
    ASSERT_TRUE(lib().OpenFile(port, Fixture("long.mp4").c_str()));
    // The index is built in the background after OpenFile, so the test waits for the callback
    // instead of expecting it before OpenFile returns.
    ASSERT_TRUE(WaitFor([&] { return counter.calls.load() > 0; }, 10s));
    EXPECT_TRUE(counter.otherThread);
    // The total of 100 frames for long.mp4 is checked once the index is complete.
    EXPECT_EQ(lib().GetFileTotalFrames(port), 100u);
    // This pause gives a second index notification time to arrive.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(counter.calls.load(), 1);
    // A file that cannot be opened builds no index and tells nothing.
    ASSERT_FALSE(lib().OpenFile(port, "/nonexistent.mp4"));
    // A failed open on the same port must not bring a further index notification.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counter.calls.load(), 1);
}

TEST_P(LibraryTransportTest, FileEndMessageIsPostedOnceWhenNoCallbackIsRegistered)
{
    const int32_t port = NewPort();
    RecordingWindow &window = NewWindow(320, 240);
    // With the callback cleared by nulls, the library must post WM_PLAYEND instead. While a
    // callback is set, the message is held back.
    ASSERT_TRUE(lib().SetFileEndCallback(port, nullptr, nullptr));
    ASSERT_TRUE(lib().SetFileEndMsg(port, window.Handle(), WM_PLAYEND));
    ASSERT_TRUE(lib().OpenFile(port, Fixture("plain.mp4").c_str()));
    // Starting 10 frames before the end keeps the wait short.
    ASSERT_TRUE(lib().SetCurrentFrameNum(port, lib().GetFileTotalFrames(port) - 10));
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(window.WaitForMessages(WM_PLAYEND, 1, 10s));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(window.MessageCount(WM_PLAYEND), 1);
    const auto message = window.Messages().back();
    // The message carries the port in wparam and 0 in lparam, and it is posted from a thread other
    // than the test's.
    EXPECT_EQ(message.wparam, static_cast<WPARAM>(port));
    EXPECT_EQ(message.lparam, 0);
    EXPECT_NE(message.thread, std::this_thread::get_id());
}

TEST_P(LibraryTransportTest, PauseHoldsTheFrameAndResumeGoesOn)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    // Waiting for frame 3 makes sure playback is moving before it is paused.
    ASSERT_TRUE(WaitFor([&] { return lib().GetCurrentFrameNum(port) >= 3; }, 5s));
    ASSERT_TRUE(lib().Pause(port, 1));
    const uint32_t held = lib().GetCurrentFrameNum(port);
    std::this_thread::sleep_for(200ms);
    // The frame number must not move during 200 ms of pause.
    EXPECT_EQ(lib().GetCurrentFrameNum(port), held);
    ASSERT_TRUE(lib().Pause(port, 0));
    EXPECT_TRUE(WaitFor([&] { return lib().GetCurrentFrameNum(port) > held; }, 5s));
}

TEST_P(LibraryTransportTest, StopGoesBackToTheStart)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    // Seeking to frame 40 first makes the return to frame 0 observable.
    ASSERT_TRUE(lib().SetCurrentFrameNum(port, 40));
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(lib().Stop(port));
    EXPECT_EQ(lib().GetCurrentFrameNum(port), 0u);
    EXPECT_EQ(lib().GetPlayedTimeEx(port), 0u);
    const ReferenceVideo reference = DecodeReference(Fixture("bframes.mp4"));
    // The snapshot must match reference frame 0 by PSNR, so Stop also shows the first picture and
    // does not only reset the counters.
    EXPECT_EQ(ShownFrame(port, reference), 0);
}

TEST_P(LibraryTransportTest, FastAndSlowChangeTheRateInDoublings)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    for (int i = 0; i < 5; ++i)  // up to 16x and held there
        ASSERT_TRUE(lib().Fast(port));
    // At 16x the 3 s file is played through long before 1x could.
    const auto start = std::chrono::steady_clock::now();
    // Reaching 2800 ms of the 3 s file takes about 175 ms at 16x, while 1x would need 2.8 s. The
    // 2.5 s bound tells the two apart.
    ASSERT_TRUE(WaitFor([&] { return lib().GetPlayedTimeEx(port) >= 2800; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);

    // Play resets the rate; Slow then halves it: 1/16x barely moves.
    ASSERT_TRUE(lib().SetCurrentFrameNum(port, 0));
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    // Five halvings from 1x pass through 1/2, 1/4, 1/8 and 1/16, where the rate is expected to
    // stay.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(lib().Slow(port));
    std::this_thread::sleep_for(500ms);
    // At 1/16x, 500 ms of wall time is about 31 ms of media, well under the 200 ms bound.
    EXPECT_LT(lib().GetPlayedTimeEx(port), 200u);
}

TEST_P(LibraryTransportTest, SoundPlaysWithoutADeviceAndVolumeIsKept)
{
    const int32_t port = OpenOn(Fixture("bframes.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().SetVolume(port, 32767));
    // Only the low 16 bits are compared, so whatever a library keeps in the upper half is ignored.
    EXPECT_EQ(lib().GetVolume(port) & 0xFFFF, 32767u);
    ASSERT_TRUE(lib().PlaySound(port));
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(WaitFor([&] { return lib().GetPlayedTimeEx(port) >= 500; }, 5s));
    // StopSound takes no port. Video playback must go on after it and reach 700 ms.
    ASSERT_TRUE(lib().StopSound());
    EXPECT_TRUE(WaitFor([&] { return lib().GetPlayedTimeEx(port) >= 700; }, 5s));
    EXPECT_TRUE(lib().SetVolume(port, 70000));  // held at the top of the scale
    // 70000 is clamped to 65535, the largest value the low 16 bits can hold.
    EXPECT_EQ(lib().GetVolume(port) & 0xFFFF, 65535u);
}

TEST_P(LibraryTransportTest, ColourIsAppliedWhenDrawing)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    // Pausing keeps one picture on display, so every luma measurement below is taken of the same
    // frame.
    ASSERT_TRUE(lib().Pause(port, 1));
    ASSERT_TRUE(window.WaitForPresent(0, 5s));
    const double neutral = MeanLuma(window.LastPicture());

    // Brightness goes to 110 while the other three stay at 64. The mean luma must then rise by
    // more than 20.
    ASSERT_TRUE(lib().SetColor(port, 0, 110, 64, 64, 64));
    // LastPicture is read right after RefreshPlay, so the redraw with the new colour must have
    // reached the window by the time RefreshPlay returns.
    ASSERT_TRUE(lib().RefreshPlay(port));
    const double brighter = MeanLuma(window.LastPicture());
    EXPECT_GT(brighter, neutral + 20);

    int32_t b = 0, c = 0, s = 0, h = 0;
    ASSERT_TRUE(lib().GetColor(port, 0, &b, &c, &s, &h));
    EXPECT_EQ(b, 110);
    EXPECT_EQ(c, 64);
    EXPECT_EQ(s, 64);
    EXPECT_EQ(h, 64);
    // A brightness of 129 is rejected with a parameter error and, by the next check, leaves the
    // picture as the restore below expects.
    EXPECT_FALSE(lib().SetColor(port, 0, 129, 64, 64, 64));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));

    ASSERT_TRUE(lib().SetColor(port, 0, 64, 64, 64, 64));
    ASSERT_TRUE(lib().RefreshPlay(port));
    // Going back to 64 on all four settings must bring the mean luma to within 1 of the first
    // measurement.
    EXPECT_NEAR(MeanLuma(window.LastPicture()), neutral, 1.0);
}

TEST_F(PlayM4TransportTest, DisplayRegionZoomsToARectangleOfThePicture)
{
    const int32_t port = OpenOn(Fixture("series0.mpg"));
    RecordingWindow &window = NewWindow(320, 240);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(lib().Pause(port, 1));
    // The left half of the picture: a portrait area, drawn at full height.
    const pf_rect half{0, 0, 160, 240};
    // In a 320x240 window, the half-width area drawn at full height with its aspect kept comes out
    // 160 wide and 240 high.
    ASSERT_TRUE(lib().SetDisplayRegion(port, 0, &half, window.Handle(), 1));
    ASSERT_TRUE(lib().RefreshPlay(port));
    auto picture = window.LastPicture();
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.width, 160);
    // A null region goes back to the whole picture, 320 wide.
    ASSERT_TRUE(lib().SetDisplayRegion(port, 0, nullptr, window.Handle(), 1));
    ASSERT_TRUE(lib().RefreshPlay(port));
    picture = window.LastPicture();
    EXPECT_EQ(picture.width, 320);
    // The whole picture carries the frame stamp the recording was made with.
    EXPECT_EQ(ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4),
              static_cast<int>(lib().GetCurrentFrameNum(port)));
}

TEST_P(LibraryTransportTest, PresentedPicturesCarryTheFrameNumbersOfTheRecording)
{
    const int32_t port = OpenOn(Fixture("series0.mpg"));
    RecordingWindow &window = NewWindow(480, 360);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    ASSERT_TRUE(lib().Pause(port, 1));
    ASSERT_TRUE(lib().SetCurrentFrameNum(port, 0));  // wherever playing had got to
    for (int step = 0; step < 30; ++step) {
        // Each OneByOne shows the next picture, and LastPicture is read at once. After the seek to
        // 0, step 0 shows stamp 1, and after 30 steps the stamp is 30.
        ASSERT_TRUE(lib().OneByOne(port));
        const auto picture = window.LastPicture();
        EXPECT_EQ(ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4), step + 1);
    }
    for (int step = 0; step < 10; ++step)
        ASSERT_TRUE(lib().OneByOneBack(port));
    const auto picture = window.LastPicture();
    // Ten steps back from stamp 30 give 20.
    EXPECT_EQ(ReadFrameStamp(picture.bgra.data(), picture.width, picture.height, picture.width * 4), 20);
}

TEST_P(LibraryTransportTest, DisplayCallbackReceivesEveryShownPictureAsI420)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    DisplayCapture capture;
    ASSERT_TRUE(lib().SetDisplayCapture(port, &capture));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lib().OneByOne(port));
    EXPECT_EQ(capture.calls, 3);
    EXPECT_EQ(capture.width, 320);
    EXPECT_EQ(capture.height, 240);
    // An I420 picture of 320x240 is 76800 luma bytes plus two quarter-size chroma planes: 115200
    // bytes.
    EXPECT_EQ(capture.size, 320 * 240 * 3 / 2);
    EXPECT_EQ(capture.type, PLAYAPI_FRAME_I420);
    ASSERT_TRUE(lib().SetDisplayCapture(port, nullptr));
    ASSERT_TRUE(lib().OneByOne(port));
    EXPECT_EQ(capture.calls, 3);  // removed
}

TEST_P(LibraryTransportTest, KeyFrameRecordsGiveTheOffsetsFfprobeLists)
{
    const std::string path = Fixture("series0.mpg");
    // offsets[k] is the byte position of the k-th key frame. The expectations below put key frames
    // at frames 25 and 50, which at 40 ms a frame are 1000 ms and 2000 ms.
    const std::vector<int64_t> offsets = KeyFrameOffsets(path);
    ASSERT_GE(offsets.size(), 3u);
    const int32_t port = OpenOn(path);
    KeyFrameRecord pos;
    ASSERT_TRUE(lib().KeyFramePos(port, 1500, PLAYAPI_BY_FRAME_TIME, false, &pos));  // frame 37: key frame 25
    EXPECT_EQ(pos.filePos, offsets[1]);
    EXPECT_EQ(pos.frameNum, 25u);
    EXPECT_EQ(pos.frameTime, 1000u);
    EXPECT_TRUE(pos.reservedZero);
    ASSERT_TRUE(lib().KeyFramePos(port, 1500, PLAYAPI_BY_FRAME_TIME, true, &pos));
    EXPECT_EQ(pos.filePos, offsets[2]);
    EXPECT_EQ(pos.frameNum, 50u);
    // Frame 30 lies between key frames 25 and 50, so a search backward answers 25 and a search
    // forward answers 50.
    ASSERT_TRUE(lib().KeyFramePos(port, 30, PLAYAPI_BY_FRAME_NUM, false, &pos));
    EXPECT_EQ(pos.frameNum, 25u);
    ASSERT_TRUE(lib().KeyFramePos(port, 30, PLAYAPI_BY_FRAME_NUM, true, &pos));
    EXPECT_EQ(pos.frameNum, 50u);
    // None after 50 within the recording: the end of the recording answers.
    ASSERT_TRUE(lib().KeyFramePos(port, 2500, PLAYAPI_BY_FRAME_TIME, true, &pos));
    // With no key frame after 50, the forward search answers the recording's end: 75 frames at 40
    // ms each is 3000 ms.
    EXPECT_EQ(pos.frameNum, 75u);
    EXPECT_EQ(pos.frameTime, 3000u);
    EXPECT_GT(pos.filePos, offsets[2]);
    EXPECT_LE(static_cast<uintmax_t>(pos.filePos), std::filesystem::file_size(path));
    EXPECT_FALSE(lib().KeyFramePos(port, 3001, PLAYAPI_BY_FRAME_TIME, true, &pos));  // past the end
    // 3 is neither the frame-number search type nor the frame-time search type, so the call fails
    // with a parameter error.
    EXPECT_FALSE(lib().KeyFramePos(port, 1500, 3, false, &pos));                     // no such search
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
}

// A search for the key frame after a point past the last key frame answers
// the end of the recording, so that a clip ending in the last group of
// pictures runs to the end: the frame count, the length, and the offset
// just past the last frame's data, which is not the file's end where the
// recording is followed by its index (hxv) or by the zeros of a file the
// recorder allocated in advance; the search over those zeros stays short.
TEST_P(LibraryTransportTest, ASearchPastTheLastKeyFrameAnswersTheEndOfTheRecordingData)
{
    // 32 MiB of zero padding, and a 64 KiB allowance for reading ahead.
    constexpr uintmax_t kPadding = 32u << 20;
    constexpr uintmax_t kReadAhead = 64u << 10;  // what a reader reads past the frame it hands out
    for (const char *name : {"series0.mpg", "series1.dav", "series10.hxv", "series18.xmv", "series28.tan", "plain.mp4"}) {
        const std::string recording = Fixture(name);
        ASSERT_FALSE(recording.empty()) << name;
        const uintmax_t size = std::filesystem::file_size(recording);
        const std::string padded = FixtureFolder() + "/padded-" + name;
        std::filesystem::copy_file(recording, padded, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(padded, size + kPadding);  // sparse: small on disk
        const bool indexed = std::string(name) == "series10.hxv";
        const uintmax_t dataEnd = indexed ? size - 200016 : size;
        for (const std::string &path : {recording, padded}) {
            SCOPED_TRACE(path);
            const int32_t port = OpenOn(path);
            KeyFrameRecord last, end;
            // The last key frame (this search waits for the whole index), then the count.
            ASSERT_TRUE(lib().KeyFramePos(port, 3600000, PLAYAPI_BY_FRAME_TIME, false, &last));
            const uint32_t frames = lib().GetFileTotalFrames(port);
            ASSERT_GT(frames, last.frameNum);
            // For example, 75 frames give 3000 ms.
            const uint32_t lengthMs = frames * 40;  // 25 pictures a second
            // Four points past the last key frame, given by frame and by time: the frame right
            // after it, the frame count, the time 1 ms after it, and the length. Each must answer
            // the end of the recording.
            for (const auto &[value, type] : {std::pair{last.frameNum + 1, PLAYAPI_BY_FRAME_NUM},
                                              std::pair{frames, PLAYAPI_BY_FRAME_NUM},
                                              std::pair{last.frameTime + 1, PLAYAPI_BY_FRAME_TIME},
                                              std::pair{lengthMs, PLAYAPI_BY_FRAME_TIME}}) {
                SCOPED_TRACE(testing::Message() << "value " << value << " type " << type);
                const auto asked = std::chrono::steady_clock::now();
                ASSERT_TRUE(lib().KeyFramePos(port, value, type, true, &end));
                EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the zeros were read through";
                EXPECT_EQ(end.frameNum, frames);
                EXPECT_EQ(end.frameTime, lengthMs);
                EXPECT_GT(end.filePos, last.filePos);
                // The end offset may lie up to kReadAhead past the end of the data. Only unindexed
                // files may fall up to kReadAhead short of it; the indexed file must be at or past
                // it.
                EXPECT_LE(static_cast<uintmax_t>(end.filePos), dataEnd + kReadAhead);
                EXPECT_GE(static_cast<uintmax_t>(end.filePos), dataEnd - (indexed ? 0 : kReadAhead));
            }
            // Both the plain copy and the padded copy must refuse a point one frame or one
            // millisecond past the end.
            EXPECT_FALSE(lib().KeyFramePos(port, frames + 1, PLAYAPI_BY_FRAME_NUM, true, &end)) << "past the end";
            EXPECT_FALSE(lib().KeyFramePos(port, lengthMs + 1, PLAYAPI_BY_FRAME_TIME, true, &end)) << "past the end";
        }
    }
}

TEST_P(LibraryTransportTest, SnapshotBuffersAndBitmaps)
{
    const int32_t port = OpenOn(Fixture("plain.mp4"));
    std::vector<uint8_t> small(100);
    uint32_t size = 0;
    // A 100-byte buffer is too small. The call fails with a buffer error and still reports the
    // size it needs.
    EXPECT_FALSE(lib().GetJpeg(port, small.data(), static_cast<uint32_t>(small.size()), &size));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_BUFFER));
    EXPECT_GT(size, 100u);  // the size it needs
    // A 54-byte header followed by 4 bytes a pixel: 320*240*4 + 54 = 307254 bytes.
    std::vector<uint8_t> bmp(320 * 240 * 4 + 54);
    ASSERT_TRUE(lib().GetBmp(port, bmp.data(), static_cast<uint32_t>(bmp.size()), &size));
    EXPECT_EQ(size, 320u * 240u * 4u + 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // ConvertToBmpFile writes what a display callback hands out.
    std::vector<uint8_t> i420(320 * 240 * 3 / 2, 128);
    const std::string file = FixtureFolder() + "/converted.bmp";
    ASSERT_TRUE(lib().ConvertToBmpFile(i420.data(), static_cast<int32_t>(i420.size()), 320, 240,
                                              PLAYAPI_FRAME_I420, file.c_str()));
    EXPECT_EQ(ReadAll(file).size(), 320u * 240u * 4u + 54u);
    // A length of 100 is far below the 115200 bytes of a 320x240 I420 picture, so the conversion
    // fails.
    EXPECT_FALSE(lib().ConvertToBmpFile(i420.data(), 100, 320, 240, PLAYAPI_FRAME_I420, file.c_str()));
}

TEST_P(LibraryTransportTest, KeptValuesAreCheckedAndAnsweredBack)
{
    const int32_t port = NewPort();
    struct Case {
        const char *what;
        std::function<int32_t()> set;
        bool accepted;
        std::function<int64_t()> get;
        int64_t expected;  // what get answers afterwards
    };
    // The cases run in order, and each rejected value is checked to leave the last accepted one in
    // place: stream mode 2 leaves 1, display buffer 0 leaves 50, and display type 3 leaves the
    // quarter display.
    const Case cases[] = {
        {"stream mode 1", [&] { return lib().SetStreamOpenMode(port, 1); }, true,
         [&] { return lib().GetStreamOpenMode(port); }, 1},
        {"stream mode 2", [&] { return lib().SetStreamOpenMode(port, 2); }, false,
         [&] { return lib().GetStreamOpenMode(port); }, 1},
        {"display buffer 50", [&] { return lib().SetDisplayBuf(port, 50); }, true,
         [&] { return lib().GetDisplayBuf(port); }, 50},
        {"display buffer 0", [&] { return lib().SetDisplayBuf(port, 0); }, false,
         [&] { return lib().GetDisplayBuf(port); }, 50},
        {"quarter display", [&] { return lib().SetDisplayType(port, PLAYAPI_DISPLAY_QUARTER); }, true,
         [&] { return lib().GetDisplayType(port); }, PLAYAPI_DISPLAY_QUARTER},
        {"display type 3", [&] { return lib().SetDisplayType(port, 3); }, false,
         [&] { return lib().GetDisplayType(port); }, PLAYAPI_DISPLAY_QUARTER},
        {"normal display", [&] { return lib().SetDisplayType(port, PLAYAPI_DISPLAY_NORMAL); }, true,
         [&] { return lib().GetDisplayType(port); }, PLAYAPI_DISPLAY_NORMAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set() != 0, c.accepted);
        // An accepted set must answer 0 from GetLastError, so a success clears the error left by a
        // rejection before it.
        EXPECT_EQ(lib().GetLastError(port), c.accepted ? 0u : static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
        EXPECT_EQ(c.get(), c.expected);
    }
    EXPECT_TRUE(lib().SetStreamOpenMode(port, 0));
    EXPECT_TRUE(lib().SetDisplayBuf(port, 15));
    // Device 0 is accepted, while device 1 fails with a not-supported error rather than a
    // parameter error.
    EXPECT_TRUE(lib().SetDDrawDevice(port, 0));
    EXPECT_FALSE(lib().SetDDrawDevice(port, 1));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_NOT_SUPPORTED));
}

// Runs every TEST_P of this suite once for each of the five libraries in kAllLibraries, named by
// LibraryName. The TEST_F above runs only for PlayM4.
INSTANTIATE_LIBRARY_TESTS(LibraryTransportTest);

}  // namespace
}  // namespace playback_test

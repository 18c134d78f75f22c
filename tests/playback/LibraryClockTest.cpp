// The libraries' extension (playext.h) through the table each one hands out:
// the recorder's clock of the picture on display, its range, a seek to a
// clock (also across a gap in recording, in every series that keeps a
// clock), and the cameras of a DHAV file or stream that interleaves two.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DahFrame.h"
#include "FrameStamp.h"
#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

// The frames of a DHAV file we wrote, each as its bytes.
std::vector<std::vector<uint8_t>> DhavFrames(const std::vector<uint8_t> &bytes)
{
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + dah::kHeaderSize <= bytes.size();) {
        const auto h = dah::ParseHeader(bytes.data() + at);
        if (!h || at + h->length > bytes.size())
            break;
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + h->length));
        at += h->length;
    }
    return frames;
}

void SetChannel(std::vector<uint8_t> &frame, uint8_t channel)
{
    auto h = dah::ParseHeader(frame.data());
    ASSERT_TRUE(h);
    h->channel = channel;
    const auto header = dah::SerializeHeader(*h);
    std::memcpy(frame.data(), header.data(), header.size());
}

using namespace std::chrono_literals;

// Two mkrecording DHAV recordings interleaved frame by frame as channels 5
// and 2, channel 5's frames first (75 pictures of 320x240, 40 of 160x120).
std::vector<uint8_t> TwoCameras()
{
    const std::string small = FixtureFolder() + "/camera-small.dav";
    if (RunCommand(std::string(MKRECORDING_EXECUTABLE) +
                   " --series dah --synthetic --frames 40 --fps 25 --size 160x120 --gop 10 '" + small +
                   "' >/dev/null 2>&1") != 0)
        return {};
    auto big = DhavFrames(ReadAll(Fixture("series1.dav")));
    auto little = DhavFrames(ReadAll(small));
    if (big.empty() || little.empty())
        return {};
    std::vector<uint8_t> both;
    for (size_t i = 0; i < std::max(big.size(), little.size()); ++i) {
        if (i < big.size()) {
            SetChannel(big[i], 5);
            both.insert(both.end(), big[i].begin(), big[i].end());
        }
        if (i < little.size()) {
            SetChannel(little[i], 2);
            both.insert(both.end(), little[i].begin(), little[i].end());
        }
    }
    return both;
}

// A recording made here on the recorder's clock: it starts at
// 2024-02-29 23:59:58 (the day and the month end two seconds in), 100
// pictures at 25 fps in groups of 25, and picture 50 was taken five minutes
// after picture 49, as where a motion-triggered recording resumes.
constexpr int64_t kClockStart = 1709251198000;  // 2024-02-29 23:59:58
constexpr int kGapFrame = 50;
constexpr int64_t kGapMs = 300'000;

int64_t ClockOf(int64_t frame)
{
    return kClockStart + frame * 40 + (frame >= kGapFrame ? kGapMs : 0);
}

std::string GapRecording(const std::string &series)
{
    const std::string path = FixtureFolder() + "/clock-gap." + series;
    if (std::filesystem::exists(path))
        return path;
    const std::string clock = series == "hxv" ? "" : " --clock 2024-02-29T23:59:58";
    return RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series " + series +
                      " --synthetic --frames 100 --fps 25 --size 160x120 --gop 25 --gap 50:300" + clock + " '" +
                      path + "' >/dev/null 2>&1") == 0
               ? path
               : std::string();
}

// Three hours of xmv at 25 fps on the recorder's clock from kClockStart:
// mkrecording's 20-s clip repeated without coding it again, 270,000
// pictures of 128x96 (about 76 MB), which take the index a few tenths of a
// second or more to list.
constexpr int64_t kLongFrames = 270'000;

std::string ThreeHoursOfXmv()
{
    static const std::string made = [] {
        const std::string folder = FixtureFolder();
        const std::string clip = folder + "/clock-clip.mpg", copy = folder + "/clock-clip.mp4",
                          list = folder + "/clock-clip.txt", joined = folder + "/clock-three-hours.mp4",
                          out = folder + "/clock-three-hours.xmv";
        if (RunCommand(std::string(MKRECORDING_EXECUTABLE) +
                       " --series hik --synthetic --frames 500 --fps 25 --size 128x96 --gop 50 --crf 35 --audio none '" +
                       clip + "' >/dev/null 2>&1") != 0 ||
            RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -i '" + clip + "' -c:v copy '" + copy +
                       "'") != 0)
            return std::string();
        {
            std::ofstream names(list);
            for (int64_t i = 0; i < kLongFrames / 500; ++i)
                names << "file '" << copy << "'\n";
        }
        if (RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f concat -safe 0 -i '" + list +
                       "' -c copy '" + joined + "'") != 0 ||
            RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series xmv --clock 2024-02-29T23:59:58 --audio none '" +
                       joined + "' '" + out + "' >/dev/null 2>&1") != 0)
            return std::string();
        return out;
    }();
    return made;
}

struct IndexFlag {
    std::atomic<bool> done{false};
    static void PLAYAPI OnIndex(int32_t, void *user) { static_cast<IndexFlag *>(user)->done = true; }
};

class ClockTest : public LibraryTest {
protected:
    const PLAYEXT_TABLE &ext()
    {
        EXPECT_TRUE(lib().extension);
        return *lib().extension;
    }
    int Stamp(int32_t port, int width, int height)
    {
        const auto picture = Snapshot(port);
        return picture.empty() ? -1 : ReadFrameStamp(picture.data(), width, height, width * 4);
    }
};

TEST_P(ClockTest, TheTableIsHandedOutWhole)
{
    const PLAYEXT_TABLE *table = lib().extension;
    ASSERT_TRUE(table);
    EXPECT_EQ(table->version, static_cast<uint32_t>(PLAYEXT_VERSION));
    EXPECT_EQ(table->size, sizeof(PLAYEXT_TABLE));
    EXPECT_TRUE(table->GetPictureClock && table->GetClockRange && table->SeekToClock && table->GetCameraCount &&
                table->GetCamera && table->SelectCamera);
    // Every call answers false on a port with nothing open, as the other
    // entry points do.
    const int32_t port = NewPort();
    int64_t clock = 0, last = 0;
    EXPECT_FALSE(table->GetPictureClock(port, &clock));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_ORDER));
    EXPECT_FALSE(table->GetClockRange(port, &clock, &last));
    EXPECT_FALSE(table->SeekToClock(port, 0));
    EXPECT_FALSE(table->SelectCamera(port, 0));
    EXPECT_FALSE(table->GetPictureClock(PLAYAPI_PORT_COUNT, &clock));
}

// The clock of the picture on display after seeks and steps, and a seek to a
// clock landing on the frame at or before it (25 fps: a frame every 40 ms).
TEST_P(ClockTest, TheClockOfThePictureOnDisplayAndASeekToAClock)
{
    const int32_t port = OpenOn(Fixture("series1.dav"));
    int64_t first = 0, last = 0;
    ASSERT_TRUE(ext().GetClockRange(port, &first, &last));
    EXPECT_EQ(last - first, 74 * 40);
    int64_t clock = 0;
    ASSERT_TRUE(ext().GetPictureClock(port, &clock));
    EXPECT_EQ(clock, first);
    for (const uint32_t frame : {30u, 74u, 3u}) {
        ASSERT_TRUE(lib().SetCurrentFrameNum(port, frame));
        ASSERT_TRUE(ext().GetPictureClock(port, &clock));
        EXPECT_EQ(clock, first + int64_t(frame) * 40) << frame;
    }
    ASSERT_TRUE(lib().OneByOne(port));
    ASSERT_TRUE(ext().GetPictureClock(port, &clock));
    EXPECT_EQ(clock, first + 4 * 40);
    struct Case {
        int64_t target;
        int frame;
    };
    for (const Case c : {Case{first + 30 * 40 + 39, 30}, Case{first + 50 * 40, 50}, Case{first, 0},
                         Case{last + 100000, 74}}) {
        ASSERT_TRUE(ext().SeekToClock(port, c.target)) << c.target - first;
        EXPECT_EQ(lib().GetCurrentFrameNum(port), static_cast<uint32_t>(c.frame));
        EXPECT_EQ(Stamp(port, 320, 240), c.frame);
        ASSERT_TRUE(ext().GetPictureClock(port, &clock));
        EXPECT_EQ(clock, first + c.frame * 40);
    }
    EXPECT_FALSE(ext().SeekToClock(port, first - 1));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
    int32_t count = 0, camera = -1;
    ASSERT_TRUE(ext().GetCameraCount(port, &count));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(ext().GetCamera(port, &camera));
    EXPECT_EQ(camera, 0);
}

TEST_P(ClockTest, AnMp4AnswersItsCreationTime)
{
    const std::string path = FixtureFolder() + "/created.mp4";
    ASSERT_EQ(RunCommand(std::string(FFMPEG_EXECUTABLE) +
                         " -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v mpeg4 -g 25 "
                         "-metadata creation_time=2024-03-05T10:20:30Z '" + path + "'"),
              0);
    const int32_t port = OpenOn(path);
    const int64_t created = 1709634030000;  // 2024-03-05 10:20:30
    int64_t first = 0, last = 0, clock = 0;
    ASSERT_TRUE(ext().GetClockRange(port, &first, &last));
    EXPECT_EQ(first, created);
    EXPECT_EQ(last, created + 49 * 40);
    ASSERT_TRUE(lib().SetCurrentFrameNum(port, 10));
    ASSERT_TRUE(ext().GetPictureClock(port, &clock));
    EXPECT_EQ(clock, created + 400);
    ASSERT_TRUE(ext().SeekToClock(port, created + 1000 + 20));
    EXPECT_EQ(lib().GetCurrentFrameNum(port), 25u);
}

// An MP4 without a creation time, and an hxv recording: its container
// keeps each frame's time but no date (the gap in it is only a jump in
// time).
TEST_P(ClockTest, ARecordingWithoutAClockAnswersFalse)
{
    for (const std::string &path : {Fixture("long.mp4"), GapRecording("hxv")}) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty()) << "could not make the recording";
        const int32_t port = OpenOn(path);
        int64_t clock = 0, last = 0;
        EXPECT_FALSE(ext().GetPictureClock(port, &clock));
        EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_NOT_SUPPORTED));
        EXPECT_FALSE(ext().GetClockRange(port, &clock, &last));
        EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_NOT_SUPPORTED));
        EXPECT_FALSE(ext().SeekToClock(port, 0));
        EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_NOT_SUPPORTED));
        EXPECT_TRUE(lib().SetCurrentFrameNum(port, 5)) << "the rest plays as before";
        EXPECT_FALSE(ext().GetPictureClock(port, &clock));
        EXPECT_TRUE(lib().CloseFile(port));
    }
}

// The recorder's clock across a gap in recording, in each series whose
// container keeps it. xmv counts its pictures at the head's rate, so its
// played time runs on over the gap while the key pictures' dates jump; tan
// and dah keep one time per frame, which jumps with the clock.
TEST_P(ClockTest, TheClockFollowsAGapInRecordingInEverySeriesThatKeepsOne)
{
    struct Case {
        const char *series;
        bool timesJump;
    };
    for (const Case c : {Case{"xmv", false}, Case{"tan", true}, Case{"dah", true}}) {
        SCOPED_TRACE(c.series);
        const std::string path = GapRecording(c.series);
        ASSERT_FALSE(path.empty()) << "could not make the recording";
        const int32_t port = OpenOn(path);
        ASSERT_EQ(lib().GetFileTotalFrames(port), 100u);
        EXPECT_EQ(lib().GetFileTime(port), c.timesJump ? 304u : 4u);
        int64_t first = 0, last = 0, clock = 0;
        ASSERT_TRUE(ext().GetClockRange(port, &first, &last));
        EXPECT_EQ(first, ClockOf(0));
        EXPECT_EQ(last, ClockOf(99));
        // Either side of the gap and of the key frames, by frame number.
        for (const int frame : {49, 50, 0, 99, 24, 25, 74, 75}) {
            ASSERT_TRUE(lib().SetCurrentFrameNum(port, uint32_t(frame)));
            ASSERT_TRUE(ext().GetPictureClock(port, &clock));
            EXPECT_EQ(clock, ClockOf(frame)) << frame;
            EXPECT_EQ(Stamp(port, 160, 120), frame);
        }
        // A step over the gap: the clock jumps five minutes, the frame
        // number by one.
        ASSERT_TRUE(lib().SetCurrentFrameNum(port, 49));
        ASSERT_TRUE(lib().OneByOne(port));
        EXPECT_EQ(lib().GetCurrentFrameNum(port), 50u);
        ASSERT_TRUE(ext().GetPictureClock(port, &clock));
        EXPECT_EQ(clock, ClockOf(50));
        EXPECT_EQ(lib().GetPlayedTimeEx(port), uint32_t(50 * 40 + (c.timesJump ? kGapMs : 0)));
        // A seek to a clock lands on the frame at or before it; a time in
        // the gap, on the last frame before it.
        struct Seek {
            int64_t target;
            int frame;
        };
        for (const Seek k : {Seek{ClockOf(50) - 1, 49}, Seek{ClockOf(49) + 150'000, 49}, Seek{ClockOf(50), 50},
                             Seek{ClockOf(50) + 39, 50}, Seek{ClockOf(30) + 1, 30}, Seek{ClockOf(0), 0},
                             Seek{ClockOf(99) + 3'600'000, 99}}) {
            SCOPED_TRACE(k.target - kClockStart);
            ASSERT_TRUE(ext().SeekToClock(port, k.target));
            EXPECT_EQ(lib().GetCurrentFrameNum(port), uint32_t(k.frame));
            EXPECT_EQ(Stamp(port, 160, 120), k.frame);
            ASSERT_TRUE(ext().GetPictureClock(port, &clock));
            EXPECT_EQ(clock, ClockOf(k.frame));
        }
        EXPECT_FALSE(ext().SeekToClock(port, ClockOf(0) - 1));
        EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
        EXPECT_TRUE(lib().CloseFile(port));
    }
}

// An xmv recording hours long answers its clock range right after opening,
// from what the reader read at open, before its index is complete; the
// complete index then answers the same.
TEST_P(ClockTest, ALongXmvAnswersItsClockRangeRightAfterOpening)
{
    const std::string path = ThreeHoursOfXmv();
    ASSERT_FALSE(path.empty()) << "could not make the recording";
    const int32_t port = NewPort();
    IndexFlag index;
    ASSERT_TRUE(lib().SetFileRefCallBack(port, &IndexFlag::OnIndex, &index));
    ASSERT_TRUE(lib().OpenFile(port, path.c_str()));
    int64_t first = 0, last = 0, clock = 0;
    ASSERT_TRUE(ext().GetClockRange(port, &first, &last));
    EXPECT_FALSE(index.done) << "indexed before the question: the range at open was not asked for";
    EXPECT_EQ(first, kClockStart);
    EXPECT_EQ(last, kClockStart + (kLongFrames - 1) * 40);
    ASSERT_TRUE(ext().GetPictureClock(port, &clock));
    EXPECT_EQ(clock, kClockStart);
    const auto until = std::chrono::steady_clock::now() + 60s;  // only catches a hang
    while (!index.done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(index.done);
    ASSERT_TRUE(ext().GetClockRange(port, &first, &last));
    EXPECT_EQ(first, kClockStart);
    EXPECT_EQ(last, kClockStart + (kLongFrames - 1) * 40);
    EXPECT_TRUE(lib().CloseFile(port));
}

// The two cameras of TwoCameras(): each camera plays its own pictures with
// its own count, seeks and steps.
TEST_P(ClockTest, EachCameraOfATwoCameraFileIsPlayedOnItsOwn)
{
    const std::vector<uint8_t> both = TwoCameras();
    ASSERT_FALSE(both.empty()) << "could not make the recording";
    const int32_t port = OpenOn(WriteFixture(std::string("two-cameras-") + LibraryName(GetParam()) + ".dav", both));
    int32_t count = 0, camera = -1;
    ASSERT_TRUE(ext().GetCameraCount(port, &count));
    EXPECT_EQ(count, 2);
    struct Case {
        int32_t camera;
        uint32_t frames;
        int width, height;
    };
    // Camera 0 is the lower channel (2), the small one.
    for (const Case c : {Case{0, 40, 160, 120}, Case{1, 75, 320, 240}, Case{0, 40, 160, 120}}) {
        SCOPED_TRACE(c.camera);
        if (c.camera != 0 || camera != -1) {
            ASSERT_TRUE(ext().SelectCamera(port, c.camera));
        }
        ASSERT_TRUE(ext().GetCamera(port, &camera));
        EXPECT_EQ(camera, c.camera);
        EXPECT_EQ(lib().GetCurrentFrameNum(port), 0u);
        EXPECT_EQ(Stamp(port, c.width, c.height), 0);
        EXPECT_EQ(lib().GetFileTotalFrames(port), c.frames);
        int32_t width = 0, height = 0;
        ASSERT_TRUE(lib().GetPictureSize(port, &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        ASSERT_TRUE(lib().SetCurrentFrameNum(port, c.frames - 3));
        EXPECT_EQ(Stamp(port, c.width, c.height), int(c.frames) - 3);
        ASSERT_TRUE(lib().OneByOne(port));
        EXPECT_EQ(Stamp(port, c.width, c.height), int(c.frames) - 2);
        ASSERT_TRUE(lib().OneByOneBack(port));
        ASSERT_TRUE(lib().OneByOneBack(port));
        EXPECT_EQ(Stamp(port, c.width, c.height), int(c.frames) - 4);
        EXPECT_FALSE(lib().SetCurrentFrameNum(port, c.frames)) << "beyond this camera's frames";
    }
    EXPECT_FALSE(ext().SelectCamera(port, 2));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_PARAMETER));
    EXPECT_FALSE(ext().SelectCamera(port, -1));
}

// The two cameras fed as a stream, in blocks, as a recorder sends them:
// camera 0 (the lower channel) plays, as in a file, although the other
// camera's frames come first; a stream cannot change cameras.
TEST_P(ClockTest, ATwoCameraStreamPlaysCameraZero)
{
    const std::vector<uint8_t> both = TwoCameras();
    ASSERT_FALSE(both.empty()) << "could not make the recording";
    const int32_t port = NewPort();
    constexpr uint32_t kHead = 40;
    ASSERT_TRUE(lib().OpenStream(port, both.data(), kHead, 1 << 20));
    RecordingWindow &window = NewWindow(160, 120);
    ASSERT_TRUE(lib().Play(port, window.Handle()));
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        size_t at = kHead;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (at < both.size() && std::chrono::steady_clock::now() < until) {
            const auto size = static_cast<uint32_t>(std::min<size_t>(4096, both.size() - at));
            if (lib().InputData(port, both.data() + at, size))
                at += size;
            else
                std::this_thread::sleep_for(1ms);  // full: offered again later
        }
        fed = at == both.size();
    });
    int highest = -1;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (highest < 30 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        const auto picture = window.LastPicture();
        if (!picture.bgra.empty())
            highest = std::max(highest, ReadFrameStamp(picture.bgra.data(), picture.width, picture.height,
                                                       picture.width * 4));
    }
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_GE(highest, 30);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(lib().GetPictureSize(port, &width, &height));
    EXPECT_EQ(width, 160) << "the 320x240 camera (channel 5) is playing";
    EXPECT_EQ(height, 120);
    int32_t count = 0, camera = -1;
    ASSERT_TRUE(ext().GetCameraCount(port, &count));
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(ext().GetCamera(port, &camera));
    EXPECT_EQ(camera, 0);
    EXPECT_FALSE(ext().SelectCamera(port, 1));
    EXPECT_EQ(lib().GetLastError(port), static_cast<uint32_t>(PLAYAPI_ERR_NOT_SUPPORTED));
    EXPECT_TRUE(lib().CloseStream(port));
}

INSTANTIATE_TEST_SUITE_P(Libraries, ClockTest, ::testing::ValuesIn(kAllLibraries), LibraryParamName);

}  // namespace
}  // namespace playback_test

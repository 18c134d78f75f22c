// Every playback library through its C entry points, as the player loads
// it, on every container the core reads: the
// numbers agree with ffprobe, the pictures with what FFmpeg decodes.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;

// Each test below runs once for every pairing of a library in kAllLibraries with one of these
// fixture names, as built by the instantiation at the end.
const char *const kPlayableFixtures[] = {"bframes.mp4", "plain.mp4",   "bframes.264", "program.mpg",
                                         "series0.mpg", "bframes.mkv", "bframes.ts",  "mpeg4.avi",
                                         "series1.dav"};

// Each parameter is a library and a fixture name; the base is built for the library, so lib() in
// every test calls that library's entry points.
class LibraryFixtureTest : public ::testing::WithParamInterface<std::tuple<Library, const char *>>,
                           public LibraryTestBase {
protected:
    LibraryFixtureTest() : LibraryTestBase(std::get<0>(GetParam())) {}
    // Fixture may return an empty path; that is recorded as a failure here, and each test then
    // asserts on it so that nothing is opened on an empty path.
    std::string Path()
    {
        const char *name = std::get<1>(GetParam());
        const std::string path = Fixture(name);
        EXPECT_FALSE(path.empty()) << "could not make " << name;
        return path;
    }
};

TEST_P(LibraryFixtureTest, FileFactsAgreeWithFfprobe)
{
    const std::string path = Path();
    ASSERT_FALSE(path.empty());
    const ProbeFacts facts = Probe(path);
    ASSERT_GT(facts.frames, 0);
    const int32_t port = OpenOn(path);
    EXPECT_EQ(lib().GetFileTotalFrames(port), static_cast<uint32_t>(facts.frames));
    // ffprobe's rate is rounded to the nearest whole number before comparing, so 29.97 fps must
    // read as 30.
    EXPECT_EQ(lib().GetCurrentFrameRate(port), static_cast<uint32_t>(std::lround(facts.frameRate)));
    // FFmpeg's dhav demuxer takes the duration from the whole-second dates of
    // the first and last frames; the pictures' own count and rate are exact.
    const bool durationReliable = facts.durationSeconds > 0 && !path.ends_with(".dav");
    // The fallback is the frame count over the rate; for example, 75 frames at 25 fps gives 3 s. A
    // .dav file always takes this path.
    const double seconds = durationReliable ? facts.durationSeconds : facts.frames / facts.frameRate;
    // Adding 0.02 before truncating lets a length just under a whole second count as that second,
    // so 2.99 s reads as 3. Anything further off is truncated, so 3.5 s reads as 3.
    EXPECT_EQ(lib().GetFileTime(port), static_cast<uint32_t>(seconds + 0.02));
    int32_t w = 0, h = 0;
    EXPECT_TRUE(lib().GetPictureSize(port, &w, &h));
    EXPECT_EQ(w, facts.width);
    EXPECT_EQ(h, facts.height);
    EXPECT_EQ(lib().GetCurrentFrameNum(port), 0u);  // opened at the first frame
    EXPECT_EQ(lib().GetPlayedTimeEx(port), 0u);
}

TEST_P(LibraryFixtureTest, StepsForwardAndBackLandOnExactFrames)
{
    const std::string path = Path();
    ASSERT_FALSE(path.empty());
    const ReferenceVideo reference = DecodeReference(path);
    ASSERT_GE(reference.frames.size(), 50u);
    const int32_t port = OpenOn(path);
    struct Case {
        int forward;
        int back;
    };
    // From the start each time: within a group of pictures, across the key
    // frame at 25 and back over it, and a long walk back.
    for (const Case c : {Case{5, 2}, Case{30, 6}, Case{26, 3}, Case{40, 20}}) {
        SCOPED_TRACE(testing::Message() << "forward " << c.forward << ", back " << c.back);
        // Each case starts again from frame 0, so the steps of one case do not carry over into the
        // next. For example, {30, 6} ends at 24, just before the key frame at 25.
        ASSERT_TRUE(lib().SetCurrentFrameNum(port, 0));
        for (int i = 0; i < c.forward; ++i)
            ASSERT_TRUE(lib().OneByOne(port));
        EXPECT_EQ(lib().GetCurrentFrameNum(port), static_cast<uint32_t>(c.forward));
        for (int i = 0; i < c.back; ++i)
            ASSERT_TRUE(lib().OneByOneBack(port));
        const int expected = c.forward - c.back;
        EXPECT_EQ(lib().GetCurrentFrameNum(port), static_cast<uint32_t>(expected));
        double psnr = 0;
        // ShownFrame must name the expected reference frame, and the PSNR it reports must be above
        // 35 dB.
        EXPECT_EQ(ShownFrame(port, reference, &psnr), expected);
        EXPECT_GT(psnr, 35.0);
    }
}

TEST_P(LibraryFixtureTest, SeekingByTimeShowsTheFrameFfmpegShowsThen)
{
    const std::string path = Path();
    ASSERT_FALSE(path.empty());
    const ReferenceVideo reference = DecodeReference(path);
    ASSERT_GE(reference.frames.size(), 50u);
    const int32_t port = OpenOn(path);
    // The times jump forward and back rather than rising, and 0 is last, so the test also checks a
    // return to the start.
    for (const uint32_t ms : {1000u, 1230u, 10u, 1999u, 520u, 0u}) {
        SCOPED_TRACE(testing::Message() << ms << " ms");
        ASSERT_TRUE(lib().SetPlayedTimeEx(port, ms));
        // FrameAt takes microseconds, hence the multiplication by 1000. The played time expected
        // next is that frame's own timestamp truncated to milliseconds, not the requested time.
        const int expected = reference.FrameAt(static_cast<int64_t>(ms) * 1000);
        EXPECT_EQ(lib().GetCurrentFrameNum(port), static_cast<uint32_t>(expected));
        EXPECT_EQ(lib().GetPlayedTimeEx(port), static_cast<uint32_t>(reference.frames[expected].timeUs / 1000));
        EXPECT_EQ(ShownFrame(port, reference), expected);
    }
}

TEST_P(LibraryFixtureTest, SnapshotIsTheDecodedPictureAtFullSize)
{
    const std::string path = Path();
    ASSERT_FALSE(path.empty());
    const ReferenceVideo reference = DecodeReference(path);
    // At least 40 frames are needed because the last frame snapshotted is frame 37.
    ASSERT_GE(reference.frames.size(), 40u);
    const int32_t port = OpenOn(path);
    for (const uint32_t frame : {0u, 13u, 37u}) {
        ASSERT_TRUE(lib().SetCurrentFrameNum(port, frame));
        int w = 0, h = 0;
        const auto picture = Snapshot(port, &w, &h);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(w, reference.width);
        EXPECT_EQ(h, reference.height);
        EXPECT_GT(Psnr(picture, reference.frames[frame].bgra), 35.0) << "frame " << frame;
    }
}

// Test names join the library name and the fixture, and every character that is not a letter or
// digit becomes '_', so bframes.mp4 appears as ..._bframes_mp4.
INSTANTIATE_TEST_SUITE_P(Fixtures, LibraryFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(kAllLibraries), ::testing::ValuesIn(kPlayableFixtures)),
                         [](const auto &info) {
                             std::string name = std::string(LibraryName(std::get<0>(info.param))) + "_" +
                                                std::get<1>(info.param);
                             // The cast to unsigned char matters because isalnum is undefined for
                             // negative char values.
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace playback_test

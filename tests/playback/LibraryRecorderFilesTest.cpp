// Recordings as recorders leave them: a short recording followed by
// gigabytes of zeros, as a copy of a recorder's pre-allocated file is (a
// sparse file here, no disk). Every library opens every series' file at
// once and answers its length and frame count right away, from its frames,
// not from the zeros. And a recording hours long seeks by time right after
// opening, before its index is complete, to the exact picture.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "FrameStamp.h"
#include "LibraryTestSupport.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
using LibraryRecorderFilesTest = LibraryTest;

constexpr auto kHang = 10s;  // a bound that only catches a scan through the zeros
constexpr int kFrames = 75;  // 3 s at 25 fps

// A recording of `series` by mkrecording, 75 pictures at 25 fps.
std::string Recording(const std::string &series)
{
    const std::string path = FixtureFolder() + "/recorder-" + series + ".rec";
    if (std::filesystem::exists(path))
        return path;
    const int rc = RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series " + series +
                              " --synthetic --frames " + std::to_string(kFrames) +
                              " --fps 25 --size 160x120 --gop 25 '" + path + "' >/dev/null 2>&1");
    return rc == 0 ? path : std::string();
}

TEST_P(LibraryRecorderFilesTest, ARecordingFollowedByGigabytesOfZerosOpensAtOnceWithItsLength)
{
    for (const char *series : {"hik", "dah", "xmv", "tan", "hxv"}) {
        SCOPED_TRACE(series);
        const std::string path = Recording(series);
        ASSERT_FALSE(path.empty());
        const std::string padded = path + ".padded";
        std::filesystem::copy_file(path, padded, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(::truncate(padded.c_str(), int64_t(8) << 30), 0);

        const int32_t port = NewPort();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(lib().OpenFile(port, padded.c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHang);
        EXPECT_EQ(lib().GetFileTime(port), 3u);
        EXPECT_EQ(lib().GetFileTotalFrames(port), uint32_t(kFrames));
        EXPECT_TRUE(lib().CloseFile(port));
        std::filesystem::remove(padded);
    }
}

// ------------------------------------------ hours long, sought at once

constexpr int kClipFrames = 500;     // 20 s at 25 fps, numbered pictures, a key frame every 50
constexpr int kClipRepeats = 540;    // three hours
constexpr int64_t kFrameMs = 40;

// Three hours at 25 fps in an MP4 file, H.264 or H.265 (`codec`):
// mkrecording's numbered 20-s clip, repeated without coding it again, so
// that picture n shows the number n % 500. Small pictures keep it small in
// bytes (about 80 MB), and its 270,000 frames take the index a few tenths
// of a second or more to list.
std::string ThreeHoursMp4(const std::string &codec)
{
    static std::map<std::string, std::string> made;
    if (const auto it = made.find(codec); it != made.end())
        return it->second;
    const std::string folder = FixtureFolder();
    const std::string clip = folder + "/clip-numbered-" + codec + ".mpg",
                      copy = folder + "/clip-numbered-" + codec + ".mp4",
                      list = folder + "/clip-numbered-" + codec + ".txt",
                      out = folder + "/three-hours-" + codec + ".mp4";
    if (RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series hik --synthetic --frames " +
                   std::to_string(kClipFrames) + " --fps 25 --size 128x96 --gop 50 --crf 35 --audio none --codec " +
                   codec + " '" + clip + "' >/dev/null 2>&1") != 0 ||
        RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -i '" + clip + "' -c:v copy '" + copy +
                   "'") != 0)
        return {};
    {
        std::ofstream names(list);
        for (int i = 0; i < kClipRepeats; ++i)
            names << "file '" << copy << "'\n";
    }
    if (RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f concat -safe 0 -i '" + list +
                   "' -c copy '" + out + "'") != 0)
        return {};
    return made[codec] = out;
}

// The same three hours of `series`.
std::string ThreeHours(const std::string &series)
{
    static std::map<std::string, std::string> made;
    if (const auto it = made.find(series); it != made.end())
        return it->second;
    const std::string joined = ThreeHoursMp4("h264");
    if (joined.empty())
        return {};
    const std::string path = FixtureFolder() + "/three-hours-" + series + ".rec";
    const std::string options = series == "hxv" ? "--series hxv --no-index" : "--series " + series;
    if (RunCommand(std::string(MKRECORDING_EXECUTABLE) + " " + options + " --audio none '" + joined + "' '" + path +
                   "' >/dev/null 2>&1") != 0)
        return {};
    return made[series] = path;
}

// The same three hours as a raw H.264 or H.265 stream: no times, no count.
std::string ThreeHoursRaw(const std::string &codec)
{
    static std::map<std::string, std::string> made;
    if (const auto it = made.find(codec); it != made.end())
        return it->second;
    const std::string joined = ThreeHoursMp4(codec);
    if (joined.empty())
        return {};
    const std::string path = FixtureFolder() + "/three-hours." + (codec == "h264" ? "264" : "265");
    if (RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -i '" + joined + "' -c copy -f " +
                   (codec == "h264" ? "h264" : "hevc") + " '" + path + "'") != 0)
        return {};
    return made[codec] = path;
}

struct IndexFlag {
    std::atomic<bool> done{false};
    static void PLAYAPI OnIndex(int32_t, void *user) { static_cast<IndexFlag *>(user)->done = true; }
};

// The series whose reader finds key frames by time itself: each through its
// own library, and all of them through libPlayM4.so (which opens them all).
std::vector<std::string> SeriesOf(Library library)
{
    switch (library) {
    case Library::DHPLAY: return {"dah"};
    case Library::XMPLAY: return {"xmv"};
    case Library::TAPlay: return {"tan"};
    case Library::HXPLAY: return {"hxv"};
    default: return {"dah", "xmv", "tan", "hxv"};
    }
}

TEST_P(LibraryRecorderFilesTest, ARecordingHoursLongSeeksByTimeToTheExactPictureBeforeItsIndexIsComplete)
{
    for (const std::string &series : SeriesOf(GetParam())) {
        SCOPED_TRACE(series);
        const std::string path = ThreeHours(series);
        ASSERT_FALSE(path.empty()) << "could not make the recording";
        const int32_t port = NewPort();
        IndexFlag index;
        ASSERT_TRUE(lib().SetFileRefCallBack(port, &IndexFlag::OnIndex, &index));
        ASSERT_TRUE(lib().OpenFile(port, path.c_str()));
        ASSERT_FALSE(index.done) << "indexed at open: the seeks below would not go by time";
        EXPECT_EQ(lib().GetFileTime(port), uint32_t(kClipFrames * kClipRepeats * kFrameMs / 1000));

        // The middle, between key frames; a key frame's own time; near the end.
        const uint32_t targets[] = {5'401'230, 4'000'000, 10'797'990};
        for (const uint32_t ms : targets) {
            SCOPED_TRACE(ms);
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(lib().SetPlayedTimeEx(port, ms));
            const auto took = std::chrono::steady_clock::now() - start;
            if (ms == targets[0]) {
                EXPECT_FALSE(index.done) << "the seek waited for the index";
            }
            EXPECT_LT(took, kHang);
            const int64_t frame = ms / kFrameMs;
            EXPECT_EQ(lib().GetCurrentFrameNum(port), uint32_t(frame));
            EXPECT_EQ(lib().GetPlayedTimeEx(port), uint32_t(frame * kFrameMs));
            int w = 0, h = 0;
            const auto picture = Snapshot(port, &w, &h);
            ASSERT_FALSE(picture.empty());
            EXPECT_EQ(ReadFrameStamp(picture.data(), w, h, w * 4), int(frame % kClipFrames)) << "the picture shown";
            std::printf("[ measured ] %s through %s: seek to %u ms right after open: %lld ms, landed on frame %u%s\n",
                        series.c_str(), LibraryName(GetParam()), ms,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                        lib().GetCurrentFrameNum(port), index.done ? "" : " (index not complete yet)");
        }
        EXPECT_TRUE(lib().CloseFile(port));
    }
}

// A raw stream carries no times and no count of its pictures: right after
// opening, a seek lands on a key picture found at the target's estimated
// place, numbered at or below the target and never above its true number;
// a step back from it shows the picture before, exactly; once the index is
// complete, the numbers are the true ones and the landing was at or before
// the target. The stamps on the pictures tell the truth (modulo 500).
TEST_P(LibraryRecorderFilesTest, ARawStreamHoursLongSeeksRightAfterOpeningAndIsNumberedExactlyOnceIndexed)
{
    constexpr int kGroup = 50;
    for (const std::string codec : {"h264", "hevc"}) {
        SCOPED_TRACE(codec);
        const std::string path = ThreeHoursRaw(codec);
        ASSERT_FALSE(path.empty()) << "could not make the recording";
        const int32_t port = NewPort();
        IndexFlag index;
        ASSERT_TRUE(lib().SetFileRefCallBack(port, &IndexFlag::OnIndex, &index));
        ASSERT_TRUE(lib().OpenFile(port, path.c_str()));
        ASSERT_FALSE(index.done) << "indexed at open: the seek below would not be made before the index";
        EXPECT_NEAR(double(lib().GetFileTime(port)), kClipFrames * kClipRepeats * kFrameMs / 1000.0, 108.0)
            << "the length estimated at open, within 1 %";

        const uint32_t ms = 5'401'230;
        const int64_t target = ms / kFrameMs;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(lib().SetPlayedTimeEx(port, ms));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(index.done) << "the seek waited for the index";
        EXPECT_LT(took, kHang);
        int w = 0, h = 0;
        const auto landed = Snapshot(port, &w, &h);
        ASSERT_FALSE(landed.empty());
        const int stamp = ReadFrameStamp(landed.data(), w, h, w * 4);
        EXPECT_EQ(stamp % kGroup, 0) << "a key picture: " << stamp;
        const int64_t before = lib().GetCurrentFrameNum(port);
        EXPECT_LE(before, target);
        EXPECT_EQ(lib().GetPlayedTimeEx(port), uint32_t(before * kFrameMs));
        std::printf("[ measured ] raw %s through %s: seek to %u ms right after open: %lld ms, landed on frame %lld "
                    "(picture %d of the clip)%s\n",
                    codec.c_str(), LibraryName(GetParam()), ms,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                    static_cast<long long>(before), stamp, index.done ? "" : " (index not complete yet)");

        // One step back: the picture before, numbered one less.
        ASSERT_TRUE(lib().OneByOneBack(port));
        EXPECT_EQ(lib().GetCurrentFrameNum(port), uint32_t(before - 1));
        const auto back = Snapshot(port, &w, &h);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(ReadFrameStamp(back.data(), w, h, w * 4), (stamp + kClipFrames - 1) % kClipFrames);
        const bool backBeforeIndex = !index.done;

        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!index.done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(index.done) << "the index never completed";
        // The index's callback comes as it completes; the numbers follow on
        // the library's own thread at once.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(lib().GetFileTotalFrames(port), uint32_t(kClipFrames * kClipRepeats));
        const int64_t after = int64_t(lib().GetCurrentFrameNum(port)) + 1;  // the key picture landed on
        EXPECT_EQ(after % kClipFrames, stamp) << "the true number";
        EXPECT_LE(after, target) << "a key picture at or before the target";
        EXPECT_GE(after, before) << "the number given before the index was above the true one";
        EXPECT_LT(target - after, 20 * kGroup) << "landed far from the target";
        EXPECT_EQ(lib().GetPlayedTimeEx(port), uint32_t((after - 1) * kFrameMs));
        std::printf("[ measured ] raw %s: landed %lld frames before the target, numbered %lld before the index "
                    "(true %lld)%s\n",
                    codec.c_str(), static_cast<long long>(target - after), static_cast<long long>(before),
                    static_cast<long long>(after), backBeforeIndex ? "" : "; the index completed before the step back");
        // Exact from now on: a step forward shows the key picture again.
        ASSERT_TRUE(lib().OneByOne(port));
        EXPECT_EQ(int64_t(lib().GetCurrentFrameNum(port)), after);
        EXPECT_TRUE(lib().CloseFile(port));
    }
}

INSTANTIATE_LIBRARY_TESTS(LibraryRecorderFilesTest);

}  // namespace
}  // namespace playback_test

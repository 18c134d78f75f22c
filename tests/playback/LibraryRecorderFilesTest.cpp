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

// Three hours of `series` at 25 fps: mkrecording's numbered 20-s clip,
// repeated without coding it again, so that picture n shows the number
// n % 500. Small pictures keep it small in bytes (about 80 MB), and its
// 270,000 frames take the index a few tenths of a second or more to list.
std::string ThreeHours(const std::string &series)
{
    static std::map<std::string, std::string> made;
    if (const auto it = made.find(series); it != made.end())
        return it->second;
    static const std::string joined = [] {
        const std::string folder = FixtureFolder();
        const std::string clip = folder + "/clip-numbered.mpg", copy = folder + "/clip-numbered.mp4",
                          list = folder + "/clip-numbered.txt", out = folder + "/three-hours.mp4";
        if (RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series hik --synthetic --frames " +
                       std::to_string(kClipFrames) + " --fps 25 --size 128x96 --gop 50 --crf 35 --audio none '" +
                       clip + "' >/dev/null 2>&1") != 0 ||
            RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -i '" + clip + "' -c:v copy '" + copy +
                       "'") != 0)
            return std::string();
        {
            std::ofstream names(list);
            for (int i = 0; i < kClipRepeats; ++i)
                names << "file '" << copy << "'\n";
        }
        if (RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f concat -safe 0 -i '" + list +
                       "' -c copy '" + out + "'") != 0)
            return std::string();
        return out;
    }();
    if (joined.empty())
        return {};
    const std::string path = FixtureFolder() + "/three-hours-" + series + ".rec";
    const std::string options = series == "hxv" ? "--series hxv --no-index" : "--series " + series;
    if (RunCommand(std::string(MKRECORDING_EXECUTABLE) + " " + options + " --audio none '" + joined + "' '" + path +
                   "' >/dev/null 2>&1") != 0)
        return {};
    return made[series] = path;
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

INSTANTIATE_LIBRARY_TESTS(LibraryRecorderFilesTest);

}  // namespace
}  // namespace playback_test

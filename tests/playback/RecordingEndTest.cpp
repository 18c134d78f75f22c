// Where a recording's data ends and how long it lasts, known at open: the
// search for the trailing zeros of a recorder's pre-allocated file on
// sources of any size (made up here, nothing written), and, for every
// container the reader table reads, the length at open against the frame
// index, on short and hour-long recordings and on a recording followed by
// gigabytes of zeros (a sparse file), which must open, measure and index
// without reading the zeros.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ByteSource.h"
#include "FrameIndex.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"
#include "RecordingEnd.h"

namespace playback_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Bounds that only catch a hang (a scan through the zeros takes minutes).
constexpr auto kHang = 10s;
constexpr int64_t kPaddedSize = int64_t(8) << 30;

// ------------------------------------------------------------ FindDataEnd

// A seekable source of `size` bytes that holds 0x5A where `isData` says and
// zeros elsewhere, made up as it is read; it counts what was read.
class PatternSource final : public playback::ByteSource {
public:
    PatternSource(int64_t size, std::function<bool(int64_t)> isData) : size_(size), isData_(std::move(isData)) {}
    int Read(uint8_t *buffer, int size) override
    {
        if (failing_)
            return -1;
        const int n = int(std::clamp<int64_t>(size_ - pos_, 0, size));
        for (int i = 0; i < n; ++i)
            buffer[i] = isData_(pos_ + i) ? 0x5A : 0;
        pos_ += n;
        bytesRead_ += n;
        return n;
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t at = whence == SEEK_CUR ? pos_ + offset : whence == SEEK_END ? size_ + offset : offset;
        if (at < 0)
            return -1;
        return pos_ = at;
    }
    int64_t Size() const override { return size_; }
    bool Seekable() const override { return true; }

    void Fail() { failing_ = true; }
    int64_t BytesRead() const { return bytesRead_; }
    int64_t Position() const { return pos_; }

private:
    int64_t size_;
    std::function<bool(int64_t)> isData_;
    int64_t pos_ = 0;
    int64_t bytesRead_ = 0;
    bool failing_ = false;
};

// True in the half-open ranges given.
std::function<bool(int64_t)> In(std::vector<std::pair<int64_t, int64_t>> ranges)
{
    return [ranges](int64_t at) {
        for (const auto &[from, to] : ranges)
            if (at >= from && at < to)
                return true;
        return false;
    };
}

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kGiB = int64_t(1) << 30;
// Where the search of a 2-GiB source whose data starts at byte 100 looks first.
constexpr int64_t kFirstLook = 100 + (2 * kGiB - (64 << 10) - 100) / 2;

TEST(FindDataEnd, FindsWhereTheTrailingZerosBeginWithAFewSmallReads)
{
    struct Case {
        const char *name;
        int64_t size;
        std::vector<std::pair<int64_t, int64_t>> data;
        int64_t end;
    } cases[] = {
        {"no zeros at the end", 10 * kMiB, {{0, 10 * kMiB}}, 10 * kMiB},
        {"fewer zeros than one probe at the end", 10 * kMiB, {{0, 10 * kMiB - 1000}}, 10 * kMiB},
        {"1 MiB of data, then zeros to 8 GiB", 8 * kGiB, {{0, kMiB}}, kMiB},
        {"an end inside a probe block", 8 * kGiB, {{0, 3 * kMiB + 12345}}, 3 * kMiB + 12345},
        {"an end exactly at a block edge", 4 * kGiB, {{0, 64 << 10}}, 64 << 10},
        // Zeros in the middle are damage, not the end: the data after them
        // is found when it is at least as long as the gap, or lies where the
        // evenly spread probes look.
        {"a gap of zeros, then more data", 8 * kGiB, {{0, kMiB}, {2 * kMiB, 3 * kMiB}}, 3 * kMiB},
        {"a long gap, then more data", 8 * kGiB, {{0, kMiB}, {200 * kMiB, 500 * kMiB}}, 500 * kMiB},
        {"zeros where the search looks first", 2 * kGiB, {{0, kFirstLook}, {kFirstLook + 128 * 1024, 1536 * kMiB}},
         1536 * kMiB},
        {"data again near the very end", 8 * kGiB, {{0, kMiB}, {8 * kGiB - 200 * 1024, 8 * kGiB - 100 * 1024}},
         8 * kGiB - 100 * 1024},
        {"nothing but zeros after the start", 8 * kGiB, {{0, 0}}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PatternSource source(c.size, In(c.data));
        ASSERT_EQ(source.Seek(77, SEEK_SET), 77);
        EXPECT_EQ(playback::FindDataEnd(source, 100), c.end);
        EXPECT_EQ(source.Position(), 77) << "the position is kept";
        EXPECT_LE(source.BytesRead(), 16 * kMiB) << "a few probes, never a walk through the zeros";
    }
}

TEST(FindDataEnd, AFailingSourceOrAStreamHasNoPaddingFound)
{
    PatternSource failing(8 * kGiB, In({{0, kMiB}}));
    failing.Fail();
    EXPECT_EQ(playback::FindDataEnd(failing, 0), 8 * kGiB);

    PatternSource small(1000, In({{0, 10}}));
    EXPECT_EQ(playback::FindDataEnd(small, 0), 1000) << "smaller than one probe: nothing to search";
}

TEST(FindDataEnd, ALimitedSourceEndsWhereItWasCut)
{
    auto limited = playback::LimitSource(std::make_unique<PatternSource>(8 * kGiB, In({{0, kMiB}})), 2 * kMiB);
    EXPECT_EQ(limited->Size(), 2 * kMiB);
    EXPECT_EQ(limited->Seek(-100, SEEK_END), 2 * kMiB - 100);
    uint8_t buffer[1000];
    EXPECT_EQ(limited->Read(buffer, 1000), 100);
    EXPECT_EQ(limited->Read(buffer, 1000), 0);
    EXPECT_EQ(limited->Seek(10, SEEK_SET), 10);
    EXPECT_EQ(limited->Read(buffer, 1000), 1000);
    EXPECT_EQ(buffer[0], 0x5A);
}

// ------------------------------------------------- every container at open

struct Series {
    const char *name;
    int preferredSeries;  // what the library that opens it passes
    std::string make;     // mkrecording options; empty: a raw H.264 stream by ffmpeg
    const char *extension;
    double tolerance;  // of the length at open against the index's; 0: exact
};

void PrintTo(const Series &s, std::ostream *out) { *out << s.name; }

const Series kSeries[] = {
    {"dah", 1, "--series dah", ".dav", 0},
    {"xmv", 18, "--series xmv", ".xmv", 0},
    {"tan", 28, "--series tan --bframes 2", ".tan", 0},
    {"hxv", 10, "--series hxv", ".264", 0},
    {"hxv_without_index", 10, "--series hxv --no-index", ".264", 0},
    {"hik", 0, "--series hik --bframes 2", ".mpg", 0},
    {"raw_h264", 0, "", ".264", 0.03},
};

std::string Quoted(const std::string &s) { return "'" + s + "'"; }

// A recording of the series: `frames` pictures at `fps`, made once per program.
std::string Make(const Series &s, int frames, int fps, const std::string &size)
{
    const std::string path = FixtureFolder() + "/" + s.name + "-" + std::to_string(frames) + "-" +
                             std::to_string(fps) + s.extension;
    if (fs::exists(path))
        return path;
    std::string command;
    if (s.make.empty()) {
        command = std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                  ":rate=" + std::to_string(fps) + " -frames:v " + std::to_string(frames) +
                  " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0 " + Quoted(path);
    } else {
        command = std::string(MKRECORDING_EXECUTABLE) + " " + s.make + " --synthetic --frames " +
                  std::to_string(frames) + " --fps " + std::to_string(fps) + " --size " + size +
                  (frames > 1000 ? " --audio none" : "") + " " + Quoted(path) + " >/dev/null 2>&1";
    }
    return RunCommand(command) == 0 ? path : std::string();
}

// A copy of `path` followed by zeros up to `size` bytes (sparse: no disk).
std::string Padded(const std::string &path, int64_t size)
{
    const std::string padded = path + ".padded" + fs::path(path).extension().string();
    std::error_code ec;
    fs::copy_file(path, padded, fs::copy_options::overwrite_existing, ec);
    if (ec || ::truncate(padded.c_str(), size) != 0)
        return {};
    return padded;
}

// Runs `work` with `cancel` set once kHang has passed (the readers' file
// sources then fail every read, so a scan that would go on for minutes
// ends); answers how long it took.
std::chrono::milliseconds Bounded(std::atomic<bool> &cancel, const std::function<void()> &work)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, kHang, [&] { return done; }))
            cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

struct Measured {
    bool opened = false;
    int64_t lengthAtOpenUs = -1;
    std::optional<playback::FrameIndex> index;
    std::chrono::milliseconds openTook{0}, indexTook{0};
};

// Opens `path` as the series' library does, then indexes it, each bounded.
Measured Measure(const std::string &path, int series)
{
    Measured m;
    std::atomic<bool> cancel{false};
    playback::OpenedReader opened;
    m.openTook =
        Bounded(cancel, [&] { opened = playback::ReaderRegistry::Instance().OpenFile(path, series, &cancel); });
    if (!opened)
        return m;
    m.opened = true;
    m.lengthAtOpenUs = opened.reader->Info().durationUs;
    m.indexTook = Bounded(cancel, [&] { m.index = playback::BuildFrameIndex(*opened.reader, cancel); });
    return m;
}

void ExpectLengthOfIndex(const Series &s, const Measured &m)
{
    ASSERT_TRUE(m.opened);
    ASSERT_TRUE(m.index);
    ASSERT_GT(m.lengthAtOpenUs, 0) << "a length right after open";
    if (s.tolerance == 0) {
        EXPECT_EQ(m.lengthAtOpenUs, m.index->DurationUs()) << "the same as the complete index's";
    } else {
        EXPECT_NEAR(double(m.lengthAtOpenUs), double(m.index->DurationUs()), s.tolerance * m.index->DurationUs());
    }
}

class LengthAtOpen : public ::testing::TestWithParam<Series> {};

TEST_P(LengthAtOpen, IsTheIndexLengthForShortAndHourLongRecordings)
{
    const Series &s = GetParam();
    struct Length {
        int frames, fps;
        const char *size;
    } lengths[] = {{250, 25, "160x120"}, {3600, 1, "64x64"}};
    for (const Length &l : lengths) {
        SCOPED_TRACE(std::to_string(l.frames) + " frames at " + std::to_string(l.fps) + " fps");
        const std::string path = Make(s, l.frames, l.fps, l.size);
        ASSERT_FALSE(path.empty());
        const Measured m = Measure(path, s.preferredSeries);
        ExpectLengthOfIndex(s, m);
        if (m.index) {
            EXPECT_EQ(m.index->FrameCount(), l.frames);
        }
    }
}

// The first seconds of a recording followed by zeros to 8 GiB, as a copy of
// a recorder's pre-allocated file: it opens at once, its length is that of
// its frames, and the index stops where the frames do.
TEST_P(LengthAtOpen, ARecordingFollowedByGigabytesOfZerosOpensAndIndexesAtOnce)
{
    const Series &s = GetParam();
    const std::string path = Make(s, 250, 25, "160x120");
    ASSERT_FALSE(path.empty());
    const Measured plain = Measure(path, s.preferredSeries);
    ExpectLengthOfIndex(s, plain);
    ASSERT_TRUE(plain.index);

    const std::string padded = Padded(path, kPaddedSize);
    ASSERT_FALSE(padded.empty());
    const Measured m = Measure(padded, s.preferredSeries);
    ASSERT_TRUE(m.opened);
    EXPECT_LT(m.openTook, kHang);
    EXPECT_EQ(m.lengthAtOpenUs, plain.lengthAtOpenUs) << "the length of the frames, not of the zeros";
    ASSERT_TRUE(m.index) << "indexed within " << kHang.count() << " s";
    EXPECT_LT(m.indexTook, kHang);
    EXPECT_EQ(m.index->FrameCount(), plain.index->FrameCount());
    EXPECT_EQ(m.index->DurationUs(), plain.index->DurationUs());
    std::printf("[ measured ] %s: 8 GiB padded: open %lld ms, length %lld us, index %lld ms\n", s.name,
                static_cast<long long>(m.openTook.count()), static_cast<long long>(m.lengthAtOpenUs),
                static_cast<long long>(m.indexTook.count()));
    fs::remove(padded);
}

// A raw stream longer than the bytes its rate is learnt from: an estimate
// from bytes and frame rate, near the index's count.
TEST(RawStreamLength, IsEstimatedFromTheBytesPerPictureOfItsFirstGroups)
{
    const std::string path = FixtureFolder() + "/large.264";
    ASSERT_EQ(RunCommand(std::string(FFMPEG_EXECUTABLE) +
                         " -nostdin -v error -y -f lavfi -i testsrc2=size=704x576:rate=25 -frames:v 500 "
                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -bf 0 " +
                         Quoted(path)),
              0);
    ASSERT_GT(fs::file_size(path), uintmax_t(6) << 20) << "more than the 2 MiB looked at";
    const Series raw{"raw", 0, "", ".264", 0.03};
    const Measured m = Measure(path, raw.preferredSeries);
    ExpectLengthOfIndex(raw, m);
    if (m.index) {
        EXPECT_EQ(m.index->FrameCount(), 500);
        std::printf("[ measured ] raw H.264 of %lld bytes: %lld us at open, %lld us indexed\n",
                    static_cast<long long>(fs::file_size(path)), static_cast<long long>(m.lengthAtOpenUs),
                    static_cast<long long>(m.index->DurationUs()));
    }
}

INSTANTIATE_TEST_SUITE_P(EverySeries, LengthAtOpen, ::testing::ValuesIn(kSeries),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace playback_test

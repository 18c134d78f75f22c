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
#include "KeyFrameSearch.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"
#include "RawPictures.h"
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

// ------------------------------------------- the search for a key frame

// A recording made up as it is walked: a frame every `step` bytes from byte
// 0, 40 ms apart, a key frame every `gop`; no frame starts in the damaged
// ranges; `time` may be changed (a clock set back). The walk counts what
// it looks at.
struct MadeUpRecording {
    MadeUpRecording(int64_t size, int64_t step = 40'000, int64_t gop = 50,
                    std::vector<std::pair<int64_t, int64_t>> damaged = {})
        : size(size), step(step), gop(gop), damaged(std::move(damaged))
    {
    }
    int64_t size, step, gop;
    std::vector<std::pair<int64_t, int64_t>> damaged;
    std::function<int64_t(int64_t frame)> time = [](int64_t frame) { return frame * 40; };
    bool failing = false;
    int64_t walks = 0, looked = 0;

    bool Damaged(int64_t at) const
    {
        for (const auto &[from, to] : damaged)
            if (at >= from && at < to)
                return true;
        return false;
    }
    playback::FrameWalk Walk()
    {
        return [this](int64_t from, int64_t to, bool, const playback::SeenFrameSink &sink) {
            ++walks;
            if (failing)
                return false;
            for (int64_t n = (from + step - 1) / step; n * step < std::min(to, size); ++n) {
                looked += step;
                if (Damaged(n * step))
                    continue;
                if (!sink(playback::SeenFrame{n * step, time(n), time(n), n % gop == 0, true}))
                    break;
            }
            return true;
        };
    }
    // The key frame reading finds last at or before `target`.
    int64_t LastKeyAtOrBefore(int64_t target) const
    {
        int64_t best = 0;
        for (int64_t n = 0; n * step < size; n += gop)
            if (!Damaged(n * step) && time(n) <= target)
                best = n * step;
        return best;
    }
};

TEST(KeyFrameSearch, LandsOnTheLastKeyFrameAtOrBeforeTheTargetInAFewWalksOfAHugeFile)
{
    struct Case {
        const char *name;
        MadeUpRecording recording;
    };
    std::vector<Case> cases;
    cases.push_back({"4 GiB, a key frame every 2 s", {int64_t(4) << 30}});
    cases.push_back({"8 GiB, a key frame every 10 s", {int64_t(8) << 30, 40'000, 250}});
    cases.push_back({"4 GiB, 3 MiB of damage twice", {int64_t(4) << 30, 40'000, 50,
                                                      {{int64_t(1) << 30, (int64_t(1) << 30) + (3 << 20)},
                                                       {int64_t(3) << 30, (int64_t(3) << 30) + (3 << 20)}}}});
    cases.push_back({"an hour at 1 fps in small frames", {3600 * 900, 900, 60}});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        MadeUpRecording &r = c.recording;
        const int64_t frames = (r.size + r.step - 1) / r.step;
        const playback::SeenFrame first{0, 0, 0, true, true};
        int64_t mostWalks = 0, mostLooked = 0;
        for (int i = 0; i <= 40; ++i) {
            const int64_t target = r.time(frames - 1) * i / 37 + (i % 3) * 13;  // past the end too
            SCOPED_TRACE(target);
            r.walks = r.looked = 0;
            const auto found = playback::FindKeyFrameAtOrBefore(r.Walk(), first, r.size, target);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->offset, r.LastKeyAtOrBefore(target));
            EXPECT_TRUE(found->key);
            EXPECT_LE(found->time, target);
            EXPECT_LE(r.walks, 40);
            EXPECT_LE(r.looked, 64 << 20) << "read at most a group or two and a few small windows";
            mostWalks = std::max(mostWalks, r.walks);
            mostLooked = std::max(mostLooked, r.looked);
        }
        std::printf("[ measured ] %s: at most %lld walks over %lld bytes per search\n", c.name,
                    static_cast<long long>(mostWalks), static_cast<long long>(mostLooked));
    }
}

TEST(KeyFrameSearch, GivesUpWhereTheTimesOrTheSourceCannotTellAndNeverLandsAfterTheTarget)
{
    const int64_t size = int64_t(4) << 30;
    const playback::SeenFrame first{0, 0, 0, true, true};
    const int64_t middle = size / 2 / 40'000 * 40;  // the time of the middle frame
    {
        // A clock set back halfway, to before the recording's start: where
        // a probe meets times that fell, they tell nothing.
        MadeUpRecording setBack{size};
        setBack.time = [&](int64_t n) { return n * 40'000 < size / 2 ? 100'000 + n * 40 : n * 40 - middle; };
        const playback::SeenFrame start{0, 100'000, 100'000, true, true};
        for (const int64_t target : {middle / 2, middle + 50'000, 2 * middle})
            EXPECT_FALSE(playback::FindKeyFrameAtOrBefore(setBack.Walk(), start, size, target)) << target;
    }
    {
        MadeUpRecording failing{size};
        failing.failing = true;
        EXPECT_FALSE(playback::FindKeyFrameAtOrBefore(failing.Walk(), first, size, middle));
    }
    {
        MadeUpRecording holed{size, 40'000, 50, {{size / 4, size * 3 / 4}}};  // 2 GiB without a frame
        EXPECT_FALSE(playback::FindKeyFrameAtOrBefore(holed.Walk(), first, size, middle + 100'000))
            << "no probe crosses 2 GiB of damage";
        EXPECT_LE(holed.looked, 8 << 20);
    }
    {
        // Key frames 400 MB apart: further than the search looks back.
        MadeUpRecording sparse{size, 40'000, 10'000};
        const auto found = playback::FindKeyFrameAtOrBefore(sparse.Walk(), first, size, middle + 123);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->key);
        EXPECT_LE(found->time, middle + 123) << "never after the target";
        EXPECT_LE(sparse.looked, 128 << 20);
    }
    // Before the first key frame: the first key frame.
    MadeUpRecording plain{size};
    const playback::SeenFrame late{1000, 500, 500, true, true};
    EXPECT_EQ(playback::FindKeyFrameAtOrBefore(plain.Walk(), late, size, 100)->offset, 1000);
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

// The key pictures of a raw stream found by their start codes, near any
// offset and with a bounded search, are the index's key frames; counting
// pictures between two offsets gives the index's count.
TEST(RawStreamPictures, AreFoundByTheirBytesAsTheIndexFindsThem)
{
    const std::string path = FixtureFolder() + "/large.264";
    ASSERT_EQ(RunCommand(std::string(FFMPEG_EXECUTABLE) +
                         " -nostdin -v error -y -f lavfi -i testsrc2=size=704x576:rate=25 -frames:v 500 "
                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -bf 0 " +
                         Quoted(path)),
              0);
    const Measured m = Measure(path, 0);
    ASSERT_TRUE(m.index);
    const auto &keys = m.index->KeyFrames();
    ASSERT_EQ(keys.size(), 10u);
    auto source = playback::OpenFileSource(path);
    ASSERT_TRUE(source);
    const int64_t size = int64_t(fs::file_size(path));
    EXPECT_EQ(playback::CountPictures(*source, AV_CODEC_ID_H264, 0, size), 500);
    for (size_t k = 1; k < keys.size(); ++k) {
        SCOPED_TRACE(k);
        // In its first slice, further in, and just before the next key frame.
        const int64_t next = k + 1 < keys.size() ? keys[k + 1].byteOffset : size;
        for (const int64_t at : {keys[k].byteOffset + 100, keys[k].byteOffset + 5000, next - 1}) {
            const auto found = playback::FindKeyPictureAtOrBefore(*source, AV_CODEC_ID_H264, keys[0].byteOffset, at);
            ASSERT_TRUE(found) << at;
            EXPECT_NEAR(double(found->offset), double(keys[k].byteOffset), 1.0) << at;
            EXPECT_TRUE(found->key);
        }
        EXPECT_EQ(playback::CountPictures(*source, AV_CODEC_ID_H264, keys[k - 1].byteOffset, keys[k].byteOffset),
                  keys[k].frameNumber - keys[k - 1].frameNumber);
    }
    // Nothing after the floor: the first key frame is not looked at.
    EXPECT_FALSE(playback::FindKeyPictureAtOrBefore(*source, AV_CODEC_ID_H264, keys[0].byteOffset,
                                                    keys[1].byteOffset - 1));
    // The bytes per picture bound the truth: the least aims at or before
    // each key frame, the most counts at or below it.
    std::vector<uint8_t> start(size_t(std::min<int64_t>(size, 2 << 20)));
    ASSERT_EQ(source->Seek(0, SEEK_SET), 0);
    ASSERT_EQ(source->Read(start.data(), int(start.size())), int(start.size()));
    const auto rate =
        playback::MeasureBytesPerPicture(playback::FindPictures(start.data(), start.size(), 0, AV_CODEC_ID_H264));
    EXPECT_GT(rate.least, 0);
    EXPECT_LE(rate.least, rate.average);
    EXPECT_LE(rate.average, rate.most);
    for (const auto &key : keys) {
        EXPECT_LE(double(key.byteOffset - keys[0].byteOffset) / rate.most, double(key.frameNumber) + 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(EverySeries, LengthAtOpen, ::testing::ValuesIn(kSeries),
                         [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------------------- seeking by time at open

// A file source that counts what is read through it.
class CountingSource final : public playback::ByteSource {
public:
    explicit CountingSource(std::unique_ptr<playback::ByteSource> source) : source_(std::move(source)) {}
    int Read(uint8_t *buffer, int size) override
    {
        const int n = source_->Read(buffer, size);
        ++reads_;
        largest_ = std::max(largest_, size);
        bytes_ += std::max(n, 0);
        return n;
    }
    int64_t Seek(int64_t offset, int whence) override { return source_->Seek(offset, whence); }
    int64_t Size() const override { return source_->Size(); }
    bool Seekable() const override { return source_->Seekable(); }

    int64_t reads_ = 0;
    int64_t bytes_ = 0;
    int largest_ = 0;  // the largest read asked for

private:
    std::unique_ptr<playback::ByteSource> source_;
};

struct Packet {
    playback::StreamKind kind;
    int64_t offset, pts, dts, wallClockMs, duration;
    bool key;
};

std::vector<Packet> ReadPackets(playback::ContainerReader &reader, size_t limit = SIZE_MAX)
{
    std::vector<Packet> packets;
    playback::MediaPacket p;
    while (packets.size() < limit && reader.Read(p) == playback::ReadStatus::Packet)
        packets.push_back({p.kind, p.byteOffset, p.packet->pts, p.packet->dts, p.wallClockMs, p.packet->duration,
                           p.key});
    return packets;
}

// A reader of `path` opened as the series' library opens it, through a
// counting source; `cancel` fails its reads (a hang's bound).
struct CountedReader {
    std::unique_ptr<playback::ContainerReader> reader;
    CountingSource *source = nullptr;
};
CountedReader OpenCounted(const std::string &path, int series, const std::atomic<bool> &cancel)
{
    CountedReader r;
    const playback::OpenedReader probe = playback::ReaderRegistry::Instance().OpenFile(path, series);
    if (!probe)
        return r;
    auto source = std::make_unique<CountingSource>(playback::OpenFileSource(path, &cancel));
    r.source = source.get();
    r.reader = probe.format->open(std::move(source), nullptr);
    return r;
}

// What a seek by time to `target` (video time base) must give, against
// every packet read from the start (`all`): it lands on the last key frame
// whose time is at or before the target (the first key frame when there
// is none), and the packets read from there are the ones reading from the
// start reads from that frame on, with the same times and wall clocks.
// Sound that only a walk through the file could time exactly (`soundShift`)
// may all be moved by less than one of its packets. Answers what the seek
// read.
struct SeekCost {
    int64_t reads = 0, bytes = 0;
    int largest = 0;
};
SeekCost ExpectSeekLands(CountedReader &r, const std::vector<Packet> &all, int64_t target, bool soundShift = false)
{
    size_t want = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        const Packet &p = all[i];
        if (p.kind == playback::StreamKind::Video && p.key && (want == all.size() || p.pts <= target))
            want = i;
    }
    EXPECT_LT(want, all.size()) << "no key frame read from the start";
    if (want == all.size())
        return {};
    const int64_t readsBefore = r.source->reads_, bytesBefore = r.source->bytes_;
    r.source->largest_ = 0;
    const bool landed = r.reader->SeekToKeyFrame(-1, target, target);
    EXPECT_TRUE(landed) << "refused a seek by time to " << target;
    const SeekCost cost{r.source->reads_ - readsBefore, r.source->bytes_ - bytesBefore, r.source->largest_};
    if (!landed)
        return cost;
    const std::vector<Packet> got = ReadPackets(*r.reader, 200);
    EXPECT_EQ(got.size(), std::min<size_t>(200, all.size() - want));
    std::optional<int64_t> shift;
    for (size_t i = 0; i < got.size() && want + i < all.size(); ++i) {
        const Packet &a = got[i];
        const Packet &b = all[want + i];
        SCOPED_TRACE("packet " + std::to_string(i) + " after the seek to " + std::to_string(target));
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.offset, b.offset) << (i == 0 ? "landed elsewhere" : "");
        if (a.kind != b.kind || a.offset != b.offset)
            break;
        EXPECT_EQ(a.key, b.key);
        if (soundShift && a.kind == playback::StreamKind::Audio) {
            if (!shift)
                shift = a.pts - b.pts;
            EXPECT_EQ(a.pts - b.pts, *shift) << "sound keeps its spacing";
            EXPECT_LE(std::abs(*shift), b.duration) << "moved by less than one packet";
            continue;
        }
        EXPECT_EQ(a.pts, b.pts);
        EXPECT_EQ(a.dts, b.dts);
        EXPECT_EQ(a.wallClockMs, b.wallClockMs);
    }
    return cost;
}

struct SeekSeries {
    Series series;
    bool soundShift;  // sound moved by less than a packet after a seek (xmv: counted in bytes)
};

void PrintTo(const SeekSeries &s, std::ostream *out) { *out << s.series.name; }

const SeekSeries kSeekSeries[] = {
    {{"dah", 1, "--series dah", ".dav", 0}, false},
    {{"xmv", 18, "--series xmv", ".xmv", 0}, true},
    {{"xmv_gop10", 18, "--series xmv --gop 10", ".xmv", 0}, true},
    {{"tan", 28, "--series tan --bframes 2", ".tan", 0}, false},
    {{"hxv", 10, "--series hxv", ".264", 0}, false},
    {{"hxv_without_index", 10, "--series hxv --no-index", ".264", 0}, false},
};

class SeekByTimeAtOpen : public ::testing::TestWithParam<SeekSeries> {};

// Right after open, with no index, a seek by time lands on the key frame at
// or before the target with a few small reads, on short recordings with
// sound and on long ones: an hour at 1 fps, and minutes at 25 fps.
TEST_P(SeekByTimeAtOpen, LandsOnTheKeyFrameAtOrBeforeTheTargetWithTheTimesOfReading)
{
    const SeekSeries &s = GetParam();
    struct Length {
        int frames, fps;
        const char *size;
    } lengths[] = {{250, 25, "160x120"}, {3600, 1, "64x64"}, {4500, 25, "64x64"}};
    for (const Length &l : lengths) {
        SCOPED_TRACE(std::to_string(l.frames) + " frames at " + std::to_string(l.fps) + " fps");
        const std::string path = Make(s.series, l.frames, l.fps, l.size);
        ASSERT_FALSE(path.empty());
        std::atomic<bool> cancel{false};
        std::vector<Packet> all;
        {
            const playback::OpenedReader whole =
                playback::ReaderRegistry::Instance().OpenFile(path, s.series.preferredSeries);
            ASSERT_TRUE(whole);
            all = ReadPackets(*whole.reader);
        }
        std::vector<int64_t> keys, times;
        for (const Packet &p : all) {
            if (p.kind != playback::StreamKind::Video)
                continue;
            times.push_back(p.pts);
            if (p.key)
                keys.push_back(p.pts);
        }
        ASSERT_GE(keys.size(), 3u);
        const int64_t first = *std::min_element(times.begin(), times.end());
        const int64_t last = *std::max_element(times.begin(), times.end());
        const int64_t middleKey = keys[keys.size() / 2];
        std::vector<int64_t> targets = {first,         first - 1000,  middleKey,     middleKey - 1,
                                        middleKey + 1, keys.back(),   last - 1,      last,
                                        last + 1,      last + 100000, keys[1] - 1,   keys[1]};
        for (int i = 1; i < 20; ++i)
            targets.push_back(first + (last - first) * i / 20);
        CountedReader r = OpenCounted(path, s.series.preferredSeries, cancel);
        ASSERT_TRUE(r.reader);
        SeekCost most;
        for (const int64_t target : targets) {
            const auto start = std::chrono::steady_clock::now();
            const SeekCost cost = ExpectSeekLands(r, all, target, s.soundShift);
            EXPECT_LT(std::chrono::steady_clock::now() - start, kHang);
            EXPECT_LE(cost.reads, 40) << "a few small reads, not a walk through the file";
            EXPECT_LE(cost.largest, 64 << 10);
            most = {std::max(most.reads, cost.reads), std::max(most.bytes, cost.bytes),
                    std::max(most.largest, cost.largest)};
        }
        std::printf("[ measured ] %s, %d frames at %d fps (%lld bytes): at most %lld reads, %lld bytes per seek\n",
                    s.series.name, l.frames, l.fps, static_cast<long long>(fs::file_size(path)),
                    static_cast<long long>(most.reads), static_cast<long long>(most.bytes));
    }
}

// The data of a recorder's pre-allocated file ends long before the file:
// the search stays within the data.
TEST_P(SeekByTimeAtOpen, StaysWithinTheDataOfAFileFollowedByGigabytesOfZeros)
{
    const SeekSeries &s = GetParam();
    const std::string path = Make(s.series, 3600, 1, "64x64");
    ASSERT_FALSE(path.empty());
    std::vector<Packet> all;
    {
        const playback::OpenedReader whole =
            playback::ReaderRegistry::Instance().OpenFile(path, s.series.preferredSeries);
        ASSERT_TRUE(whole);
        all = ReadPackets(*whole.reader);
    }
    const std::string padded = Padded(path, kPaddedSize);
    ASSERT_FALSE(padded.empty());
    std::atomic<bool> cancel{false};
    CountedReader r;
    Bounded(cancel, [&] {
        r = OpenCounted(padded, s.series.preferredSeries, cancel);
        ASSERT_TRUE(r.reader);
        // The middle of the hour, the start, and far past the end.
        for (const int64_t target : {all[all.size() / 2].pts, all.front().pts, INT64_C(1) << 40})
            EXPECT_LE(ExpectSeekLands(r, all, target, s.soundShift).reads, 40);
    });
    EXPECT_FALSE(cancel) << "a seek crawled through the zeros";
    fs::remove(padded);
}

// Damage near the target (garbage over frames, a run of zeros) is skipped
// as reading skips it: the seek lands on the key frame at or before the
// target that reading finds, with reading's times. (Not xmv: its pictures
// are numbered by counting, and a picture lost to damage before the target
// shifts reading's numbers where the dates a seek goes by do not; its
// reader test covers damage the search meets.)
class SeekByTimeOverDamage : public ::testing::TestWithParam<SeekSeries> {};

TEST_P(SeekByTimeOverDamage, SkipsDamageAroundTheTargetAsReadingDoes)
{
    const SeekSeries &s = GetParam();
    const std::string path = Make(s.series, 3600, 1, "64x64");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = ReadAll(path);
    const size_t size = bytes.size();
    std::fill(bytes.begin() + std::ptrdiff_t(size / 2), bytes.begin() + std::ptrdiff_t(size / 2 + 3000), uint8_t(0x5A));
    std::fill(bytes.begin() + std::ptrdiff_t(size * 6 / 10), bytes.begin() + std::ptrdiff_t(size * 6 / 10 + 70'000),
              uint8_t(0));
    const std::string damaged = WriteFixture(std::string("damaged-") + s.series.name + s.series.extension, bytes);
    std::vector<Packet> all;
    {
        const playback::OpenedReader whole =
            playback::ReaderRegistry::Instance().OpenFile(damaged, s.series.preferredSeries);
        ASSERT_TRUE(whole);
        all = ReadPackets(*whole.reader);
    }
    std::atomic<bool> cancel{false};
    CountedReader r = OpenCounted(damaged, s.series.preferredSeries, cancel);
    ASSERT_TRUE(r.reader);
    for (const Packet &p : all) {
        // Every 50th picture's time around the damage: at or between key frames.
        if (p.kind != playback::StreamKind::Video || p.offset < int64_t(size * 4 / 10) ||
            p.offset > int64_t(size * 7 / 10) || p.pts % 50 != 0)
            continue;
        ExpectSeekLands(r, all, p.pts, s.soundShift);
    }
}

INSTANTIATE_TEST_SUITE_P(OurReaders, SeekByTimeAtOpen, ::testing::ValuesIn(kSeekSeries),
                         [](const auto &info) { return std::string(info.param.series.name); });
INSTANTIATE_TEST_SUITE_P(TimedReaders, SeekByTimeOverDamage,
                         ::testing::Values(kSeekSeries[0], kSeekSeries[3], kSeekSeries[4], kSeekSeries[5]),
                         [](const auto &info) { return std::string(info.param.series.name); });

}  // namespace
}  // namespace playback_test

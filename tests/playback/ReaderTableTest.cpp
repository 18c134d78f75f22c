// The reader table and the registry over it: every library (whatever series
// it prefers) opens every container we read, the generic reader comes last,
// and each decision is written to the debug sink. Also the sink itself and
// FFmpeg's log level, which the core sets once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "Diagnostics.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"
#include "ReaderTable.h"

namespace playback_test {
namespace {

using playback::ContainerFormat;
using playback::ReaderRegistry;

// The series numbers the five libraries pass, and "no preference".
constexpr int kLibrarySeries[] = {0, 1, 10, 18, 28, playback::kAnySeries};

// Collects the sink's lines while alive.
class SinkCapture {
public:
    SinkCapture()
    {
        playback::SetDiagnosticsHook([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~SinkCapture() { playback::SetDiagnosticsHook(nullptr); }

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that contain `text`.
    size_t Count(const std::string &text) const
    {
        const auto lines = Lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) {
            return l.find(text) != std::string::npos;
        }));
    }
    std::string All() const
    {
        std::string all;
        for (const std::string &l : Lines())
            all += l + "\n";
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A stream's bytes, read once, no seeking.
class MemoryStream final : public playback::ByteSource {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int Read(uint8_t *buffer, int size) override
    {
        const size_t n = std::min(static_cast<size_t>(size), bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    int64_t Seek(int64_t, int) override { return -1; }
    int64_t Size() const override { return -1; }
    bool Seekable() const override { return false; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

std::vector<std::string> Names(const std::vector<const ContainerFormat *> &formats)
{
    std::vector<std::string> names;
    for (const ContainerFormat *f : formats)
        names.emplace_back(f->name);
    return names;
}

TEST(ReaderTableTest, EveryEntryIsCompleteAndTheGenericReadersComeLast)
{
    const auto table = playback::ReaderTable();
    ASSERT_GE(table.size(), 2u);
    std::set<std::string_view> names;
    bool genericSeen = false;
    for (const ContainerFormat *format : table) {
        ASSERT_NE(format, nullptr);
        SCOPED_TRACE(std::string(format->name));
        EXPECT_FALSE(format->name.empty());
        EXPECT_TRUE(names.insert(format->name).second) << "duplicate name";
        EXPECT_NE(format->open, nullptr);
        if (format->series == playback::kAnySeries) {
            genericSeen = true;
        } else {
            EXPECT_FALSE(genericSeen) << "a series reader after a generic one";
            EXPECT_NE(format->probe, nullptr);
        }
    }
    EXPECT_TRUE(genericSeen);
    EXPECT_TRUE(names.count("hik"));
    EXPECT_TRUE(names.count("dah"));
    EXPECT_TRUE(names.count("ffmpeg"));
    EXPECT_EQ(ReaderRegistry::Instance().Formats(), std::vector<const ContainerFormat *>(table.begin(), table.end()));
}

TEST(ReaderTableTest, CandidatesPutThePreferredSeriesFirstAndTheGenericReaderLast)
{
    const uint8_t hikHead[] = {'I', 'M', 'K', 'H', 0, 0, 0, 0};
    const uint8_t mp4[] = {0, 0, 0, 0x20, 'f', 't', 'y', 'p'};
    struct Case {
        const char *what;
        const uint8_t *data;
        size_t size;
        int series;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"hik head, hik library", hikHead, sizeof hikHead, 0, {"hik", "ffmpeg"}},
        {"hik head, another library", hikHead, sizeof hikHead, 10, {"hik", "ffmpeg"}},
        {"hik head, no preference", hikHead, sizeof hikHead, playback::kAnySeries, {"hik", "ffmpeg"}},
        {"mp4, hik library", mp4, sizeof mp4, 0, {"ffmpeg"}},
        {"nothing", hikHead, 0, 0, {"ffmpeg"}},
        {"three bytes of the magic", hikHead, 3, 0, {"ffmpeg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Names(ReaderRegistry::Instance().Candidates(c.data, c.size, "x", c.series)), c.expected);
    }
}

// The point of one table: a library opens a file of any series.
TEST(ReaderTableTest, EveryLibraryOpensEveryContainer)
{
    struct Case {
        const char *fixture;
        const char *reader;
        int64_t headLength;
    };
    for (const Case c : {Case{"series0.mpg", "hik", 40}, Case{"plain.mp4", "ffmpeg", 0},
                         Case{"program.mpg", "ffmpeg", 0}, Case{"mpeg4.avi", "ffmpeg", 0},
                         Case{"series1.dav", "dah", 0}}) {
        const std::string path = Fixture(c.fixture);
        ASSERT_FALSE(path.empty()) << c.fixture;
        for (const int series : kLibrarySeries) {
            SCOPED_TRACE(std::string(c.fixture) + " from series " + std::to_string(series));
            const auto opened = ReaderRegistry::Instance().OpenFile(path, series);
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened.format->name, c.reader);
            EXPECT_EQ(opened.reader->HeadLength(), c.headLength);
        }
    }
}

TEST(ReaderTableTest, TheSinkSaysWhichReaderWasTriedWhyItRefusedAndWhatOpened)
{
    const std::string series0 = Fixture("series0.mpg");
    const std::string text = WriteFixture("sink-text.txt", std::vector<uint8_t>(5000, 'a'));
    // A hik head followed by bytes that are no program stream: the hik
    // reader is tried first and refuses, then the generic one.
    std::vector<uint8_t> fakeHik = ReadAll(series0);
    ASSERT_GT(fakeHik.size(), 40u);
    fakeHik.resize(4000);
    std::fill(fakeHik.begin() + 40, fakeHik.end(), uint8_t{0});
    const std::string badHik = WriteFixture("sink-bad-hik.mpg", fakeHik);

    struct Case {
        std::string path;
        bool opens;
        std::vector<std::string> lines;  // in this order, each inside one line
    };
    const Case cases[] = {
        {series0, true, {series0 + ": trying reader hik", series0 + ": opened by reader hik"}},
        {text, false,
         {text + ": trying reader ffmpeg", "libavformat refused it: Invalid data found when processing input",
          text + ": no reader opens it"}},
        {badHik, false,
         {badHik + ": trying reader hik", "libavformat", badHik + ": trying reader ffmpeg",
          badHik + ": no reader opens it"}},
        {"/nonexistent/recording.mpg", false, {"/nonexistent/recording.mpg: cannot be read"}},
        {WriteFixture("sink-empty.bin", {}), false, {"is empty"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        SinkCapture sink;
        EXPECT_EQ(static_cast<bool>(ReaderRegistry::Instance().OpenFile(c.path, 0)), c.opens);
        const auto lines = sink.Lines();
        auto at = lines.begin();
        for (const std::string &expected : c.lines) {
            at = std::find_if(at, lines.end(),
                              [&](const std::string &l) { return l.find(expected) != std::string::npos; });
            ASSERT_NE(at, lines.end()) << "missing, or out of order: " << expected << "\n" << sink.All();
            ++at;
        }
    }
}

TEST(ReaderTableTest, AStreamIsTriedWithTheBestCandidateOnly)
{
    const std::vector<uint8_t> bytes = ReadAll(Fixture("series0.mpg"));
    ASSERT_GT(bytes.size(), 4096u);
    {
        SinkCapture sink;
        auto opened = ReaderRegistry::Instance().OpenStream(std::make_unique<MemoryStream>(bytes), bytes.data(),
                                                            4096, 18);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened.format->name, "hik");
        EXPECT_EQ(sink.Count("stream: trying reader hik"), 1u) << sink.All();
        EXPECT_EQ(sink.Count("stream: opened by reader hik"), 1u) << sink.All();
    }
    {
        // The head says hik, the rest is garbage: no second reader is tried.
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + 4096);
        std::fill(damaged.begin() + 40, damaged.end(), uint8_t{0xFF});
        SinkCapture sink;
        EXPECT_FALSE(ReaderRegistry::Instance().OpenStream(std::make_unique<MemoryStream>(damaged), damaged.data(),
                                                           damaged.size(), 0));
        EXPECT_EQ(sink.Count("stream: trying reader"), 1u) << sink.All();
        EXPECT_EQ(sink.Count("stream: reader hik cannot read it"), 1u) << sink.All();
    }
}

TEST(DiagnosticsTest, LinesAreCutNotOverrunAndOffWithoutHookOrPlayerDebug)
{
    {
        SinkCapture sink;
        EXPECT_TRUE(playback::DiagnosticsEnabled());
        const std::string longText(5000, 'x');
        playback::Diagnose("%s", longText.c_str());
        ASSERT_EQ(sink.Lines().size(), 1u);
        EXPECT_LT(sink.Lines()[0].size(), 1024u);
        EXPECT_EQ(sink.Lines()[0].substr(0, 10), "xxxxxxxxxx");
    }
    if (std::getenv("PLAYER_DEBUG"))
        GTEST_SKIP() << "PLAYER_DEBUG is set";
    EXPECT_FALSE(playback::DiagnosticsEnabled());
    testing::internal::CaptureStderr();
    playback::Diagnose("nobody hears this");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Process-wide settings are checked in a fresh child process: the death-test
// machinery runs the statement in a new run of this program.
class ProcessWideTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessWideTest, PlayerDebugSendsLinesToStderr)
{
    EXPECT_EXIT(
        {
            setenv("PLAYER_DEBUG", "1", 1);
            playback::Diagnose("opened %s by reader %s", "a.mpg", "hik");
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "playback: opened a.mpg by reader hik\n");
}

TEST_F(ProcessWideTest, FFmpegLogIsQuietedOnceAndAHostsChoiceIsKept)
{
    // FFmpeg still at its default: the core quiets it.
    EXPECT_EXIT(
        {
            unsetenv("PLAYER_DEBUG");
            ReaderRegistry::Instance();
            std::_Exit(av_log_get_level() == AV_LOG_QUIET ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // With PLAYER_DEBUG, FFmpeg's warnings stay on.
    EXPECT_EXIT(
        {
            setenv("PLAYER_DEBUG", "1", 1);
            ReaderRegistry::Instance();
            std::_Exit(av_log_get_level() == AV_LOG_WARNING ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The host chose a level (as another copy of the core would have): kept.
    EXPECT_EXIT(
        {
            unsetenv("PLAYER_DEBUG");
            av_log_set_level(AV_LOG_ERROR);
            ReaderRegistry::Instance();
            playback::ConfigureFFmpegLog();
            std::_Exit(av_log_get_level() == AV_LOG_ERROR ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace playback_test

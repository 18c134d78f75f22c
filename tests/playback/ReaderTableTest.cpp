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

// The sink says which reader was tried and which opened the file; a file no
// reader opens comes back with the reason of the reader that knew the bytes,
// which the registry itself does not write to the sink (its caller tells it).
TEST(ReaderTableTest, TheSinkSaysWhichReaderWasTriedAndWhatOpenedAndARefusalComesBackWithItsReason)
{
    const std::string series0 = Fixture("series0.mpg");
    const std::string text = WriteFixture("sink-text.txt", std::vector<uint8_t>(5000, 'a'));
    // A hik head followed by nothing but zeros: the hik reader is tried
    // first and refuses (the recording is cut short after its head), then
    // the generic one, which knows nothing of the bytes.
    std::vector<uint8_t> fakeHik = ReadAll(series0);
    ASSERT_GT(fakeHik.size(), 40u);
    fakeHik.resize(4000);
    std::fill(fakeHik.begin() + 40, fakeHik.end(), uint8_t{0});
    const std::string badHik = WriteFixture("sink-bad-hik.mpg", fakeHik);
    // A hik head followed by bytes that are no program stream.
    std::vector<uint8_t> noisyHik(fakeHik.begin(), fakeHik.begin() + 40);
    for (int i = 0; i < 100000; ++i)
        noisyHik.push_back(static_cast<uint8_t>((i * 7919) >> 3));
    const std::string damagedHik = WriteFixture("sink-damaged-hik.mpg", noisyHik);
    const std::string zeros = WriteFixture("sink-zeros.bin", std::vector<uint8_t>(300000, 0));

    using playback::FailureCode;
    struct Case {
        std::string path;
        std::vector<std::string> lines;  // in this order, each inside one line
        FailureCode reason = FailureCode::None;
        std::string textBegins;
    };
    const Case cases[] = {
        {series0, {series0 + ": trying reader hik", series0 + ": opened by reader hik"}, FailureCode::None, ""},
        {text, {text + ": trying reader ffmpeg"}, FailureCode::NotARecording, "ffmpeg: "},
        {badHik, {badHik + ": trying reader hik", badHik + ": trying reader ffmpeg"}, FailureCode::Truncated,
         "hik: nothing after its head"},
        {damagedHik, {damagedHik + ": trying reader hik", damagedHik + ": trying reader ffmpeg"}, FailureCode::Damaged,
         "hik: libavformat (mpeg)"},
        {"/nonexistent/recording.mpg", {}, FailureCode::Unreadable, "No such file"},
        {FixtureFolder(), {}, FailureCode::Unreadable, "a folder"},
        {WriteFixture("sink-empty.bin", {}), {}, FailureCode::Empty, "the file has no bytes"},
        {zeros, {zeros + ": trying reader ffmpeg"}, FailureCode::Empty, "the file holds nothing but zeros"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        SinkCapture sink;
        const auto opened = ReaderRegistry::Instance().OpenFile(c.path, 0);
        EXPECT_EQ(static_cast<bool>(opened), c.reason == FailureCode::None);
        EXPECT_EQ(opened.failure.code, c.reason) << opened.failure.text;
        EXPECT_EQ(opened.failure.text.rfind(c.textBegins, 0), 0u) << opened.failure.text;
        const auto lines = sink.Lines();
        auto at = lines.begin();
        for (const std::string &expected : c.lines) {
            at = std::find_if(at, lines.end(),
                              [&](const std::string &l) { return l.find(expected) != std::string::npos; });
            ASSERT_NE(at, lines.end()) << "missing, or out of order: " << expected << "\n" << sink.All();
            ++at;
        }
        if (opened)
            continue;
        EXPECT_EQ(sink.Count(opened.failure.text), 0u) << "the registry does not tell the refusal:\n" << sink.All();
        EXPECT_EQ(sink.Count("no reader opens it"), 0u) << sink.All();
    }
}

// The generic reader's refusals: bytes libavformat knows nothing of, a
// container it knows whose head it cannot read, one without video, and
// video in a coding libavcodec cannot decode.
TEST(ReaderTableTest, TheGenericReaderSaysWhyLibavformatRefused)
{
    const std::string wav = FixtureFolder() + "/sound-only.wav";
    ASSERT_EQ(RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f lavfi -i sine=d=1 '" + wav + "'"),
              0);
    // The AVI's MPEG-4 video named by a FourCC no decoder is known by.
    std::vector<uint8_t> avi = ReadAll(Fixture("mpeg4.avi"));
    int renamed = 0;
    for (size_t i = 0; i + 4 <= avi.size(); ++i)
        if (std::memcmp(avi.data() + i, "FMP4", 4) == 0) {
            std::memcpy(avi.data() + i, "QQQQ", 4);
            ++renamed;
        }
    ASSERT_GE(renamed, 1);
    // An MP4 cut before its index (written at its end).
    std::vector<uint8_t> mp4 = ReadAll(Fixture("bframes.mp4"));
    ASSERT_GT(mp4.size(), 3000u);
    mp4.resize(mp4.size() / 2);

    using playback::FailureCode;
    struct Case {
        std::string path;
        FailureCode reason;
        const char *text;
    };
    const Case cases[] = {
        {WriteFixture("generic-text.txt", std::vector<uint8_t>(5000, 'a')), FailureCode::NotARecording,
         "libavformat knows no container in it"},
        {WriteFixture("generic-cut.mp4", mp4), FailureCode::Damaged, "cannot read its head"},
        {wav, FailureCode::NoVideo, "none of them video"},
        {WriteFixture("generic-unknown-fourcc.avi", avi), FailureCode::NoDecoder, "no decoder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        for (const int series : kLibrarySeries) {
            const auto opened = ReaderRegistry::Instance().OpenFile(c.path, series);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.failure.code, c.reason) << opened.failure.text;
            EXPECT_EQ(opened.failure.text.rfind("ffmpeg: ", 0), 0u) << opened.failure.text;
            EXPECT_NE(opened.failure.text.find(c.text), std::string::npos) << opened.failure.text;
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

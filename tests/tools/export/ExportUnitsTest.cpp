// The units of player-export called directly: the command line, the times of
// --from/--to (the window's "Go to…" parser reads the same texts the same
// way), JSON strings, and the output file that appears whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ExportOptions.h"
#include "OutputFile.h"
#include "Progress.h"
#include "RecorderClock.h"
#include "TimeRange.h"

using namespace player_export;

namespace {

// Every clock value in these tests is in milliseconds on this scale.
constexpr int64_t kJan1 = 1735689600000;  // 2025-01-01 00:00:00 on the recorder's clock

TEST(ExportOptions, ParsesEveryOptionAndRefusesWhatItDoesNotKnow)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
        const char *errorPart;
    };
    // Each case either parses or fails with an error that contains `errorPart`, which keeps the
    // checks independent of the message's exact wording.
    const Case cases[] = {
        {{"a.dav", "-o", "a.mp4"}, true, ""},
        {{"a.dav", "--output=a.mkv", "--from", "1:05", "--to=0:02:00.5", "-y", "--camera", "2", "--jobs", "3",
          "--progress", "json", "--format", "mkv"},
         true, ""},
        {{"--info", "--json", "a.dav", "b.dav"}, true, ""},
        {{"--version"}, true, ""},
        {{"a.dav"}, false, "no output"},
        {{"-o", "x.mp4"}, false, "no input"},
        {{"a.dav", "-o"}, false, "needs a path"},
        {{"a.dav", "-o", "x", "--bogus"}, false, "unknown option --bogus"},
        {{"a.dav", "-o", "x", "--format", "avi"}, false, "mp4 or mkv"},
        {{"a.dav", "-o", "x", "--camera", "0"}, false, "camera"},
        {{"a.dav", "-o", "x", "--camera", "two"}, false, "camera"},
        {{"a.dav", "-o", "x", "--jobs", "0"}, false, "--jobs"},
        {{"a.dav", "-o", "x", "--from", "1:75"}, false, "Not a time"},
        {{"a.dav", "-o", "x", "--to", "2025-02-30 10:00:00"}, false, "Not a date"},
        {{"a.dav", "-o", "x", "--progress", "loud"}, false, "bar, json or none"},
        {{"--info", "a.dav", "-o", "x"}, false, "leave out -o"},
        {{"a.dav", "-o", "x", "--json"}, false, "--json goes with --info"},
    };
    for (const Case &c : cases) {
        const OptionsParse p = ParseExportOptions(c.args);
        // The first argument and the error text label the failing case.
        EXPECT_EQ(p.options.has_value(), c.ok) << c.args.front() << " " << p.error;
        if (!c.ok) {
            EXPECT_NE(p.error.find(c.errorPart), std::string::npos) << p.error;
        }
    }
    // Parses the fullest case again to check that each option reached its field, whether given as
    // `--name value` or `--name=value`.
    const ExportOptions o = *ParseExportOptions(cases[1].args).options;
    EXPECT_EQ(o.inputs, std::vector<std::string>{"a.dav"});
    EXPECT_EQ(o.output, "a.mkv");
    EXPECT_EQ(*o.from, "1:05");
    EXPECT_EQ(*o.to, "0:02:00.5");
    EXPECT_TRUE(o.overwrite);
    EXPECT_EQ(o.camera, 2);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.progress, ProgressStyle::Json);
    EXPECT_EQ(o.format, OutputFormat::Mkv);
    // `--` ends the options. Later words are inputs even when they start with a dash, like `-y`,
    // while `-o` given before it still sets the output.
    const OptionsParse dashed = ParseExportOptions({"-o", "x", "--", "-odd.dav", "-y"});
    ASSERT_TRUE(dashed.options) << dashed.error;
    EXPECT_EQ(dashed.options->inputs, std::vector<std::string>({"-odd.dav", "-y"}));
}

TEST(ExportOptions, TheFormatComesFromTheNameUnlessAskedFor)
{
    // The extension is matched regardless of case. A name without an extension falls back to MP4,
    // and an explicit format beats the name.
    EXPECT_EQ(ResolveFormat(OutputFormat::FromName, "out/Clip.MKV"), OutputFormat::Mkv);
    EXPECT_EQ(ResolveFormat(OutputFormat::FromName, "clip.mp4"), OutputFormat::Mp4);
    EXPECT_EQ(ResolveFormat(OutputFormat::FromName, "clip"), OutputFormat::Mp4);
    EXPECT_EQ(ResolveFormat(OutputFormat::Mkv, "clip.mp4"), OutputFormat::Mkv);
}

// Every text means here what it means in the window's "Go to…", for a
// recording whose clock runs from 2025-01-01 23:00:00 to 2025-01-02 01:00:00.
TEST(TimeRange, ReadsTheWindowsTimesTheWindowsWay)
{
    // The range starts at 23:00 on the first day and ends two hours later, past midnight, so
    // time-of-day texts must pick the right date.
    const int64_t first = kJan1 + 23 * 3600000LL, last = first + 2 * 3600000LL;
    struct Case {
        const char *text;
        bool ok;
        RangeBound::Kind kind;
        int64_t ms;
    };
    // A bare number is seconds. The leading field may pass 59, so "90:00" is 5400000 ms. Seconds
    // of 60, more than three fraction digits, hour 25 and month 13 are all refused.
    const Case cases[] = {
        {"65", true, RangeBound::Kind::Played, 65000},
        {"1:05", true, RangeBound::Kind::Played, 65000},
        {"0:01:05.250", true, RangeBound::Kind::Played, 65250},
        {"90:00", true, RangeBound::Kind::Played, 5400000},
        {"1:05.5", true, RangeBound::Kind::Played, 65500},
        {"2025-01-01 23:30:00", true, RangeBound::Kind::Clock, first + 1800000},
        {"2025-01-02T00:10:00.125", true, RangeBound::Kind::Clock, kJan1 + 86400000 + 600125},
        {"@23:15:00", true, RangeBound::Kind::Clock, first + 900000},
        {"@00:30:00", true, RangeBound::Kind::Clock, kJan1 + 86400000 + 1800000},  // within the range: the next day
        {"1:60", false, {}, 0},
        {"abc", false, {}, 0},
        {"", false, {}, 0},
        {"1.2345", false, {}, 0},
        {"@25:00:00", false, {}, 0},
        {"2025-13-01 00:00:00", false, {}, 0},
    };
    for (const Case &c : cases) {
        // Both parsers get the same text and range. Only the export parser reports the kind of
        // bound, but both must agree on validity and milliseconds.
        const BoundParse p = ParseRangeBound(c.text, first, last);
        const GoToParse window = ParseGoToTarget(c.text, ClockRange{first, last});
        ASSERT_EQ(p.bound.has_value(), c.ok) << c.text << ": " << p.error;
        EXPECT_EQ(window.target.has_value(), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(p.bound->kind, c.kind) << c.text;
        EXPECT_EQ(p.bound->ms, c.ms) << c.text;
        EXPECT_EQ(window.target->ms, c.ms) << c.text << ": the window reads it otherwise";
    }
    // A time of day outside the clock's range is on the first date (the window refuses it).
    const BoundParse early = ParseRangeBound("@22:00:00", first, last);
    ASSERT_TRUE(early.bound) << early.error;
    EXPECT_EQ(early.bound->ms, kJan1 + 22 * 3600000LL);
    // Without a clock only played times are times.
    EXPECT_FALSE(ParseRangeBound("@10:00:00", -1, -1).bound);
    EXPECT_FALSE(ParseRangeBound("2025-01-01 10:00:00", -1, -1).bound);
    // Without `@` or a date, "10:00:00" is a played time of 10 hours, so it needs no clock.
    EXPECT_TRUE(ParseRangeBound("10:00:00", -1, -1).bound);
}

TEST(TimeRange, TheCreationTimeIsTheRecordersClockAsWritten)
{
    // Milliseconds are written as microseconds with three trailing zeros, so the day's last
    // millisecond becomes ".999000", always in UTC ("Z").
    EXPECT_EQ(CreationTimeText(kJan1), "2025-01-01T00:00:00.000000Z");
    EXPECT_EQ(CreationTimeText(kJan1 + 86399999), "2025-01-01T23:59:59.999000Z");
}

TEST(Progress, JsonStringsAreEscaped)
{
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("line\nnext\ttab\x01"), "\"line\\nnext\\ttab\\u0001\"");
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    EXPECT_EQ(JsonString("bad\xff"), "\"bad\\ufffd\"");
}

TEST(Progress, JsonLinesAreTheProtocolsObjects)
{
    char *buffer = nullptr;
    size_t size = 0;
    // `open_memstream` gives a FILE that writes into a growing buffer, which must be freed with
    // `free` once the stream is closed.
    FILE *stream = open_memstream(&buffer, &size);
    {
        // The sink lives in the inner block, so it is gone before the stream is closed and read.
        auto sink = MakeProgressSink(ProgressStyle::Json, stream);
        sink->Progress("in.dav", {0.42, 1234, 50000, 120000});
        sink->Done("in.dav", "out.mp4", 3000, 120000);
        sink->Error("x\".dav", 3, "Cannot read: gone");
    }
    std::fclose(stream);
    const std::string text(buffer, size);
    free(buffer);
    // The point's fields are fraction, frames, position and length, in that order. The fraction is
    // printed with four decimals, so 0.42 becomes 0.4200, and each event is one line.
    EXPECT_EQ(text,
              "{\"event\":\"progress\",\"input\":\"in.dav\",\"fraction\":0.4200,\"frames\":1234,\"position_ms\":50000,"
              "\"length_ms\":120000}\n"
              "{\"event\":\"done\",\"input\":\"in.dav\",\"output\":\"out.mp4\",\"frames\":3000,\"length_ms\":120000}\n"
              "{\"event\":\"error\",\"input\":\"x\\\".dav\",\"code\":3,\"message\":\"Cannot read: gone\"}\n");
}

// A sink that keeps what it hears (from any thread).
class RecordingSink final : public ProgressSink {
public:
    // Keeps "input frames position" for each point and wakes any waiting test thread. Done and
    // Error are ignored.
    void Progress(const std::string &input, const ProgressPoint &p) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(input + " " + std::to_string(p.frames) + " " + std::to_string(p.positionMs));
        heard_.notify_all();
    }
    void Done(const std::string &, const std::string &, int64_t, int64_t) override {}
    void Error(const std::string &, int, const std::string &) override {}
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        // Returns a copy, taken under the lock, so the caller can read it while the heartbeat
        // thread keeps adding.
        return lines_;
    }
    // Waits for a line more than `count` (a bound that only catches a hang).
    bool WaitBeyond(size_t count)
    {
        std::unique_lock lock(mutex_);
        // The predicate handles spurious wakeups. The call returns false only if 30 s pass without
        // more than `count` lines.
        return heard_.wait_for(lock, std::chrono::seconds(30), [&] { return lines_.size() > count; });
    }

private:
    // Guards `lines_` between the test thread and the heartbeat thread.
    std::mutex mutex_;
    std::condition_variable heard_;
    std::vector<std::string> lines_;
};

// The keeper on a clock the test moves: the latest point is told again once
// nothing was told for the quiet interval, and not before.
TEST(Progress, TheLatestPointIsToldAgainWhenNothingWasToldForAWhile)
{
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{};
    RecordingSink sink;
    // The keeper reads time only through the given function, so the test decides exactly when the
    // 1000 ms interval has passed.
    ProgressKeeper keeper(&sink, "in.dav", 1000ms, [&] { return now; });
    // The first line is the start point, with 0 frames at 0 ms.
    EXPECT_TRUE(keeper.Beat()) << "nothing told yet: the start is told";
    EXPECT_FALSE(keeper.Beat());
    now += 999ms;
    EXPECT_FALSE(keeper.Beat());
    // `Tell` reports at once and restarts the quiet interval. The beats that follow repeat this
    // point, at 999 ms not yet and at exactly 1000 ms yes.
    keeper.Tell({0.25, 10, 2000, 8000});
    now += 999ms;
    EXPECT_FALSE(keeper.Beat()) << "a point was told lately";
    now += 1ms;
    EXPECT_TRUE(keeper.Beat());
    EXPECT_FALSE(keeper.Beat());
    now += 5000ms;
    EXPECT_TRUE(keeper.Beat()) << "one line however long the silence";
    EXPECT_FALSE(keeper.Beat());
    // Four lines in all: the start, the told point, and two repeats.
    EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"in.dav 0 0", "in.dav 10 2000", "in.dav 10 2000",
                                                      "in.dav 10 2000"}));
    ProgressKeeper silent(nullptr, "in.dav", 1000ms, [&] { return now; });
    EXPECT_TRUE(silent.Beat()) << "a keeper without a sink keeps time all the same";
    EXPECT_FALSE(silent.Beat());
}

// The heartbeat's thread beats on its own: the test moves the keeper's
// clock on and waits for the line (no bound on how soon it comes).
TEST(Progress, TheHeartbeatTellsWhileTheJobIsSilent)
{
    using namespace std::chrono_literals;
    // The clock is atomic because the heartbeat thread reads it while the test thread moves it.
    std::atomic<int64_t> nowMs{0};
    RecordingSink sink;
    ProgressKeeper keeper(&sink, "in.dav", 1000ms, [&] {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load()));
    });
    keeper.Tell({0.5, 7, 100, 200});
    {
        // The heartbeat checks every millisecond. Each 1000 ms step must bring exactly one more
        // line, and `WaitBeyond(told)` waits for the count to pass `told`.
        ProgressHeartbeat heartbeat(keeper, 1ms);
        for (size_t told = 1; told <= 3; ++told) {
            nowMs += 1000;
            ASSERT_TRUE(sink.WaitBeyond(told)) << "no line after " << told << " silent seconds";
        }
    }
    // Once the heartbeat is destroyed, a long silence adds nothing, and the only new line is the
    // one `Tell` sends itself.
    const size_t after = sink.Lines().size();
    nowMs += 5000;
    keeper.Tell({0.6, 8, 120, 200});
    EXPECT_EQ(sink.Lines().size(), after + 1) << "the heartbeat stopped with its destruction";
    // The told point and then its first repeat, both "7 100".
    EXPECT_EQ(sink.Lines().front(), "in.dav 7 100");
    EXPECT_EQ(sink.Lines()[1], "in.dav 7 100");

    // A job's start is told at once, not a tick later.
    RecordingSink fresh;
    ProgressKeeper untold(&fresh, "new.dav", 1000ms);
    // With an hour between ticks, a line can only arrive within the wait when the heartbeat
    // starts.
    ProgressHeartbeat slow(untold, std::chrono::hours(1));
    ASSERT_TRUE(fresh.WaitBeyond(0)) << "the start was not told";
    EXPECT_EQ(fresh.Lines(), std::vector<std::string>{"new.dav 0 0"});
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder per process under the temp directory, so parallel test runs do not share files.
        // It is deleted after each test.
        folder_ = std::filesystem::temp_directory_path() / ("export_units_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string File(const std::string &name) const { return (folder_ / name).string(); }
    size_t Entries() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
    }
    std::filesystem::path folder_;
};

TEST_F(OutputFileTest, AFailureLeavesNothingAndACommitLeavesTheWholeFile)
{
    {
        OutputFile file;
        // A `Failure` tests true only when something failed, so an empty result means success. The
        // temporary file is a hidden ".name.part-" file next to the target.
        ASSERT_FALSE(file.Create(File("clip.mp4")));
        EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).filename().string().rfind(".clip.mp4.part-", 0), 0u);
        std::ofstream(file.TemporaryPath()) << "partial";
        EXPECT_EQ(Entries(), 1u);
    }
    EXPECT_EQ(Entries(), 0u) << "the temporary file goes with the object";
    {
        OutputFile file;
        ASSERT_FALSE(file.Create(File("clip.mp4")));
        std::ofstream(file.TemporaryPath()) << "whole";
        // `Commit(false)` moves the whole temporary file into place, leaving only clip.mp4.
        ASSERT_FALSE(file.Commit(false));
    }
    EXPECT_EQ(Entries(), 1u);
    std::string content;
    std::ifstream(File("clip.mp4")) >> content;
    EXPECT_EQ(content, "whole");
    {
        OutputFile file;
        ASSERT_FALSE(file.Create(File("clip.mp4")));
        // The target exists and overwriting was not asked for, so the commit fails. The old file
        // stays, and the temporary file is removed with the object.
        const Failure f = file.Commit(false);
        EXPECT_EQ(f.code, kCannotWrite) << "an existing file is replaced only when asked";
    }
    EXPECT_EQ(Entries(), 1u);
    // A target in a missing folder fails at `Create`.
    const Failure missing = OutputFile().Create(File("no-such-folder/clip.mp4"));
    EXPECT_EQ(missing.code, kCannotWrite);
}

// The muxer's writer on the temporary file's descriptor: every byte where it
// was written (past several write-back chunks, with a seek back to patch
// the head as the muxers do), the file's length on asking, and a full disk
// as the muxer's error.
TEST_F(OutputFileTest, TheWriterWritesEveryByteAndTellsAFullDisk)
{
    OutputFile file;
    ASSERT_FALSE(file.Create(File("clip.mkv")));
    std::vector<uint8_t> expected;
    {
        FileWriter writer;
        AVIOContext *io = writer.Open(file.Descriptor());
        ASSERT_NE(io, nullptr);
        // Blocks of 4096 to 4098 bytes, each filled with its own index, run past three write-back
        // chunks. A misplaced or lost byte therefore shows up in the comparison.
        for (int i = 0; i < 3 * int(FileWriter::kWriteBackChunk / 4096) + 7; ++i) {
            std::vector<uint8_t> block(4096 + size_t(i % 3), uint8_t(i));
            avio_write(io, block.data(), int(block.size()));
            expected.insert(expected.end(), block.begin(), block.end());
        }
        avio_flush(io);
        EXPECT_EQ(avio_size(io), int64_t(expected.size())) << "the length written, as the file protocol tells it";
        // Seeks back and overwrites bytes 10 to 13, as a muxer patching its header would. The
        // expected copy gets the same patch.
        ASSERT_EQ(avio_seek(io, 10, SEEK_SET), 10);
        const uint8_t head[4] = {'H', 'E', 'A', 'D'};
        avio_write(io, head, 4);
        std::copy(head, head + 4, expected.begin() + 10);
        EXPECT_EQ(writer.Close(), 0);
    }
    ASSERT_FALSE(file.Commit(false));
    std::ifstream in(File("clip.mkv"), std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == expected) << written.size() << " bytes written of " << expected.size();

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    FileWriter writer;
    AVIOContext *io = writer.Open(full);
    ASSERT_NE(io, nullptr);
    // One byte more than the buffer forces a real write, and `/dev/full` refuses every write with
    // ENOSPC, which `Close` must report as the AVIO error.
    const std::vector<uint8_t> block(FileWriter::kBufferSize + 1, 1);
    avio_write(io, block.data(), int(block.size()));
    EXPECT_EQ(writer.Close(), AVERROR(ENOSPC));
    close(full);
}

TEST_F(OutputFileTest, TheOutputIsRefusedWhenItNamesTheInput)
{
    const std::string input = File("rec.dav");
    std::ofstream(input) << "recording";
    std::filesystem::create_symlink(input, File("link.mp4"));
    std::filesystem::create_hard_link(input, File("hard.mp4"));
    std::filesystem::create_directories(folder_ / "sub");
    for (const std::string &output :
         {input, File("link.mp4"), File("hard.mp4"), File("sub/../rec.dav"), File("./rec.dav")}) {
        EXPECT_TRUE(NamesSameFile(input, output)) << output;
        EXPECT_EQ(CheckOutputTarget(input, output, true).code, kBadArguments) << output;
    }
    EXPECT_FALSE(NamesSameFile(input, File("other.mp4")));
    EXPECT_FALSE(CheckOutputTarget(input, File("other.mp4"), false));
    std::ofstream(File("old.mp4")) << "old";
    // An existing other file is refused only without overwrite, and a directory is refused even
    // with it.
    EXPECT_EQ(CheckOutputTarget(input, File("old.mp4"), false).code, kCannotWrite);
    EXPECT_FALSE(CheckOutputTarget(input, File("old.mp4"), true));
    EXPECT_EQ(CheckOutputTarget(input, File("sub"), true).code, kCannotWrite);
}

}  // namespace

// What "Export…" asks of the player-export program and what it makes of the
// answer, without a window or a process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ExportRequest.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh folder; removing it first clears leftovers from an earlier run with the
// same process id.
class ExportRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("export_request_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes a one-line shell script with mode 0755 or 0644, so tests can offer both an executable
    // candidate and one that cannot be run.
    std::string Program(const fs::path &path, bool executable = true)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        chmod(path.c_str(), executable ? 0755 : 0644);
        return path.string();
    }
    fs::path dir_;
};

}  // namespace

// The extension decides regardless of case, so a.MKV gives Mkv even with Mp4 chosen; with no
// extension or an unknown one such as .avi the chosen filter stands, and ".mkv" in a folder name
// does not count.
TEST(ExportFormatTest, TheExtensionDecidesElseTheChosenFilter)
{
    const struct {
        const char *path;
        ExportFormat chosen;
        ExportFormat expected;
    } cases[] = {
        {"/x/a.mp4", ExportFormat::Mkv, ExportFormat::Mp4},
        {"/x/a.MKV", ExportFormat::Mp4, ExportFormat::Mkv},
        {"/x/a.mkv", ExportFormat::Mkv, ExportFormat::Mkv},
        {"/x/a", ExportFormat::Mkv, ExportFormat::Mkv},
        {"/x/a.avi", ExportFormat::Mp4, ExportFormat::Mp4},
        {"/x.mkv/a", ExportFormat::Mp4, ExportFormat::Mp4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatForTarget(c.path, c.chosen), c.expected) << c.path;
    EXPECT_STREQ(ExportFormatName(ExportFormat::Mp4), "mp4");
    EXPECT_STREQ(ExportFormatName(ExportFormat::Mkv), "mkv");
}

// A bound is given only when it cuts: a start of 0 omits --from and an end equal to the total
// omits --to. Example: 7322 s is 2 h 2 min 2 s, so "02:02:02.000"; 99999 s gives "27:46:39.000",
// so hours go past 24 without wrapping.
TEST(ExportArgumentsTest, OnlyTheBoundsThatCutTheRecordingAreGivenAsPlayedTimes)
{
    const struct {
        ClipSeconds range;
        uint32_t total;
        std::vector<std::string> bounds;
    } cases[] = {
        {{0, 600}, 600, {}},
        {{60, 70}, 600, {"--from", "00:01:00.000", "--to", "00:01:10.000"}},
        {{0, 30}, 600, {"--to", "00:00:30.000"}},
        {{590, 600}, 600, {"--from", "00:09:50.000"}},
        {{3600, 7322}, 36000, {"--from", "01:00:00.000", "--to", "02:02:02.000"}},
        {{0, 1}, 100000, {"--to", "00:00:01.000"}},
        {{99999, 100000}, 100000, {"--from", "27:46:39.000"}},
    };
    for (const auto &c : cases) {
        ExportJob job;
        job.input = "/r/a.dav";
        job.output = "/o/a.mp4";
        SetExportRange(job, c.range, c.total);
        // job.format is left at its default, which these expectations show as mp4.
        std::vector<std::string> expected = {"--progress", "json", "--format", "mp4"};
        expected.insert(expected.end(), c.bounds.begin(), c.bounds.end());
        // The input and then "-o" with the output come last, after any bounds.
        expected.insert(expected.end(), {"/r/a.dav", "-o", "/o/a.mp4"});
        EXPECT_EQ(ExportArguments(job), expected) << c.range.start << "-" << c.range.end;
    }
}

// A path starting with '-' is made absolute against the working directory, so "-y.dav" and
// "--output.mkv" cannot be read as options; overwrite adds "-y" and camera 3 adds "--camera 3"
// after the format.
TEST(ExportArgumentsTest, CameraFormatAndReplaceAreSaidAndNoPathReadsAsAnOption)
{
    ExportJob job;
    job.input = "-y.dav";
    job.output = "--output.mkv";
    job.format = ExportFormat::Mkv;
    job.camera = 3;
    job.overwrite = true;
    // Taken here because relative paths are resolved against the working directory.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(ExportArguments(job), (std::vector<std::string>{"--progress", "json", "--format", "mkv", "--camera", "3",
                                                              "-y", cwd + "/-y.dav", "-o", cwd + "/--output.mkv"}));
}

// The suggested name is the recording's with only its last extension replaced by .mp4; the last
// folder is used only when it exists and is a folder, otherwise the file goes beside the
// recording.
TEST_F(ExportRequestTest, TheTargetIsTheRecordingsNameInTheLastFolderElseBesideIt)
{
    fs::create_directories(dir_ / "last");
    const std::string recording = (dir_ / "rec" / "cam 1.2023.dav").string();
    EXPECT_EQ(SuggestedExportPath(recording, ""), (dir_ / "rec" / "cam 1.2023.mp4").string());
    EXPECT_EQ(SuggestedExportPath(recording, (dir_ / "last").string()), (dir_ / "last" / "cam 1.2023.mp4").string());
    EXPECT_EQ(SuggestedExportPath(recording, (dir_ / "gone").string()), (dir_ / "rec" / "cam 1.2023.mp4").string());
    // A regular file given as the last folder falls back to the recording's folder.
    std::ofstream(dir_ / "file") << "x";
    EXPECT_EQ(SuggestedExportPath(recording, (dir_ / "file").string()), (dir_ / "rec" / "cam 1.2023.mp4").string());
}

// The search order is the named program, then player-export in the player's bin folder, then the
// search folders in order; the "empty" folder never exists and is skipped.
TEST_F(ExportRequestTest, TheProgramIsTheOneNamedElseBesideThePlayerElseOnThePath)
{
    const std::string bin = (dir_ / "bin").string();
    const std::string onPath = Program(dir_ / "path" / "player-export");
    const std::vector<std::string> search = {(dir_ / "empty").string(), (dir_ / "path").string()};

    // The bin folder has no player-export yet, so the copy in the search path is found.
    EXPECT_EQ(FindExportProgram("", bin, search).path, onPath) << "nothing beside the player";
    const std::string beside = Program(dir_ / "bin" / "player-export");
    EXPECT_EQ(FindExportProgram("", bin, search).path, beside) << "beside the player first";
    // A named program wins even though one now sits beside the player.
    const std::string named = Program(dir_ / "other" / "my-export");
    EXPECT_EQ(FindExportProgram(named, bin, search).path, named);

    // Refusals, with their reasons.
    const std::string notExecutable = Program(dir_ / "other" / "plain", false);
    for (const std::string &bad : {notExecutable, (dir_ / "none").string(), dir_.string()}) {
        const ExportProgram program = FindExportProgram(bad, bin, search);
        EXPECT_EQ(program.path, "") << bad;
        EXPECT_NE(program.reason.find(bad), std::string::npos) << program.reason;
    }
    // With both copies gone, the reason names the program and the bin folder that was searched.
    fs::remove(beside);
    fs::remove(onPath);
    const ExportProgram none = FindExportProgram("", bin, search);
    EXPECT_EQ(none.path, "");
    EXPECT_NE(none.reason.find("player-export"), std::string::npos) << none.reason;
    EXPECT_NE(none.reason.find(bin), std::string::npos) << none.reason;
}

// Only a JSON object with event progress, done or error counts; progress needs a numeric fraction
// from 0 to 1. A string fraction, one out of range or missing, a number too large for a double, an
// unknown event, an array, an unterminated object, plain text, empty input and invalid bytes all
// give None. Extra fields are ignored, and fraction stays 0 for done and error.
TEST(ExportLineTest, OnlyTheProtocolsEventsAreRead)
{
    using Kind = ExportEvent::Kind;
    const struct {
        const char *line;
        Kind kind;
        double fraction;
    } cases[] = {
        {R"({"event":"progress","input":"a.dav","fraction":0.42,"frames":1234,"position_ms":50000,"length_ms":120000})",
         Kind::Progress, 0.42},
        {R"({"event":"progress","fraction":0})", Kind::Progress, 0},
        {R"({"event":"progress","fraction":1})", Kind::Progress, 1},
        {R"({"event":"done","input":"a.dav","output":"/o/a.mp4","frames":3000,"length_ms":120000})", Kind::Done, 0},
        {R"({"event":"error","input":"a.dav","code":3,"message":"Cannot read: gone"})", Kind::Error, 0},
        // Not the protocol, or not a usable fraction.
        {R"({"event":"progress","fraction":"0.5"})", Kind::None, 0},
        {R"({"event":"progress","fraction":1.5})", Kind::None, 0},
        {R"({"event":"progress","fraction":-0.1})", Kind::None, 0},
        {R"({"event":"progress"})", Kind::None, 0},
        {R"({"event":"progress","fraction":1e999})", Kind::None, 0},
        {R"({"event":"surprise"})", Kind::None, 0},
        {R"({"fraction":0.5})", Kind::None, 0},
        {R"([{"event":"progress","fraction":0.5}])", Kind::None, 0},
        {R"({"event":"progress","fraction":0.5)", Kind::None, 0},
        {"player-export: 42% a.dav", Kind::None, 0},
        {"", Kind::None, 0},
        {"\xff\xfe\x01", Kind::None, 0},
    };
    for (const auto &c : cases) {
        const ExportEvent event = ParseExportLine(c.line);
        EXPECT_EQ(event.kind, c.kind) << c.line;
        EXPECT_DOUBLE_EQ(event.fraction, c.fraction) << c.line;
    }
    // The escaped quotes are kept, the tab shows as a space and the trailing newline is gone.
    const ExportEvent error = ParseExportLine(R"({"event":"error","code":5,"message":"Cannot write: \"/o\"\tfull\n"})");
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message, "Cannot write: \"/o\" full") << "control characters do not reach the tooltip";
    EXPECT_EQ(ParseExportLine(R"({"event":"done","output":"/o/\u00e9.mp4"})").output, "/o/\xC3\xA9.mp4");
}

// The cut comes before the two-byte character rather than through it, and an ellipsis marks the
// cut; short text comes back unchanged.
TEST(ExportLineTest, ALongMessageIsCutAtACharacter)
{
    const std::string message = std::string(399, 'a') + "\xC3\xA9" + std::string(100, 'b');
    const std::string shown = ShownProgramMessage(message);
    EXPECT_EQ(shown, std::string(399, 'a') + "…");
    EXPECT_EQ(ShownProgramMessage("short"), "short");
}

// Every way the program can end has its status text, the detail in the tooltip.
TEST(ExportOutcomeTest, EveryEndSaysWhatHappenedAndWhy)
{
    using End = ExportOutcome::End;
    const std::string target = "/o/a.mp4";
    // watchdogSeconds is 30 in every case, which the NoAnswer detail repeats as "30 s".
    const auto outcome = [&](End end, int code, std::string message = "", bool exists = false, bool cancelled = false) {
        ExportOutcome o;
        o.end = end;
        o.exitCode = code;
        o.output = target;
        o.message = std::move(message);
        o.outputExists = exists;
        o.cancelled = cancelled;
        o.watchdogSeconds = 30;
        return o;
    };
    // Exit 0 is success only when the output exists; codes 2 to 6 each have their own text, with
    // the program's message in the detail when there is one and a fixed sentence otherwise; an
    // unknown code such as 77 is named in the detail. A cancel overrides every end except exit 0
    // with the output written.
    const struct {
        ExportOutcome outcome;
        const char *text;
        const char *detailHas;
    } cases[] = {
        {outcome(End::Exited, 0, "", true), "Exported", "Exported to /o/a.mp4"},
        {outcome(End::Exited, 0, "", false), "Export failed", "without writing /o/a.mp4"},
        {outcome(End::Exited, 2, "Bad time: 99:99"), "Export refused", "Bad time: 99:99"},
        {outcome(End::Exited, 2), "Export refused", "refused"},
        {outcome(End::Exited, 3, "Cannot read: gone"), "Export failed: unreadable", "Cannot read: gone"},
        {outcome(End::Exited, 3), "Export failed: unreadable", "could not be read"},
        {outcome(End::Exited, 4), "Export failed: not playable", "No picture"},
        {outcome(End::Exited, 5, "Disk full"), "Export failed: cannot write", "Disk full"},
        {outcome(End::Exited, 5), "Export failed: cannot write", "/o/a.mp4 could not be written"},
        {outcome(End::Exited, 6), "Export cancelled", "/o/a.mp4"},
        {outcome(End::Exited, 1, "Internal error"), "Export failed", "Internal error"},
        {outcome(End::Exited, 77), "Export failed", "exit code 77"},
        {outcome(End::Crashed, 6), "Export failed", "ended abnormally while exporting to /o/a.mp4"},
        {outcome(End::NoAnswer, 9), "Export failed: no answer", "no sign of progress for 30 s"},
        {outcome(End::Unavailable, 0, "did not start: no such file"), "Export unavailable", "no such file"},
        // Cancelled: whatever the program ended with, unless it had finished.
        {outcome(End::Exited, 6, "Cancelled", false, true), "Export cancelled", "/o/a.mp4"},
        {outcome(End::Exited, 1, "", false, true), "Export cancelled", "/o/a.mp4"},
        {outcome(End::Crashed, 9, "", false, true), "Export cancelled", "/o/a.mp4"},
        {outcome(End::Exited, 0, "", true, true), "Exported", "Exported to /o/a.mp4"},
    };
    for (const auto &c : cases) {
        const ExportMessage message = ExportOutcomeMessage(c.outcome);
        EXPECT_EQ(message.text, c.text) << c.detailHas;
        EXPECT_NE(message.detail.find(c.detailHas), std::string::npos) << message.detail;
        // Success and the "Exported" text agree in every case.
        EXPECT_EQ(ExportSucceeded(c.outcome), message.text == "Exported");
    }
    // A start after the end is refused, and the detail gives the range as "70-60 s".
    EXPECT_EQ(ExportRangeRefusedMessage({70, 60}, 600).text, "Export refused: bad range");
    EXPECT_NE(ExportRangeRefusedMessage({70, 60}, 600).detail.find("70-60 s"), std::string::npos);
    // A target equal to the recording itself is refused, with its path in the detail.
    EXPECT_EQ(ExportOverRecordingMessage("/r/a.dav").text, "Export refused");
    EXPECT_NE(ExportOverRecordingMessage("/r/a.dav").detail.find("recording itself: /r/a.dav"), std::string::npos);
}

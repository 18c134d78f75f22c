// What "Export…" hands to the `player-export` program and what it makes of
// the program's answer: the command line for a chosen range, camera, format
// and target; the JSON progress lines the program writes on its standard
// error; and the status line's text for the way the program ended.
//
// Nothing here runs a process or shows a window (ExportRun does the one,
// the window the other), so that all of it is checked without either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClipRequest.h"  // ClipSeconds, ClipMessage

enum class ExportFormat { Mp4, Mkv };

// "mp4" / "mkv", as --format takes them.
const char *ExportFormatName(ExportFormat format);

// The format a target is written in: its extension when that is .mp4 or
// .mkv (in any case), else the format of the save dialog's chosen filter.
ExportFormat FormatForTarget(const std::string &path, ExportFormat chosen);

// Where the save dialog chooses: a path, its format, and whether the user
// agreed to replace a file already there (then the program is told so).
struct ExportTarget {
    std::string path;
    ExportFormat format = ExportFormat::Mp4;
    bool overwrite = false;
    bool operator==(const ExportTarget &) const = default;
};

// One export as the program is asked for it.
struct ExportJob {
    std::string input;   // the recording
    std::string output;  // the file to write
    ExportFormat format = ExportFormat::Mp4;
    // Played milliseconds; none: from the recording's start, to its end.
    std::optional<int64_t> fromMs;
    std::optional<int64_t> toMs;
    std::optional<int> camera;  // 1-based, as the menu names it; none: the first
    bool overwrite = false;
};

// The range of a job: a bound is only given where the range cuts the
// recording, so that the whole recording (whose length the window knows in
// whole seconds only) is exported to its very end.
void SetExportRange(ExportJob &job, const ClipSeconds &range, uint32_t total);

// The program's arguments, with JSON progress. Both paths are made absolute
// first, so that neither can be read as an option, whatever its name.
std::vector<std::string> ExportArguments(const ExportJob &job);

// The proposed target: the recording's base name with .mp4, in
// `lastFolder` when that is a folder that exists, else beside the recording.
std::string SuggestedExportPath(const std::string &recording, const std::string &lastFolder);

// The program to run: `override` when given (it must be a program), else
// `player-export` in `programFolder`, else on `searchPath` (empty: PATH).
// An empty path comes with the reason.
struct ExportProgram {
    std::string path;
    std::string reason;
};
ExportProgram FindExportProgram(const std::string &override, const std::string &programFolder,
                                const std::vector<std::string> &searchPath = {});

// One line of the program's standard error. Lines that are no JSON object
// of a known event (human messages, garbage) are `None`; a progress line
// whose fraction is missing or not a number in 0..1 is `None` too.
struct ExportEvent {
    enum class Kind { None, Progress, Done, Error };
    Kind kind = Kind::None;
    double fraction = 0;  // Progress: 0..1
    int code = 0;         // Error: the exit code the program will end with
    std::string message;  // Error: its message
    std::string output;   // Done: the file written
};
ExportEvent ParseExportLine(std::string_view line);

// How the program ended, as the window saw it.
struct ExportOutcome {
    enum class End {
        Exited,       // ended by itself with `exitCode`
        Crashed,      // ended by a signal it did not handle
        NoAnswer,     // stopped by the window: no progress for too long
        Unavailable,  // did not start
    };
    End end = End::Exited;
    int exitCode = 0;
    bool cancelled = false;     // the user asked it to stop
    bool outputExists = false;  // the target was there when it ended
    std::string output;         // the target
    std::string message;        // the program's own reason, when it gave one
    int watchdogSeconds = 0;    // NoAnswer: how long it was silent
};

// True when the program ended by itself with success and the file is there.
bool ExportSucceeded(const ExportOutcome &outcome);

// The status line's short text and the tooltip's detail (ClipMessage's shape).
using ExportMessage = ClipMessage;
ExportMessage ExportOutcomeMessage(const ExportOutcome &outcome);

// Refusals the window makes before the program runs.
ExportMessage ExportRangeRefusedMessage(const ClipSeconds &range, uint32_t total);
ExportMessage ExportOverRecordingMessage(const std::string &target);
ExportMessage ExportUnavailableMessage(const std::string &reason);

// A message of the program made fit for a tooltip: control characters
// become spaces, and a long one is cut.
std::string ShownProgramMessage(std::string_view message);

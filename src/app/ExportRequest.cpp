/*
 * Prepares and reads a run of the separate export program. FindExportProgram picks its path.
 * SetExportRange and ExportArguments build its command line from an ExportJob. ParseExportLine
 * reads each JSON line it prints. ExportOutcomeMessage turns how it ended (its end kind, exit
 * code, cancellation and whether the output exists) into the status text. The exit-code constants
 * below are how the program's codes are read, so they follow its numbering.
 */
#include "ExportRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <filesystem>

#include "RecorderClock.h"  // PlayedText: the played-time syntax the program takes

namespace fs = std::filesystem;

namespace {

// Searched for beside the player, then on the search path.
const char kProgramName[] = "player-export";

// The program's exit codes.
constexpr int kExitDone = 0;
constexpr int kExitBadArguments = 2;
constexpr int kExitUnreadable = 3;
constexpr int kExitNothingPlayable = 4;
constexpr int kExitCannotWrite = 5;
constexpr int kExitCancelled = 6;

// A tooltip holds a few lines; the program's message is cut beyond this.
constexpr size_t kLongestShownMessage = 400;

// Resolved against this process's current directory, so the program is handed full paths.
std::string Absolute(const std::string &path)
{
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

bool IsProgram(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The program's reason when it gave one, else ours.
std::string Reason(const ExportOutcome &outcome, const std::string &ours)
{
    return outcome.message.empty() ? ours : outcome.message;
}

}  // namespace

const char *ExportFormatName(ExportFormat format)
{
    return format == ExportFormat::Mkv ? "mkv" : "mp4";
}

ExportFormat FormatForTarget(const std::string &path, ExportFormat chosen)
{
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == "mkv")
        return ExportFormat::Mkv;
    if (suffix == "mp4")
        return ExportFormat::Mp4;
    return chosen;
}

void SetExportRange(ExportJob &job, const ClipSeconds &range, uint32_t total)
{
    // Both bounds are cleared first, so a job reused with a wider range keeps no old bound.
    job.fromMs.reset();
    job.toMs.reset();
    // A start of 0 leaves --from out, and an end at or past `total` leaves --to out, so the
    // program runs to the recording's edge. With a total of 120, a range of 30-60 sets 30000 and
    // 60000 ms, while 0-120 sets neither.
    if (range.start > 0)
        job.fromMs = static_cast<int64_t>(range.start) * 1000;
    if (range.end >= 0 && static_cast<uint32_t>(range.end) < total)
        job.toMs = static_cast<int64_t>(range.end) * 1000;
}

std::vector<std::string> ExportArguments(const ExportJob &job)
{
    // Example: an MKV job for camera 2 from 30000 ms gives "--progress json --format mkv --camera
    // 2 --from <PlayedText(30000)> <input> -o <output>", both paths absolute.
    std::vector<std::string> args = {"--progress", "json", "--format", ExportFormatName(job.format)};
    if (job.camera) {
        args.push_back("--camera");
        args.push_back(std::to_string(*job.camera));
    }
    if (job.fromMs) {
        args.push_back("--from");
        args.push_back(PlayedText(*job.fromMs));
    }
    if (job.toMs) {
        args.push_back("--to");
        args.push_back(PlayedText(*job.toMs));
    }
    // Passed only when the user agreed to replace the existing file.
    if (job.overwrite)
        args.push_back("-y");
    args.push_back(Absolute(job.input));
    args.push_back("-o");
    args.push_back(Absolute(job.output));
    return args;
}

std::string SuggestedExportPath(const std::string &recording, const std::string &lastFolder)
{
    const fs::path source(recording);
    const std::string name = source.stem().string() + ".mp4";
    std::error_code error;
    // The last folder is used only while it is still a directory; the error_code overload keeps
    // is_directory from throwing, and a failure counts as not a directory.
    if (!lastFolder.empty() && fs::is_directory(lastFolder, error))
        return (fs::path(lastFolder) / name).string();
    return (source.parent_path() / name).string();
}

ExportProgram FindExportProgram(const std::string &override, const std::string &programFolder,
                                const std::vector<std::string> &searchPath)
{
    // A named program is used or refused as it stands; there is no fallback to the other places.
    if (!override.empty()) {
        if (IsProgram(QString::fromStdString(override)))
            return {override, {}};
        return {{}, "The export program named for the player (" + override + ") is not a program"};
    }
    const QString beside = QDir(QString::fromStdString(programFolder)).filePath(kProgramName);
    if (IsProgram(beside))
        return {beside.toStdString(), {}};
    QStringList paths;
    for (const std::string &folder : searchPath)
        paths << QString::fromStdString(folder);
    // An empty search path makes Qt search the system PATH.
    const QString found = QStandardPaths::findExecutable(kProgramName, paths);
    if (!found.isEmpty())
        return {found.toStdString(), {}};
    return {{}, std::string(kProgramName) + " was found neither beside the player (" + programFolder +
                    ") nor on the search path; it is installed with the player"};
}

ExportEvent ParseExportLine(std::string_view line)
{
    ExportEvent event;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    // A line that is not a JSON object yields the default-constructed event, so stray output from
    // the program is ignored.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return event;
    const QJsonObject object = document.object();
    const QString name = object.value("event").toString();
    if (name == "progress") {
        const QJsonValue fraction = object.value("fraction");
        // Only a finite number within 0..1 counts as progress; any other fraction drops the whole
        // line.
        if (!fraction.isDouble() || !std::isfinite(fraction.toDouble()) || fraction.toDouble() < 0 ||
            fraction.toDouble() > 1)
            return event;
        event.kind = ExportEvent::Kind::Progress;
        event.fraction = fraction.toDouble();
    } else if (name == "done") {
        event.kind = ExportEvent::Kind::Done;
        event.output = object.value("output").toString().toStdString();
    } else if (name == "error") {
        event.kind = ExportEvent::Kind::Error;
        // A missing or non-integer code is read as 1.
        event.code = object.value("code").toInt(1);
        event.message = ShownProgramMessage(object.value("message").toString().toStdString());
    }
    return event;
}

std::string ShownProgramMessage(std::string_view message)
{
    // Cut to 400 bytes; the tests below apply only when something was actually cut.
    std::string shown(message.substr(0, kLongestShownMessage));
    // Cut at a character's start, not inside a UTF-8 sequence.
    if (message.size() > kLongestShownMessage) {
        // Trailing UTF-8 continuation bytes (10xxxxxx) go first, then the non-ASCII lead byte
        // before them, so the last multibyte character is removed whole, whether or not the cut
        // split it.
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
            shown.pop_back();
        if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0x80))
            shown.pop_back();
        shown += "…";
    }
    // Control characters, newlines and tabs included, become spaces so the message stays on one
    // line; the trailing spaces this leaves are then trimmed.
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

bool ExportSucceeded(const ExportOutcome &outcome)
{
    // All three must hold: a normal exit, code 0, and the output file present afterwards.
    return outcome.end == ExportOutcome::End::Exited && outcome.exitCode == kExitDone && outcome.outputExists;
}

ExportMessage ExportOutcomeMessage(const ExportOutcome &outcome)
{
    const std::string &target = outcome.output;
    // The end kinds other than Exited decide the message without looking at the exit code.
    switch (outcome.end) {
    case ExportOutcome::End::Unavailable:
        return ExportUnavailableMessage(Reason(outcome, "The export program did not start"));
    case ExportOutcome::End::NoAnswer:
        return {"Export failed: no answer", "The export program gave no sign of progress for " +
                                                std::to_string(outcome.watchdogSeconds) +
                                                " s and was stopped while exporting to " + target};
    case ExportOutcome::End::Crashed:
        // A crash after the user asked to stop is reported as a cancellation, not a failure.
        if (outcome.cancelled)
            return {"Export cancelled", "The export to " + target + " was cancelled"};
        return {"Export failed", "The export program ended abnormally while exporting to " + target +
                                     (outcome.message.empty() ? std::string() : " (" + outcome.message + ")")};
    case ExportOutcome::End::Exited:
        break;
    }
    // Asked to stop, the program ends as it can (normally with its code for
    // a signal); only a whole file that it finished first is an export.
    if (outcome.cancelled && !ExportSucceeded(outcome))
        return {"Export cancelled", "The export to " + target + " was cancelled"};
    // From here the exit code decides. Where the program sent a message, it replaces the generic
    // reason.
    switch (outcome.exitCode) {
    case kExitDone:
        // A program that says it is done without the file is not believed.
        if (ExportSucceeded(outcome))
            return {"Exported", "Exported to " + target};
        return {"Export failed", "The export program ended without writing " + target};
    case kExitBadArguments:
        return {"Export refused", Reason(outcome, "The export program refused the request")};
    case kExitUnreadable:
        return {"Export failed: unreadable", Reason(outcome, "The recording could not be read")};
    case kExitNothingPlayable:
        return {"Export failed: not playable", Reason(outcome, "No picture of the recording lies in the range")};
    case kExitCannotWrite:
        return {"Export failed: cannot write", Reason(outcome, target + " could not be written")};
    case kExitCancelled:
        return {"Export cancelled", "The export to " + target + " was cancelled"};
    default:
        // Any other code, shown with its number when the program gave no reason.
        return {"Export failed", Reason(outcome, "The export program failed (exit code " +
                                                     std::to_string(outcome.exitCode) + ")")};
    }
}

ExportMessage ExportRangeRefusedMessage(const ClipSeconds &range, uint32_t total)
{
    // The same check as a clip's range, worded for an export.
    return {"Export refused: bad range", "An export needs an end after its start, within the recording (0-" +
                                             std::to_string(total) + " s); " + std::to_string(range.start) + "-" +
                                             std::to_string(range.end) + " s is not"};
}

ExportMessage ExportOverRecordingMessage(const std::string &target)
{
    return {"Export refused", "The export would overwrite the recording itself: " + target};
}

ExportMessage ExportUnavailableMessage(const std::string &reason)
{
    return {"Export unavailable", reason};
}

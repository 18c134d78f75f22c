// One run of the `player-export` program as a child process, driven from
// the GUI thread without ever waiting on it there.
//
// The child's standard error is read as it comes: each JSON progress line
// moves `onProgress` and feeds a watchdog; a child that stays silent for the
// watchdog's interval is killed ("no answer"). Cancel asks the child to stop
// (SIGTERM, on which it removes its partial output) and kills it when it has
// not ended after a grace period. Whatever the child does (crash, hang,
// garbage, a line without end) the window only sees one `onEnd` call with
// the outcome. Stop (the window closing) ends and reaps the child at once,
// waiting at most a fraction of a second, and calls nothing.
//
// Every member is used on the GUI thread only; QProcess's signals arrive
// there too.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "ExportRequest.h"

class ExportRun {
public:
    // How long a silent child is given, and how long a cancelled one.
    static constexpr int kDefaultWatchdogMs = 30000;
    static constexpr int kDefaultGraceMs = 3000;

    ExportRun();
    ~ExportRun();
    ExportRun(const ExportRun &) = delete;
    ExportRun &operator=(const ExportRun &) = delete;

    // Each progress line until the run is cancelled, then its one end.
    std::function<void(double fraction)> onProgress;
    std::function<void(const ExportOutcome &)> onEnd;

    void SetWatchdogMs(int ms) { watchdogMs_ = ms; }
    void SetGraceMs(int ms) { graceMs_ = ms; }

    // Starts `program` with `args`, writing `output`. Answers at once; a
    // program that does not start ends the run through `onEnd` (Unavailable),
    // from the event loop. False while a run is going on.
    bool Start(const std::string &program, const std::vector<std::string> &args, const std::string &output);
    // Asks the child to stop; it is killed after the grace period.
    void Cancel();
    // Ends the child now and reaps it, without calling `onEnd`.
    void Stop();

    bool Running() const { return running_; }
    qint64 ProcessId() const { return process_.processId(); }

private:
    void ReadErrorOutput();
    void HandleLine(const QByteArray &line);
    void Finished(int exitCode, QProcess::ExitStatus status);
    void StartFailed();
    void End(ExportOutcome outcome);

    QProcess process_;
    QTimer watchdog_;
    QTimer grace_;
    int watchdogMs_ = kDefaultWatchdogMs;
    int graceMs_ = kDefaultGraceMs;

    // The current run; `serial_` tells a late answer of an earlier one.
    int serial_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
    bool silenced_ = false;      // killed by the watchdog
    bool skippingLine_ = false;  // within a line too long to keep
    QByteArray pending_;         // the start of a line not yet ended
    std::string output_;
    std::string errorMessage_;   // the program's JSON error message
    std::string lastText_;       // its last line that was no JSON event
};

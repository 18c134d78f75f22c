#include "ExportRun.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// A progress line is a few hundred bytes, an error line a path or two: a
// "line" longer than this is garbage and is dropped up to its end.
constexpr qsizetype kLongestLine = 64 * 1024;

// The window closing: how long a child is given to remove its partial
// output after SIGTERM, and how long reaping takes after SIGKILL at most.
constexpr int kStopTermMs = 300;
constexpr int kStopKillMs = 1000;

}  // namespace

ExportRun::ExportRun()
{
    watchdog_.setSingleShot(true);
    grace_.setSingleShot(true);
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_, [this] { ReadErrorOutput(); });
    QObject::connect(&process_, &QProcess::finished, &process_,
                     [this](int exitCode, QProcess::ExitStatus status) { Finished(exitCode, status); });
    QObject::connect(&process_, &QProcess::errorOccurred, &process_, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            StartFailed();
    });
    QObject::connect(&watchdog_, &QTimer::timeout, &process_, [this] {
        silenced_ = true;
        process_.kill();
    });
    QObject::connect(&grace_, &QTimer::timeout, &process_, [this] { process_.kill(); });
}

ExportRun::~ExportRun()
{
    Stop();
}

bool ExportRun::Start(const std::string &program, const std::vector<std::string> &args, const std::string &output)
{
    if (running_)
        return false;
    ++serial_;
    running_ = true;
    cancelled_ = false;
    silenced_ = false;
    skippingLine_ = false;
    pending_.clear();
    output_ = output;
    errorMessage_.clear();
    lastText_.clear();

    QStringList arguments;
    for (const std::string &arg : args)
        arguments << QString::fromStdString(arg);
    process_.setProgram(QString::fromStdString(program));
    process_.setArguments(arguments);
    // Nothing to read from us, nothing wanted from its standard output: the
    // protocol is on standard error.
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    watchdog_.start(watchdogMs_);
    process_.start(QIODevice::ReadOnly);
    return true;
}

void ExportRun::Cancel()
{
    if (!running_ || cancelled_)
        return;
    cancelled_ = true;
    // A silent child is cancelled now, not "not answering".
    watchdog_.stop();
    process_.terminate();
    grace_.start(graceMs_);
}

void ExportRun::Stop()
{
    if (!running_)
        return;
    // From here the process's signals find no run and call nothing.
    running_ = false;
    watchdog_.stop();
    grace_.stop();
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(kStopTermMs)) {
            process_.kill();
            process_.waitForFinished(kStopKillMs);
        }
    }
}

void ExportRun::ReadErrorOutput()
{
    const QByteArray data = process_.readAllStandardError();
    qsizetype from = 0;
    while (from < data.size()) {
        const qsizetype end = data.indexOf('\n', from);
        const QByteArray piece = data.mid(from, end < 0 ? -1 : end - from);
        if (!skippingLine_) {
            pending_ += piece;
            if (pending_.size() > kLongestLine) {
                pending_.clear();
                skippingLine_ = true;
            }
        }
        if (end < 0)
            break;
        if (!skippingLine_)
            HandleLine(pending_);
        pending_.clear();
        skippingLine_ = false;
        from = end + 1;
    }
}

void ExportRun::HandleLine(const QByteArray &line)
{
    const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
    const ExportEvent event = ParseExportLine(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    if (event.kind == ExportEvent::Kind::None) {
        const std::string shown = ShownProgramMessage(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        if (!shown.empty())
            lastText_ = shown;
        return;
    }
    // Any event of the protocol is a sign of life; the rest is not.
    if (!cancelled_)
        watchdog_.start(watchdogMs_);
    if (event.kind == ExportEvent::Kind::Progress) {
        // Once cancelled, progress shows no more (it would bring a hidden
        // progress dialog back while the child winds down).
        if (onProgress && !cancelled_)
            onProgress(event.fraction);
    } else if (event.kind == ExportEvent::Kind::Error) {
        errorMessage_ = event.message;
    }
}

void ExportRun::Finished(int exitCode, QProcess::ExitStatus status)
{
    if (!running_)
        return;
    watchdog_.stop();
    grace_.stop();
    ReadErrorOutput();
    if (!skippingLine_ && !pending_.isEmpty())
        HandleLine(pending_);
    pending_.clear();

    ExportOutcome outcome;
    outcome.end = silenced_                           ? ExportOutcome::End::NoAnswer
                  : status == QProcess::CrashExit ? ExportOutcome::End::Crashed
                                                  : ExportOutcome::End::Exited;
    outcome.exitCode = exitCode;
    outcome.cancelled = cancelled_;
    outcome.output = output_;
    outcome.outputExists = QFileInfo::exists(QString::fromStdString(output_));
    outcome.message = errorMessage_.empty() ? lastText_ : errorMessage_;
    outcome.watchdogSeconds = (watchdogMs_ + 999) / 1000;
    End(outcome);
}

void ExportRun::StartFailed()
{
    if (!running_)
        return;
    watchdog_.stop();
    ExportOutcome outcome;
    outcome.end = ExportOutcome::End::Unavailable;
    outcome.output = output_;
    outcome.message = "The export program " + process_.program().toStdString() +
                      " did not start: " + process_.errorString().toStdString();
    // QProcess may say so from within start(): the caller hears of it from
    // the event loop, as of every other end.
    const int serial = serial_;
    QTimer::singleShot(0, &process_, [this, serial, outcome] {
        if (running_ && serial == serial_)
            End(outcome);
    });
}

void ExportRun::End(ExportOutcome outcome)
{
    running_ = false;
    if (onEnd)
        onEnd(outcome);
}

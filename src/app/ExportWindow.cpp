// "Export…" in the video's menu: the range as "Save clip…" asks it, then
// an MP4 or Matroska file, written by the player-export program run as a
// child process (ExportRun). A progress dialog that blocks nothing else
// follows the program's progress and offers Cancel; the player plays on
// meanwhile. One export runs at a time; the status line says how it ended.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QSettings>

#include <cmath>
#include <filesystem>

#include "ClipRangeDialog.h"
#include "Files.h"
#include "Main.h"

namespace fs = std::filesystem;

namespace {

// The folder of the last export, proposed for the next one.
const char kLastExportFolderKey[] = "export/lastFolder";
// Names the export program to run instead of the one installed with the
// player: for the window's tests (a fake program) and for trying another build.
const char kExportProgramVariable[] = "PLAYER_EXPORT_PROGRAM";
// The progress dialog's steps: a tenth of a percent.
constexpr int kProgressSteps = 1000;

}  // namespace

void TfrmMain::CreateExportCommand()
{
    exportRun_ = std::make_unique<ExportRun>();
    exportRun_->onProgress = [this](double fraction) {
        if (dlgExportProgress)
            dlgExportProgress->setValue(static_cast<int>(std::lround(fraction * kProgressSteps)));
    };
    exportRun_->onEnd = [this](const ExportOutcome &outcome) { ExportEnded(outcome); };
    dlgExportRange = [this](const ClipSeconds &proposed, uint32_t total) {
        return AskClipRange(this, proposed, total, "Export");
    };
    dlgExportTarget = [this](const std::string &suggested) {
        return AskExportTarget(this, suggested, FEngine ? FEngine->FFileName : std::string());
    };
}

bool TfrmMain::ExportRunning() const
{
    return exportRun_ && exportRun_->Running();
}

void TfrmMain::SetExportTimes(int watchdogMs, int graceMs)
{
    exportRun_->SetWatchdogMs(watchdogMs);
    exportRun_->SetGraceMs(graceMs);
}

void TfrmMain::actExportExecute()
{
    if (!FEngine || !FEngine->FOpened || ExportRunning() || !dlgExportRange || !dlgExportTarget)
        return;
    // Said before any question: without the program there is nothing to ask for.
    const std::string override =
        !exportProgram.empty() ? exportProgram : qEnvironmentVariable(kExportProgramVariable).toStdString();
    const ExportProgram program =
        FindExportProgram(override, QCoreApplication::applicationDirPath().toStdString());
    const auto show = [this](const ExportMessage &message) {
        ShowStatusMessage(QString::fromStdString(message.text), QString::fromStdString(message.detail));
    };
    if (program.path.empty()) {
        show(ExportUnavailableMessage(program.reason));
        return;
    }

    ExportJob job;
    job.input = FEngine->FFileName;
    job.camera = CameraOnDisplay();
    const uint32_t total = FEngine->GetFileTime();
    const std::optional<ClipSeconds> range = dlgExportRange(DefaultClipRange(FEngine->GetPlayedTime(), total), total);
    if (!range)
        return;
    if (!ValidClipRange(*range, total)) {
        show(ExportRangeRefusedMessage(*range, total));
        return;
    }
    SetExportRange(job, *range, total);

    const std::string lastFolder =
        openSettings ? openSettings()->value(kLastExportFolderKey).toString().toStdString() : std::string();
    const std::optional<ExportTarget> target = dlgExportTarget(SuggestedExportPath(job.input, lastFolder));
    if (!target || target->path.empty())
        return;
    // Asked here too, whatever dialog answered: the program refuses it as
    // well, but the window says why at once.
    if (SameFile(job.input, target->path)) {
        show(ExportOverRecordingMessage(target->path));
        return;
    }
    job.output = target->path;
    job.format = target->format;
    job.overwrite = target->overwrite;
    if (openSettings)
        openSettings()->setValue(kLastExportFolderKey,
                                 QString::fromStdString(fs::absolute(job.output).parent_path().string()));
    StartExport(program.path, job);
}

void TfrmMain::StartExport(const std::string &program, const ExportJob &job)
{
    auto *progress = new QProgressDialog(this);
    progress->setWindowTitle("Export");
    progress->setLabelText(QString::fromUtf8("Exporting…\n") +
                           QString::fromStdString(fs::path(job.output).filename().string()));
    progress->setCancelButtonText("Cancel");
    // Only this dialog's own buttons answer to it; the window plays on.
    progress->setWindowModality(Qt::NonModal);
    progress->setRange(0, kProgressSteps);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [this] { exportRun_->Cancel(); });
    dlgExportProgress = progress;
    actExport->setEnabled(false);
    exportRun_->Start(program, ExportArguments(job), job.output);
    progress->show();
}

void TfrmMain::ExportEnded(const ExportOutcome &outcome)
{
    CloseExportProgress();
    actExport->setEnabled(FEngine && FEngine->FOpened);
    const ExportMessage message = ExportOutcomeMessage(outcome);
    // The label stays short; the tooltip, and the menu item's status tip
    // after the message has gone, say where the file went.
    if (ExportSucceeded(outcome))
        actExport->setStatusTip(QString::fromStdString("Last export: " + outcome.output));
    ShowStatusMessage(QString::fromStdString(message.text), QString::fromStdString(message.detail));
}

void TfrmMain::CloseExportProgress()
{
    QProgressDialog *progress = dlgExportProgress;
    dlgExportProgress = nullptr;
    if (!progress)
        return;
    // Closing a progress dialog says "canceled": no one listens any more.
    disconnect(progress, nullptr, this, nullptr);
    progress->hide();
    progress->deleteLater();
}

void TfrmMain::StopExport()
{
    if (exportRun_)
        exportRun_->Stop();
    CloseExportProgress();
    if (actExport)
        actExport->setEnabled(FEngine && FEngine->FOpened);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A closing window leaves no export program behind.
    StopExport();
    QWidget::closeEvent(event);
}

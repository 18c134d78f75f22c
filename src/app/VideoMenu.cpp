// The video panel's right-click menu: "Save clip…", "Export…" (ExportWindow.cpp),
// "Open snapshot folder" and the full-screen toggle, with the dialogs they use. The dialogs and the
// desktop's folder opener are replaceable members, so that tests answer for
// the user.
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include "ClipRangeDialog.h"
#include "Main.h"

void TfrmMain::CreateVideoMenu()
{
    mnuVideo = new QMenu(this);
    actSaveClip = mnuVideo->addAction(QString::fromUtf8("Save clip…"), this, [this] { actSaveClipExecute(); });
    actExport = mnuVideo->addAction(QString::fromUtf8("Export…"), this, [this] { actExportExecute(); });
    actOpenSnapshotFolder =
        mnuVideo->addAction("Open snapshot folder", this, [this] { actOpenSnapshotFolderExecute(); });
    mnuVideo->addSeparator();
    actFullScreen = mnuVideo->addAction("Full screen", this, [this] { pnShowDblClick(); });
    CreateClockControls();
    pnShow->OnContextMenu = [this](const QPoint &globalPos) { PopupVideoMenu(globalPos); };

    dlgClipRange = [this](const ClipSeconds &proposed, uint32_t total) { return AskClipRange(this, proposed, total); };
    dlgSaveClip = [this](const std::string &suggested) {
        return AskClipTarget(this, suggested, FEngine ? FEngine->FFileName : std::string());
    };
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    CreateExportCommand();
}

void TfrmMain::UpdateVideoMenu()
{
    actSaveClip->setEnabled(FEngine && FEngine->FOpened);
    // One export at a time.
    actExport->setEnabled(FEngine && FEngine->FOpened && !ExportRunning());
    actFullScreen->setText(IsFullScreen() ? "Leave full screen" : "Full screen");
    UpdateCameraMenu();
}

void TfrmMain::PopupVideoMenu(const QPoint &globalPos)
{
    UpdateVideoMenu();
    mnuVideo->popup(globalPos);
}

std::string TfrmMain::SnapshotFolderInUse()
{
    return ChooseSnapshotFolder(snapshotFolders);
}

void TfrmMain::actOpenSnapshotFolderExecute()
{
    const std::string folder = SnapshotFolderInUse();
    if (folder.empty()) {
        ShowStatusMessage("No folder", "No snapshot folder can be created");
        return;
    }
    if (openUrl && openUrl(QUrl::fromLocalFile(QString::fromStdString(folder))))
        return;
    // The folder is there, but nothing shows folders on this desktop: the
    // status names the folder, its end first where the whole path does not fit.
    const QString path = QString::fromStdString(folder);
    ShowStatusMessage(lbState->fontMetrics().elidedText(path, Qt::ElideLeft, lbState->width()),
                      "No program to show folders; the snapshots are in " + path);
}

void TfrmMain::actSaveClipExecute()
{
    if (!FEngine || !FEngine->FOpened || !dlgClipRange || !dlgSaveClip)
        return;
    const uint32_t total = FEngine->GetFileTime();
    const ClipSeconds proposed = DefaultClipRange(FEngine->GetPlayedTime(), total);
    const std::optional<ClipSeconds> range = dlgClipRange(proposed, total);
    if (!range)
        return;
    ClipMessage message;
    if (!ValidClipRange(*range, total)) {
        message = RangeRefusedMessage(*range, total);
    } else {
        const std::string target = dlgSaveClip(SuggestedClipPath(FEngine->FFileName, *range));
        if (target.empty())
            return;
        message = SaveClipThrough(*FEngine, target, *range);
    }
    ShowStatusMessage(QString::fromStdString(message.text), QString::fromStdString(message.detail));
}

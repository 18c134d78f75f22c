#include "ClipRangeDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <filesystem>

std::optional<ClipSeconds> AskClipRange(QWidget *parent, const ClipSeconds &proposed, uint32_t total,
                                        const QString &title)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *form = new QFormLayout(&dialog);
    const int last = static_cast<int>(std::min<uint32_t>(total, INT_MAX));
    auto *start = new QSpinBox(&dialog);
    auto *end = new QSpinBox(&dialog);
    for (QSpinBox *box : {start, end}) {
        box->setRange(0, last);
        box->setSuffix(" s");
    }
    start->setValue(proposed.start);
    end->setValue(proposed.end);
    form->addRow("Start:", start);
    form->addRow("End:", end);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    const auto check = [&] { buttons->button(QDialogButtonBox::Ok)->setEnabled(start->value() < end->value()); };
    QObject::connect(start, &QSpinBox::valueChanged, &dialog, check);
    QObject::connect(end, &QSpinBox::valueChanged, &dialog, check);
    check();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return ClipSeconds{start->value(), end->value()};
}

namespace {

// What the user chose in a save dialog set up by the caller.
struct SaveChoice {
    QString path;
    bool replace = false;  // the user agreed to replace the file there
};

// A file dialog that asks for a name to save under.
void SetUpSaveDialog(QFileDialog &dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The toolkit would ask "replace it?" before the recording itself is
    // ruled out: AskSaveFile asks it, after that.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
}

// Runs `dialog` (set up as above) until the user chooses a name or cancels.
// The recording itself under any of its names is answered at once, with no
// question, so that the caller refuses it with its reason; any other
// existing file is only taken when the user agrees to replace it ("No" asks
// for another name).
std::optional<SaveChoice> AskSaveFile(QWidget *parent, QFileDialog &dialog, const std::string &recording)
{
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dialog.selectedFiles().front();
        if (SameFile(recording, chosen.toStdString()) || !QFileInfo::exists(chosen))
            return SaveChoice{chosen, false};
        const auto answer = QMessageBox::question(
            parent, dialog.windowTitle(),
            QFileInfo(chosen).fileName() + " already exists.\nDo you want to replace it?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            return SaveChoice{chosen, true};
        dialog.selectFile(chosen);
    }
}

}  // namespace

std::string AskClipTarget(QWidget *parent, const std::string &suggested, const std::string &recording)
{
    const QString extension = QString::fromStdString(std::filesystem::path(suggested).extension().string());
    const QString filter =
        extension.isEmpty() ? QString("all files (*)") : "recording (*" + extension + ");;all files (*)";
    QFileDialog dialog(parent, "Save clip", QString::fromStdString(suggested), filter);
    SetUpSaveDialog(dialog);
    dialog.setDefaultSuffix(extension.mid(1));
    dialog.selectFile(QString::fromStdString(suggested));
    const std::optional<SaveChoice> choice = AskSaveFile(parent, dialog, recording);
    return choice ? choice->path.toStdString() : std::string();
}

std::optional<ExportTarget> AskExportTarget(QWidget *parent, const std::string &suggested,
                                            const std::string &recording)
{
    const QString mp4 = "MP4 video (*.mp4)";
    const QString mkv = "Matroska video (*.mkv)";
    QFileDialog dialog(parent, "Export", QString::fromStdString(suggested), mp4 + ";;" + mkv);
    SetUpSaveDialog(dialog);
    const auto formatOf = [mkv](const QString &filter) {
        return filter == mkv ? ExportFormat::Mkv : ExportFormat::Mp4;
    };
    // A name typed without an extension gets the chosen filter's.
    const auto follow = [&dialog, formatOf](const QString &filter) {
        dialog.setDefaultSuffix(ExportFormatName(formatOf(filter)));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
    const ExportFormat proposed = FormatForTarget(suggested, ExportFormat::Mp4);
    dialog.selectNameFilter(proposed == ExportFormat::Mkv ? mkv : mp4);
    follow(dialog.selectedNameFilter());
    dialog.selectFile(QString::fromStdString(suggested));
    const std::optional<SaveChoice> choice = AskSaveFile(parent, dialog, recording);
    if (!choice)
        return std::nullopt;
    const std::string path = choice->path.toStdString();
    return ExportTarget{path, FormatForTarget(path, formatOf(dialog.selectedNameFilter())), choice->replace};
}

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

std::optional<ClipSeconds> AskClipRange(QWidget *parent, const ClipSeconds &proposed, uint32_t total)
{
    QDialog dialog(parent);
    dialog.setWindowTitle("Save clip");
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

std::string AskClipTarget(QWidget *parent, const std::string &suggested, const std::string &recording)
{
    const QString extension = QString::fromStdString(std::filesystem::path(suggested).extension().string());
    const QString filter =
        extension.isEmpty() ? QString("all files (*)") : "recording (*" + extension + ");;all files (*)";
    QFileDialog dialog(parent, "Save clip", QString::fromStdString(suggested), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(extension.mid(1));
    // The toolkit would ask "replace it?" before the recording itself is
    // ruled out: the question is asked here, after that.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(QString::fromStdString(suggested));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString chosen = dialog.selectedFiles().front();
        const std::string path = chosen.toStdString();
        if (SameFile(recording, path) || !QFileInfo::exists(chosen))
            return path;
        const auto answer = QMessageBox::question(
            parent, "Save clip", QFileInfo(chosen).fileName() + " already exists.\nDo you want to replace it?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            return path;
        dialog.selectFile(chosen);
    }
}

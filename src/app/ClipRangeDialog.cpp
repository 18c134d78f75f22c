#include "ClipRangeDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>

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

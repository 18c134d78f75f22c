#include "MvTrackIcon.h"

#include <QMouseEvent>

#include <cstdlib>

#include "ControlErrors.h"
#include "Rounding.h"
#include "mvtrackbar.h"

namespace {

// A press that moves no more than this in both directions is not a drag.
constexpr int kDeadZone = 2;

}  // namespace

TMvTrackIcon::TMvTrackIcon(TMvTrackBar &bar) : QWidget(&bar), FBar(bar) {}

void TMvTrackIcon::mousePressEvent(QMouseEvent *event)
{
    event->accept();  // keeps the mouse here until the release
    if (FBar.CanFocus())
        FBar.setFocus(Qt::MouseFocusReason);
    if (event->buttons() & Qt::RightButton)
        return;
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = true;
    FStepMade = false;
    FStart = event->position().toPoint();
}

void TMvTrackIcon::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (FDragging)
        DragTo(event->position().toPoint());
}

void TMvTrackIcon::DragTo(QPoint cursor)
{
    if (!FStepMade && std::abs(FStart.x() - cursor.x()) <= kDeadZone &&
        std::abs(FStart.y() - cursor.y()) <= kDeadZone)
        return;
    FStepMade = true;
    // The thumb's left (top) edge where the cursor now puts it.
    const int pixel = FBar.Orientation() == trfcHorizontal
                          ? x() - FBar.SpacingLeftTop() + cursor.x() - FStart.x()
                          : y() - FBar.SpacingLeftTop() + cursor.y() - FStart.y();
    const double increment = FBar.Increment();
    double value = RoundHalfEven(FBar.PixelToValue(pixel) / increment) * increment;
    if (value < FBar.Min())
        value = FBar.Min();
    if (value > FBar.Max())
        value = FBar.Max();
    RunGuarded([&] { FBar.SetPosition(value); });
}

void TMvTrackIcon::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !FDragging)
        return;
    FDragging = false;
    if (FStepMade && OnEndDrag)
        OnEndDrag(this);
}

// TMvTrackIcon: the thumb's hit area. A child of its track bar placed over
// the painted thumb; it draws nothing itself and takes the mouse to drag the
// thumb. Dragging is Qt's mouse grab: moves and the release come here while
// the timers and posted messages of the window keep being handled.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "NotifyEvent.h"

class TMvTrackBar;

class TMvTrackIcon : public QWidget {
public:
    explicit TMvTrackIcon(TMvTrackBar &bar);

    TMvTrackBar &TrackBar() const { return FBar; }
    bool Dragging() const { return FDragging; }

    // A copy of the thumb picture, used only to size the control.
    QImage FSizeBitmap;
    // Fired on release after a drag that moved the thumb.
    TNotifyEvent OnEndDrag;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void DragTo(QPoint cursor);

    TMvTrackBar &FBar;
    bool FDragging = false;
    bool FStepMade = false;
    QPoint FStart;  // where the button went down, in the thumb's coordinates
};

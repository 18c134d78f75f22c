// The black video panel (pnShow): the window the engines' libraries render
// into. It draws the last picture presented to its handle, centred on black,
// and reports double-clicks (the full-screen toggle), wheel notches (the
// volume) and right-clicks (the video's menu), its pictures' too.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "NotifyEvent.h"
#include "QtWindowHandle.h"

class VideoPanel : public QWidget {
public:
    explicit VideoPanel(QWidget *parent = nullptr);
    ~VideoPanel() override;

    HWND Handle() { return handle_->Handle(); }
    QtWindowHandle &WindowHandle() { return *handle_; }

    TNotifyEvent OnDblClick;
    // Whole wheel notches, positive away from the user; fine-grained wheels
    // are added up until they make a notch.
    std::function<void(int notches)> OnWheelNotches;
    // Text drawn over the picture in its top left corner, asked for at each
    // paint (so it follows the pictures); nothing is drawn while it is empty.
    std::function<QString()> OverlayText;
    // A context menu asked for at a global position.
    std::function<void(const QPoint &globalPos)> OnContextMenu;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The pictures on the panel pass their wheel turns to it.
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<QtWindowHandle> handle_;
    int wheelEighths_ = 0;  // wheel turn not yet making a whole notch
};

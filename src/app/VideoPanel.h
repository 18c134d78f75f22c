// The black video panel (pnShow): the window the engines' libraries render
// into. It draws the last picture presented to its handle, centred on black,
// and reports double-clicks (the full-screen toggle).
#pragma once

#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<QtWindowHandle> handle_;
};

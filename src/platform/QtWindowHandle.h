// The Qt side of a window handle: gives any QWidget a pf_window that the
// engines and playback libraries can post messages and pictures to.
//
// Messages posted from any thread become Qt events on the widget's thread and
// are dispatched by number to the handler (e.g. 3024, 1029, 563). Pictures are
// copied at once and drawn by the widget in its paintEvent (DrawPicture).
// The handle must outlive every library that may still post to it: engines
// close their ports before the window goes away.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "WinTypes.h"
#include "WindowHandleBase.h"

class QMimeData;
class QPainter;

class QtWindowHandle : public QObject, public WindowHandleBase {
public:
    // Answers true when it handled the message.
    using Handler = std::function<bool(UINT msg, WPARAM wparam, LPARAM lparam)>;

    explicit QtWindowHandle(QWidget *widget, Handler handler = {});
    ~QtWindowHandle() override;

    QWidget *Widget() const { return widget_; }
    void SetHandler(Handler handler) { handler_ = std::move(handler); }

    // Files dropped on the widget arrive as WM_DROPFILES with a drop handle
    // in wParam (the shell's drag-accept switch). The handler owns the handle
    // and calls DragFinish; an unhandled drop is finished here.
    void AcceptFiles(bool accept);
    // What a drop on the widget does: posts WM_DROPFILES with the local file
    // names of `mime`. False when files are not accepted.
    bool HandleDrop(const QMimeData *mime);

    // Sends a message synchronously on the GUI thread (tests, own widgets).
    bool SendMessage(UINT msg, WPARAM wparam, LPARAM lparam);

    // The last picture presented; null after an erasing invalidate.
    QImage Picture() const;
    int PresentCount() const { return presents_.load(); }
    // Draws the last picture centred in `area` (the library already scaled it).
    void DrawPicture(QPainter &painter, const QRect &area) const;

    // The registered Qt event type of posted messages.
    static int MessageEventType();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window handle's operations (WindowHandleBase).
    void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
    void Invalidate(bool erase) override;
    pf_rect ClientRect() override;
    void Present(const pf_picture &picture) override;

    bool Dispatch(UINT msg, WPARAM wparam, LPARAM lparam);

    QPointer<QWidget> widget_;
    Handler handler_;
    bool acceptFiles_ = false;

    // Written on the GUI thread, read by library threads.
    std::atomic<int32_t> clientWidth_{0};
    std::atomic<int32_t> clientHeight_{0};

    // The last picture; guarded because present() comes from library threads.
    mutable std::mutex pictureMutex_;
    QImage picture_;
    QImage spare_;  // the picture before, refilled by the next present when nobody holds it
    int pictureNumber_ = 0;  // presents_ when picture_ was set
    std::atomic<int> presents_{0};
    std::atomic<bool> updatePending_{false};
};

#include "QtWindowHandle.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>

#include <cstring>
#include <string>
#include <vector>

#include "DropFiles.h"

namespace {

// Internal messages of the handle itself, outside the numbers the player uses.
constexpr UINT kRepaint = 0x7FFF0001;
constexpr UINT kRepaintErase = 0x7FFF0002;

class MessageEvent : public QEvent {
public:
    MessageEvent(UINT msg, WPARAM wparam, LPARAM lparam)
        : QEvent(static_cast<QEvent::Type>(QtWindowHandle::MessageEventType())),
          msg(msg), wparam(wparam), lparam(lparam)
    {
    }
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

}  // namespace

int QtWindowHandle::MessageEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

QtWindowHandle::QtWindowHandle(QWidget *widget, Handler handler)
    : QObject(nullptr), widget_(widget), handler_(std::move(handler))
{
    if (widget) {
        clientWidth_ = widget->width();
        clientHeight_ = widget->height();
        widget->installEventFilter(this);
    }
}

QtWindowHandle::~QtWindowHandle()
{
    if (widget_)
        widget_->removeEventFilter(this);
}

void QtWindowHandle::AcceptFiles(bool accept)
{
    acceptFiles_ = accept;
    if (widget_)
        widget_->setAcceptDrops(accept);
}

bool QtWindowHandle::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam)
{
    return Dispatch(msg, wparam, lparam);
}

QImage QtWindowHandle::Picture() const
{
    std::lock_guard lock(pictureMutex_);
    return picture_;
}

void QtWindowHandle::DrawPicture(QPainter &painter, const QRect &area) const
{
    const QImage picture = Picture();
    if (picture.isNull())
        return;
    const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
    if (target.size() == picture.size())
        painter.drawImage(target.topLeft(), picture);
    else
        painter.drawImage(target, picture);
}

void QtWindowHandle::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam)
{
    // postEvent is thread-safe; events still queued when the handle is
    // destroyed are discarded by Qt.
    QCoreApplication::postEvent(this, new MessageEvent(msg, wparam, lparam));
}

bool QtWindowHandle::Dispatch(UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == kRepaint || msg == kRepaintErase) {
        updatePending_ = false;
        if (msg == kRepaintErase) {
            // The erase clears only the pictures presented before it was
            // asked for: a stopped recording's erase that arrives after the
            // next recording's first picture must not blank that picture.
            std::lock_guard lock(pictureMutex_);
            if (pictureNumber_ <= static_cast<int>(wparam))
                picture_ = QImage();
        }
        if (widget_)
            widget_->update();
        return true;
    }
    const bool handled = handler_ && handler_(msg, wparam, lparam);
    if (!handled && msg == WM_DROPFILES)
        DragFinish(reinterpret_cast<HDROP>(wparam));
    return handled;
}

bool QtWindowHandle::event(QEvent *event)
{
    if (event->type() == MessageEventType()) {
        auto *message = static_cast<MessageEvent *>(event);
        Dispatch(message->msg, message->wparam, message->lparam);
        return true;
    }
    return QObject::event(event);
}

bool QtWindowHandle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != widget_)
        return false;
    switch (event->type()) {
    case QEvent::Resize: {
        const QSize size = static_cast<QResizeEvent *>(event)->size();
        clientWidth_ = size.width();
        clientHeight_ = size.height();
        break;
    }
    case QEvent::DragEnter:
        if (acceptFiles_) {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            if (drag->mimeData() && drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        }
        break;
    case QEvent::Drop:
        if (acceptFiles_) {
            auto *drop = static_cast<QDropEvent *>(event);
            drop->acceptProposedAction();
            return HandleDrop(drop->mimeData());
        }
        break;
    default:
        break;
    }
    return false;
}

bool QtWindowHandle::HandleDrop(const QMimeData *mime)
{
    if (!acceptFiles_)
        return false;
    std::vector<std::string> names;
    if (mime)
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                names.push_back(url.toLocalFile().toStdString());
    PostMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropHandle(names)), 0);
    return true;
}

void QtWindowHandle::Invalidate(bool erase)
{
    if (!erase) {
        PostMessage(kRepaint, 0, 0);
        return;
    }
    int presented = 0;
    {
        std::lock_guard lock(pictureMutex_);
        presented = presents_.load();
    }
    PostMessage(kRepaintErase, static_cast<WPARAM>(presented), 0);
}

pf_rect QtWindowHandle::ClientRect()
{
    return pf_rect{0, 0, clientWidth_.load(), clientHeight_.load()};
}

void QtWindowHandle::Present(const pf_picture &picture)
{
    // The copy goes into the spare image, the picture before last: reused
    // when nobody holds it any more (a paint may still draw from a copy) and
    // of the same size, so that pictures come without a new allocation.
    QImage image;
    {
        std::lock_guard lock(pictureMutex_);
        image = std::move(spare_);
    }
    // ARGB32 is B, G, R, A in memory on little-endian machines: the layout we get.
    const QSize size(picture.width, picture.height);
    if (image.size() != size || image.format() != QImage::Format_RGB32 || !image.isDetached())
        image = QImage(size, QImage::Format_RGB32);
    if (image.isNull())
        return;
    uchar *rows = image.bits();
    const qsizetype rowStride = image.bytesPerLine();
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(rows + y * rowStride, picture.bgra + static_cast<ptrdiff_t>(y) * picture.stride, rowBytes);
    {
        std::lock_guard lock(pictureMutex_);
        std::swap(picture_, image);
        spare_ = std::move(image);
        pictureNumber_ = ++presents_;
    }
    // One repaint request in flight is enough: later pictures replace the copy.
    if (!updatePending_.exchange(true))
        PostMessage(kRepaint, 0, 0);
}

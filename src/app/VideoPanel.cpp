#include "VideoPanel.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

VideoPanel::VideoPanel(QWidget *parent) : QWidget(parent)
{
    handle_ = std::make_unique<QtWindowHandle>(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

VideoPanel::~VideoPanel() = default;

void VideoPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    handle_->DrawPicture(painter, rect());
    const QString overlay = OverlayText ? OverlayText() : QString();
    if (overlay.isEmpty())
        return;
    // White text on a translucent black box: readable on light and dark pictures.
    QFont font = painter.font();
    font.setPixelSize(std::max(12, std::min(20, height() / 24)));
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int margin = 6;
    const QRect box(margin, margin, metrics.horizontalAdvance(overlay) + 2 * margin, metrics.height() + margin);
    painter.fillRect(box, QColor(0, 0, 0, 150));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, overlay);
}

void VideoPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
    QWidget::mouseDoubleClickEvent(event);
}

void VideoPanel::wheelEvent(QWheelEvent *event)
{
    // One notch is 120 eighths of a degree.
    wheelEighths_ += event->angleDelta().y();
    const int notches = wheelEighths_ / 120;
    wheelEighths_ -= notches * 120;
    if (notches != 0 && OnWheelNotches)
        OnWheelNotches(notches);
    event->accept();
}

void VideoPanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!OnContextMenu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    OnContextMenu(event->globalPos());
    event->accept();
}

void VideoPanel::childEvent(QChildEvent *event)
{
    // Qt hands a wheel turn on to the parent only when it came from the
    // window system; the pictures (idle picture, logo) pass theirs on always.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    else if (event->removed())
        event->child()->removeEventFilter(this);
    QWidget::childEvent(event);
}

bool VideoPanel::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    wheelEvent(static_cast<QWheelEvent *>(event));
    return true;
}

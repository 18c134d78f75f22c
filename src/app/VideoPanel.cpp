#include "VideoPanel.h"

#include <QMouseEvent>
#include <QPainter>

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
}

void VideoPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
    QWidget::mouseDoubleClickEvent(event);
}

#include "MvCustomPanel.h"

#include <QPainter>

TMvCustomPanel::TMvCustomPanel(QWidget *parent) : QWidget(parent) {}

TMvCustomPanel::~TMvCustomPanel() = default;

void TMvCustomPanel::SetCaption(const QString &caption)
{
    FCaption = caption;
    update();
}

void TMvCustomPanel::SetParentColor(bool on)
{
    FParentColor = on;
    update();
}

QColor TMvCustomPanel::Color() const
{
    if (FParentColor || !FColor.isValid()) {
        // Qt hands a parent's palette down to its children, so the panel's
        // own window colour is the parent's unless someone set it here.
        if (const QWidget *parent = parentWidget())
            return parent->palette().color(parent->backgroundRole());
        return palette().color(QPalette::Window);
    }
    return FColor;
}

void TMvCustomPanel::SetColor(const QColor &color)
{
    FColor = color;
    FParentColor = false;
    update();
}

void TMvCustomPanel::SetTransparent(bool on)
{
    FTransparent = on;
    // Qt draws whatever is behind a widget that paints no background, so the
    // parent shows through without further help.
    update();
}

bool TMvCustomPanel::IsTransparent() const
{
    return FTransparent;
}

bool TMvCustomPanel::RepaintOnFocus() const
{
    return false;
}

void TMvCustomPanel::PaintPanel(QPainter &painter)
{
    if (!IsTransparent())
        painter.fillRect(rect(), Color());
    if (!FCaption.isEmpty()) {
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, FCaption);
    }
}

void TMvCustomPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintPanel(painter);
}

void TMvCustomPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (OnEnter)
        OnEnter(this);
}

void TMvCustomPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (OnExit)
        OnExit(this);
}

void TMvCustomPanel::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    FHasFocus = true;
    if (RepaintOnFocus())
        update();
}

void TMvCustomPanel::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    FHasFocus = false;
    if (RepaintOnFocus())
        update();
}

// Helpers of the control tests: plain pictures, synthesised mouse events,
// and a track bar set up like the player's seek bar.
#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <memory>

#include "Picture.h"
#include "SystemColors.h"
#include "mvtrackbar.h"

namespace testsupport {

inline const QColor kWindowColor(158, 208, 247);

inline QImage SolidImage(int width, int height, const QColor &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

inline TPicture Solid(const QColor &color, TGraphicKind kind = TGraphicKind::Png, int width = 32,
                      int height = 31)
{
    return TPicture(SolidImage(width, height, color), kind);
}

inline void SendEnter(QWidget &widget, QPoint at = {4, 4})
{
    QEnterEvent event(at, widget.mapTo(widget.window(), at), widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
}

inline void SendLeave(QWidget &widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

inline void SendMouse(QWidget &widget, QEvent::Type type, QPoint at,
                      Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapTo(widget.window(), at)),
                      QPointF(widget.mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void Press(QWidget &widget, QPoint at = {4, 4})
{
    SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

inline void Release(QWidget &widget, QPoint at = {4, 4})
{
    SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

inline void MoveHeld(QWidget &widget, QPoint at)
{
    SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}

// A 16 x 16 thumb: black (the transparent colour, bottom-left pixel) with
// a red block at x 4-11, y 2-13.
inline QImage TestThumb()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0));
    QPainter painter(&image);
    painter.fillRect(QRect(4, 2, 8, 12), QColor(255, 0, 0));
    return image;
}

// A parent in the player window's colour, so that the bars' background
// (their parent's colour) is known.
inline std::unique_ptr<QWidget> MakeParent()
{
    auto parent = std::make_unique<QWidget>();
    QPalette palette = parent->palette();
    palette.setColor(QPalette::Window, kWindowColor);
    parent->setPalette(palette);
    parent->resize(700, 300);
    return parent;
}

// Set up as the player's seek bar: 597 x 18, 0 to 100, a 16 x 16 thumb
// picture, thumb length 15, no spacings, no ticks, lime partial fill.
inline TMvTrackBar *MakeSeekBar(QWidget &parent, double position = 50)
{
    auto *bar = new TMvTrackBar(&parent);
    bar->setGeometry(7, 100, 597, 18);
    bar->SetMax(100);
    bar->SetIncrement(1);
    bar->SetFrequency(1);
    bar->SetThumbColor(SystemColors::clBtnFace);
    bar->SetTrackPartialFillColor(SystemColors::clLime);
    bar->SetThumbLength(15);
    bar->SetThumbOffset(2);
    bar->SetSpacingLeftTop(0);
    bar->SetSpacingRightBottom(0);
    bar->SetSpacingEdgeTrackbar(0);
    bar->SetTickStyle(tsfcNone);
    bar->SetDisableThemes(true);
    bar->SetTabStop(false);
    bar->SetTrackThumbIcon(TestThumb());
    bar->SetPosition(position);
    bar->HandleNeeded();
    return bar;
}

inline QImage PaintBar(TMvTrackBar &bar)
{
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    bar.Paint(painter);
    return image;
}

inline QRgb Rgb(const QColor &color)
{
    return color.rgb();
}

}  // namespace testsupport

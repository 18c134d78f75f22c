// Painting of TMvTrackBar: one off-screen image per paint, filled in this
// order: panel background, track with its 3D lines, selection, ticks,
// partial fill, marked range, thumb, text.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "FormatFloat.h"
#include "TransparentDraw.h"
#include "mvtrackbar.h"
#include "SystemColors.h"

namespace {

// Ticks painted at most: a range far finer than the pixels would otherwise
// make every paint loop for as long as it likes.
constexpr int kMaxTicks = 100000;

// Fills the rectangle, right and bottom excluded; an empty one paints nothing.
void FillRect(QPainter &painter, const TRect &r, const QColor &color)
{
    if (!r.IsEmpty())
        painter.fillRect(r.ToQRect(), color);
}

// An axis-aligned line from `from` to `to`, the end point excluded.
void Line(QPainter &painter, const QColor &color, QPoint from, QPoint to)
{
    // Because the end point is excluded, equal points draw nothing.
    if (from == to)
        return;
    if (from.y() == to.y()) {
        // The line stops one pixel short of `to` in its direction of travel: (5,2) to (9,2) fills
        // x 5..8, and (9,2) to (5,2) fills x 6..9, four pixels either way. Any line that is not
        // horizontal is drawn as vertical at from.x.
        const int step = to.x() > from.x() ? 1 : -1;
        const int last = to.x() - step;
        painter.fillRect(QRect(std::min(from.x(), last), from.y(), std::abs(last - from.x()) + 1, 1),
                         color);
    } else {
        const int step = to.y() > from.y() ? 1 : -1;
        const int last = to.y() - step;
        painter.fillRect(QRect(from.x(), std::min(from.y(), last), 1, std::abs(last - from.y()) + 1),
                         color);
    }
}

// A polyline through the points, each segment's end point excluded.
void PolyLine(QPainter &painter, const QColor &color, std::initializer_list<QPoint> points)
{
    // Each point is joined to the one before it, so a single point draws nothing.
    const QPoint *previous = nullptr;
    for (const QPoint &point : points) {
        if (previous)
            Line(painter, color, *previous, point);
        previous = &point;
    }
}

}  // namespace

void TMvTrackBar::paintEvent(QPaintEvent *event)
{
    // A zero-sized widget would give a null buffer image, so nothing is painted.
    if (width() <= 0 || height() <= 0)
        return;
    // Painting everything off screen first keeps the bar from flickering.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    // The buffer starts transparent, so areas the panel leaves unpainted, as in transparent mode,
    // stay see-through when copied to the screen.
    buffer.fill(Qt::transparent);
    {
        QPainter painter(&buffer);
        Paint(painter);
    }
    QPainter screen(this);
    // Only the damaged region is copied from the buffer.
    screen.drawImage(event->rect(), buffer, event->rect());
}

void TMvTrackBar::Paint(QPainter &painter)
{
    // Antialiasing is off so that the one-pixel lines and edges land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintPanel(painter);

    const TRect track = GetTrackRect();
    const TMvTrackIcon &thumb = ThumbControl();
    TRect painted = track;
    // Each end of the painted track grows by half the thumb size less one, so a thumb centred on
    // Min or Max still sits over the track; an 11-pixel-wide thumb adds 4 pixels on each side.
    if (Horizontal()) {
        painted.Left -= thumb.width() / 2 - 1;
        painted.Right += thumb.width() / 2 - 1;
    } else {
        painted.Top -= thumb.height() / 2 - 1;
        painted.Bottom += thumb.height() / 2 - 1;
    }
    PaintTrack(painter, painted);
    PaintSelection(painter);
    if (FTickStyle != tsfcNone)
        PaintTicks(painter);
    // An invalid colour, such as a default-constructed QColor, turns the partial fill off.
    if (FTrackPartialFillColor.isValid())
        PaintPartialFill(painter, painted);
    PaintMarkedRange(painter);
    // Along the track the thumb is centred on the position's pixel; across it, the thumb keeps the
    // icon control's coordinate less FThumbOffset.
    const int pixel = ValueToPixel(GetPosition());
    if (Horizontal())
        DrawThumb(painter, track.Left + pixel - thumb.width() / 2, thumb.y() - FThumbOffset);
    else
        DrawThumb(painter, thumb.x() - FThumbOffset, track.Top + pixel - thumb.height() / 2);
    if (FTextAttributes->ShowText())
        PaintText(painter);
}

void TMvTrackBar::PaintTrack(QPainter &painter, const TRect &r)
{
    using namespace SystemColors;
    FillRect(painter, r, FTrackColor);
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    // Four polylines give a sunken look: an outer shadow and an inner gray line along the top and
    // left, an inner face line and an outer highlight along the bottom and right.
    PolyLine(painter, clBtnShadow, {{L - 1, B}, {L - 1, T}, {R, T}});
    PolyLine(painter, clGray, {{L, B}, {L, T + 1}, {R, T + 1}});
    PolyLine(painter, clBtnFace, {{L - 1, B - 1}, {R, B - 1}, {R, T}});
    PolyLine(painter, clBtnHighlight, {{L - 1, B}, {R + 1, B}, {R + 1, T}});
}

void TMvTrackBar::PaintSelection(QPainter &painter)
{
    // A selection needs a non-negative start and an end beyond it; an empty or reversed range
    // paints nothing.
    if (!(FSelStart >= 0 && FSelEnd > FSelStart))
        return;
    const TRect track = GetTrackRect();
    // Shrinking by one pixel keeps the track's 3D edges visible around the highlight.
    TRect r = track.Inflated(-1);
    if (Horizontal()) {
        const int a = track.Left + ValueToPixel(FSelStart);
        const int b = track.Left + ValueToPixel(FSelEnd);
        // min and max keep the rectangle ordered whichever way the two values map to pixels.
        r.Left = std::min(a, b);
        r.Right = std::max(a, b);
    } else {
        // On an inverted bar the start is measured from the shrunk top edge.
        const int a = (FInverted ? r.Top : track.Top) + ValueToPixel(FSelStart);
        const int b = track.Top + ValueToPixel(FSelEnd);
        r.Top = std::min(a, b);
        r.Bottom = std::max(a, b);
    }
    FillRect(painter, r, SystemColors::clHighlight);
}

void TMvTrackBar::PaintTicks(QPainter &painter)
{
    // A zero, negative or NaN frequency, or an infinite bound, would never reach FMax, so no ticks
    // are drawn.
    if (!(FFrequency > 0) || !std::isfinite(FMin) || !std::isfinite(FMax))
        return;
    int last = -1;
    // Auto style draws every tick, while manual draws only the first here and the last after the
    // loop. With Min 0, Max 10 and Frequency 3 the loop visits 0, 3, 6 and 9, which leaves last at
    // 3.
    for (int index = 0; index < kMaxTicks; ++index) {
        const double value = FMin + index * FFrequency;
        if (value > FMax)
            break;
        if (FTickStyle == tsfcAuto || index == 0)
            PaintTick(painter, value, index);
        last = index;
    }
    // last > 0 keeps the first tick from being drawn twice when only one fits.
    if (FTickStyle == tsfcManual && last > 0)
        PaintTick(painter, FMin + last * FFrequency, last);
}

void TMvTrackBar::PaintTick(QPainter &painter, double value, int index)
{
    const TRect track = GetTrackRect();
    const QColor black = SystemColors::clBlack;
    const bool farSide = FTickMarks == tmfcBottomRight || FTickMarks == tmfcBoth;
    const bool nearSide = FTickMarks == tmfcTopLeft || FTickMarks == tmfcBoth;
    const int pixel = (Horizontal() ? track.Left : track.Top) + ValueToPixel(value);
    if (Horizontal()) {
        // Far-side ticks cover 3..6 pixels past the far edge plus FTrackInset; near-side ones
        // cover 6..9 pixels before the near edge, since Line excludes its end point.
        if (farSide)
            Line(painter, black, {pixel, track.Bottom + FTrackInset + 3},
                 {pixel, track.Bottom + FTrackInset + 7});
        if (nearSide)
            Line(painter, black, {pixel, track.Top - 6}, {pixel, track.Top - 10});
    } else {
        if (farSide)
            Line(painter, black, {track.Right + FTrackInset + 3, pixel},
                 {track.Right + FTrackInset + 7, pixel});
        if (nearSide)
            Line(painter, black, {track.Left - 6, pixel}, {track.Left - 10, pixel});
    }

    const int labelFrequency = FTextAttributes->TickLabelFrequency();
    // Labels go on every labelFrequency-th tick counted from Min, so 2 labels indices 0, 2 and 4.
    // A frequency below 1 turns labels off, and a manual last tick is labelled only if its index
    // fits.
    if (labelFrequency < 1 || index % labelFrequency != 0)
        return;
    const QString &format = FTextAttributes->TickDisplayFormat();
    const QString text = format.isEmpty() ? FloatToText(value) : FormatFloat(format, value);
    const QSize size = QFontMetrics(font()).size(Qt::TextSingleLine, text);
    // Along the track the label is centred on the tick; across it, the label
    // stands beyond the far-side ticks or before the near-side ones.
    const bool horizontal = Horizontal();
    const int along = horizontal ? size.width() : size.height();
    const int across = horizontal ? size.height() : size.width();
    int acrossStart = 0;
    // tmfcBoth counts as far side, so its labels start 9 pixels past the far edge plus
    // FTrackInset, just beyond the tick's last pixel at 6.
    if (farSide)
        acrossStart = (horizontal ? track.Bottom : track.Right) + FTrackInset + 9;
    else if (FTickMarks == tmfcTopLeft)
        acrossStart = (horizontal ? track.Top : track.Left) - 11 - across;
    else
        return;
    // For example, a 20-pixel label on a tick at pixel 50 spans 40 to 60.
    const int alongStart = pixel - along / 2;
    const TRect label = horizontal
                            ? TRect{alongStart, acrossStart, alongStart + along, acrossStart + across}
                            : TRect{acrossStart, alongStart, acrossStart + across, alongStart + along};
    DrawTickText(painter, text, label, value);
}

void TMvTrackBar::DrawTickText(QPainter &painter, const QString &text, const TRect &rect,
                               double value)
{
    // The handler works on copies of the text and rectangle, so its changes affect only how this
    // one label is drawn.
    QString tickText = text;
    TRect r = rect;
    bool doDefault = true;
    if (OnDrawTickText)
        OnDrawTickText(this, value, tickText, r, doDefault);
    if (!doDefault)
        return;
    const QSize size = QFontMetrics(font()).size(Qt::TextSingleLine, tickText);
    // The rectangle only grows to fit the possibly changed text; it never shrinks below what the
    // handler set.
    r.Right = std::max(r.Right, r.Left + size.width());
    r.Bottom = std::max(r.Bottom, r.Top + size.height());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(r.ToQRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, tickText);
}

void TMvTrackBar::PaintPartialFill(QPainter &painter, const TRect &painted)
{
    const TRect track = GetTrackRect();
    // The fill starts from the extended painted track shrunk by one pixel, then is cut at the
    // position's pixel: up to it when not inverted, from it onwards when inverted.
    TRect r = painted.Inflated(-1);
    const int pixel = ValueToPixel(GetPosition());
    if (Horizontal()) {
        if (!FInverted)
            r.Right = track.Left + pixel;
        else
            r.Left = track.Left + pixel;
    } else {
        if (!FInverted)
            r.Bottom = track.Top + pixel;
        else
            r.Top += pixel;
    }
    FillRect(painter, r, FTrackPartialFillColor);
}

void TMvTrackBar::PaintMarkedRange(QPainter &painter)
{
    // A marked range needs a positive end beyond its start.
    if (!(FTrackSelectEnd > 0 && FTrackSelectEnd > FTrackSelectStart))
        return;
    TRect r = GetTrackRect();
    const int start = ValueToPixel(FTrackSelectStart);
    // The end is pushed out by the thumb width less one pixel, for example 12 pixels for a
    // 13-pixel-wide thumb.
    const int end = ValueToPixel(FTrackSelectEnd) + ThumbControl().width() - 1;
    if (Horizontal()) {
        r.Left = start;
        r.Right = end;
    } else {
        r.Top = start;
        r.Bottom = end;
    }
    FillRect(painter, r.Inflated(-1), SystemColors::clRed);
}

void TMvTrackBar::DrawThumb(QPainter &painter, int x, int y)
{
    using namespace SystemColors;
    // A hidden slider paints nothing, not even a custom thumb bitmap.
    if (!FSliderVisible)
        return;
    // A thumb bitmap replaces the drawn pointer; it is placed with its top-left corner at x, y and
    // drawn at its own size.
    if (!FThumbBitmap.isNull()) {
        DrawTransparentBitmap(painter, QRect(QPoint(x, y), FThumbBitmap.size()), FThumbBitmap);
        return;
    }
    // The drawn pointer: a raised block in the thumb colour with a tip.
    const TMvTrackIcon &thumb = ThumbControl();
    const int w = thumb.width();
    const int h = thumb.height();
    if (w <= 0 || h <= 0)
        return;
    QPolygon outline;
    QColor light = clBtnHighlight, dark = cl3DDkShadow;
    if (Horizontal()) {
        // The horizontal pointer is a block whose lower part narrows to a tip at the centre: with
        // w 11 and h 20, half is 5, the body ends at y+14 and the tip is at (x+5, y+19).
        const int half = w / 2;
        const int bodyEnd = y + std::max(0, h - 1 - half);
        outline << QPoint(x, y) << QPoint(x + w - 1, y) << QPoint(x + w - 1, bodyEnd)
                << QPoint(x + (w - 1) / 2, y + h - 1) << QPoint(x, bodyEnd);
    } else if (FTickMarks == tmfcBoth) {
        // With ticks on both sides a vertical thumb is a plain rectangle FThumbLength wide, not
        // the control's width.
        outline << QPoint(x, y) << QPoint(x + FThumbLength - 1, y)
                << QPoint(x + FThumbLength - 1, y + h - 1) << QPoint(x, y + h - 1);
    } else {
        const int half = h / 2;
        // Vertical thumbs point right towards bottom-right ticks, and otherwise left towards
        // top-left ones.
        if (FTickMarks == tmfcBottomRight) {
            const int bodyEnd = x + std::max(0, w - 1 - half);
            outline << QPoint(x, y) << QPoint(bodyEnd, y) << QPoint(x + w - 1, y + (h - 1) / 2)
                    << QPoint(bodyEnd, y + h - 1) << QPoint(x, y + h - 1);
        } else {
            const int bodyStart = x + std::min(w - 1, half);
            outline << QPoint(bodyStart, y) << QPoint(x + w - 1, y)
                    << QPoint(x + w - 1, y + h - 1) << QPoint(bodyStart, y + h - 1)
                    << QPoint(x, y + (h - 1) / 2);
        }
    }
    // save and restore hand the pen and brush back unchanged to the text painting that follows.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(FThumbColor);
    painter.drawPolygon(outline);
    // Raised edges: light where the light comes from (top, left), dark on
    // the far sides.
    for (int i = 0; i < outline.size(); ++i) {
        const QPoint a = outline[i];
        const QPoint b = outline[(i + 1) % outline.size()];
        // An edge is lit when it runs leftwards or upwards, or lies on the top row y or the left
        // column x. On the horizontal pointer the top, the left side and the slope from the tip
        // back up are lit; the right side and the slope down to the tip are dark.
        const bool litSide = (b.x() < a.x() && b.y() <= a.y()) || (b.y() < a.y() && b.x() <= a.x()) ||
                             (a.y() == b.y() && a.y() == y) || (a.x() == b.x() && a.x() == x);
        painter.setPen(QPen(litSide ? light : dark, 1));
        painter.drawLine(a, b);
    }
    painter.restore();
}

void TMvTrackBar::PaintText(QPainter &painter)
{
    const TMvTrackBarText &settings = *FTextAttributes;
    const QString &format = settings.DisplayFormat();
    const QString text =
        format.isEmpty() ? FloatToText(GetPosition()) : FormatFloat(format, GetPosition());
    const QSize size = QFontMetrics(font()).size(Qt::TextSingleLine, text);
    const TRect track = GetTrackRect();
    // Left and right text is centred vertically on the track; top and bottom text is centred
    // horizontally and shifted 3 pixels right. Both add the user offsets.
    const int middleY = (track.Top + track.Bottom) / 2 - size.height() / 2 + settings.OffsetY();
    const int centreX = (track.Left + track.Right) / 2 - size.width() / 2 + settings.OffsetX() + 3;
    QPoint at;
    switch (settings.Position()) {
    case tbtLeft:
        at = {settings.OffsetX() + 3, middleY};
        break;
    case tbtRight:
        // Right-hand text is aligned to the widget's right edge, moved inwards by OffsetX plus 3.
        at = {width() - size.width() - settings.OffsetX() - 3, middleY};
        break;
    case tbtTop:
        at = {centreX, settings.OffsetY() + 1};
        break;
    case tbtBottom:
        at = {centreX, height() - size.height() - settings.OffsetY() - 3};
        break;
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(at, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

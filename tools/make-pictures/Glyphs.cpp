/*
 * Builds each transport symbol as a filled path around the origin, from triangles, rounded
 * rectangles, ellipses and stroked lines combined with path set operations. Softened rounds
 * corners by uniting a shape with its own round-joined outline, which also grows the shape by the
 * radius on every side, so the coordinates below leave room for that growth. Stroke turns open
 * lines, such as the sound waves and the mute cross, into filled outlines, so every result is
 * drawn with a brush and no pen.
 */
#include "Glyphs.h"

#include <QPainterPathStroker>
#include <QPolygonF>

namespace {

QPainterPath Triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath path;
    // The first point is repeated so the polygon is closed before closeSubpath.
    path.addPolygon(QPolygonF({a, b, c, a}));
    path.closeSubpath();
    return path;
}

// Rounds a shape's sharp corners by growing it with a round-joined stroke.
QPainterPath Softened(const QPainterPath &path, qreal radius = 0.9)
{
    // Width 2 * radius puts radius on each side of the outline; the Play tip at x 8 grows to about
    // x 9.2 with radius 1.2. simplified() merges the overlapping union into one outline.
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return path.united(stroker.createStroke(path)).simplified();
}

QPainterPath RoundRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath Stroke(const QPainterPath &line, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath Speaker()
{
    // A box from x -8 to -4.4 joined to a cone of two triangles that share the edge (-5.2, -2.6)
    // to (-0.6, 6.6), so the cone reaches x -0.6 and y ±6.6.
    QPainterPath body = RoundRect(-8, -2.6, 3.6, 5.2, 0.8);
    body = body.united(Triangle({-5.2, -2.6}, {-0.6, -6.6}, {-0.6, 6.6}));
    body = body.united(Triangle({-5.2, -2.6}, {-0.6, 6.6}, {-5.2, 2.6}));
    return Softened(body, 0.6);
}

QPainterPath Waves()
{
    QPainterPath inner;
    // arcMoveTo places the start on the arc; without it arcTo would draw a line in from the
    // origin. Both arcs open to the right, about 50 degrees either side of three o'clock.
    inner.arcMoveTo(QRectF(-3.6, -3.6, 7.2, 7.2), -50);
    inner.arcTo(QRectF(-3.6, -3.6, 7.2, 7.2), -50, 100);
    QPainterPath outer;
    outer.arcMoveTo(QRectF(-7.4, -7.4, 14.8, 14.8), -52);
    outer.arcTo(QRectF(-7.4, -7.4, 14.8, 14.8), -52, 104);
    return Stroke(inner, 1.7).united(Stroke(outer, 1.7));
}

}  // namespace

QPainterPath GlyphPath(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Play:
        return Softened(Triangle({-5, -7.5}, {8, 0}, {-5, 7.5}), 1.2);
    case Glyph::Pause:
        // Bars at x -6.5 to -1.9 and 1.9 to 6.5 leave a 3.8-pixel gap centred on x 0.
        return RoundRect(-6.5, -7.5, 4.6, 15, 1.4).united(RoundRect(1.9, -7.5, 4.6, 15, 1.4));
    case Glyph::Stop:
        return RoundRect(-6, -6, 12, 12, 2.2);
    case Glyph::Slow:
        // Two triangles meeting at x 0; Fast below is the same pair mirrored.
        return Softened(Triangle({0, -6}, {-7.5, 0}, {0, 6})
                            .united(Triangle({7.5, -6}, {0, 0}, {7.5, 6})));
    case Glyph::Fast:
        return Softened(Triangle({0, -6}, {7.5, 0}, {0, 6})
                            .united(Triangle({-7.5, -6}, {0, 0}, {-7.5, 6})));
    case Glyph::FrameBack:
        // A bar with a triangle pointing at it; FrameForward mirrors it with the bar on the right.
        return Softened(RoundRect(-7.5, -6, 2.6, 12, 0.8)
                            .united(Triangle({6.5, -6}, {-3.2, 0}, {6.5, 6})), 0.7);
    case Glyph::FrameForward:
        return Softened(RoundRect(4.9, -6, 2.6, 12, 0.8)
                            .united(Triangle({-6.5, -6}, {3.2, 0}, {-6.5, 6})), 0.7);
    case Glyph::Open: {
        // A folder: the back with its tab, and a front flap leaning forward.
        QPainterPath back;
        back.moveTo(-8, -6.5);
        back.lineTo(-3.2, -6.5);
        back.lineTo(-1.4, -4.6);
        back.lineTo(7, -4.6);
        back.lineTo(7, -2.2);
        back.lineTo(-8, -2.2);
        back.closeSubpath();
        QPainterPath front;
        front.moveTo(-8, -0.8);
        front.lineTo(8.4, -0.8);
        front.lineTo(6.6, 6.5);
        front.lineTo(-8, 6.5);
        front.closeSubpath();
        // Each part is softened on its own: the 1.4-pixel gap between the back (bottom y -2.2) and
        // the front (top y -0.8) shrinks to 0.2 once both grow by 0.6, so the parts stay apart.
        return Softened(back, 0.6).united(Softened(front, 0.6));
    }
    case Glyph::Snapshot: {
        QPainterPath camera = RoundRect(-8.5, -4.5, 17, 11.5, 2.6);
        camera = camera.united(RoundRect(-3.4, -7.2, 6.8, 4, 1.2));
        QPainterPath lens;
        lens.addEllipse(QPointF(0, 1.2), 4.2, 4.2);
        QPainterPath pupil;
        pupil.addEllipse(QPointF(0, 1.2), 2.2, 2.2);
        QPainterPath flash;
        flash.addEllipse(QPointF(5.6, -2.2), 0.9, 0.9);
        // Subtracting the lens cuts a hole and uniting the smaller pupil puts a dot back inside
        // it, leaving an open ring between radii 2.2 and 4.2; the flash is a small hole at (5.6,
        // -2.2).
        return camera.subtracted(lens).united(pupil).subtracted(flash);
    }
    case Glyph::SoundOn:
        return Speaker().translated(1.2, 0).united(Waves().translated(1.2, 0));
    case Glyph::SoundOff: {
        QPainterPath cross;
        cross.moveTo(2.6, -3.4);
        cross.lineTo(8.6, 3.4);
        cross.moveTo(2.6, 3.4);
        cross.lineTo(8.6, -3.4);
        // The two crossing segments are separate subpaths, so stroking gives an X of two rounded
        // bars 1.9 wide.
        return Speaker().translated(0.2, 0).united(Stroke(cross, 1.9));
    }
    }
    // Reached only for a value outside the enum, which gets an empty path.
    return {};
}

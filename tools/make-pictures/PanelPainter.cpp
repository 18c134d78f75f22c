/*
 * Paints the larger skin pictures into fresh fixed-size images: two panel backgrounds, the track
 * thumb, the idle picture and the logo. Both panels use PaintPanelBody for the rounded dark body
 * and PaintWell for a recessed area cut into it; the other pictures paint directly with gradients
 * from the skin palette. Rectangles sit on half-pixel coordinates, so 1-pixel pens fall on whole
 * pixels. The thumb ends with a pass that keeps pure black for transparent pixels only, and the
 * idle picture and logo are opaque and share kIdleCentre.
 */
#include "PanelPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "SkinPalette.h"

namespace {

QColor WithAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

QImage Transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A dark rounded panel with a soft shadow, a hairline border and a light
// top edge.
void PaintPanelBody(QPainter &painter, const QRectF &body, qreal radius)
{
    using namespace skin;
    painter.setPen(Qt::NoPen);
    // The shadow goes first, the body's own shape 1.2 pixels lower, so only a sliver shows under
    // the border.
    painter.setBrush(QColor(0, 0, 0, 55));
    painter.drawRoundedRect(body.translated(0, 1.2), radius, radius);

    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, kPanelTop);
    fill.setColorAt(0.45, kPanelMiddle);
    fill.setColorAt(1, kPanelBottom);
    painter.setBrush(fill);
    painter.setPen(QPen(kPanelBorder, 1));
    painter.drawRoundedRect(body, radius, radius);

    QLinearGradient edge(body.topLeft(), body.bottomLeft());
    edge.setColorAt(0, QColor(255, 255, 255, 60));
    edge.setColorAt(0.35, QColor(255, 255, 255, 0));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(edge), 1));
    // Inset one pixel with a radius one smaller, the highlight follows the inside of the border
    // and fades out within the top 35% of the height.
    painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
}

// A recessed well: flat `color` inside, darkened along the upper rim.
void PaintWell(QPainter &painter, const QRectF &well, qreal radius, const QColor &top,
               const QColor &bottom)
{
    QPainterPath shape;
    shape.addRoundedRect(well, radius, radius);
    QLinearGradient fill(well.topLeft(), well.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);

    // save and restore confine the clip to the shade; without them the outline and lip below would
    // be clipped to the well as well.
    painter.save();
    painter.setClipPath(shape);
    QLinearGradient shade(well.topLeft(), well.topLeft() + QPointF(0, 4));
    shade.setColorAt(0, QColor(0, 0, 0, 85));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    // Only the top 4 pixels are shaded, from alpha 85 down to none.
    painter.fillRect(QRectF(well.left(), well.top(), well.width(), 4), shade);
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 1));
    painter.drawPath(shape);
    // A faint light lip under the well.
    painter.setPen(QPen(QColor(255, 255, 255, 35), 1));
    // One pixel below the well, stopping radius short of each end so it clears the curved corners.
    painter.drawLine(QPointF(well.left() + radius, well.bottom() + 1),
                     QPointF(well.right() - radius, well.bottom() + 1));
}

}  // namespace

QImage PaintTransportPanel()
{
    QImage image = Transparent(403, 47);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Worked: the body ends at y 45.5, and its shadow at 46.7, inside the 47 rows.
    PaintPanelBody(painter, QRectF(0.5, 0.5, 402, 45), 10);
    // The volume bar paints its own background in the window colour: the
    // slot around it is that colour exactly where the bar lies (x 304-384,
    // y 17-34), so the bar reads as set into the panel.
    PaintWell(painter, QRectF(298.5, 12.5, 92, 27), 13.5, skin::kWindow, skin::kWindow);
    return image;
}

QImage PaintStatusPanel()
{
    QImage image = Transparent(183, 49);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintPanelBody(painter, QRectF(0.5, 0.5, 182, 47), 10);
    // x 5.5 to 177.5 and y 4.5 to 44, a 5-pixel border of panel around the display.
    const QRectF display(5.5, 4.5, 172, 39.5);
    PaintWell(painter, display, 5, skin::kLcdTop, skin::kLcdBottom);
    // A hairline between the state line and the time line.
    painter.setPen(QPen(QColor(40, 80, 120, 45), 1));
    painter.drawLine(QPointF(12, 25.5), QPointF(171, 25.5));
    return image;
}

QImage PaintTrackThumb()
{
    using namespace skin;
    QImage image = Transparent(16, 16);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(8, 8);
    // The gradient's centre sits up and left of the knob's centre, so the top-left side is the lit
    // one.
    QRadialGradient body(centre - QPointF(2, 2.5), 9);
    body.setColorAt(0, QColor(0x5a, 0x66, 0x75));
    body.setColorAt(1, QColor(0x1c, 0x23, 0x2c));
    painter.setBrush(body);
    painter.setPen(QPen(QColor(0x12, 0x17, 0x1d), 1));
    painter.drawEllipse(centre, 6.6, 6.6);
    QRadialGradient jewel(centre - QPointF(0.8, 0.8), 3.2);
    jewel.setColorAt(0, kAccentLight);
    jewel.setColorAt(1, kAccent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(jewel);
    painter.drawEllipse(centre, 2.6, 2.6);
    painter.end();
    // Colour-keyed drawing treats black as see-through; keep the corners
    // black and nothing else.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y)
        for (int x = 0; x < keyed.width(); ++x) {
            const QRgb pixel = keyed.pixel(x, y);
            // Any pixel with zero alpha becomes exactly (0, 0, 0, 0); any visible pixel that is
            // pure black is nudged to (1, 1, 1), so black marks only the transparent corners.
            if (qAlpha(pixel) == 0)
                keyed.setPixel(x, y, qRgba(0, 0, 0, 0));
            else if ((pixel & RGB_MASK) == 0)
                keyed.setPixel(x, y, qRgba(1, 1, 1, qAlpha(pixel)));
        }
    return keyed;
}

QImage PaintIdlePicture()
{
    using namespace skin;
    // RGB32 has no alpha, so the picture is opaque; the gradient fill below covers every pixel.
    QImage image(608, 377, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(304, 188.5);
    // With radius 380 and the 0.33 stop, the centre stays flat out to about 125 pixels, then
    // darkens towards kIdleEdge.
    QRadialGradient fill(centre, 380);
    fill.setColorAt(0, kIdleCentre);
    fill.setColorAt(0.33, kIdleCentre);
    fill.setColorAt(1, kIdleEdge);
    painter.fillRect(image.rect(), fill);

    // Faint rings around the logo, outside the flat centre.
    painter.setBrush(Qt::NoBrush);
    const qreal rings[] = {150, 178, 214, 262};
    // Rings at radii 150 to 262 all lie outside the flat centre, fading through alpha 26, 21, 16
    // and 11.
    int alpha = 26;
    for (qreal r : rings) {
        painter.setPen(QPen(WithAlpha(kAccentLight, alpha), 1.2));
        painter.drawEllipse(centre, r, r);
        alpha -= 5;
    }
    // Film perforations along the top and bottom edges.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 14));
    // x runs 10, 34, ... 586, 25 holes per edge; the bottom row spans y 360 to 368, leaving the
    // same 9-pixel margin as the top.
    for (int x = 10; x < 608; x += 24) {
        painter.drawRoundedRect(QRectF(x, 9, 12, 8), 2, 2);
        painter.drawRoundedRect(QRectF(x, 377 - 17, 12, 8), 2, 2);
    }
    return image;
}

QImage PaintLogo()
{
    using namespace skin;
    QImage image(128, 128, QImage::Format_RGB32);
    // The fill gives the translucent glow a known colour to blend into.
    image.fill(kIdleCentre);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(64, 64);

    QRadialGradient glow(centre, 62);
    // Transparent inside 60% of radius 62, about 37 pixels; the ring drawn over it hides the glow
    // out to 46, so the halo shows from 46 to 62.
    glow.setColorAt(0.6, WithAlpha(kAccent, 70));
    glow.setColorAt(1, WithAlpha(kAccent, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, 62, 62);

    QLinearGradient ring(centre.x(), centre.y() - 46, centre.x(), centre.y() + 46);
    ring.setColorAt(0, kAccentLight);
    ring.setColorAt(1, kAccentDark);
    painter.setBrush(ring);
    painter.drawEllipse(centre, 46, 46);

    QRadialGradient disc(centre - QPointF(10, 14), 50);
    disc.setColorAt(0, QColor(0x33, 0x45, 0x5a));
    disc.setColorAt(1, QColor(0x16, 0x1f, 0x29));
    painter.setBrush(disc);
    // Radius 40 over the 46-pixel ring leaves a 6-pixel coloured band.
    painter.drawEllipse(centre, 40, 40);

    // Reel holes around the play symbol.
    painter.setBrush(QColor(255, 255, 255, 28));
    for (int i = 0; i < 6; ++i) {
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        // Angles 30, 90, ... 330 from the top place the six holes at radius 31 with none straight
        // up or down; each hole reaches 35.2, inside the disc.
        turn.rotate(30 + 60 * i);
        painter.drawEllipse(turn.map(QPointF(0, -31)), 4.2, 4.2);
    }

    QPainterPath play;
    play.moveTo(centre + QPointF(-11, -17));
    play.lineTo(centre + QPointF(19, 0));
    play.lineTo(centre + QPointF(-11, 17));
    play.closeSubpath();
    QLinearGradient white(centre.x(), centre.y() - 17, centre.x(), centre.y() + 17);
    white.setColorAt(0, QColor(255, 255, 255));
    white.setColorAt(1, QColor(0xc8, 0xe6, 0xff));
    painter.setBrush(white);
    // Stroking with the same gradient at width 3 and round joins grows the triangle by 1.5 and
    // rounds its corners.
    painter.setPen(QPen(QBrush(white), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(play);

    // Gloss over the ring's upper half.
    QLinearGradient gloss(centre.x(), centre.y() - 46, centre.x(), centre.y());
    gloss.setColorAt(0, QColor(255, 255, 255, 50));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gloss);
    // y 19 to 63 and x 26 to 102, inside the ring's top at y 18.
    painter.drawEllipse(QRectF(centre.x() - 38, centre.y() - 45, 76, 44));
    return image;
}

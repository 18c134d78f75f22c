/*
 * Paints the transport button faces as transparent images, 32 x 31 small faces and 48 x 46 large
 * ones, one for each ButtonState. Each face takes its symbol from GlyphPath, which PaintGlyph
 * scales and places, and its colours from the skin palette. Small faces show the bare glyph when
 * idle and add an accent disc only for hover and press. Large faces always draw a rimmed accent
 * disc and vary its gradient, gloss and inner shadow by state. In both sizes the pressed glyph
 * moves half a pixel right and one down and loses its shadow.
 */
#include "ButtonPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "SkinPalette.h"

namespace {

// Small glyphs keep clear of the 22-pixel disc shown under the mouse.
constexpr qreal kSmallGlyphScale = 0.86;

// Takes the colour by value, so the palette constant is left as it was and only the copy's alpha
// changes.
QColor WithAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Every face starts fully transparent, so pixels outside the disc and glyph stay see-through.
QImage Transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The transform scales the path about the origin and then moves it, so a path point p lands at
// centre + scale * p; at scale 0.86 a 16-pixel glyph is about 13.8 pixels wide. The shadow is the
// same shape one pixel lower in translucent black, drawn first so the glyph hides all of it but
// the lower edge.
void PaintGlyph(QPainter &painter, Glyph glyph, QPointF centre, qreal scale, const QColor &color,
                bool shadow)
{
    QPainterPath path = GlyphPath(glyph);
    QTransform place;
    place.translate(centre.x(), centre.y());
    place.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    if (shadow) {
        painter.setBrush(QColor(0, 0, 0, 120));
        painter.drawPath(place.map(path).translated(0, 1));
    }
    painter.setBrush(color);
    painter.drawPath(place.map(path));
}

}  // namespace

QImage PaintSmallButton(Glyph glyph, ButtonState state, qreal centreX)
{
    using namespace skin;
    QImage image = Transparent(32, 31);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // y 15.5 is the middle of the 31 rows, and radius 11 makes the 22-pixel disc; centreX shifts
    // the glyph within the 32 columns.
    const QPointF centre(centreX, 15.5);
    constexpr qreal radius = 11;

    // Normal draws no disc, so the idle face is only the dimmer kGlyph colour and its shadow.
    switch (state) {
    case ButtonState::Normal:
        PaintGlyph(painter, glyph, centre, kSmallGlyphScale, kGlyph, true);
        break;
    case ButtonState::Hover: {
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, WithAlpha(kAccentLight, 120));
        glow.setColorAt(1, WithAlpha(kAccent, 55));
        painter.setBrush(glow);
        painter.setPen(QPen(WithAlpha(kAccentLight, 210), 1.1));
        // Radius 10.5 keeps the 1.1-pixel outline inside the 22-pixel area.
        painter.drawEllipse(centre, radius - 0.5, radius - 0.5);
        PaintGlyph(painter, glyph, centre, kSmallGlyphScale, kGlyphBright, true);
        break;
    }
    case ButtonState::Pressed: {
        QLinearGradient deep(centre.x(), centre.y() - radius, centre.x(), centre.y() + radius);
        deep.setColorAt(0, kAccentDark.darker(125));
        deep.setColorAt(1, kAccent);
        painter.setBrush(deep);
        painter.setPen(QPen(WithAlpha(kAccentLight, 160), 1.0));
        painter.drawEllipse(centre, radius - 0.5, radius - 0.5);
        // An inner shadow along the top edge: the disc looks pushed in.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 90), 1.4));
        // Arc angles are sixteenths of a degree counter-clockwise from three o'clock, so 30 * 16
        // with a 120 * 16 span runs from 30 to 150 degrees, across the top of the disc.
        painter.drawArc(QRectF(centre.x() - radius + 1.5, centre.y() - radius + 1.5,
                               2 * radius - 3, 2 * radius - 3),
                        30 * 16, 120 * 16);
        PaintGlyph(painter, glyph, centre + QPointF(0.5, 1), kSmallGlyphScale, kGlyphBright, false);
        break;
    }
    }
    return image;
}

QImage PaintLargeButton(Glyph glyph, ButtonState state)
{
    using namespace skin;
    QImage image = Transparent(48, 46);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(24, 23);
    constexpr qreal radius = 19;

    // The glow reaches radius 23 around (24, 23), that is y 0 to 46 and x 1 to 47, which fills the
    // 46 rows exactly.
    if (state == ButtonState::Hover) {
        QRadialGradient glow(centre, radius + 4);
        glow.setColorAt(0.75, WithAlpha(kAccentLight, 150));
        glow.setColorAt(1, WithAlpha(kAccentLight, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, radius + 4, radius + 4);
    }

    // A dark rim seats the disc in the panel.
    painter.setPen(Qt::NoPen);
    painter.setBrush(WithAlpha(kPanelBorder, 230));
    // The rim is 0.8 pixels wider than the body drawn over it, so only a thin dark ring shows.
    painter.drawEllipse(centre, radius + 0.8, radius + 0.8);

    QLinearGradient body(centre.x(), centre.y() - radius, centre.x(), centre.y() + radius);
    switch (state) {
    case ButtonState::Normal:
        body.setColorAt(0, kAccentLight);
        body.setColorAt(0.5, kAccent);
        body.setColorAt(1, kAccentDark);
        break;
    case ButtonState::Hover:
        body.setColorAt(0, kAccentLight.lighter(112));
        body.setColorAt(0.5, kAccent.lighter(118));
        body.setColorAt(1, kAccent);
        break;
    case ButtonState::Pressed:
        body.setColorAt(0, kAccentDark.darker(130));
        body.setColorAt(0.6, kAccentDark);
        body.setColorAt(1, kAccent);
        break;
    }
    painter.setBrush(body);
    painter.drawEllipse(centre, radius, radius);

    if (state != ButtonState::Pressed) {
        // A soft gloss over the upper half.
        QLinearGradient gloss(centre.x(), centre.y() - radius, centre.x(), centre.y());
        gloss.setColorAt(0, QColor(255, 255, 255, 90));
        gloss.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setBrush(gloss);
        // Worked: x 24 - 19 + 3 = 8 to 40 and y 23 - 19 + 1.5 = 5.5 to 24.5, an ellipse inset from
        // the body's sides.
        painter.drawEllipse(QRectF(centre.x() - radius + 3, centre.y() - radius + 1.5,
                                   2 * radius - 6, radius));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 100), 2));
        // 25 to 155 degrees, a slightly longer arc than on the small face, along the top inside
        // edge.
        painter.drawArc(QRectF(centre.x() - radius + 2, centre.y() - radius + 2,
                               2 * radius - 4, 2 * radius - 4),
                        25 * 16, 130 * 16);
    }

    const QPointF glyphCentre = centre + (state == ButtonState::Pressed ? QPointF(0.5, 1) : QPointF());
    // Scale 1.2 enlarges the roughly 16-pixel glyph to about 19 pixels; only the pressed state
    // drops the shadow.
    PaintGlyph(painter, glyph, glyphCentre, 1.2, kGlyphBright, state != ButtonState::Pressed);
    return image;
}

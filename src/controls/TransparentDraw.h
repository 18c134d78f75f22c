// Drawing a bitmap "transparently": every pixel of the colour of the
// bitmap's bottom-left pixel is left out. Other pixels keep their alpha, so
// an antialiased edge blends instead of fringing.
#pragma once

#include <QImage>
#include <QRect>

class QPainter;

// The image with the key colour made fully transparent.
QImage WithTransparentColor(const QImage &image);

// Draws `image` into `target` (scaled when the sizes differ).
void DrawTransparentBitmap(QPainter &painter, const QRect &target, const QImage &image);

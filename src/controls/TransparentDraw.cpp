/*
 * Keys a bitmap by its bottom-left pixel's colour. It converts the bitmap to ARGB32 and clears
 * each matching pixel to fully transparent. Then it draws the resulting copy.
 */
#include "TransparentDraw.h"

#include <QPainter>

QImage WithTransparentColor(const QImage &image)
{
    if (image.isNull())
        return image;
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    // The key is built without alpha, so it stands for the colour alone.
    const QRgb key = qRgb(qRed(keyed.pixel(0, keyed.height() - 1)),
                          qGreen(keyed.pixel(0, keyed.height() - 1)),
                          qBlue(keyed.pixel(0, keyed.height() - 1)));
    // Alpha is masked out on both sides of the comparison, so a key-coloured pixel is cleared
    // whatever its alpha.
    for (int y = 0; y < keyed.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((row[x] & RGB_MASK) == (key & RGB_MASK))
                row[x] = 0;
    }
    return keyed;
}

void DrawTransparentBitmap(QPainter &painter, const QRect &target, const QImage &image)
{
    if (image.isNull() || target.isEmpty())
        return;
    painter.drawImage(target, WithTransparentColor(image));
}

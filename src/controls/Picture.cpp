/*
 * Turns images into TPicture values. The constructor marks a null image as kind None. LoadFromFile
 * reads a file with QImageReader and picks the kind from the format name the reader reports.
 * Canvas converts the stored image in place to a 32-bit format.
 */
#include "Picture.h"

#include <QImageReader>

#include <utility>

TPicture::TPicture(QImage image, TGraphicKind kind)
    : image_(std::move(image)), kind_(image_.isNull() ? TGraphicKind::None : kind)
{
}

TPicture TPicture::LoadFromFile(const QString &fileName)
{
    QImageReader reader(fileName);
    // The format is taken before read() and lower-cased, so a reported "PNG" or "BMP" still
    // matches the comparisons below.
    const QByteArray format = reader.format().toLower();
    QImage image = reader.read();
    if (image.isNull())
        return {};
    TGraphicKind kind = TGraphicKind::Other;
    if (format == "bmp" || format == "dib")
        kind = TGraphicKind::Bitmap;
    else if (format == "png")
        kind = TGraphicKind::Png;
    else if (format == "jpeg" || format == "jpg")
        kind = TGraphicKind::Jpeg;
    return TPicture(std::move(image), kind);
}

QImage &TPicture::Canvas()
{
    const QImage::Format format = image_.format();
    // Only the three 32-bit formats are left as they are. Any other image is converted, keeping
    // alpha when it has an alpha channel.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        image_ = image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                : QImage::Format_RGB32);
    return image_;
}

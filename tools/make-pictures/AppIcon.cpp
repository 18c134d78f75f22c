// make_app_icon SIZE OUTPUT.png
//
// Draws the program's icon for the desktop (menus, file managers): the logo's
// round emblem on a transparent square, SIZE x SIZE pixels, as PNG. The
// installed layout carries it at the usual icon-theme sizes. Answers 0 when
// the file was written.
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PanelPainter.h"

namespace {

// The logo is 128 x 128 with its emblem (ring of radius 46) at the centre,
// on a flat background with a soft glow; the icon keeps the emblem only.
constexpr int kLogoSize = 128;
constexpr qreal kEmblemRadius = 47.5;

QImage PaintAppIcon(int size)
{
    const QImage logo = PaintLogo();
    QImage emblem(kLogoSize, kLogoSize, QImage::Format_ARGB32_Premultiplied);
    emblem.fill(Qt::transparent);
    {
        QPainter painter(&emblem);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath disc;
        disc.addEllipse(QPointF(kLogoSize / 2.0, kLogoSize / 2.0), kEmblemRadius, kEmblemRadius);
        painter.setClipPath(disc);
        painter.drawImage(0, 0, logo);
    }
    // The emblem fills the icon but for a small margin, as themes expect.
    const int inner = size - 2 * qMax(1, size / 24);
    const QImage scaled = emblem.copy(QRect(16, 16, 96, 96))
                              .scaled(inner, inner, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    painter.end();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_app_icon SIZE OUTPUT.png\n");
        return 2;
    }
    char *end = nullptr;
    const long size = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || size < 16 || size > 1024) {
        std::fprintf(stderr, "make_app_icon: SIZE must be 16..1024, not %s\n", argv[1]);
        return 2;
    }
    QImageWriter writer(QString::fromLocal8Bit(argv[2]), "png");
    if (!writer.write(PaintAppIcon(static_cast<int>(size)))) {
        std::fprintf(stderr, "make_app_icon: cannot write %s: %s\n", argv[2],
                     qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}

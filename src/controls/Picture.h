// A picture as the picture controls hold it: an image plus the kind of
// graphic it came from. The kind matters: captions and grey pictures are
// made only for bitmaps, and a transparent bitmap is drawn with its
// bottom-left pixel's colour as the transparent colour, while PNG pictures
// carry their own alpha.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

enum class TGraphicKind : uint8_t { None, Bitmap, Png, Jpeg, Other };

class TPicture {
public:
    TPicture() = default;
    TPicture(QImage image, TGraphicKind kind);

    // Reads a picture file (or a Qt resource); the kind follows the file's
    // format. A file that cannot be read gives an empty picture.
    static TPicture LoadFromFile(const QString &fileName);

    bool HasGraphic() const { return kind_ != TGraphicKind::None && !image_.isNull(); }
    bool IsBitmap() const { return HasGraphic() && kind_ == TGraphicKind::Bitmap; }
    TGraphicKind Kind() const { return HasGraphic() ? kind_ : TGraphicKind::None; }
    const QImage &Image() const { return image_; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    void Clear() { *this = TPicture(); }

    // The image in a format a QPainter can draw on, for captions.
    QImage &Canvas();

    bool operator==(const TPicture &other) const
    {
        return Kind() == other.Kind() && image_ == other.image_;
    }

private:
    QImage image_;
    TGraphicKind kind_ = TGraphicKind::None;
};

// make_pictures OUTPUT_FOLDER
//
// Draws every picture of the player's catalogue (Pictures.h) into the
// folder, PNG or JPEG by the file name, and writes pictures.qrc listing
// them for the resource compiler. Answers 0 when every picture was written.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ButtonPainter.h"
#include "PanelPainter.h"
#include "Pictures.h"

namespace {

// One row of the button table. The name is matched against the part of a catalogue role before the
// dot. large selects PaintLargeButton; otherwise PaintSmallButton also receives centreX.
struct ButtonDesign {
    std::string_view name;
    Glyph glyph;
    bool large;
    qreal centreX;  // small buttons: where the glyph sits across the picture
};

// Slow and fast sit half under the play button on the transport panel, so
// their glyphs keep to the side away from it.
constexpr ButtonDesign kButtons[] = {
    {"btnOpen", Glyph::Open, false, 16},
    {"btnSlow", Glyph::Slow, false, 11},
    {"btnPlay", Glyph::Play, true, 24},
    {"btnPause", Glyph::Pause, true, 24},
    {"btnFast", Glyph::Fast, false, 21},
    {"btnStop", Glyph::Stop, false, 16},
    {"btnFrameBack", Glyph::FrameBack, false, 16},
    {"btnFrameForward", Glyph::FrameForward, false, 16},
    {"btnSnapshot", Glyph::Snapshot, false, 16},
    {"btnSoundOn", Glyph::SoundOn, false, 16},
    {"btnSoundOff", Glyph::SoundOff, false, 16},
};

// Splits a role such as "btnPlay.hover" at its first dot into a name and a state. A missing dot,
// an unknown state word or a name not in kButtons gives nullopt, which main reports as having no
// drawing. Example: "btnSlow.pressed" draws the Slow glyph small and pressed, centred at 11.
std::optional<QImage> PaintButton(std::string_view role)
{
    const auto dot = role.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = role.substr(0, dot);
    const std::string_view stateName = role.substr(dot + 1);
    ButtonState state;
    if (stateName == "normal")
        state = ButtonState::Normal;
    else if (stateName == "hover")
        state = ButtonState::Hover;
    else if (stateName == "pressed")
        state = ButtonState::Pressed;
    else
        return std::nullopt;
    // The first design whose name matches wins.
    for (const ButtonDesign &design : kButtons)
        if (design.name == name)
            return design.large ? PaintLargeButton(design.glyph, state)
                                : PaintSmallButton(design.glyph, state, design.centreX);
    return std::nullopt;
}

// The fixed roles go to their own painters. Every other role is treated as a button role.
std::optional<QImage> PaintRole(std::string_view role)
{
    if (role == "imgFlag")
        return PaintIdlePicture();
    if (role == "imgICO")
        return PaintLogo();
    if (role == "img2")
        return PaintStatusPanel();
    if (role == "imgPlayControl")
        return PaintTransportPanel();
    if (role == "trackThumb")
        return PaintTrackThumb();
    return PaintButton(role);
}

QString ToQString(std::string_view text)
{
    // The length is passed explicitly because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool WritePicture(const QImage &image, const QString &path)
{
    QImageWriter writer(path);
    // Only a lower-case ".jpg" ending gives JPEG. Every other name, ".jpeg" included, is written
    // as PNG.
    if (path.endsWith(QStringLiteral(".jpg"))) {
        writer.setFormat("jpeg");
        writer.setQuality(94);
        // JPEG holds no alpha, so the image is made opaque RGB32 first.
        return writer.write(image.convertToFormat(QImage::Format_RGB32));
    }
    writer.setFormat("png");
    return writer.write(image.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace

int main(int argc, char **argv)
{
    // Running offscreen avoids needing a display unless the caller chose a platform. It must be
    // set before QGuiApplication is constructed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 for any failure, 0 only once every picture and pictures.qrc
    // are written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "make_pictures: cannot create %s\n", argv[1]);
        return 1;
    }

    QString qrc;
    QTextStream list(&qrc);
    list << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/pictures\">\n";
    // The first failing picture ends the run. Files written so far stay, and no pictures.qrc is
    // written.
    for (const PictureEntry &entry : kPictureCatalogue) {
        const std::optional<QImage> image = PaintRole(entry.role);
        const std::string role(entry.role);
        if (!image) {
            std::fprintf(stderr, "make_pictures: no drawing for %s\n", role.c_str());
            return 1;
        }
        // The painted size must match the catalogue exactly, so a painter and its catalogue entry
        // have to change together.
        if (image->width() != entry.width || image->height() != entry.height) {
            std::fprintf(stderr, "make_pictures: %s is %dx%d, the catalogue says %dx%d\n",
                         role.c_str(), image->width(), image->height(), entry.width, entry.height);
            return 1;
        }
        const QString file = ToQString(entry.file);
        if (!WritePicture(*image, folder.filePath(file))) {
            std::fprintf(stderr, "make_pictures: cannot write %s\n", qPrintable(file));
            return 1;
        }
        // Names are relative, since pictures.qrc is written into the same folder as the pictures.
        list << "  <file>" << file << "</file>\n";
    }
    list << "</qresource>\n</RCC>\n";
    // Flushes the stream so all buffered text is in qrc before it is encoded.
    list.flush();

    QFile out(folder.filePath(QStringLiteral("pictures.qrc")));
    // Both a failed open and a negative write count are errors.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "make_pictures: cannot write pictures.qrc\n");
        return 1;
    }
    return 0;
}

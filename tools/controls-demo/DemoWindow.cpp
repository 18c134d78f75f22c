/*
 * Builds a demo window of the player's skin controls: a video panel with the idle picture and a
 * centred logo, the seek bar and bottom strip with the play buttons, and a dark table showing each
 * button in five fixed states. The constructor stacks the three builders in a vertical layout.
 * Every widget is created with a parent, so Qt deletes it with the window. Pictures are found by
 * role names of the form "set.state". The table forces hover and press by sending the button
 * synthetic mouse events, then shields each button from the real mouse so the state stays.
 */
#include "DemoWindow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <string>

#include "ImageControl.h"
#include "MvStdCtrls.h"
#include "Pictures.h"
#include "SystemColors.h"
#include "mvtrackbar.h"

namespace {

const QColor kWindowColor(158, 208, 247);

TPicture Picture(std::string_view role)
{
    // The role is turned into a file path by `PicturePath`, and the picture is loaded from there.
    return TPicture::LoadFromFile(PicturePath(role));
}

TPicture ButtonPicture(std::string_view set, std::string_view state)
{
    // For example, ("btnPlay", "hover") loads the role "btnPlay.hover".
    return Picture(std::string(set) + "." + std::string(state));
}

void LoadPictureSet(TImgBtn &button, std::string_view set)
{
    // Loads the pressed, hover and normal pictures of one set into the button, the normal picture
    // last.
    button.SetPicDown(ButtonPicture(set, "pressed"));
    button.SetPicOver(ButtonPicture(set, "hover"));
    button.SetPic(ButtonPicture(set, "normal"));
}

// The dark backing of the state table, in the skin's panel colours.
class DarkPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A vertical gradient, lightest at the top and darkest at the bottom.
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, QColor(0x44, 0x4f, 0x5d));
        fill.setColorAt(0.25, QColor(0x2a, 0x32, 0x3d));
        fill.setColorAt(1, QColor(0x1b, 0x21, 0x29));
        painter.setBrush(fill);
        painter.setPen(QPen(QColor(0x0d, 0x11, 0x16), 1));
        // Shrinking by half a pixel puts the 1-pixel antialiased border on pixel centres, so it is
        // neither blurred nor clipped at the widget's edge. The corners have a radius of 10.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QLabel *Caption(const QString &text, QWidget *parent, const QColor &color, int pixelSize = 11,
                bool bold = false)
{
    // The text colour is set through the palette's WindowText role, at the given pixel size and
    // weight.
    auto *label = new QLabel(text, parent);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Puts a button into a hover or pressed state the way the mouse would.
void Hover(TImgBtn &button)
{
    // The button sees the pointer enter at (5, 5), which is enough to show its hover picture.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
}

void Press(TImgBtn &button)
{
    // Enter comes first so the button knows the pointer is over it, as with a real click. No
    // release follows, so it stays pressed.
    Hover(button);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
}

// A bitmap copy of a picture over the panel colour: bitmap pictures are the
// ones a disabled button shows in grey.
TPicture AsBitmap(const TPicture &picture)
{
    // Any transparency is flattened onto a solid dark fill, and the result is marked as a bitmap
    // picture.
    QImage flat(picture.Image().size(), QImage::Format_RGB32);
    flat.fill(QColor(0x22, 0x29, 0x32));
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture.Image());
    painter.end();
    return TPicture(flat, TGraphicKind::Bitmap);
}

}  // namespace

DemoWindow::DemoWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Player controls"));
    // Auto-fill makes Qt paint the palette's window colour behind the whole window.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColor);
    setPalette(palette);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(BuildVideoPanel(), 0, Qt::AlignHCenter);
    layout->addWidget(BuildStrip(), 0, Qt::AlignHCenter);
    layout->addWidget(BuildStateTable(), 0, Qt::AlignHCenter);
}

QWidget *DemoWindow::BuildVideoPanel()
{
    // The idle picture stretched over a shortened video panel, logo centred.
    auto *panel = new QWidget(this);
    panel->setFixedSize(608, 200);
    // The idle picture is stretched to the panel's fixed 608×200 size.
    auto *idle = new TImage(panel);
    idle->SetStretch(true);
    idle->SetPicture(Picture("imgFlag"));
    idle->setGeometry(panel->rect());
    auto *logo = new TImage(panel);
    logo->SetAutoSize(true);
    logo->SetPicture(Picture("imgICO"));
    // The logo is placed after `SetPicture`, because auto-size sets its size from the picture. A
    // 100-pixel-wide logo lands at x = (608 − 100) / 2 = 254.
    logo->move((panel->width() - logo->width()) / 2, (panel->height() - logo->height()) / 2);
    return panel;
}

TMvTrackBar *DemoWindow::MakeBar(QWidget *parent, const QColor &thumbColor)
{
    auto *bar = new TMvTrackBar(parent);
    // Runs 0 to 100 with no ticks and starts at the middle. Themes are off so the thumb colour,
    // the lime partial fill and the thumb icon take effect.
    bar->SetMax(100);
    bar->SetIncrement(1);
    bar->SetFrequency(1);
    bar->SetThumbColor(thumbColor);
    bar->SetTrackPartialFillColor(SystemColors::clLime);
    bar->SetThumbLength(15);
    bar->SetThumbOffset(2);
    bar->SetSpacingLeftTop(0);
    bar->SetSpacingRightBottom(0);
    bar->SetSpacingEdgeTrackbar(0);
    bar->SetTickStyle(tsfcNone);
    bar->SetDisableThemes(true);
    bar->SetTabStop(false);
    bar->SetTrackThumbIcon(LoadPicture("trackThumb"));
    bar->SetPosition(50);
    return bar;
}

TImgBtn *DemoWindow::MakeButton(QWidget *parent, std::string_view pictures, int left, int top)
{
    // The button sizes itself to its pictures. `Loaded()` is called only after all three pictures
    // are set.
    auto *button = new TImgBtn(parent);
    button->SetAutoSize(true);
    button->SetTransparent(true);
    button->SetShowHint(true);
    button->move(left, top);
    LoadPictureSet(*button, pictures);
    button->Loaded();
    return button;
}

QWidget *DemoWindow::BuildStrip()
{
    // The seek bar and the bottom strip, laid out as in the player.
    auto *strip = new QWidget(this);
    strip->setFixedSize(613, 76);
    auto *seek = MakeBar(strip, SystemColors::clBtnFace);
    seek->setGeometry(7, 0, 597, 18);
    seek->setCursor(Qt::PointingHandCursor);

    auto *state = new QWidget(strip);
    state->setGeometry(13, 23, 183, 49);
    auto *stateBack = new TImage(state);
    stateBack->SetStretch(true);
    stateBack->SetPicture(Picture("img2"));
    stateBack->setGeometry(state->rect());
    QFont lcdFont(QStringLiteral("SimSun"));
    lcdFont.setPixelSize(12);
    // Both state texts are drawn in the LCD font at x = 13: the play state on top and the position
    // over the length below.
    for (auto [text, top] : {std::pair{"Play", 10}, std::pair{"00:05:00/00:10:00", 29}}) {
        auto *label = new QLabel(QString::fromLatin1(text), state);
        label->setFont(lcdFont);
        label->move(13, top);
        label->adjustSize();
    }

    auto *control = new QWidget(strip);
    control->setGeometry(200, 25, 403, 47);
    auto *controlBack = new TImage(control);
    controlBack->SetStretch(true);
    controlBack->SetPicture(Picture("imgPlayControl"));
    controlBack->setGeometry(control->rect());
    MakeButton(control, "btnOpen", 16, 8)->SetHint(QStringLiteral("Open File"));
    MakeButton(control, "btnSlow", 52, 8)->SetHint(QStringLiteral("Slow"));
    MakeButton(control, "btnPlay", 70, 0)->SetHint(QStringLiteral("Play"));
    MakeButton(control, "btnFast", 104, 8)->SetHint(QStringLiteral("Fast"));
    MakeButton(control, "btnStop", 141, 8)->SetHint(QStringLiteral("Stop"));
    MakeButton(control, "btnFrameBack", 172, 8)->SetHint(QStringLiteral("Frame Back"));
    MakeButton(control, "btnFrameForward", 204, 8)->SetHint(QStringLiteral("Frame Prev"));
    MakeButton(control, "btnSnapshot", 235, 8)->SetHint(QStringLiteral("Snapshot"));
    TImgBtn *audio = MakeButton(control, "btnSoundOn", 266, 8);
    audio->SetHint(QStringLiteral("Audio"));
    // The check style gives the sound button a lasting Down state, which the click handler
    // toggles.
    audio->SetStyle(bsCheck);
    // Hidden buttons hold the two picture sets; a click toggles Down and
    // copies the matching set, as the player's sound handler does.
    TImgBtn *soundOn = MakeButton(control, "btnSoundOn", 0, 0);
    TImgBtn *soundOff = MakeButton(control, "btnSoundOff", 0, 0);
    soundOn->hide();
    soundOff->hide();
    audio->OnClick = [audio, soundOn, soundOff](QObject *) {
        audio->SetDown(!audio->Down());
        // While Down (muted), the button shows the sound-off set; otherwise it shows the sound-on
        // set.
        audio->SetPicBtn(audio->Down() ? soundOff : soundOn);
    };
    // The volume bar uses the same settings as the seek bar, with a sky-blue thumb.
    auto *volume = MakeBar(control, SystemColors::clSkyBlue);
    volume->setGeometry(304, 17, 81, 18);
    return strip;
}

QWidget *DemoWindow::BuildStateTable()
{
    struct Column {
        const char *pictures;
        const char *title;
    };
    const Column columns[] = {
        {"btnOpen", "Open"},          {"btnSlow", "Slow"},          {"btnPlay", "Play"},
        {"btnPause", "Pause"},        {"btnFast", "Fast"},          {"btnStop", "Stop"},
        {"btnFrameBack", "Back"},     {"btnFrameForward", "Fwd"},   {"btnSnapshot", "Snap"},
        {"btnSoundOn", "Sound"},      {"btnSoundOff", "Mute"},
    };
    // Five rows of states across eleven columns of picture sets. Row 0 and column 0 of the grid
    // hold the captions.
    const char *rows[] = {"normal", "hover", "pressed", "disabled", "down (check)"};
    const int columnCount = static_cast<int>(std::size(columns));
    const int rowCount = static_cast<int>(std::size(rows));

    auto *panel = new DarkPanel(this);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    const QColor light(0xd3, 0xdd, 0xe8), dim(0x8f, 0x9c, 0xab);
    for (int c = 0; c < columnCount; ++c)
        grid->addWidget(Caption(QString::fromLatin1(columns[c].title), panel, dim), 0, c + 1,
                        Qt::AlignHCenter);
    for (int r = 0; r < rowCount; ++r) {
        grid->addWidget(Caption(QString::fromLatin1(rows[r]), panel, light, 11, true), r + 1, 0,
                        Qt::AlignVCenter | Qt::AlignLeft);
        for (int c = 0; c < columnCount; ++c) {
            auto *cell = new QWidget(panel);
            // Each button is centred in a 50×48 cell, so sets of different sizes line up.
            cell->setFixedSize(50, 48);
            TImgBtn *button = MakeButton(cell, columns[c].pictures, 0, 0);
            button->move((cell->width() - button->width()) / 2,
                         (cell->height() - button->height()) / 2);
            button->Loaded();
            switch (r) {
            case 1:
                Hover(*button);
                break;
            case 2:
                Press(*button);
                break;
            case 3:
                // The pictures become bitmaps before the button is disabled, because only bitmap
                // pictures show greyed.
                button->SetPicDown(AsBitmap(button->PicDown()));
                button->SetPicOver(AsBitmap(button->PicOver()));
                button->SetPic(AsBitmap(button->Pic()));
                button->SetEnabled(false);
                break;
            case 4:
                // Check style with Down set shows the button held in its down state.
                button->SetStyle(bsCheck);
                button->SetDown(true);
                break;
            default:
                break;
            }
            // The table shows fixed states: the real mouse must not change them.
            button->setAttribute(Qt::WA_TransparentForMouseEvents);
            grid->addWidget(cell, r + 1, c + 1);
        }
    }
    auto *note = Caption(QStringLiteral("Disabled buttons grey out bitmap pictures; "
                                        "the player's PNG pictures keep their look."),
                         panel, dim, 10);
    // The note spans the caption column and every button column in the row below the table.
    grid->addWidget(note, rowCount + 1, 0, 1, columnCount + 1, Qt::AlignLeft);
    return panel;
}

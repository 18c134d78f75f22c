// The window's layout, component by component: parent, position, size,
// visibility, hint and caption at the designed size; where the components go
// when the window is resized; and how the window sets up its two bars, whose
// thumb length and spacings decide where a click on the seek bar lands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <map>
#include <memory>
#include <set>

#include "Main.h"
#include "QtTestPrinters.h"
#include "SystemColors.h"
#include "WindowTestSupport.h"

namespace {

class MainWindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_unique<TfrmMain>(); }
    std::unique_ptr<TfrmMain> window;
};

}  // namespace

// Every component before the window is first shown, that is before the
// first resize moves the bottom panels: the designed layout.
TEST_F(MainWindowLayoutTest, EveryComponentAtTheDesignedSize)
{
    TfrmMain &w = *window;
    const struct Row {
        const char *name;
        QWidget *control;
        QWidget *parent;
        QRect geometry;  // an empty size: sized to its contents (checked below)
        bool visible;
        QString hint;     // the tooltip shown for it
        QString caption;  // labels only
    } rows[] = {
        {"pnShow", w.pnShow, &w, QRect(2, 2, 608, 377), true, {}, {}},
        // Made to fill the video panel at creation.
        {"imgFlag", w.imgFlag, w.pnShow, QRect(0, 0, 608, 377), true, {}, {}},
        {"imgICO", w.imgICO, w.pnShow, QRect(192, 56, 128, 128), true, {}, {}},
        {"tbProcess", w.tbProcess, &w, QRect(7, 383, 597, 18), true, {}, {}},
        {"pnState", w.pnState, &w, QRect(6, 406, 183, 49), true, {}, {}},
        {"img2", w.img2, w.pnState, QRect(0, 0, 183, 49), true, {}, {}},
        {"lbState", w.lbState, w.pnState, QRect(13, 10, 165, 12), true, {}, "..."},
        {"lbSpeed", w.lbSpeed, w.pnState, QRect(101, 2, 84, 12), false, {}, "..."},
        {"lbPlayTime", w.lbPlayTime, w.pnState, QRect(13, 29, 0, 0), true, QString::fromUtf8("点击切换显示"), "0/0"},
        {"lbNetSpeed", w.lbNetSpeed, w.pnState, QRect(113, 4, 24, 12), true, {}, "    "},
        {"imgTrackbar", w.imgTrackbar, w.pnState, QRect(183, 16, 18, 13), false, {}, {}},
        {"img1", w.img1, w.pnState, QRect(153, 25, 18, 13), false, {}, {}},
        {"pnPlayControl", w.pnPlayControl, &w, QRect(200, 408, 403, 47), true, {}, {}},
        {"imgPlayControl", w.imgPlayControl, w.pnPlayControl, QRect(0, 0, 403, 47), true, {}, {}},
        {"btnStopAll", w.btnStopAll, w.pnPlayControl, QRect(16, 8, 32, 31), true, "Open File", {}},
        {"btnSlow", w.btnSlow, w.pnPlayControl, QRect(52, 8, 32, 31), true, "Slow", {}},
        {"btnPlay", w.btnPlay, w.pnPlayControl, QRect(70, 0, 48, 46), true, "Play", {}},
        {"btnFast", w.btnFast, w.pnPlayControl, QRect(104, 8, 32, 31), true, "Fast", {}},
        {"btnStop", w.btnStop, w.pnPlayControl, QRect(141, 8, 32, 31), true, "Stop", {}},
        {"btnFrameBack", w.btnFrameBack, w.pnPlayControl, QRect(172, 8, 32, 31), true, "Frame Back", {}},
        {"btnFramePrev", w.btnFramePrev, w.pnPlayControl, QRect(204, 8, 32, 31), true, "Frame Prev", {}},
        {"ImgBtn1", w.ImgBtn1, w.pnPlayControl, QRect(235, 8, 32, 31), true, "Snapshot", {}},
        {"btnAudio", w.btnAudio, w.pnPlayControl, QRect(266, 8, 32, 31), true, "Audio", {}},
        {"tbVolume", w.tbVolume, w.pnPlayControl, QRect(304, 17, 81, 18), true, {}, {}},
        {"btnPause", w.btnPause, &w, QRect(38, 158, 48, 46), false, {}, {}},
        {"btnPlayNormal", w.btnPlayNormal, &w, QRect(92, 158, 48, 46), false, {}, {}},
        {"btnMute", w.btnMute, &w, QRect(153, 173, 32, 31), false, {}, {}},
        {"btnAudioNormal", w.btnAudioNormal, &w, QRect(191, 173, 32, 31), false, {}, {}},
    };

    std::map<QWidget *, std::string> listed;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.control, nullptr);
        listed[row.control] = row.name;
        EXPECT_EQ(row.control->parentWidget(), row.parent);
        if (row.geometry.isEmpty()) {
            EXPECT_EQ(row.control->pos(), row.geometry.topLeft());
            EXPECT_EQ(row.control->size(), row.control->sizeHint()) << "sized to its text";
        } else {
            EXPECT_EQ(row.control->geometry(), row.geometry);
        }
        EXPECT_EQ(row.control->isVisibleTo(&w), row.visible);
        EXPECT_EQ(row.control->toolTip(), row.hint);
        if (auto *label = dynamic_cast<QLabel *>(row.control)) {
            EXPECT_EQ(label->text(), row.caption);
            EXPECT_TRUE(label->testAttribute(Qt::WA_TranslucentBackground)) << "transparent";
        } else {
            EXPECT_TRUE(row.caption.isEmpty());
        }
    }

    // The table is the whole layout: no other control sits in the window or
    // its panels (pop-up windows such as menus are no part of the layout).
    for (QWidget *container : {static_cast<QWidget *>(&w), static_cast<QWidget *>(w.pnShow), w.pnState,
                               w.pnPlayControl}) {
        for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow()) {
                EXPECT_TRUE(listed.count(child)) << "an unlisted control in " << listed[container] << ": "
                                                 << child->metaObject()->className();
            }
        }
    }
}

TEST_F(MainWindowLayoutTest, WindowPanelsAndPictureSettings)
{
    TfrmMain &w = *window;
    EXPECT_EQ(w.windowTitle(), "Player");
    EXPECT_EQ(w.size(), QSize(613, 468)) << "the client area";
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(158, 208, 247));
    EXPECT_EQ(w.font().family(), "Arial");
    EXPECT_EQ(w.font().pointSize(), 9);

    // The two bottom panels: the window's colour, their own font.
    for (QWidget *panel : {w.pnState, w.pnPlayControl}) {
        EXPECT_EQ(panel->font().family(), QString::fromUtf8("宋体"));
        EXPECT_EQ(panel->font().pixelSize(), 12);
        EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(Qt::black));
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(158, 208, 247));
        EXPECT_FALSE(panel->autoFillBackground()) << "takes the window's colour";
    }

    // Pictures: stretched backgrounds and idle picture, the logo sized to its
    // picture, the hidden status pictures transparent.
    for (TImage *stretched : {w.imgFlag, w.img2, w.imgPlayControl})
        EXPECT_TRUE(stretched->Stretch());
    EXPECT_TRUE(w.imgICO->AutoSize());
    EXPECT_EQ(w.imgICO->Picture().Width(), 128);
    EXPECT_EQ(w.imgICO->Picture().Height(), 128);
    EXPECT_TRUE(w.imgTrackbar->Transparent());
    EXPECT_TRUE(w.img1->Transparent());

    // The video panel paints black under the idle pictures.
    w.imgFlag->hide();
    w.imgICO->hide();
    const QImage panel = w.pnShow->grab().toImage();
    EXPECT_EQ(panel.pixelColor(panel.width() / 2, panel.height() / 2), QColor(Qt::black));
    w.imgFlag->show();
    w.imgICO->show();

    // Picture buttons: sized to their pictures, transparent, basic style
    // (the sound button is a check button), not down, no pressed offset; the
    // transport panel's show their hints; the action buttons run their action.
    const struct {
        TImgBtn *button;
        TAction *action;
        TButtonStyle style;
        bool showHint;
    } buttons[] = {
        {w.btnStopAll, w.actOpenFile, bsBasic, true},  {w.btnSlow, w.actSlow, bsBasic, true},
        {w.btnPlay, nullptr, bsBasic, true},           {w.btnFast, w.actFast, bsBasic, true},
        {w.btnStop, w.actStop, bsBasic, true},         {w.btnFrameBack, w.actFrameBack, bsBasic, true},
        {w.btnFramePrev, w.actFramePrev, bsBasic, true}, {w.ImgBtn1, w.actCapture, bsBasic, true},
        {w.btnAudio, w.actAudio, bsCheck, true},       {w.btnPause, nullptr, bsBasic, false},
        {w.btnPlayNormal, nullptr, bsBasic, false},    {w.btnMute, nullptr, bsBasic, false},
        {w.btnAudioNormal, nullptr, bsBasic, false},
    };
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.button->geometry().x());
        EXPECT_EQ(b.button->Action(), b.action);
        EXPECT_EQ(b.button->Style(), b.style);
        if (b.showHint) {
            EXPECT_TRUE(b.button->ShowHint());
        }
        EXPECT_TRUE(b.button->Transparent());
        EXPECT_TRUE(b.button->AutoSize());
        EXPECT_FALSE(b.button->Down());
        EXPECT_FALSE(b.button->DownOffset());
        EXPECT_EQ(b.button->size(), QSize(b.button->Pic().Width(), b.button->Pic().Height()));
        EXPECT_EQ(b.button->PicOver().Width(), b.button->Pic().Width());
        EXPECT_EQ(b.button->PicDown().Width(), b.button->Pic().Width());
    }
    // The hidden buttons carry the picture sets the window swaps in.
    EXPECT_EQ(w.btnPlayNormal->Pic(), w.btnPlay->Pic());
    EXPECT_EQ(w.btnAudioNormal->Pic(), w.btnAudio->Pic());
    EXPECT_NE(w.btnPause->Pic(), w.btnPlay->Pic());
    EXPECT_NE(w.btnMute->Pic(), w.btnAudio->Pic());

    EXPECT_FALSE(w.tmrPerSecond->isActive());
    EXPECT_EQ(w.tmrPerSecond->interval(), 1000);
}

// Resizing: the video panel and the seek bar follow the window on all sides
// they are anchored to, the two bottom panels keep to the bottom and stay
// centred as a pair 4 pixels apart (halves truncated toward zero), and the
// logo stays centred in the video panel.
TEST_F(MainWindowLayoutTest, PositionsAfterResizing)
{
    window->show();
    ProcessEvents();
    // The first resize at the designed size.
    EXPECT_EQ(window->pnState->pos(), QPoint(13, 406));
    EXPECT_EQ(window->pnPlayControl->pos(), QPoint(200, 408));
    EXPECT_EQ(window->imgICO->pos(), QPoint(240, 124));

    const struct {
        int width, height;
        int stateLeft;  // (width - 403 - 183) / 2
        QPoint logo;    // ((width - 5 - 128) / 2, (height - 91 - 128) / 2)
    } cases[] = {
        {613, 468, 13, {240, 124}},  {584, 468, -1, {225, 124}}, {585, 468, 0, {226, 124}},
        {586, 468, 0, {226, 124}},   {587, 468, 0, {227, 124}},  {588, 468, 1, {227, 124}},
        {500, 300, -43, {183, 40}},  {1000, 700, 207, {433, 240}}, {614, 469, 14, {240, 125}},
    };
    window->setMinimumSize(0, 0);  // the anchors' arithmetic below the window's minimum size too
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        window->resize(c.width, c.height);
        ProcessEvents(5);
        EXPECT_EQ(window->pnShow->geometry(), QRect(2, 2, c.width - 5, c.height - 91));
        EXPECT_EQ(window->imgFlag->geometry(), QRect(QPoint(0, 0), window->pnShow->size()));
        EXPECT_EQ(window->imgICO->pos(), c.logo);
        EXPECT_EQ(window->tbProcess->geometry(), QRect(7, c.height - 85, c.width - 16, 18));
        EXPECT_EQ(window->pnState->geometry(), QRect(c.stateLeft, c.height - 62, 183, 49));
        EXPECT_EQ(window->pnPlayControl->geometry(), QRect(c.stateLeft + 187, c.height - 60, 403, 47));
        // Nothing inside the panels moves.
        EXPECT_EQ(window->tbVolume->geometry(), QRect(304, 17, 81, 18));
        EXPECT_EQ(window->btnPlay->geometry(), QRect(70, 0, 48, 46));
        EXPECT_EQ(window->lbState->geometry(), QRect(13, 10, 165, 12));
    }
}

// How the window sets up its seek bar and volume bar, and what that does to
// their geometry: the thumb length and the spacings place the track, and
// the track decides which position a click or a drag gives.
TEST_F(MainWindowLayoutTest, TheTwoBars)
{
    window->show();
    ProcessEvents();
    const struct {
        const char *name;
        TMvTrackBar *bar;
        double position;
        QColor thumbColour;
        Qt::CursorShape cursor;
        TRect track;  // GetTrackRect
        int thumbLeft;
    } bars[] = {
        // Seek bar at 0: track 8..589 (W = 581), thumb at 8 + 0 - 8.
        {"tbProcess", window->tbProcess, 0, SystemColors::clBtnFace, Qt::PointingHandCursor, {8, 5, 589, 10}, 0},
        // Volume bar at 50: track 8..73 (W = 65), thumb at 8 + trunc(65 * 0.5) - 8.
        {"tbVolume", window->tbVolume, 50, SystemColors::clSkyBlue, Qt::ArrowCursor, {8, 5, 73, 10}, 32},
    };
    for (const auto &b : bars) {
        SCOPED_TRACE(b.name);
        TMvTrackBar &bar = *b.bar;
        EXPECT_EQ(bar.Min(), 0);
        EXPECT_EQ(bar.Max(), 100);
        EXPECT_EQ(bar.Position(), b.position);
        EXPECT_EQ(bar.Increment(), 1);
        EXPECT_EQ(bar.Frequency(), 1);
        EXPECT_EQ(bar.PageSize(), 2);
        EXPECT_EQ(bar.ThumbColor(), b.thumbColour);
        EXPECT_EQ(bar.TrackPartialFillColor(), SystemColors::clLime);
        EXPECT_EQ(bar.TrackColor(), SystemColors::clWhite);
        EXPECT_EQ(bar.ThumbLength(), 15);
        EXPECT_EQ(bar.ThumbOffset(), 2);
        EXPECT_EQ(bar.SpacingLeftTop(), 0);
        EXPECT_EQ(bar.SpacingRightBottom(), 0);
        EXPECT_EQ(bar.SpacingEdgeTrackbar(), 0);
        EXPECT_EQ(bar.TickStyle(), tsfcNone);
        EXPECT_TRUE(bar.DisableThemes());
        EXPECT_FALSE(bar.ReadOnly());
        EXPECT_FALSE(bar.TrackSelected());
        EXPECT_FALSE(bar.TabStop());
        EXPECT_NE(bar.focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "not reached with Tab";
        EXPECT_EQ(bar.Orientation(), trfcHorizontal);
        EXPECT_FALSE(bar.Inverted());
        EXPECT_TRUE(bar.SliderVisible());
        EXPECT_EQ(bar.cursor().shape(), b.cursor);
        EXPECT_TRUE(static_cast<bool>(bar.OnChange));

        // The thumb picture: 16 x 16, 32 bits per pixel, black in the
        // bottom-left corner (its transparent colour).
        const QImage &thumb = bar.TrackThumbIcon();
        EXPECT_EQ(thumb.size(), QSize(16, 16));
        EXPECT_EQ(thumb.depth(), 32);
        EXPECT_EQ(thumb.pixelColor(0, 15).rgb(), QColor(Qt::black).rgb());

        // The geometry these settings give.
        EXPECT_EQ(bar.GetTrackRect(), b.track);
        EXPECT_EQ(bar.TrackLength(), b.track.Width());
        EXPECT_EQ(bar.ThumbControl().geometry(), QRect(b.thumbLeft, 2, 16, 15));
    }
    // A click at x = 300 on the seek bar asks for 50; a drag to pixel 290
    // from the track's start gives 290 * 100 / 581.
    EXPECT_EQ(window->tbProcess->ClickToValue(300), 50);
    EXPECT_NEAR(window->tbProcess->PixelToValue(290), 49.91, 0.01);
    EXPECT_EQ(window->tbVolume->ClickToValue(40), 53);
}

/*
 * Exercises TImgBtn, a picture button that shows its normal, hover or pressed picture according to
 * mouse state, style and enabled state. The fixture places an auto-sized, transparent button at
 * (20, 10) inside a parent. It loads three solid pictures whose colour tells which one is showing,
 * and it counts OnMouseEnter and OnMouseLeave calls. Shown() samples the displayed picture, so
 * each step of a test can check the state that the previous SendEnter, Press, Release or SendLeave
 * left behind. The tests cover the basic, check and advanced styles, copying pictures from another
 * button, the one-pixel pressed offset, grey pictures when disabled and caption drawing.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <memory>

#include "Action.h"
#include "ControlTestSupport.h"
#include "MvStdCtrls.h"

using namespace testsupport;

namespace {

// There are four distinct colours, so one sampled pixel tells which picture is showing. kOther is
// never part of the loaded set, so it shows whether a later setter took effect.
const QColor kNormal(200, 0, 0), kHover(0, 200, 0), kPressed(0, 0, 200), kOther(90, 90, 90);

struct ButtonFixture : ::testing::Test {
    std::unique_ptr<QWidget> parent = MakeParent();
    TImgBtn *button = nullptr;
    int enters = 0;
    int leaves = 0;

    // Auto-size is switched on before the pictures are loaded, so the button takes the picture's
    // size; SizesItselfToItsPicture expects 32 by 31.
    void SetUp() override
    {
        button = new TImgBtn(parent.get());
        button->SetAutoSize(true);
        button->SetTransparent(true);
        button->move(20, 10);
        LoadSet(*button, TGraphicKind::Png);
        button->Loaded();
        button->OnMouseEnter = [this](QObject *) { ++enters; };
        button->OnMouseLeave = [this](QObject *) { ++leaves; };
    }

    // The pressed and hover pictures are set before the normal one. The tests then expect the
    // normal picture to be the one showing, with no event sent.
    static void LoadSet(TImgBtn &b, TGraphicKind kind)
    {
        b.SetPicDown(Solid(kPressed, kind));
        b.SetPicOver(Solid(kHover, kind));
        b.SetPic(Solid(kNormal, kind));
    }

    // The pictures are solid, so the pixel at (5, 5) stands for the whole picture currently shown.
    QColor Shown() const { return button->Picture().Image().pixelColor(5, 5); }
};

}  // namespace

// A button with no parent and no fixture setup keeps its construction defaults: 32 by 32, basic
// style, not down or pressed, no pictures, no source button and an empty saved rectangle.
TEST_F(ButtonFixture, ConstructedWithItsDefaults)
{
    TImgBtn fresh;
    EXPECT_EQ(fresh.size(), QSize(32, 32));
    EXPECT_EQ(fresh.Style(), bsBasic);
    EXPECT_FALSE(fresh.Down());
    EXPECT_FALSE(fresh.Pressed());
    EXPECT_FALSE(fresh.MouseIn());
    EXPECT_FALSE(fresh.DownOffset());
    EXPECT_FALSE(fresh.Pic().HasGraphic());
    EXPECT_EQ(fresh.PicBtn(), nullptr);
    EXPECT_TRUE(fresh.Caption().isEmpty());
    EXPECT_EQ(fresh.Ver(), QStringLiteral("Ver 1.3 Morvelsoft Corp."));
    EXPECT_EQ(fresh.SavedRect(), TRect{});
}

TEST_F(ButtonFixture, SizesItselfToItsPicture)
{
    // 32 by 31 is the size of the Solid pictures loaded in SetUp. A larger normal picture resizes
    // the button at once, because auto-size is on.
    EXPECT_EQ(button->size(), QSize(32, 31));
    button->SetPic(Solid(kOther, TGraphicKind::Png, 48, 46));
    EXPECT_EQ(button->size(), QSize(48, 46));
}

TEST_F(ButtonFixture, BasicButtonGoesThroughHoverPressedNormal)
{
    EXPECT_EQ(Shown(), kNormal);
    SendEnter(*button);
    EXPECT_TRUE(button->MouseIn());
    EXPECT_EQ(Shown(), kHover);
    EXPECT_EQ(enters, 1);
    Press(*button);
    EXPECT_TRUE(button->Pressed());
    EXPECT_EQ(Shown(), kPressed);
    // After a release the normal picture returns, not the hover one, even though the mouse never
    // left.
    Release(*button);
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(Shown(), kNormal);  // the mouse is still over it
    EXPECT_TRUE(button->MouseIn());
    SendLeave(*button);
    EXPECT_FALSE(button->MouseIn());
    EXPECT_EQ(Shown(), kNormal);
    EXPECT_EQ(leaves, 1);
    // With no caption, the work copy and the displayed picture hold the same image.
    EXPECT_EQ(button->WorkPic(), button->Picture());
}

// This button has no hover picture. Entering keeps the normal picture and still calls
// OnMouseEnter, with the button itself as sender.
TEST_F(ButtonFixture, EmptyHoverPictureKeepsTheBasicButtonsPicture)
{
    TImgBtn plain(parent.get());
    plain.SetPic(Solid(kNormal));
    plain.SetPicDown(Solid(kPressed));
    int entered = 0;
    plain.OnMouseEnter = [&](QObject *sender) {
        EXPECT_EQ(sender, &plain);
        ++entered;
    };
    SendEnter(plain);
    EXPECT_EQ(plain.Picture().Image().pixelColor(5, 5), kNormal);
    EXPECT_EQ(entered, 1);
}

// In the check style, entering and leaving still swap the hover and normal pictures. No
// OnMouseEnter or OnMouseLeave fires, though, and MouseIn keeps its old value.
TEST_F(ButtonFixture, CheckButtonUpShowsHoverThenNormalWithoutEvents)
{
    button->SetStyle(bsCheck);
    SendEnter(*button);
    EXPECT_EQ(Shown(), kHover);
    SendLeave(*button);
    EXPECT_EQ(Shown(), kNormal);
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(leaves, 0);
    EXPECT_TRUE(button->MouseIn());  // the check style leaves it as it was
}

// Once a check button is down, it shows the pressed picture through every mouse event until
// SetDown(false) brings the normal picture back.
TEST_F(ButtonFixture, CheckButtonDownKeepsItsPictureThroughEnterPressReleaseLeave)
{
    button->SetStyle(bsCheck);
    button->SetDown(true);
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(Shown(), kPressed);
    SendEnter(*button);
    EXPECT_EQ(Shown(), kPressed);
    Press(*button);
    Release(*button);
    EXPECT_EQ(Shown(), kPressed);
    SendLeave(*button);
    EXPECT_EQ(Shown(), kPressed);
    button->SetDown(false);
    EXPECT_EQ(Shown(), kNormal);
}

// A click on a check button fires OnClick but leaves Down false. The pressed picture stays because
// the mouse is still over the button.
TEST_F(ButtonFixture, CheckButtonDoesNotToggleItselfOnClick)
{
    button->SetStyle(bsCheck);
    int clicks = 0;
    button->OnClick = [&](QObject *) { ++clicks; };
    SendEnter(*button);
    Press(*button);
    Release(*button);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(Shown(), kPressed);  // the picture stays after release: pressed while hovered
}

// SetDown has no effect in the basic style: Down stays false and the picture does not change.
TEST_F(ButtonFixture, DownOnlyAppliesToTheCheckStyle)
{
    button->SetDown(true);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(Shown(), kNormal);
}

// A linked action supplies the hint and runs on a click with no OnClick set. The action is the
// sender. Once OnClick is assigned, it runs instead, and the action's count stays at 1.
TEST_F(ButtonFixture, ClickRunsTheHandlerOrElseTheLinkedAction)
{
    TAction action;
    action.SetHint(QStringLiteral("Stop"));
    int executed = 0;
    action.OnExecute = [&](QObject *sender) {
        EXPECT_EQ(sender, &action);
        ++executed;
    };
    button->SetAction(&action);
    button->SetShowHint(true);
    EXPECT_EQ(button->Hint(), QStringLiteral("Stop"));
    // The tooltip follows the action's hint, and it updates when the action's hint changes later.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Stop"));
    action.SetHint(QStringLiteral("Stop now"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Stop now"));

    Press(*button);
    Release(*button);
    EXPECT_EQ(executed, 1);

    int clicked = 0;
    button->OnClick = [&](QObject *) { ++clicked; };
    Press(*button);
    Release(*button);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(executed, 1);

    // A release outside the button is no click.
    Press(*button);
    // (100, 100) lies outside the 32 by 31 button, so this release fires no OnClick.
    Release(*button, {100, 100});
    EXPECT_EQ(clicked, 1);
}

TEST_F(ButtonFixture, HintIsATooltipOnlyWithShowHint)
{
    // Setting a hint alone leaves the tooltip empty; it appears only once ShowHint is on.
    button->SetHint(QStringLiteral("Play"));
    EXPECT_TRUE(button->toolTip().isEmpty());
    button->SetShowHint(true);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Play"));
}

// OnClick runs before the release picks the picture to show. Pictures copied in by the handler are
// therefore what appears right after the click.
TEST_F(ButtonFixture, ClickHandlerMaySwapThePicturesBeforeTheReleaseShowsThem)
{
    TImgBtn pauseSet(parent.get());
    pauseSet.SetPicDown(Solid(kOther));
    pauseSet.SetPicOver(Solid(kOther));
    pauseSet.SetPic(Solid(QColor(1, 2, 3)));
    button->OnClick = [&](QObject *) { button->SetPicBtn(&pauseSet); };
    SendEnter(*button);
    Press(*button);
    Release(*button);
    EXPECT_EQ(Shown(), QColor(1, 2, 3));
}

// SetPicBtn copies the down, hover and normal pictures from another button. It copies again only
// when the source pointer differs from the one it remembers.
TEST_F(ButtonFixture, SetPicBtnCopiesOncePerSource)
{
    TImgBtn first(parent.get());
    first.SetPicDown(Solid(QColor(1, 1, 1)));
    first.SetPicOver(Solid(QColor(2, 2, 2)));
    first.SetPic(Solid(QColor(3, 3, 3)));
    TImgBtn second(parent.get());
    second.SetPicDown(Solid(QColor(4, 4, 4)));
    second.SetPicOver(Solid(QColor(5, 5, 5)));
    second.SetPic(Solid(QColor(6, 6, 6)));

    button->SetPicBtn(&first);
    EXPECT_EQ(button->PicBtn(), &first);
    EXPECT_EQ(button->PicDown(), first.PicDown());
    EXPECT_EQ(button->PicOver(), first.PicOver());
    EXPECT_EQ(button->Pic(), first.Pic());
    EXPECT_EQ(button->Picture(), first.Pic());

    // The same source again copies nothing, even when its pictures changed.
    first.SetPic(Solid(QColor(9, 9, 9)));
    button->SetPicBtn(&first);
    EXPECT_EQ(Shown(), QColor(3, 3, 3));

    button->SetPicBtn(&second);
    EXPECT_EQ(button->Pic(), second.Pic());
    EXPECT_EQ(Shown(), QColor(6, 6, 6));
    button->SetPicBtn(&first);
    EXPECT_EQ(Shown(), QColor(9, 9, 9));

    // An empty source is remembered and changes nothing.
    button->SetPicBtn(nullptr);
    EXPECT_EQ(button->PicBtn(), nullptr);
    EXPECT_EQ(Shown(), QColor(9, 9, 9));
}

TEST_F(ButtonFixture, DownOffsetMovesOnePixelWhilePressed)
{
    button->SetDownOffset(true);
    SendEnter(*button);
    // The saved rectangle holds left, top, right and bottom: 20 + 32 = 52 and 10 + 31 = 41, taken
    // on entry.
    EXPECT_EQ(button->SavedRect(), (TRect{20, 10, 52, 41}));
    Press(*button);
    // While pressed, the button sits one pixel right and one down. Release and leave put it back
    // at (20, 10).
    EXPECT_EQ(button->pos(), QPoint(21, 11));
    Release(*button);
    EXPECT_EQ(button->pos(), QPoint(20, 10));
    SendLeave(*button);
    EXPECT_EQ(button->pos(), QPoint(20, 10));
}

TEST_F(ButtonFixture, DownOffsetOnlyResavesBoundsAfterTheButtonWasMoved)
{
    button->SetDownOffset(true);
    SendEnter(*button);
    button->move(25, 10);  // moved by 5 since its bounds were saved
    Press(*button);
    // Because the position no longer matches the saved bounds, this press saves the new bounds
    // instead of offsetting, and the button stays at (25, 10).
    EXPECT_EQ(button->pos(), QPoint(25, 10));
    EXPECT_EQ(button->SavedRect(), (TRect{25, 10, 57, 41}));
    Release(*button);
    EXPECT_EQ(button->pos(), QPoint(25, 10));
}

TEST_F(ButtonFixture, AdvancedStyleMovesUpLeftOnEntryAndBackOnLeave)
{
    // The advanced style moves the button to (19, 10 - 1) on entry. Leaving restores the position,
    // so repeated visits return to (20, 10).
    button->SetStyle(bsAdvanced);
    SendEnter(*button);
    EXPECT_EQ(button->pos(), QPoint(19, 9));
    EXPECT_EQ(Shown(), kHover);
    SendLeave(*button);
    EXPECT_EQ(button->pos(), QPoint(20, 10));
    // A second visit does not creep further.
    SendEnter(*button);
    SendLeave(*button);
    EXPECT_EQ(button->pos(), QPoint(20, 10));
}

// When disabled, a button with PNG pictures gets no grey picture and keeps the normal one.
// Entering saves the bounds but sets no MouseIn and fires no OnMouseEnter.
TEST_F(ButtonFixture, DisabledButtonWithPngPicturesShowsNormalAndIgnoresHover)
{
    SendEnter(*button);
    SendLeave(*button);
    button->SetEnabled(false);
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(button->PicGray().HasGraphic());  // no grey picture for PNG
    EXPECT_EQ(Shown(), kNormal);
    button->move(40, 10);
    SendEnter(*button);
    EXPECT_EQ(button->SavedRect().Left, 40);  // bounds are saved even when disabled
    EXPECT_FALSE(button->MouseIn());
    EXPECT_EQ(Shown(), kNormal);
    // The count is still the 1 from the first, enabled entry.
    EXPECT_EQ(enters, 1);
    // While disabled the picture setters for normal, hover and pressed do nothing.
    button->SetPic(Solid(kOther));
    EXPECT_EQ(button->Pic().Image().pixelColor(0, 0), kNormal);
    button->SetEnabled(true);
    EXPECT_TRUE(button->Enabled());
    EXPECT_EQ(Shown(), kNormal);
}

// For bitmaps, the disabled picture is grey at the mean of the three channels: (200 + 0 + 0) / 3 =
// 66 in integer division.
TEST_F(ButtonFixture, DisabledButtonWithBitmapPicturesShowsTheAverageGrey)
{
    LoadSet(*button, TGraphicKind::Bitmap);
    button->SetEnabled(false);
    ASSERT_TRUE(button->PicGray().IsBitmap());
    const int average = (200 + 0 + 0) / 3;
    EXPECT_EQ(button->PicGray().Image().pixelColor(5, 5), QColor(average, average, average));
    EXPECT_EQ(Shown(), QColor(average, average, average));
}

// A disabled check button that is down greys its pressed picture, (0 + 0 + 200) / 3 = 66. Enabling
// it shows the pressed colour again.
TEST_F(ButtonFixture, DisabledDownCheckButtonGreysItsDownPicture)
{
    LoadSet(*button, TGraphicKind::Bitmap);
    button->SetStyle(bsCheck);
    button->SetDown(true);
    button->SetEnabled(false);
    const int average = 200 / 3;
    EXPECT_EQ(Shown(), QColor(average, average, average));
    button->SetEnabled(true);
    EXPECT_EQ(Shown(), kPressed);
}

// The caption is painted onto a copy of bitmap pictures only. Picture then differs from Pic, while
// WorkPic stays equal to Pic without the text.
TEST_F(ButtonFixture, CaptionIsDrawnOnBitmapsOnly)
{
    button->SetCaption(QStringLiteral("X"));
    EXPECT_EQ(button->Picture(), button->Pic());  // PNG: nothing drawn

    const QColor white(255, 255, 255);
    button->SetPicDown(Solid(white, TGraphicKind::Bitmap));
    button->SetPicOver(Solid(white, TGraphicKind::Bitmap));
    button->SetPic(Solid(white, TGraphicKind::Bitmap));
    const QImage &shown = button->Picture().Image();
    EXPECT_NE(button->Picture(), button->Pic());
    EXPECT_EQ(button->WorkPic(), button->Pic());  // the work copy stays clean

    // The text block is centred.
    const QSize text = QFontMetrics(button->Font()).size(0, QStringLiteral("X"));
    // The text block is centred in the 32 by 31 picture. For example, text 7 pixels wide and 13
    // high starts at x (32 - 7) / 2 = 12 and y (31 - 13) / 2 = 9.
    const QRect block((32 - text.width()) / 2, (31 - text.height()) / 2, text.width(),
                      text.height());
    int inside = 0, outside = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixelColor(x, y) != white)
                ++(block.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

// While pressed, the caption is drawn one pixel right and down. Releasing restores the exact
// normal image, with no leftover copy of the text.
TEST_F(ButtonFixture, PressedCaptionMovesOnePixelAndIsNotDrawnTwice)
{
    const QColor white(255, 255, 255);
    button->SetPicDown(Solid(white, TGraphicKind::Bitmap));
    button->SetPicOver(Solid(white, TGraphicKind::Bitmap));
    button->SetPic(Solid(white, TGraphicKind::Bitmap));
    button->SetCaption(QStringLiteral("Ab"));
    const QImage normal = button->Picture().Image().copy();

    SendEnter(*button);
    Press(*button);
    const QImage pressed = button->Picture().Image().copy();
    // Each pixel of the pressed image at (x + 1, y + 1) must equal the normal image at (x, y),
    // over the 31 by 30 area the shift keeps.
    for (int y = 0; y + 1 < 31; ++y)
        for (int x = 0; x + 1 < 32; ++x)
            ASSERT_EQ(pressed.pixel(x + 1, y + 1), normal.pixel(x, y)) << x << "," << y;
    Release(*button);
    EXPECT_EQ(button->Picture().Image(), normal);

    // A check button keeps its picture on release: the caption goes back
    // to its place without a second copy.
    button->SetStyle(bsCheck);
    Press(*button);
    Release(*button);
    EXPECT_EQ(button->Picture().Image(), normal);
}

// Changing the style puts the normal picture back, even while the mouse is over the button showing
// the hover one.
TEST_F(ButtonFixture, StyleSetterShowsTheNormalPicture)
{
    SendEnter(*button);
    EXPECT_EQ(Shown(), kHover);
    button->SetStyle(bsCheck);
    EXPECT_EQ(button->Style(), bsCheck);
    EXPECT_EQ(Shown(), kNormal);
}

// The double-click event and its release fire OnDblClick once and also a second OnClick, giving
// two clicks.
TEST_F(ButtonFixture, DoubleClickCountsAsTwoClicks)
{
    int clicks = 0, doubles = 0;
    button->OnClick = [&](QObject *) { ++clicks; };
    button->OnDblClick = [&](QObject *) { ++doubles; };
    Press(*button);
    Release(*button);
    SendMouse(*button, QEvent::MouseButtonDblClick, {4, 4});
    Release(*button);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubles, 1);
}

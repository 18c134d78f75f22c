/*
 * Checks TMvTrackBar's construction defaults and the geometry that places its thumb. It covers the
 * track rectangle, mapping values to pixels and back, thumb size with and without a picture, and
 * the effect of tick marks, orientation and resizing. MakeSeekBar builds a bar whose track runs
 * 581 pixels from x 8, with a range of 0 to 100 in these tests. Other tests use a default 150 by
 * 45 bar and call HandleNeeded() to create its window, which is when the thumb is sized and
 * placed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ControlTestSupport.h"

using namespace testsupport;

TEST(TrackBarConstruction, PropertiesStartWithTheirValues)
{
    TMvTrackBar bar;
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 10);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Increment(), 1);
    EXPECT_EQ(bar.PageSize(), 2);
    EXPECT_EQ(bar.Frequency(), 1);
    EXPECT_EQ(bar.Orientation(), trfcHorizontal);
    EXPECT_FALSE(bar.Inverted());
    EXPECT_FALSE(bar.ReadOnly());
    EXPECT_EQ(bar.TickMarks(), tmfcBottomRight);
    EXPECT_EQ(bar.TickStyle(), tsfcAuto);
    EXPECT_EQ(bar.ThumbLength(), 20);
    EXPECT_EQ(bar.ThumbThickness(), 10);
    EXPECT_EQ(bar.ThumbOffset(), 2);
    EXPECT_EQ(bar.ThumbColor(), SystemColors::clBtnFace);
    EXPECT_TRUE(bar.TrackThumbIcon().isNull());
    EXPECT_TRUE(bar.SliderVisible());
    EXPECT_EQ(bar.TrackColor(), SystemColors::clWhite);
    EXPECT_FALSE(bar.TrackPartialFillColor().isValid());
    EXPECT_EQ(bar.SelStart(), 0);
    EXPECT_EQ(bar.SelEnd(), 0);
    EXPECT_EQ(bar.TrackSelectStart(), 0);
    EXPECT_EQ(bar.TrackSelectEnd(), 0);
    EXPECT_FALSE(bar.TrackSelected());
    EXPECT_EQ(bar.SpacingLeftTop(), 5);
    EXPECT_EQ(bar.SpacingRightBottom(), 5);
    EXPECT_EQ(bar.SpacingEdgeTrackbar(), 2);
    EXPECT_FALSE(bar.DisableThemes());
    EXPECT_TRUE(bar.TabStop());
    EXPECT_EQ(bar.size(), QSize(150, 45));
    EXPECT_TRUE(bar.ParentColor());
    EXPECT_TRUE(bar.Caption().isEmpty());
    EXPECT_FALSE(bar.OnChange);
    EXPECT_FALSE(bar.OnDrawTickText);
    EXPECT_FALSE(bar.OnEnter);
    EXPECT_FALSE(bar.OnExit);
    EXPECT_EQ(bar.RepeatTimer(), nullptr);
    EXPECT_NE(bar.Handle(), nullptr);
    TMvTrackBarText &text = bar.TextAttributes();
    EXPECT_FALSE(text.ShowText());
    EXPECT_EQ(text.Position(), tbtLeft);
    EXPECT_EQ(text.OffsetX(), 0);
    EXPECT_EQ(text.OffsetY(), 0);
    EXPECT_TRUE(text.DisplayFormat().isEmpty());
    EXPECT_EQ(text.TickLabelFrequency(), 0);
    EXPECT_TRUE(text.TickDisplayFormat().isEmpty());
    // FTrackInset is a static member, read without an instance.
    EXPECT_EQ(TMvTrackBar::FTrackInset, 5);
}

TEST(TrackBarGeometry, SeekBarAtFifty)
{
    auto parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 50);
    // TRect holds left, top, right and bottom, so TrackLength is 589 - 8 = 581.
    EXPECT_EQ(bar->GetTrackRect(), (TRect{8, 5, 589, 10}));
    EXPECT_EQ(bar->TrackLength(), 581);
    const TMvTrackIcon &thumb = bar->ThumbControl();
    EXPECT_EQ(thumb.size(), QSize(16, 15));
    // x = track left 8 + ValueToPixel(50) 290 - half the 16-pixel thumb width 8 = 290.
    // ClickToValue(300) = truncate(100 * 300 / 591) = truncate(50.76) = 50, the same formula the
    // mouse tests use.
    EXPECT_EQ(thumb.pos(), QPoint(290, 2));
    EXPECT_EQ(thumb.FSizeBitmap.size(), QSize(16, 16));
    EXPECT_EQ(bar->ValueToPixel(50), 290);
    EXPECT_EQ(bar->ClickToValue(300), 50);
}

TEST(TrackBarGeometry, ValueToPixelAndBack)
{
    auto parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 0);
    struct Case {
        double value;
        int pixel;
    };
    // The pixel is truncate(581 * value / 100). For example, 10 gives 58.1, truncated to 58, and
    // 99 gives 575.19, truncated to 575.
    for (const Case &c : {Case{0, 0}, Case{1, 5}, Case{10, 58}, Case{99, 575}, Case{100, 581}})
        EXPECT_EQ(bar->ValueToPixel(c.value), c.pixel) << c.value;
    EXPECT_DOUBLE_EQ(bar->PixelToValue(581), 100);
    EXPECT_DOUBLE_EQ(bar->PixelToValue(0), 0);
    // 290 * 100 / 581 = 49.914, with no rounding on the way back.
    EXPECT_NEAR(bar->PixelToValue(290), 49.914, 0.001);

    bar->SetInverted(true);
    EXPECT_EQ(bar->ValueToPixel(0), 581);
    EXPECT_EQ(bar->ValueToPixel(100), 0);
    EXPECT_EQ(bar->ValueToPixel(10), 522);  // truncate(581 - 58.1)
    EXPECT_DOUBLE_EQ(bar->PixelToValue(0), 100);
    EXPECT_DOUBLE_EQ(bar->PixelToValue(581), 0);
}

// With Min and Max both 0, the range counts as 1, so value 1 maps to the full 581.
// ClickToValue(591) = truncate(1 * 591 / 591) = 1.
TEST(TrackBarGeometry, EqualMinAndMaxCountAsARangeOfOne)
{
    auto parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 0);
    bar->SetMax(0);
    EXPECT_EQ(bar->ValueToPixel(0), 0);
    EXPECT_EQ(bar->ValueToPixel(1), 581);
    EXPECT_EQ(bar->ClickToValue(591), 1);
}

TEST(TrackBarGeometry, WithoutPictureTheThumbTakesThicknessAndLength)
{
    TMvTrackBar bar;
    bar.SetMax(10);
    bar.SetPosition(5);
    bar.HandleNeeded();
    const TMvTrackIcon &thumb = bar.ThumbControl();
    // Track: left 5 + 5, top 2 + 5, right 150 - 5 - 5, bottom 20 + 2 - 5.
    EXPECT_EQ(bar.GetTrackRect(), (TRect{10, 7, 140, 17}));
    // With no picture, a horizontal thumb is ThumbThickness wide (10) and ThumbLength high (20).
    // Both setters resize it at once.
    EXPECT_EQ(thumb.size(), QSize(10, 20));
    // x is the track left 10, plus half of the 130-pixel track for position 5 of 10, minus half
    // the thumb width. y is 7 - 5 + 2 = 4.
    EXPECT_EQ(thumb.pos(), QPoint(10 + 65 - 5, 7 - 5 + 2));

    bar.SetThumbLength(25);
    bar.SetThumbThickness(12);
    EXPECT_EQ(thumb.size(), QSize(12, 25));
}

TEST(TrackBarGeometry, TickMarksOnTheTopMoveTheTrackDown)
{
    TMvTrackBar bar;
    bar.HandleNeeded();
    bar.SetTickMarks(tmfcTopLeft);
    // Tick marks on the top move the track down by 7. tmfcBoth gives the same top, 14, and
    // bottom-right ticks restore 7.
    EXPECT_EQ(bar.GetTrackRect().Top, 2 + 5 + 7);
    EXPECT_EQ(bar.GetTrackRect().Bottom, 20 + 2 + 7 - 5);
    EXPECT_EQ(bar.ThumbControl().y(), 14 - 5 + 2);  // placed again by the recreation
    bar.SetTickMarks(tmfcBoth);
    EXPECT_EQ(bar.GetTrackRect().Top, 14);
    bar.SetTickMarks(tmfcBottomRight);
    EXPECT_EQ(bar.GetTrackRect().Top, 7);
}

TEST(TrackBarGeometry, VerticalBarSwapsItsSizeAndAxis)
{
    TMvTrackBar bar;
    bar.HandleNeeded();
    bar.SetPosition(5);
    bar.SetOrientation(trfcVertical);
    // The vertical orientation swaps the bar's size to 45 by 150, the thumb's size to 20 by 10 and
    // the track's axes. The thumb now moves along y.
    EXPECT_EQ(bar.size(), QSize(45, 150));
    const TMvTrackIcon &thumb = bar.ThumbControl();
    EXPECT_EQ(thumb.size(), QSize(20, 10));
    EXPECT_EQ(bar.GetTrackRect(), (TRect{7, 10, 17, 140}));
    EXPECT_EQ(bar.TrackLength(), 130);
    EXPECT_EQ(thumb.pos(), QPoint(7 - 5 + 2, 10 + 65 - 5));
    bar.SetPosition(2);
    // Position 2 of 10 is 130 * 2 / 10 = 26 pixels down the track.
    EXPECT_EQ(thumb.y(), 10 + 26 - 5);
    bar.SetInverted(true);
    bar.SetPosition(3);
    EXPECT_EQ(thumb.y(), 10 + 91 - 5);  // truncate(130 - 39)
}

// A new thumb picture only sizes the thumb when the window is created again. Here, moving Max
// across 10000 in either direction triggers that recreation.
TEST(TrackBarGeometry, ThumbPictureChangedLaterSizesTheThumbAtTheNextCreation)
{
    auto parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 50);
    bar->SetTrackThumbIcon(SolidImage(20, 16, Qt::red));
    EXPECT_EQ(bar->ThumbControl().width(), 16);
    // Widening the range past 10000 creates the window again.
    bar->SetMax(20000);
    EXPECT_EQ(bar->ThumbControl().width(), 20);
    bar->SetTrackThumbIcon(SolidImage(12, 16, Qt::red));
    bar->SetMax(15000);  // still above 10000: no recreation
    EXPECT_EQ(bar->ThumbControl().width(), 20);
    bar->SetMax(5000);  // back below
    EXPECT_EQ(bar->ThumbControl().width(), 12);
}

TEST(TrackBarGeometry, ResizingKeepsTheThumbOverItsPosition)
{
    auto parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 50);
    parent->show();  // Qt sends resize events to visible widgets only
    bar->resize(397, 18);
    // W = 397 - 16 = 381; 381 / 100 * 50 = 190.5.
    EXPECT_EQ(bar->ThumbControl().x(), 8 + 190 - 8);
}

TEST(TrackBarGeometry, WindowCreationHappensWhenTheBarIsShown)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->SetTrackThumbIcon(TestThumb());
    // No window exists until the parent is shown. Showing it creates the window and sizes the
    // thumb from its picture.
    EXPECT_FALSE(bar->HandleAllocated());
    parent->show();
    EXPECT_TRUE(bar->HandleAllocated());
    EXPECT_EQ(bar->ThumbControl().width(), 16);
}

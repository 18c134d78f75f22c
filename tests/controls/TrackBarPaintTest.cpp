/*
 * Checks the pixels a TMvTrackBar paints by rendering it with PaintBar into an image and comparing
 * chosen points with expected colours. Most tests use a fixture whose seek bar sits at 50 and
 * change one setting before painting. The others build a default bar, call HandleNeeded, and then
 * paint. The expected points follow the bar's layout: track lines at rows 5 and 9 to 10, the fill
 * on rows 6 to 8, and the thumb picture drawn over them with its black left transparent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ControlTestSupport.h"

using namespace testsupport;
using namespace SystemColors;

namespace {

// Each test gets a fresh parent, held for the whole test, and a seek bar created under it at
// position 50; bar is a raw pointer that the fixture never deletes.
struct PaintFixture : ::testing::Test {
    std::unique_ptr<QWidget> parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 50);

    // Returns one pixel as a QColor so that EXPECT_EQ can compare it directly with the colour
    // constants.
    QColor At(const QImage &image, int x, int y) { return image.pixelColor(x, y); }
};

}  // namespace

TEST_F(PaintFixture, SeekBarAtFiftyPaintsTrackFillAndThumb)
{
    const QImage image = PaintBar(*bar);
    struct Case {
        int x, y;
        QColor color;
    };
    const QColor red(255, 0, 0);
    // Each case names one pixel and the colour it must have. The thumb's red pixels, together with
    // the fill and background showing through its black, prove the picture is drawn with black as
    // the transparent colour.
    const Case cases[] = {
        {100, 2, kWindowColor},   // background above the track
        {100, 12, kWindowColor},  // and below it
        {100, 5, clBtnShadow},    // top line of the track
        {100, 6, clLime},         // fill rows 6 to 8
        {100, 8, clLime},
        {2, 7, clLime},           // the fill starts at x 2
        {289, 7, clLime},         // up to the thumb (covered from 290)
        {100, 9, clBtnFace},      // bottom lines
        {100, 10, clBtnHighlight},
        {0, 7, clBtnShadow},      // left edge of the painted track (x 1 - 1)
        {1, 7, clGray},
        {1, 8, clGray},
        {1, 9, clBtnFace},        // the bottom face line is drawn over it
        {400, 6, clGray},         // past the fill: the grey inner line
        {400, 7, clWhite},        // and the track colour
        {595, 7, clWhite},
        {596, 7, clBtnFace},      // right edge at 596
        {596, 10, clBtnHighlight},
        {294, 2, red},            // the thumb picture at (290, 0)
        {301, 13, red},
        {290, 1, kWindowColor},   // its black is transparent
        {291, 7, clLime},         // the fill shows through the thumb's black
        {305, 7, clWhite},
    };
    // Every case is checked, not just up to the first failure, and the streamed coordinates name
    // the pixel that differs.
    for (const Case &c : cases)
        EXPECT_EQ(At(image, c.x, c.y), c.color) << c.x << "," << c.y;
}

// With an all-black 16 x 16 thumb at x 290, nothing of the thumb is painted. The fill's end is
// then visible at the thumb's centre, 290 + 8 = 298: lime up to 297, then the white track with its
// grey inner line.
TEST_F(PaintFixture, FillEndsAtTheThumbsCentre)
{
    // The thumb picture left transparent everywhere, to see the fill's end.
    bar->SetTrackThumbIcon(SolidImage(16, 16, Qt::black));
    const QImage image = PaintBar(*bar);
    EXPECT_EQ(At(image, 297, 7), clLime);
    EXPECT_EQ(At(image, 298, 7), clWhite);
    EXPECT_EQ(At(image, 298, 6), clGray);
}

// clNone as the partial fill colour turns the fill off, so the plain track colour shows where lime
// stood.
TEST_F(PaintFixture, NoPartialFillWithoutItsColour)
{
    bar->SetTrackPartialFillColor(clNone);
    const QImage image = PaintBar(*bar);
    EXPECT_EQ(At(image, 100, 7), clWhite);
}

TEST_F(PaintFixture, InvertedBarFillsFromTheThumbToTheRightEnd)
{
    bar->SetInverted(true);
    bar->SetPosition(40);  // pixel truncate(581 - 232.4) = 348
    bar->SetTrackThumbIcon(SolidImage(16, 16, Qt::black));
    const QImage image = PaintBar(*bar);
    // Inverted, the fill runs from the thumb's pixel to the right end: from the track's left 8 +
    // 348 = 356 through 594. Pixel 595 and the pixel just before 356 keep the track colour.
    EXPECT_EQ(At(image, 8 + 348, 7), clLime);
    EXPECT_EQ(At(image, 594, 7), clLime);
    EXPECT_EQ(At(image, 595, 7), clWhite);
    EXPECT_EQ(At(image, 8 + 347, 7), clWhite);
}

// The widget's own grab must equal PaintBar pixel for pixel; both images are converted to RGB32
// first, so a difference in format alone cannot fail the test.
TEST_F(PaintFixture, WidgetPaintsWhatPaintPaints)
{
    const QImage direct = PaintBar(*bar).convertToFormat(QImage::Format_RGB32);
    const QImage grabbed = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grabbed.size(), direct.size());
    EXPECT_EQ(grabbed, direct);
}

TEST_F(PaintFixture, SelectionAndMarkedRange)
{
    bar->SetPosition(0);
    bar->SetSelStart(10);
    bar->SetSelEnd(20);
    QImage image = PaintBar(*bar);
    // SelStart 10 and SelEnd 20 map to pixels 58 and 116 (581 x 0.1 = 58.1 and 581 x 0.2 = 116.2,
    // truncated). The highlight therefore covers 8 + 58 up to, but not including, 8 + 116.
    EXPECT_EQ(At(image, 8 + 58, 7), clHighlight);
    EXPECT_EQ(At(image, 8 + 115, 7), clHighlight);
    EXPECT_EQ(At(image, 8 + 116, 7), clWhite);
    EXPECT_EQ(At(image, 8 + 57, 7), clWhite);
    EXPECT_EQ(At(image, 80, 5), clBtnShadow);  // inside the track lines only

    bar->SetTrackSelectStart(0);
    bar->SetTrackSelectEnd(50);  // from pixel 0 to 290 + 15, not shifted by the track's left
    image = PaintBar(*bar);
    // The marked range is red from the image's first column to 303. Only rows 6 to 8 are red; the
    // face line on row 9 stays.
    EXPECT_EQ(At(image, 1, 7), clRed);
    EXPECT_EQ(At(image, 303, 7), clRed);
    EXPECT_EQ(At(image, 304, 7), clWhite);
    EXPECT_EQ(At(image, 100, 6), clRed);
    EXPECT_EQ(At(image, 100, 8), clRed);
    EXPECT_EQ(At(image, 100, 9), clBtnFace);
}

TEST_F(PaintFixture, HiddenSliderDrawsNoThumb)
{
    // Hidden, the slider leaves the background where the thumb picture's red pixel at (294, 2)
    // would be.
    bar->SetSliderVisible(false);
    const QImage image = PaintBar(*bar);
    EXPECT_EQ(At(image, 294, 2), kWindowColor);
}

TEST(TrackBarPaint, DrawnPointerThumbInTheThumbColour)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->SetThumbColor(clSkyBlue);
    bar->SetPosition(5);
    // No thumb picture is set here, so the thumb is drawn as a pointer shape in the thumb colour.
    bar->HandleNeeded();
    const QImage image = PaintBar(*bar);
    const TMvTrackIcon &thumb = bar->ThumbControl();
    // Thumb 10 x 20 at (70, 4); drawn 2 pixels higher.
    const int x = 10 + 65 - 5, y = thumb.y() - 2;
    // The track's left is 10, and position 5 of 0 to 10 is 65 of the 130-pixel width; half the
    // thumb's width, 5, is taken off. The body is filled at y + 5 and y + 15, but near the tip's
    // corner at y + 18 it is not.
    EXPECT_EQ(image.pixelColor(x + 5, y + 5), clSkyBlue);
    EXPECT_EQ(image.pixelColor(x + 5, y + 15), clSkyBlue);  // the tip narrows below
    EXPECT_NE(image.pixelColor(x + 1, y + 18), clSkyBlue);
}

TEST(TrackBarPaint, TicksAndTheirLabels)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->HandleNeeded();  // 150 x 45, 0 to 10, track 10..140 x 7..17, W 130
    bar->SetTickStyle(tsfcAuto);
    bar->TextAttributes().SetTickLabelFrequency(5);
    std::vector<double> labelled;
    std::vector<TRect> rects;
    // Records each value offered for a label and the rectangle proposed for it, checks that the
    // default text is the number itself, and clears doDefault so the bar draws no text of its own.
    bar->OnDrawTickText = [&](QObject *, double value, QString &text, TRect &rect, bool &doDefault) {
        labelled.push_back(value);
        rects.push_back(rect);
        EXPECT_EQ(text, QString::number(value));
        doDefault = false;
    };
    const QImage image = PaintBar(*bar);
    // A range of 0 to 10 over 130 pixels puts a tick every 13 pixels from x 10, each one black on
    // rows 25 to 28 only.
    for (int i = 0; i <= 10; ++i) {
        const int x = 10 + 13 * i;
        EXPECT_EQ(image.pixelColor(x, 25), clBlack) << i;  // from 17 + 5 + 3
        EXPECT_EQ(image.pixelColor(x, 28), clBlack) << i;
        EXPECT_NE(image.pixelColor(x, 29), clBlack) << i;  // to 17 + 5 + 7, excluded
        EXPECT_NE(image.pixelColor(x, 24), clBlack) << i;
    }
    // Frequency 5 labels 0, 5 and 10. The middle label's rectangle starts 9 rows below the ticks'
    // base and is centred on its tick at 75.
    ASSERT_EQ(labelled, (std::vector<double>{0, 5, 10}));
    EXPECT_EQ(rects[1].Top, 17 + 5 + 9);
    EXPECT_EQ((rects[1].Left + rects[1].Right) / 2, 10 + 65);

    labelled.clear();
    bar->SetTickStyle(tsfcManual);  // first and last only
    PaintBar(*bar);
    EXPECT_EQ(labelled, (std::vector<double>{0, 10}));

    labelled.clear();
    bar->SetTickStyle(tsfcAuto);
    bar->SetTickMarks(tmfcBoth);  // labels only below; ticks on both sides
    const QImage both = PaintBar(*bar);
    EXPECT_EQ(labelled, (std::vector<double>{0, 5, 10}));
    const int top = bar->GetTrackRect().Top;  // 14
    // Ticks above the track mirror those below: the tick at x 10 covers rows top - 9 to top - 6.
    EXPECT_EQ(both.pixelColor(10, top - 6), clBlack);
    EXPECT_EQ(both.pixelColor(10, top - 9), clBlack);
    EXPECT_NE(both.pixelColor(10, top - 10), clBlack);
}

TEST(TrackBarPaint, DefaultTickLabelsAreDrawnAsText)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->HandleNeeded();
    bar->SetTickStyle(tsfcAuto);
    const QImage plain = PaintBar(*bar);
    bar->TextAttributes().SetTickLabelFrequency(1);
    const QImage labelled = PaintBar(*bar);
    int changed = 0;
    // Frequency 1 with no label handler makes the bar draw every label itself, so the rows below
    // 31 must change in more than 20 pixels.
    for (int y = 31; y < 45; ++y)
        for (int x = 0; x < 150; ++x)
            changed += plain.pixel(x, y) != labelled.pixel(x, y);
    EXPECT_GT(changed, 20);
}

TEST(TrackBarPaint, ShowTextDrawsThePosition)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->SetTickStyle(tsfcNone);
    bar->HandleNeeded();
    const QImage plain = PaintBar(*bar);
    bar->TextAttributes().SetShowText(true);
    bar->TextAttributes().SetPosition(tbtBottom);
    const QImage withText = PaintBar(*bar);
    int changed = 0;
    // With ticks off and the position text placed at the bottom, every changed pixel must lie at
    // row 22 or lower, and at least one must change.
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 150; ++x)
            if (plain.pixel(x, y) != withText.pixel(x, y)) {
                ++changed;
                EXPECT_GE(y, 22) << "text at the bottom";
            }
    EXPECT_GT(changed, 0);
}

TEST(TrackBarPaint, TransparentModePaintsNoBackground)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->HandleNeeded();
    bar->SetTransparent(true);
    EXPECT_TRUE(bar->IsTransparent());
    const QImage image = PaintBar(*bar);
    // Transparent, the bar paints no background, so the image keeps alpha 0 at (2, 40).
    EXPECT_EQ(qAlpha(image.pixel(2, 40)), 0);
}

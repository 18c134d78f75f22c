// The full-screen toggle's geometry for windows with and without frames, on
// a primary monitor, on monitors at offsets, and at the 9/10-pixel width
// boundary that decides between entering and leaving full screen.
#include <gtest/gtest.h>

#include <QMargins>

#include <string>

#include "FullScreenBounds.h"
#include "QtTestPrinters.h"

namespace {

// The designed client size. Leave cases with nothing to restore expect it centred: with kDecorated
// on kPrimary the 621x506 outer gives left (1920-621)/2+4 = 653 and top (1080-506)/2+34 = 321.
const QSize kDesigned(613, 468);

// Frames: none (as under the offscreen platform), and a decorated window
// with a 30-pixel title bar over 4-pixel borders.
const QMargins kNoFrame(0, 0, 0, 0);
// QMargins take left, top, right, bottom, so this frame adds 8 to the width and 38 to the height:
// client 613x468 becomes outer 621x506.
const QMargins kDecorated(4, 34, 4, 4);

const QRect kPrimary(0, 0, 1920, 1080);
const QRect kRightOfPrimary(1920, 0, 1280, 1024);
// Besides lying left of the primary, this monitor sits 200 pixels higher, so its expected
// positions are negative on both axes.
const QRect kLeftOfPrimary(-1280, -200, 1280, 1024);

// A window with the given client area and frame.
struct Window {
    QRect client;
    QMargins frame;
    // The outer bounds ToggleFullScreen receives: the client grown by the frame on each side.
    QRect Outer() const { return client.marginsAdded(frame); }
};

TRect Bounds(int left, int top, int width, int height) { return TRect::FromQRect(QRect(left, top, width, height)); }

struct Case {
    const char *what;
    Window window;
    QRect monitor;
    // Outer bounds kept by an earlier entry; an empty TRect means nothing is saved.
    TRect saved;
    QRect expectedClient;
    TRect expectedSaved;
    bool expectedFullScreen;
};

}  // namespace

TEST(FullScreenBoundsTest, TableOfFramesMonitorsAndSavedBounds)
{
    // In these rows the direction follows the outer width against the monitor's: the last four
    // have outer widths 1910, 1911, 1929 and 1930 against 1920, and only 1911 and 1929 leave.
    // Entering replaces any saved bounds with the current outer ones. Leaving restores the saved
    // bounds less the frame, or centres the designed window when nothing is saved.
    const Case cases[] = {
        {"no frame: enters full screen over the whole monitor",
         {QRect(653, 306, 613, 468), kNoFrame}, kPrimary, {},
         QRect(0, 0, 1920, 1080), Bounds(653, 306, 613, 468), true},
        {"no frame: leaves it for the saved bounds",
         {QRect(0, 0, 1920, 1080), kNoFrame}, kPrimary, Bounds(653, 306, 613, 468),
         QRect(653, 306, 613, 468), Bounds(653, 306, 613, 468), false},
        {"frame: the outer bounds cover the monitor, the client area is that less the frame",
         {QRect(657, 340, 613, 468), kDecorated}, kPrimary, {},
         QRect(4, 34, 1912, 1042), Bounds(653, 306, 621, 506), true},
        {"frame: the saved outer bounds come back with the same client area",
         {QRect(4, 34, 1912, 1042), kDecorated}, kPrimary, Bounds(653, 306, 621, 506),
         QRect(657, 340, 613, 468), Bounds(653, 306, 621, 506), false},
        {"frame, second monitor to the right: full screen on that monitor",
         {QRect(2104, 134, 613, 468), kDecorated}, kRightOfPrimary, {},
         QRect(1924, 34, 1272, 986), Bounds(2100, 100, 621, 506), true},
        {"frame, second monitor to the right: back to where it was on it",
         {QRect(1924, 34, 1272, 986), kDecorated}, kRightOfPrimary, Bounds(2100, 100, 621, 506),
         QRect(2104, 134, 613, 468), Bounds(2100, 100, 621, 506), false},
        {"frame, monitor at a negative offset",
         {QRect(-1000, 100, 613, 468), kDecorated}, kLeftOfPrimary, {},
         QRect(-1276, -166, 1272, 986), Bounds(-1004, 66, 621, 506), true},
        {"maximised by the window manager, nothing saved: designed size centred",
         {QRect(4, 34, 1912, 1012), kDecorated}, kPrimary, {},
         QRect(653, 321, 613, 468), TRect{}, false},
        {"maximised on the second monitor, nothing saved: centred on that monitor",
         {QRect(1924, 34, 1272, 956), kDecorated}, kRightOfPrimary, {},
         QRect(2253, 293, 613, 468), TRect{}, false},
        {"no frame, as wide as the monitor, nothing saved",
         {QRect(0, 100, 1920, 400), kNoFrame}, kPrimary, {},
         QRect(653, 306, 613, 468), TRect{}, false},
        {"saved bounds smaller than the frame would leave no client area",
         {QRect(4, 34, 1912, 1042), kDecorated}, kPrimary, Bounds(10, 10, 6, 30),
         QRect(653, 321, 613, 468), Bounds(10, 10, 6, 30), false},
        {"a monitor smaller than the designed window: kept on the monitor",
         {QRect(4, 34, 592, 362), kDecorated}, QRect(0, 0, 600, 400), {},
         QRect(4, 34, 613, 468), TRect{}, false},
        {"10 pixels narrower than the monitor: enters",
         {QRect(4, 34, 1902, 1000), kDecorated}, kPrimary, Bounds(1, 2, 300, 200),
         QRect(4, 34, 1912, 1042), Bounds(0, 0, 1910, 1038), true},
        {"9 pixels narrower than the monitor: leaves",
         {QRect(4, 34, 1903, 1000), kDecorated}, kPrimary, Bounds(100, 50, 700, 500),
         QRect(104, 84, 692, 462), Bounds(100, 50, 700, 500), false},
        {"9 pixels wider than the monitor: leaves",
         {QRect(-5, 34, 1921, 1000), kDecorated}, kPrimary, Bounds(100, 50, 700, 500),
         QRect(104, 84, 692, 462), Bounds(100, 50, 700, 500), false},
        {"10 pixels wider than the monitor: enters",
         {QRect(-5, 34, 1922, 1000), kDecorated}, kPrimary, {},
         QRect(4, 34, 1912, 1042), Bounds(-9, 0, 1930, 1038), true},
    };
    for (const Case &c : cases) {
        // One loop runs the whole table, so each failure is labelled with its row's description.
        SCOPED_TRACE(c.what);
        const FullScreenChange change =
            ToggleFullScreen(c.window.Outer(), c.window.client, c.monitor, c.saved, kDesigned);
        // On the 600x400 monitor, centring the 621x506 outer would start it at -10, yet the
        // expected client is (4,34), which puts the outer's corner at the monitor's top-left.
        EXPECT_EQ(change.client, c.expectedClient);
        EXPECT_EQ(change.savedBounds, c.expectedSaved);
        EXPECT_EQ(change.fullScreen, c.expectedFullScreen);
        // Whatever happens, the window keeps a visible client area.
        EXPECT_GT(change.client.width(), 0);
        EXPECT_GT(change.client.height(), 0);
        // Entering makes the outer width match the monitor's: the next click
        // leaves, by the same width rule.
        if (change.fullScreen) {
            // On kPrimary the entered client is 1912 wide, and 1912+8 = 1920 must count as
            // spanning so that a second toggle leaves.
            EXPECT_TRUE(SpansMonitorWidth(change.client.marginsAdded(c.window.frame).width(), c.monitor.width()));
        }
    }
}

TEST(FullScreenBoundsTest, TwoClicksComeBackToTheSameWindow)
{
    // The starting client is 613 wide, far from every monitor's width, so the first toggle enters.
    // The second toggle gets the first one's result and saved bounds, and must give back the exact
    // starting client.
    for (const QMargins &frame : {kNoFrame, kDecorated}) {
        for (const QRect &monitor : {kPrimary, kRightOfPrimary, kLeftOfPrimary}) {
            const QRect client(monitor.left() + 77, monitor.top() + 55, 613, 468);
            const FullScreenChange first =
                ToggleFullScreen(client.marginsAdded(frame), client, monitor, TRect{}, kDesigned);
            ASSERT_TRUE(first.fullScreen);
            EXPECT_EQ(first.client.marginsAdded(frame), monitor);
            const FullScreenChange second = ToggleFullScreen(first.client.marginsAdded(frame), first.client, monitor,
                                                             first.savedBounds, kDesigned);
            EXPECT_FALSE(second.fullScreen);
            EXPECT_EQ(second.client, client);
        }
    }
}

TEST(FullScreenBoundsTest, WidthRuleBoundary)
{
    const struct {
        int outer;
        bool spans;
    } cases[] = {{1920, true}, {1911, true}, {1910, false}, {1929, true}, {1930, false}, {613, false}};
    for (const auto &c : cases)
        EXPECT_EQ(SpansMonitorWidth(c.outer, 1920), c.spans) << c.outer;
}

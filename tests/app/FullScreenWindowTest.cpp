// The full-screen toggle on the window itself: a double-click on the idle
// picture, on the primary monitor and on a second one at an offset, and a
// window that already spans its monitor with nothing saved (maximised by the
// window manager), which must come back as an ordinary visible window.
// The test program gives windows a 2-pixel frame on the offscreen platform;
// FullScreenBoundsTest covers larger frames (a title bar) in its table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMargins>
#include <QTest>

#include <memory>
#include <string>

#include "Main.h"
#include "QtTestPrinters.h"
#include "WindowTestScreens.h"
#include "WindowTestSupport.h"

namespace {

// The window's frame: the margins between its outer and client bounds.
QMargins Frame(const QWidget &window)
{
    const QRect outer = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                    outer.bottom() - client.bottom());
}

// The client area of the designed window whose outer bounds are centred on
// a monitor.
QRect CentredDesigned(const QRect &monitor, const QMargins &frame)
{
    const QSize outer = QSize(613, 468).grownBy(frame);
    return QRect(monitor.left() + (monitor.width() - outer.width()) / 2 + frame.left(),
                 monitor.top() + (monitor.height() - outer.height()) / 2 + frame.top(), 613, 468);
}

class FullScreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RunsOnTestScreens())
            GTEST_SKIP() << "needs the offscreen platform with the test's two monitors";
        window = std::make_unique<TfrmMain>();
    }

    // What the user does: a double-click on the video area (the idle picture
    // covers the panel while nothing plays).
    void DoubleClickVideo()
    {
        QTest::mouseDClick(window->imgFlag, Qt::LeftButton, Qt::NoModifier, window->imgFlag->rect().center());
        ProcessEvents();
    }

    std::unique_ptr<TfrmMain> window;
};

}  // namespace

TEST_F(FullScreenWindowTest, OnTheSecondMonitorAndBack)
{
    window->move(kSecondScreen.x() + 150, kSecondScreen.y() + 120);
    window->show();
    ProcessEvents();
    const QRect normal = window->frameGeometry();
    const QMargins frame = Frame(*window);
    ASSERT_FALSE(frame.isNull()) << "the window has a frame";
    ASSERT_TRUE(kSecondScreen.contains(normal)) << "placed on the second monitor";
    EXPECT_FALSE(window->IsFullScreen());

    DoubleClickVideo();
    EXPECT_EQ(window->frameGeometry(), kSecondScreen);
    EXPECT_EQ(window->geometry(), kSecondScreen.marginsRemoved(frame));
    EXPECT_EQ(window->FSavedBounds.ToQRect(), normal);
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_EQ(window->pnShow->size(), window->size() - QSize(5, 91)) << "the video panel follows the window";

    DoubleClickVideo();
    EXPECT_EQ(window->frameGeometry(), normal);
    EXPECT_FALSE(window->IsFullScreen());
}

TEST_F(FullScreenWindowTest, OnThePrimaryMonitorAndBack)
{
    window->move(40, 30);
    window->show();
    ProcessEvents();
    const QRect normal = window->frameGeometry();
    const QRect client = window->geometry();
    DoubleClickVideo();
    EXPECT_EQ(window->frameGeometry(), kPrimaryScreen);
    DoubleClickVideo();
    EXPECT_EQ(window->frameGeometry(), normal);
    EXPECT_EQ(window->geometry(), client);
}

// A window maximised by the window manager (or dragged to the monitor's
// width) has saved nothing: the click gives the designed window centred on
// its monitor, never the empty saved rectangle.
TEST_F(FullScreenWindowTest, SpanningTheMonitorWithNothingSavedGivesTheDesignedWindow)
{
    const struct {
        const char *what;
        QRect spanning;  // outer bounds
        QRect monitor;
    } cases[] = {
        {"primary, maximised", QRect(0, 0, 1280, 994), kPrimaryScreen},
        {"primary, 9 pixels narrower", QRect(4, 200, 1271, 500), kPrimaryScreen},
        {"second monitor, maximised", QRect(1280, 0, 1920, 1050), kSecondScreen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        window = std::make_unique<TfrmMain>();
        window->show();
        ProcessEvents();
        const QMargins frame = Frame(*window);
        ASSERT_FALSE(frame.isNull()) << "the window has a frame";
        window->setGeometry(c.spanning.marginsRemoved(frame));
        ProcessEvents();
        ASSERT_EQ(window->frameGeometry(), c.spanning);
        ASSERT_TRUE(window->IsFullScreen());
        ASSERT_TRUE(window->FSavedBounds.IsEmpty());

        DoubleClickVideo();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), CentredDesigned(c.monitor, frame));
        EXPECT_FALSE(window->IsFullScreen());
        EXPECT_EQ(window->pnShow->size(), QSize(608, 377));

        // The next click enters full screen on the same monitor, saving the
        // designed window, and the one after comes back to it.
        DoubleClickVideo();
        EXPECT_EQ(window->frameGeometry(), c.monitor);
        EXPECT_EQ(window->FSavedBounds.ToQRect(), CentredDesigned(c.monitor, frame).marginsAdded(frame));
        DoubleClickVideo();
        EXPECT_EQ(window->geometry(), CentredDesigned(c.monitor, frame));
    }
}

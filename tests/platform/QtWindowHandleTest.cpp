/*
 * Tests QtWindowHandle, which gives a QWidget a window handle for the message, present, invalidate
 * and client-rect calls. Posted messages reach the handler on the GUI thread in each sender's
 * order. Presented pictures are copied into a QImage, reusing a spare buffer no one holds. An
 * erase clears only pictures presented before it. Dropped files arrive as WM_DROPFILES with a drop
 * handle.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QMimeData>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "DropFiles.h"
#include "QtWindowHandle.h"

namespace {

struct Received {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    bool onGuiThread;
};

// Runs queued Qt events in slices of up to 10 ms until done answers true or timeoutMs passes.
// Callers check afterwards, so a timeout shows as a failed expectation rather than a hang.
void ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(QtWindowHandle, MessagesPostedFromOtherThreadsArriveOnTheGuiThreadInOrder)
{
    QWidget widget;
    std::vector<Received> received;
    QtWindowHandle handle(&widget, [&](UINT msg, WPARAM w, LPARAM l) {
        received.push_back({msg, w, l, QThread::currentThread() == qApp->thread()});
        return true;
    });
    HWND hwnd = handle.Handle();
    constexpr int kPerThread = 200;
    std::thread a([hwnd] {
        for (int i = 0; i < kPerThread; ++i)
            pf_post_message(hwnd, WM_PLAYEND, 7, i);
    });
    std::thread b([hwnd] {
        for (int i = 0; i < kPerThread; ++i)
            pf_post_message(hwnd, WM_TRACKBAR_SETPOS, 1, -i);
    });
    a.join();
    b.join();
    ProcessEventsUntil([&] { return received.size() == 2 * kPerThread; });
    ASSERT_EQ(received.size(), 2u * kPerThread);
    // Each kind of message has its own counter, so the loop checks the order within each sending
    // thread, not how the two threads' messages interleave.
    int nextEnd = 0, nextPos = 0;
    for (const Received &r : received) {
        EXPECT_TRUE(r.onGuiThread);
        if (r.msg == WM_PLAYEND) {
            EXPECT_EQ(r.wparam, 7u);
            EXPECT_EQ(r.lparam, nextEnd++);
        } else {
            EXPECT_EQ(r.msg, WM_TRACKBAR_SETPOS);
            EXPECT_EQ(r.lparam, -(nextPos++));
        }
    }
}

TEST(QtWindowHandle, PostReturnsBeforeTheHandlerRuns)
{
    QWidget widget;
    int calls = 0;
    QtWindowHandle handle(&widget, [&](UINT, WPARAM, LPARAM) { return ++calls, true; });
    // The post answers 1 before the handler has run; the handler runs only once events are
    // processed, while SendMessage runs it at once.
    EXPECT_EQ(pf_post_message(handle.Handle(), WM_PLAYEND, 0, 0), 1);
    EXPECT_EQ(calls, 0);
    ProcessEventsUntil([&] { return calls == 1; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(handle.SendMessage(WM_PLAYEND, 0, 0));
    EXPECT_EQ(calls, 2);
}

TEST(QtWindowHandle, PresentFromAThreadIsCopiedAndEraseClearsIt)
{
    QWidget widget;
    widget.resize(64, 48);
    QtWindowHandle handle(&widget);
    pf_rect rect{};
    ASSERT_TRUE(pf_client_rect(handle.Handle(), &rect));
    EXPECT_EQ(rect.right, 64);
    EXPECT_EQ(rect.bottom, 48);

    std::thread([hwnd = handle.Handle()] {
        // 3x2 pixels of 4 bytes each with a stride of 12, so there is no padding; within a pixel,
        // byte 0 is blue and byte 2 is red.
        std::vector<uint8_t> bgra(4 * 3 * 2, 0);
        bgra[0] = 255;  // blue of the first pixel
        bgra[2 + 4] = 255;  // red of the second pixel
        pf_picture picture{bgra.data(), 3, 2, 12};
        pf_present(hwnd, &picture);
        bgra.assign(bgra.size(), 0);  // the window must have copied it
    }).join();
    ASSERT_EQ(handle.PresentCount(), 1);
    const QImage image = handle.Picture();
    ASSERT_EQ(image.size(), QSize(3, 2));
    // The mask drops alpha. In the QRgb value red is the high byte, so a blue pixel reads 0x0000FF
    // and a red one 0xFF0000.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(1, 0) & 0xFFFFFF, 0xFF0000u);

    // An invalidate with 0 leaves the picture; only 1 clears it, and only once events are
    // processed.
    pf_invalidate(handle.Handle(), 0);
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(handle.Picture().isNull());
    pf_invalidate(handle.Handle(), 1);
    ProcessEventsUntil([&] { return handle.Picture().isNull(); });
    EXPECT_TRUE(handle.Picture().isNull());
}

// A stopped recording asks for an erase from one thread while the next
// recording's first picture arrives from another: when the erase is handled
// after that picture, the picture stays (a paused player would otherwise
// show a blank panel).
TEST(QtWindowHandle, AnEraseClearsOnlyThePicturesPresentedBeforeIt)
{
    QWidget widget;
    QtWindowHandle handle(&widget);
    std::vector<uint8_t> bgra(4 * 2 * 2, 0x80);
    const pf_picture picture{bgra.data(), 2, 2, 8};

    pf_present(handle.Handle(), &picture);
    pf_invalidate(handle.Handle(), 1);  // the old recording stops...
    pf_present(handle.Handle(), &picture);  // ...and the new one shows its first picture
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(handle.Picture().isNull()) << "a late erase blanked a newer picture";

    pf_invalidate(handle.Handle(), 1);  // nothing newer: the erase clears
    ProcessEventsUntil([&] { return handle.Picture().isNull(); });
    EXPECT_TRUE(handle.Picture().isNull());
}

// Pictures are copied into the picture before last when nobody holds it any
// more, so that playing allocates nothing per picture; a copy that a paint
// still holds is never written into.
TEST(QtWindowHandle, PresentRefillsTheSparePictureOnlyWhenNobodyHoldsIt)
{
    QWidget widget;
    QtWindowHandle handle(&widget);
    std::vector<uint8_t> bgra(4 * 4 * 3);
    // Presents a picture filled with value and answers where the handle's current picture keeps
    // its bytes, so the tests can tell which buffer was filled.
    const auto present = [&](uint8_t value, int width) {
        bgra.assign(bgra.size(), value);
        const pf_picture picture{bgra.data(), width, 3, 16};
        pf_present(handle.Handle(), &picture);
        return handle.Picture().constBits();
    };
    const uchar *first = present(1, 4);
    const uchar *second = present(2, 4);
    EXPECT_NE(second, first);
    // Two buffers take turns: the third picture goes into the first one's bytes because nothing
    // holds them any more.
    EXPECT_EQ(present(3, 4), first) << "the spare picture was not reused";

    QImage held = handle.Picture();  // a paint drawing from the third picture
    const uchar *fourth = present(4, 4);
    // The fourth picture goes into the second buffer. The fifth cannot use the third's buffer
    // while held shares it, so it gets other bytes and held keeps value 3.
    EXPECT_EQ(fourth, second);
    EXPECT_NE(present(5, 4), held.constBits()) << "a picture still held was written into";
    EXPECT_EQ(held.pixel(3, 2) & 0xFFFFFF, 0x030303u);
    EXPECT_EQ(handle.Picture().pixel(3, 2) & 0xFFFFFF, 0x050505u);

    // Another size: a picture of that size, its content right.
    present(6, 3);
    // Width 3 with the 16-byte stride leaves 4 padding bytes per row, yet the picture takes the
    // new size and the right content.
    EXPECT_EQ(handle.Picture().size(), QSize(3, 3));
    EXPECT_EQ(handle.Picture().pixel(2, 2) & 0xFFFFFF, 0x060606u);
    EXPECT_EQ(handle.PresentCount(), 6);
}

TEST(QtWindowHandle, ClientRectFollowsResize)
{
    QWidget widget;
    QtWindowHandle handle(&widget);
    widget.resize(608, 377);
    widget.show();
    ProcessEventsUntil([&] { return widget.width() == 608; });
    pf_rect rect{};
    pf_client_rect(handle.Handle(), &rect);
    EXPECT_EQ(rect.right, 608);
    EXPECT_EQ(rect.bottom, 377);
}

TEST(QtWindowHandle, DroppedFilesArriveAsMessage563WithADropHandle)
{
    QWidget widget;
    std::vector<std::string> names;
    QtWindowHandle handle(&widget, [&](UINT msg, WPARAM w, LPARAM) {
        if (msg != WM_DROPFILES)
            return false;
        auto drop = reinterpret_cast<HDROP>(w);
        const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // A query without a buffer gives the length, so one more byte is allocated for the
            // terminator, and the name is then cut to the length returned.
            std::string name(DragQueryFile(drop, i, nullptr, 0) + 1, '\0');
            name.resize(DragQueryFile(drop, i, name.data(), static_cast<UINT>(name.size())));
            names.push_back(name);
        }
        DragFinish(drop);
        return true;
    });
    QMimeData refused;
    refused.setUrls({QUrl::fromLocalFile("/rec/x.dav")});
    EXPECT_FALSE(handle.HandleDrop(&refused));  // files not accepted yet
    // Accepting files also turns on the widget's own acceptDrops.
    handle.AcceptFiles(true);
    EXPECT_TRUE(widget.acceptDrops());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/rec/one.dav"), QUrl::fromLocalFile("/rec/two.264")});
    EXPECT_TRUE(handle.HandleDrop(&mime));
    ProcessEventsUntil([&] { return !names.empty(); });
    EXPECT_EQ(names, (std::vector<std::string>{"/rec/one.dav", "/rec/two.264"}));
}

TEST(QtWindowHandle, UnhandledDropIsReleased)
{
    QWidget widget;
    bool seen = false;
    // The handler returns false, leaving the drop unhandled, so the handle itself must release the
    // drop handle.
    QtWindowHandle handle(&widget, [&](UINT msg, WPARAM, LPARAM) { seen = msg == WM_DROPFILES; return false; });
    handle.AcceptFiles(true);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/rec/one.dav")});
    EXPECT_TRUE(handle.HandleDrop(&mime));
    ProcessEventsUntil([&] { return seen; });
    EXPECT_TRUE(seen);  // the handle then finished the drop: the sanitizer build sees no leak
}

int main(int argc, char **argv)
{
    // The offscreen platform lets these widget tests run without a display; a platform already set
    // in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

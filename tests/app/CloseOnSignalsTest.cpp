// SIGINT and SIGTERM become one close callback on the event loop; the first
// signal gives both their default action back, so a second one ends the
// process at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <vector>

#include "CloseOnSignals.h"

namespace {

void ProcessEventsUntil(const std::function<bool()> &done, int ms = 2000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

using Handler = void (*)(int);

Handler CurrentHandler(int signal)
{
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

void SetHandler(int signal, Handler handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

volatile sig_atomic_t gMarked = 0;
extern "C" void MarkSignal(int) { gMarked = 1; }

}  // namespace

TEST(CloseOnSignalsTest, EitherSignalClosesOnceFromTheEventLoop)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::vector<int> closes;
        {
            CloseOnSignals closer([&](int received) { closes.push_back(received); });
            ASSERT_TRUE(closer.Installed());
            ASSERT_EQ(raise(signal), 0);
            EXPECT_TRUE(closes.empty()) << "nothing runs inside the signal handler";
            ProcessEventsUntil([&] { return !closes.empty(); });
            EXPECT_EQ(closes, std::vector<int>{signal});
            // Both signals are back to their default action: a second one
            // would end the process.
            EXPECT_EQ(CurrentHandler(SIGINT), SIG_DFL);
            EXPECT_EQ(CurrentHandler(SIGTERM), SIG_DFL);
            QCoreApplication::processEvents();
            EXPECT_EQ(closes.size(), 1u);
        }
    }
}

TEST(CloseOnSignalsTest, ASecondSignalWhileClosingEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CloseOnSignals closer([](int) {});
            raise(SIGTERM);  // handled: the close is queued
            raise(SIGINT);   // the default action now
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

TEST(CloseOnSignalsTest, IgnoredSignalsStayIgnoredAndThePreviousActionsComeBack)
{
    SetHandler(SIGINT, MarkSignal);
    SetHandler(SIGTERM, SIG_IGN);
    {
        CloseOnSignals closer([](int) {});
        ASSERT_TRUE(closer.Installed());
        EXPECT_NE(CurrentHandler(SIGINT), MarkSignal);
        EXPECT_EQ(CurrentHandler(SIGTERM), SIG_IGN) << "ignored at start: stays ignored";
        // One instance at a time: the handler has one pipe to write to.
        CloseOnSignals second([](int) {});
        EXPECT_FALSE(second.Installed());
    }
    EXPECT_EQ(CurrentHandler(SIGINT), MarkSignal);
    EXPECT_EQ(CurrentHandler(SIGTERM), SIG_IGN);
    raise(SIGINT);
    EXPECT_EQ(gMarked, 1);
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);

    // A new instance installs again once the first is gone.
    CloseOnSignals again([](int) {});
    EXPECT_TRUE(again.Installed());
}

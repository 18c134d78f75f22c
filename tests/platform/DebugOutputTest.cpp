/*
 * Checks that a DebugCapture collects, in order, the debug strings written while it exists,
 * including one written from another thread, and none from before or after.
 */
#include <gtest/gtest.h>

#include <thread>

#include "DebugOutput.h"

TEST(DebugOutput, CaptureSeesLinesFromAnyThreadWhileAlive)
{
    OutputDebugString("before");
    std::vector<std::string> lines;
    {
        DebugCapture capture;
        OutputDebugString("FileIndex Created.");
        std::thread([] { OutputDebugString("from a library thread"); }).join();
        lines = capture.Lines();
    }
    OutputDebugString("after");
    EXPECT_EQ(lines, (std::vector<std::string>{"FileIndex Created.", "from a library thread"}));
}

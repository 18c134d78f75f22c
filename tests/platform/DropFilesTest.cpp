/*
 * Exercises the drop-handle helpers: a handle built from paths answers its count, each name's
 * length and copies of the names, truncates to a short buffer, and tolerates empty or null
 * handles.
 */
#include <gtest/gtest.h>

#include "DropFiles.h"

TEST(DropFiles, CountLengthAndNames)
{
    HDROP drop = CreateDropHandle({"/tmp/a.dav", "/tmp/second.264", "/c"});
    EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 3u);
    // With no buffer the length comes back without the terminator, so "/tmp/a.dav" gives 10.
    EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 10u);
    std::string buffer(11, 'x');
    EXPECT_EQ(DragQueryFile(drop, 0, buffer.data(), 11), 10u);
    EXPECT_STREQ(buffer.c_str(), "/tmp/a.dav");
    DragFinish(drop);
}

TEST(DropFiles, ShortBufferTruncatesWithTerminator)
{
    HDROP drop = CreateDropHandle({"/tmp/a.dav"});
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    // A buffer of 5 holds 4 characters plus the terminator, so 4 is returned and "/tmp" is left.
    EXPECT_EQ(DragQueryFile(drop, 0, buffer, 5), 4u);
    EXPECT_STREQ(buffer, "/tmp");
    EXPECT_EQ(DragQueryFile(drop, 0, buffer, 0), 0u);
    DragFinish(drop);
}

TEST(DropFiles, EmptyDropAndBadIndex)
{
    HDROP drop = CreateDropHandle({});
    EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 0u);
    DragFinish(drop);
    EXPECT_EQ(DragQueryFile(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
    DragFinish(nullptr);
}

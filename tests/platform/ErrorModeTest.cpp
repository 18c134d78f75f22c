/*
 * Checks that SetErrorMode answers the mode it replaces and that GetErrorMode reads the current
 * one, restoring the original mode at the end.
 */
#include <gtest/gtest.h>

#include "ErrorMode.h"

TEST(ErrorMode, SetAnswersPreviousMode)
{
    const UINT original = GetErrorMode();
    EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), original);
    EXPECT_EQ(GetErrorMode(), SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SetErrorMode(7), SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SetErrorMode(original), 7u);
    EXPECT_EQ(GetErrorMode(), original);
}

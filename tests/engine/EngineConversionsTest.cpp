/*
 * Table tests for the engine's numeric conversions: half-to-even rounding, percent to library
 * scaling for volume and colour, and rectangle scaling, each case printing its input on failure.
 */
#include <gtest/gtest.h>

#include "EngineConversions.h"

TEST(EngineConversions, RoundHalfEven)
{
    const struct {
        double in;
        int64_t out;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {12.5, 12}, {37.5, 38}, {0.4999, 0}, {126.72, 127}, {-0.5, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(EngineConversions, Volume)
{
    const struct {
        uint16_t percent;
        uint32_t library;
    } toLibrary[] = {{0, 0}, {1, 655}, {50, 32767}, {100, 65535}};
    for (const auto &c : toLibrary)
        EXPECT_EQ(VolumePercentToLibrary(c.percent), c.library) << c.percent;
    const struct {
        uint32_t library;
        uint16_t percent;
    } toPercent[] = {{65535, 100}, {32767, 49}, {0, 0}, {0x1FFFF, 100}, {0x10000, 0}};
    for (const auto &c : toPercent)
        EXPECT_EQ(VolumeLibraryToPercent(c.library), c.percent) << c.library;
}

TEST(EngineConversions, Colour)
{
    const struct {
        int32_t percent;
        int32_t library;
    } toLibrary[] = {{50, 64}, {99, 127}, {100, 128}, {0, 0}};
    for (const auto &c : toLibrary)
        EXPECT_EQ(ColourPercentToLibrary(c.percent), c.library) << c.percent;
    const struct {
        int32_t library;
        int32_t percent;
    } toPercent[] = {{16, 12}, {48, 38}, {64, 50}, {128, 100}, {0, 0}};
    for (const auto &c : toPercent)
        EXPECT_EQ(ColourLibraryToPercent(c.library), c.percent) << c.library;
}

TEST(EngineConversions, ScaleRectRoundsEachEdgeHalfToEven)
{
    pf_rect rect{1, 3, 5, 7};
    // The first factor scales left and right, the second top and bottom: 5 × 2.5 = 12.5 → 12.
    ScaleRect(rect, 2.5, 0.5);
    EXPECT_EQ(rect.left, 2);   // 2.5
    EXPECT_EQ(rect.top, 2);    // 1.5
    EXPECT_EQ(rect.right, 12);  // 12.5
    EXPECT_EQ(rect.bottom, 4);  // 3.5
}

/*
 * Checks how a TMvTrackBar takes position requests: snapping to the increment, clamping to the
 * range, counting OnChange calls, placing the thumb, and reporting a reversed range. Requests
 * arrive through SetPosition, through a posted WM_TRACKBAR_SETPOS message and through key clicks.
 * The fixture's seek bar starts at 50 on 0 to 100. A thumb's x is expected at the track's left 8,
 * plus the value's pixel, minus 8.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ControlErrors.h"
#include "ControlTestSupport.h"

using namespace testsupport;

namespace {

struct PositionFixture : ::testing::Test {
    std::unique_ptr<QWidget> parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 50);
    // Counts OnChange calls; tests reset it to zero after their setup moves, so only the step
    // under test is counted.
    int changes = 0;

    void SetUp() override
    {
        // Installed in SetUp, once bar exists. It also checks that each call names the bar itself
        // as sender.
        bar->OnChange = [this](QObject *sender) {
            EXPECT_EQ(sender, bar);
            ++changes;
        };
    }

    void Post(LPARAM lparam)
    {
        // The post must report 1. The posted events are then delivered at once, so the new
        // position can be checked right after Post returns.
        ASSERT_EQ(pf_post_message(bar->Handle(), WM_TRACKBAR_SETPOS, 1, lparam), 1);
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace

TEST_F(PositionFixture, SettingThePositionSnapsToTheIncrementGrid)
{
    struct Case {
        double increment, start, value, expected;
        int changes;
    };
    // The request is rounded to a whole number of increments, with halves going to the even count,
    // then clamped to the range. OnChange fires once only when the bar moves. For example, with
    // increment 2, a request of 5 is 2.5 steps, which rounds to 2 steps, giving 4.
    const Case cases[] = {
        {1, 10, 10.4, 10, 0},   // less than half an increment: not applied
        {1, 10, 10.6, 11, 1},   // rounded to the next step
        {1, 0, 2.5, 2, 1},      // halves go to the even neighbour
        {1, 0, 3.5, 4, 1},
        {1, 10, 9.5, 10, 0},    // half a step rounds to no step
        {1, 0, 150, 100, 1},    // clamped to the range
        {1, 10, -3, 0, 1},
        {2, 0, 3, 4, 1},        // 1.5 steps round to 2
        {2, 0, 5, 4, 1},        // 2.5 steps round to 2
        {2, 0, 2.9, 2, 1},
        {0.5, 0, 0.74, 0.5, 1},
        {1, 40, 40, 40, 0},
    };
    for (const Case &c : cases) {
        bar->SetIncrement(c.increment);
        bar->SetPosition(c.start);
        changes = 0;
        bar->SetPosition(c.value);
        EXPECT_DOUBLE_EQ(bar->Position(), c.expected) << c.start << " -> " << c.value;
        EXPECT_EQ(changes, c.changes) << c.start << " -> " << c.value;
    }
}

TEST_F(PositionFixture, ChangesWithinTheToleranceOfAnIncrementApply)
{
    // Off-grid positions reached with a fine increment, then moved with 1.
    struct Case {
        double start;
        bool applied;
    };
    // From 0.996, a request for 0 with increment 1 is close enough to a full step to apply, and
    // the position goes to 0. From 0.994 it is not, and the position stays.
    for (const Case &c : {Case{0.996, true}, Case{0.994, false}}) {
        bar->SetIncrement(0.001);
        bar->SetPosition(c.start);
        ASSERT_NEAR(bar->Position(), c.start, 1e-9);
        bar->SetIncrement(1);
        changes = 0;
        bar->SetPosition(0);
        EXPECT_EQ(bar->Position() == 0, c.applied) << c.start;
        EXPECT_EQ(changes, c.applied ? 1 : 0) << c.start;
    }
}

TEST_F(PositionFixture, EveryAppliedChangeMovesTheThumbAndFiresOnce)
{
    bar->SetPosition(10);
    EXPECT_EQ(changes, 1);
    // Position 10 maps to pixel 58, which is 581 x 0.1 truncated.
    EXPECT_EQ(bar->ThumbControl().x(), 8 + 58 - 8);
}

TEST_F(PositionFixture, Message1029MovesSilently)
{
    struct Case {
        LPARAM lparam;
        double expected;
    };
    const Case cases[] = {
        {50, 50},                                // equal: nothing
        {51, 51},                                // one more
        {150, 100},                              // beyond the maximum
        {-5, 0},                                 // below the minimum
        {static_cast<LPARAM>(0xFFFFFFFFu), 0},  // read as signed 32 bits: -1
        {static_cast<LPARAM>(0x100000000LL + 70), 70},  // only the low 32 bits count
    };
    // Each case starts from 50. The thumb is checked against the pixel of the expected value,
    // taken from ValueToPixel.
    for (const Case &c : cases) {
        bar->SetPosition(50);
        changes = 0;
        Post(c.lparam);
        EXPECT_DOUBLE_EQ(bar->Position(), c.expected) << c.lparam;
        EXPECT_EQ(changes, 0) << c.lparam;
        EXPECT_EQ(bar->ThumbControl().x(), 8 + bar->ValueToPixel(c.expected) - 8);
    }
}

TEST_F(PositionFixture, LoweringMaxBelowThePositionClampsAndFires)
{
    bar->SetPosition(10);
    changes = 0;
    // A Max below the position pulls it down to 5 with one OnChange, and sends the thumb to the
    // track's right end at pixel 581.
    bar->SetMax(5);
    EXPECT_EQ(bar->Max(), 5);
    EXPECT_DOUBLE_EQ(bar->Position(), 5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar->ThumbControl().x(), 8 + 581 - 8);

    bar->SetMin(1);  // at 5 on 1..5: nothing moves
    EXPECT_EQ(changes, 1);
    // Raising Max moves nothing. A Min of 7 then lifts the position from 5 to 7 and fires a second
    // time.
    bar->SetMax(10);
    bar->SetMin(7);
    EXPECT_DOUBLE_EQ(bar->Position(), 7);
    EXPECT_EQ(changes, 2);
}

TEST_F(PositionFixture, ReversedRangeIsReportedAtTheNextPositionChange)
{
    // Once Min is above Max, SetPosition and ApplyParams throw EInvalidOperation, while a posted
    // request hands the error to the control error handler.
    bar->SetMin(200);  // stored without a check
    EXPECT_EQ(bar->Min(), 200);
    try {
        bar->SetPosition(5);
        FAIL() << "no error";
    } catch (const EInvalidOperation &error) {
        EXPECT_STREQ(error.what(), "TMvTrackBar property out of range");
    }
    EXPECT_THROW(bar->ApplyParams(false, 0, 10, 5), EInvalidOperation);

    // Through the message the error goes to the control error handler.
    std::vector<std::string> reported;
    // The handler in place before is kept and restored right after the post, so later tests report
    // errors as before.
    TControlErrorHandler previous =
        SetControlErrorHandler([&](const std::exception &e) { reported.push_back(e.what()); });
    Post(7);
    SetControlErrorHandler(previous);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "TMvTrackBar property out of range");
}

TEST_F(PositionFixture, IncrementZeroBecomesOne)
{
    bar->SetIncrement(2);
    // Zero is stored as 1, replacing the earlier 2.
    bar->SetIncrement(0);
    EXPECT_EQ(bar->Increment(), 1);
}

TEST_F(PositionFixture, ReadOnlyKeepsThePositionButFires)
{
    bar->SetPosition(10);
    changes = 0;
    // Read-only keeps the position at 10, yet fires OnChange once for the refused SetPosition. A
    // posted request neither moves the bar nor fires.
    bar->SetReadOnly(true);
    bar->SetPosition(20);
    EXPECT_DOUBLE_EQ(bar->Position(), 10);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar->ThumbControl().x(), 8 + 58 - 8);  // the thumb stays with it
    Post(30);
    EXPECT_DOUBLE_EQ(bar->Position(), 10);
    EXPECT_EQ(changes, 1);
}

TEST_F(PositionFixture, TrackSelectedFollowsEveryPositionRequest)
{
    bar->SetTrackSelected(true);
    // 20.6 rounds to 21 and is applied. 21.3 also rounds to 21, which becomes the marked end even
    // though the position does not move.
    bar->SetPosition(20.6);
    EXPECT_EQ(bar->TrackSelectEnd(), 21);
    bar->SetPosition(21.3);  // not applied, but the marked end follows the rounded request
    EXPECT_EQ(bar->TrackSelectEnd(), 21);
    EXPECT_DOUBLE_EQ(bar->Position(), 21);
}

TEST_F(PositionFixture, NotANumberIsNoPosition)
{
    // A NaN request neither moves the bar from 50 nor fires OnChange.
    bar->SetPosition(std::nan(""));
    EXPECT_DOUBLE_EQ(bar->Position(), 50);
    EXPECT_EQ(changes, 0);
}

TEST_F(PositionFixture, KeysStepByIncrementAndPage)
{
    struct Case {
        bool inverted;
        double start;
        Qt::Key key;
        double expected;
        int changes;
    };
    // Right and Down step up by the increment, Left and Up step down, and the page keys move by 2.
    // Inverted swaps every direction. At the range's ends a step does nothing and fires nothing,
    // and Home leaves 50 as it is.
    const Case cases[] = {
        {false, 50, Qt::Key_Right, 51, 1},   {false, 50, Qt::Key_Down, 51, 1},
        {false, 50, Qt::Key_Left, 49, 1},    {false, 50, Qt::Key_Up, 49, 1},
        {false, 50, Qt::Key_PageDown, 52, 1}, {false, 50, Qt::Key_PageUp, 48, 1},
        {false, 100, Qt::Key_Right, 100, 0}, {false, 0, Qt::Key_Left, 0, 0},
        {false, 0, Qt::Key_PageUp, 0, 0},    {false, 50, Qt::Key_Home, 50, 0},
        {true, 50, Qt::Key_Right, 49, 1},    {true, 50, Qt::Key_Left, 51, 1},
        {true, 50, Qt::Key_PageDown, 48, 1}, {true, 50, Qt::Key_PageUp, 52, 1},
        {true, 0, Qt::Key_Right, 0, 0},
    };
    for (const Case &c : cases) {
        bar->SetInverted(c.inverted);
        bar->SetPosition(c.start);
        changes = 0;
        QTest::keyClick(bar, c.key);
        EXPECT_DOUBLE_EQ(bar->Position(), c.expected) << c.key << " from " << c.start;
        EXPECT_EQ(changes, c.changes) << c.key << " from " << c.start;
    }
}

TEST_F(PositionFixture, KeyDownHandlerCanSwallowTheKey)
{
    int seen = 0;
    // Setting key to 0 swallows it: the handler runs once and Right no longer moves the bar from
    // 50.
    bar->OnKeyDown = [&](QObject *, int &key, Qt::KeyboardModifiers) {
        ++seen;
        key = 0;
    };
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(seen, 1);
    EXPECT_DOUBLE_EQ(bar->Position(), 50);
}

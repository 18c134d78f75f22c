/*
 * Drives TMvTrackBar with mouse input. Clicks on the track move the position and start a repeat
 * timer, and dragging the thumb moves the position too. Entering and leaving fire OnEnter and
 * OnExit, and the tests check how errors from OnChange are handled during repeats. The fixture
 * builds a seek bar at position 10, with a 581-pixel track from x 8, and counts OnChange and thumb
 * OnEndDrag calls. Repeat ticks read the real cursor, so tests place it with CursorAt before
 * calling RepeatTimerTick. The first interval is 400 ms and later ones are 100 ms.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ControlErrors.h"

#include "ControlTestSupport.h"

using namespace testsupport;

namespace {

struct MouseFixture : ::testing::Test {
    std::unique_ptr<QWidget> parent = MakeParent();
    TMvTrackBar *bar = MakeSeekBar(*parent, 10);
    int changes = 0;
    int endDrags = 0;

    void SetUp() override
    {
        bar->OnChange = [this](QObject *) { ++changes; };
        bar->ThumbControl().OnEndDrag = [this](QObject *sender) {
            EXPECT_EQ(sender, &bar->ThumbControl());
            ++endDrags;
        };
    }

    // Ticks read the global cursor position, so a point on the bar is mapped to screen coordinates
    // first.
    void CursorAt(QPoint client) { QCursor::setPos(bar->mapToGlobal(client)); }

    void ClickTrack(QPoint at) { Press(*bar, at); }

    // A move during the drag, given where the cursor is on the bar.
    void DragOver(QPoint barPoint)
    {
        TMvTrackIcon &thumb = bar->ThumbControl();
        // MoveHeld takes coordinates relative to the thumb, so the thumb's current position is
        // subtracted from the point on the bar.
        MoveHeld(thumb, barPoint - thumb.pos());
    }

    // The repeat direction the tests check: 1 toward the maximum, -1 toward the minimum, or 0 when
    // the click landed on the thumb.
    double Step() const { return bar->RepeatTimer()->FStep; }
};

}  // namespace

TEST_F(MouseFixture, ClickRightOfTheThumbJumpsAndRepeatStopsOverTheThumb)
{
    // The click lands right of the thumb at position 10. Position jumps to truncate(100 * 300 /
    // 591) = 50, and the repeat step is +1.
    ClickTrack({300, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 50);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(bar->RepeatTimer(), nullptr);
    EXPECT_DOUBLE_EQ(Step(), 1);
    EXPECT_TRUE(bar->RepeatTimer()->Active());
    EXPECT_EQ(bar->RepeatTimer()->Interval(), 400);

    CursorAt({300, 9});  // now over the thumb (290 to 305)
    // With the cursor over the thumb, the tick stops the timer without a step. The interval has
    // already dropped to 100 ms.
    bar->RepeatTimerTick();
    EXPECT_EQ(bar->RepeatTimer()->Interval(), 100);
    EXPECT_FALSE(bar->RepeatTimer()->Active());
    EXPECT_DOUBLE_EQ(bar->Position(), 50);
}

TEST_F(MouseFixture, RepeatStepsTowardTheCursorUntilItLeavesTheBar)
{
    ClickTrack({500, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 84);  // truncate(100 * 500 / 591)
    CursorAt({560, 9});
    bar->RepeatTimer()->Tick();  // the timer's own tick runs RepeatTimerTick
    // Each tick moves one Increment toward the cursor, as long as the cursor stays on the far side
    // of the thumb.
    EXPECT_DOUBLE_EQ(bar->Position(), 85);
    EXPECT_TRUE(bar->RepeatTimer()->Active());
    EXPECT_EQ(bar->RepeatTimer()->Interval(), 100);
    bar->RepeatTimerTick();
    EXPECT_DOUBLE_EQ(bar->Position(), 86);
    CursorAt({560, 30});  // below the bar
    bar->RepeatTimerTick();
    EXPECT_FALSE(bar->RepeatTimer()->Active());
    EXPECT_DOUBLE_EQ(bar->Position(), 86);
    // The count is 3: the jump from the click plus two repeat steps. The stopping tick adds none.
    EXPECT_EQ(changes, 3);
}

TEST_F(MouseFixture, ClickLeftOfTheThumbStepsDown)
{
    bar->SetPosition(80);
    changes = 0;
    ClickTrack({100, 9});
    // A click left of the thumb jumps down to truncate(100 * 100 / 591) = 16, and the repeat steps
    // by -1.
    EXPECT_DOUBLE_EQ(bar->Position(), 16);  // truncate(100 * 100 / 591)
    EXPECT_DOUBLE_EQ(Step(), -1);
    CursorAt({20, 9});
    bar->RepeatTimerTick();
    EXPECT_DOUBLE_EQ(bar->Position(), 15);
    // The cursor right of the thumb does not fit a downward repeat.
    CursorAt({400, 9});
    bar->RepeatTimerTick();
    EXPECT_FALSE(bar->RepeatTimer()->Active());
    EXPECT_DOUBLE_EQ(bar->Position(), 15);
    EXPECT_EQ(changes, 2);
}

TEST_F(MouseFixture, ClickOutsideTheGrownTrackDoesNothing)
{
    // y 13 and 2 fall above or below the grown track, and x 5 and 592 beyond its ends. None of
    // these clicks creates a timer or moves the position.
    for (QPoint at : {QPoint(300, 13), QPoint(300, 2), QPoint(5, 9), QPoint(592, 9)}) {
        ClickTrack(at);
        Release(*bar, at);
        EXPECT_EQ(bar->RepeatTimer(), nullptr) << at.x() << "," << at.y();
        EXPECT_DOUBLE_EQ(bar->Position(), 10);
    }
    ClickTrack({300, 11});  // just inside: the grown bottom edge 12 is excluded
    EXPECT_NE(bar->RepeatTimer(), nullptr);
}

TEST_F(MouseFixture, ClickWhereTheThumbIsStartsTheTimerWithoutAStep)
{
    // 4 pixels into the 16-pixel-wide thumb, so the click counts as on the thumb.
    const int onThumb = bar->ThumbControl().x() + 4;
    ClickTrack({onThumb, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 10);
    EXPECT_DOUBLE_EQ(Step(), 0);
    EXPECT_TRUE(bar->RepeatTimer()->Active());
    CursorAt({onThumb, 9});
    bar->RepeatTimerTick();
    EXPECT_FALSE(bar->RepeatTimer()->Active());
}

TEST_F(MouseFixture, ReleaseStopsTheRepeat)
{
    ClickTrack({500, 9});
    ASSERT_TRUE(bar->RepeatTimer()->Active());
    Release(*bar, {500, 9});
    EXPECT_FALSE(bar->RepeatTimer()->Active());
}

TEST_F(MouseFixture, InvertedBarStepsOneIncrementPerClick)
{
    // When inverted, each click moves only one Increment, not to the clicked value. Left of the
    // thumb goes toward the maximum (50 to 51) and right goes toward the minimum.
    bar->SetInverted(true);
    bar->SetPosition(50);
    changes = 0;
    ClickTrack({100, 9});  // left of the thumb: toward the maximum
    EXPECT_DOUBLE_EQ(bar->Position(), 51);
    EXPECT_DOUBLE_EQ(Step(), 1);
    ClickTrack({500, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 50);
    EXPECT_DOUBLE_EQ(Step(), -1);
    CursorAt({560, 9});
    bar->RepeatTimerTick();
    EXPECT_DOUBLE_EQ(bar->Position(), 49);
    // The count is 3: two click steps and one repeat step.
    EXPECT_EQ(changes, 3);
}

TEST(TrackBarMouse, VerticalBarStepsByIncrement)
{
    auto parent = MakeParent();
    auto *bar = new TMvTrackBar(parent.get());
    bar->SetOrientation(trfcVertical);
    bar->HandleNeeded();
    bar->SetPosition(5);  // thumb from y 70 to 80
    // y 120 is below the thumb, so the position rises by one Increment. y 20 is above it, so the
    // position drops by one.
    Press(*bar, {10, 120});
    EXPECT_DOUBLE_EQ(bar->Position(), 6);
    EXPECT_DOUBLE_EQ(bar->RepeatTimer()->FStep, 1);
    Press(*bar, {10, 20});
    EXPECT_DOUBLE_EQ(bar->Position(), 5);
    EXPECT_DOUBLE_EQ(bar->RepeatTimer()->FStep, -1);
    QCursor::setPos(bar->mapToGlobal(QPoint(10, 20)));
    bar->RepeatTimerTick();
    EXPECT_DOUBLE_EQ(bar->Position(), 4);
    // x 60 is past the 45-pixel-wide vertical bar, so the tick stops the timer.
    QCursor::setPos(bar->mapToGlobal(QPoint(60, 20)));  // right of the bar
    bar->RepeatTimerTick();
    EXPECT_FALSE(bar->RepeatTimer()->Active());
}

TEST_F(MouseFixture, DragIgnoresTwoPixelsThenSnapsToTheGrid)
{
    bar->SetPosition(50);
    changes = 0;
    TMvTrackIcon &thumb = bar->ThumbControl();
    Press(thumb, {8, 7});
    // A left press alone starts dragging. The next three moves stay within two pixels of the press
    // and change nothing.
    EXPECT_TRUE(thumb.Dragging());
    for (QPoint small : {QPoint(10, 9), QPoint(6, 5), QPoint(10, 5)}) {
        MoveHeld(thumb, small);
        EXPECT_DOUBLE_EQ(bar->Position(), 50);
    }
    // 58 pixels right: the thumb's left would be at 348, value 59.9, snapped 60.
    DragOver({290 + 8 + 58, 9});
    // The value is snapped to a whole Increment, so 59.9 becomes 60, and the thumb is redrawn at
    // the snapped pixel.
    EXPECT_DOUBLE_EQ(bar->Position(), 60);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(thumb.x(), 348);
    // After the first step even one pixel counts (it may round to the same value).
    DragOver({348 + 8 + 6, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 61);  // 354 -> 60.93
    // Far beyond either end: clamped.
    DragOver({900, 9});
    // Drags past either end are clamped to Max and Min. OnEndDrag waits for the release.
    EXPECT_DOUBLE_EQ(bar->Position(), 100);
    DragOver({-300, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 0);
    EXPECT_EQ(endDrags, 0);
    Release(thumb, {0, 0});
    EXPECT_FALSE(thumb.Dragging());
    EXPECT_EQ(endDrags, 1);
}

// A one-pixel move stays within the dead zone, so no drag step happens. The release then fires
// neither OnEndDrag nor OnChange.
TEST_F(MouseFixture, PressWithoutDragStepFiresNoEndDrag)
{
    TMvTrackIcon &thumb = bar->ThumbControl();
    Press(thumb, {8, 7});
    MoveHeld(thumb, {9, 8});
    Release(thumb, {9, 8});
    EXPECT_EQ(endDrags, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(MouseFixture, RightButtonHeldStartsNoDrag)
{
    TMvTrackIcon &thumb = bar->ThumbControl();
    // With the right button also held, the press starts no drag, and later moves leave the
    // position at 10.
    SendMouse(thumb, QEvent::MouseButtonPress, {8, 7}, Qt::LeftButton,
              Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(thumb.Dragging());
    MoveHeld(thumb, {60, 7});
    EXPECT_DOUBLE_EQ(bar->Position(), 10);
}

TEST_F(MouseFixture, PostedMessagesAreHandledDuringADrag)
{
    bar->SetPosition(50);
    changes = 0;
    TMvTrackIcon &thumb = bar->ThumbControl();
    Press(thumb, {8, 7});
    DragOver({290 + 8 + 58, 9});
    ASSERT_DOUBLE_EQ(bar->Position(), 60);
    // The posted set-position message is handled mid-drag once posted events are delivered. It
    // moves the position to 20 without another OnChange.
    pf_post_message(bar->Handle(), WM_TRACKBAR_SETPOS, 1, 20);
    QCoreApplication::sendPostedEvents();
    EXPECT_DOUBLE_EQ(bar->Position(), 20);
    EXPECT_EQ(changes, 1);
    // The next drag step takes the thumb back under the cursor.
    DragOver({348 + 8 + 1, 9});
    EXPECT_DOUBLE_EQ(bar->Position(), 60);
    Release(thumb, {0, 0});
    EXPECT_EQ(endDrags, 1);
}

TEST_F(MouseFixture, MouseEnterAndLeaveFireEnterAndExit)
{
    int enters = 0, exits = 0;
    bar->OnEnter = [&](QObject *sender) {
        EXPECT_EQ(sender, bar);
        ++enters;
    };
    bar->OnExit = [&](QObject *) { ++exits; };
    SendEnter(*bar);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 0);
    SendLeave(*bar);
    EXPECT_EQ(exits, 1);
}

TEST_F(MouseFixture, RepeatErrorStopsTheTimerAndPropagates)
{
    ClickTrack({500, 9});
    CursorAt({560, 9});
    bar->OnChange = [](QObject *) { throw std::runtime_error("change failed"); };
    // Called directly, a tick whose OnChange throws stops the timer first and then lets the
    // exception reach the caller.
    EXPECT_THROW(bar->RepeatTimerTick(), std::runtime_error);
    EXPECT_FALSE(bar->RepeatTimer()->Active());
}

// When the real timer fires the tick, an exception goes to the installed control error handler
// instead of propagating. The previous handler is restored afterwards.
TEST_F(MouseFixture, RunningTimerRepeatsAndHandsErrorsToTheHandler)
{
    ClickTrack({500, 9});
    CursorAt({560, 9});
    std::vector<std::string> reported;
    TControlErrorHandler previous =
        SetControlErrorHandler([&](const std::exception &e) { reported.push_back(e.what()); });
    int steps = 0;
    bar->OnChange = [&](QObject *) {
        if (++steps == 2)
            throw std::runtime_error("change failed");
    };
    TfcTrackRepeatTimer &timer = *bar->RepeatTimer();
    timer.Start(0);  // let the real timer run, without the 400 ms wait
    QElapsedTimer clock;
    clock.start();
    // Pumps events for at most two seconds, until the timer stops itself.
    while (timer.Active() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SetControlErrorHandler(previous);
    EXPECT_FALSE(timer.Active());
    // The first tick steps to 85. The second steps to 86 and throws from OnChange, which stops the
    // timer, so exactly one error is reported.
    EXPECT_EQ(steps, 2);
    EXPECT_DOUBLE_EQ(bar->Position(), 86);  // the failing change was stored before OnChange
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "change failed");
}

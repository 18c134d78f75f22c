/*
 * Implements the slider apart from painting. Window creation sizes and places the thumb control.
 * GetTrackRect and the value/pixel conversions give the geometry. Every position change goes
 * through UpdatePosition, which snaps to the Increment grid, and then ApplyParams, which clamps,
 * stores and notifies. A click on the track moves the position and starts a repeat timer that
 * keeps stepping while the cursor stays on the clicked side. Keys step by Increment or PageSize.
 */
#include "mvtrackbar.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "ControlErrors.h"
#include "QtWindowHandle.h"
#include "Rounding.h"
#include "SystemColors.h"

namespace {

// Ranges above this size class need the window created anew.
constexpr double kLargeRange = 10000;
// Position changes this much short of an increment are not applied.
constexpr double kTolerance = 0.005;

// Clamps without std::clamp's requirement that low <= high: a reversed range
// is reported by ApplyParams, not undefined here.
double ClampToRange(double value, double low, double high)
{
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

}  // namespace

TMvTrackBar::TMvTrackBar(QWidget *parent)
    : TMvCustomPanel(parent),
      FThumbColor(SystemColors::clBtnFace),
      FTrackColor(SystemColors::clWhite),
      FTrackPartialFillColor(SystemColors::clNone)
{
    resize(150, 45);
    SetTabStop(true);
    FTextAttributes = std::make_unique<TMvTrackBarText>(*this);
    FThumbControl = std::make_unique<TMvTrackIcon>(*this);
    // Until window creation the thumb control is thickness by length, 10 by 20 by default, so
    // GetTrackRect already has a size to work from.
    FThumbControl->resize(FThumbThickness, FThumbLength);
    // Messages posted to Handle() come back to HandleMessage through this callback.
    FWindowHandle = std::make_unique<QtWindowHandle>(
        this, [this](UINT msg, WPARAM wparam, LPARAM lparam) {
            return HandleMessage(msg, wparam, lparam);
        });
}

TMvTrackBar::~TMvTrackBar() = default;

// ---- window ----------------------------------------------------------------

HWND TMvTrackBar::Handle() const
{
    return FWindowHandle->Handle();
}

void TMvTrackBar::HandleNeeded()
{
    if (!FWindowCreated)
        CreateWnd();
}

void TMvTrackBar::RecreateWnd()
{
    // Before the first creation there is nothing to redo, so a change only repaints. showEvent or
    // HandleNeeded does the first creation later.
    if (FWindowCreated)
        CreateWnd();
    else
        update();
}

void TMvTrackBar::CreateWnd()
{
    FThumbControl->FSizeBitmap = FThumbBitmap;
    // Sizing comes before placing because PlaceThumbControl centres the thumb by its width or
    // height.
    SizeThumbControl();
    FThumbControl->OnEndDrag = [](QObject *) {};
    PlaceThumbControl(FPosition);
    FWindowCreated = true;
    update();
}

void TMvTrackBar::SizeThumbControl()
{
    const QImage &picture = FThumbControl->FSizeBitmap;
    TMvTrackIcon &thumb = *FThumbControl;
    if (Horizontal()) {
        // Along the track the thumb takes the picture's width, or FThumbThickness without a
        // picture. Across the track it is FThumbLength.
        thumb.resize(picture.isNull() ? FThumbThickness : picture.width(), FThumbLength);
        // With the defaults the track top is 7, so the thumb sits at y 7 - 5 + 2 = 4.
        thumb.move(thumb.x(), GetTrackRect().Top - FTrackInset + 2);
    } else {
        thumb.resize(FThumbLength, picture.isNull() ? FThumbThickness : picture.height());
        thumb.move(GetTrackRect().Left - FTrackInset + 2, thumb.y());
    }
}

void TMvTrackBar::PlaceThumbControl(double value)
{
    TMvTrackIcon &thumb = *FThumbControl;
    const TRect track = GetTrackRect();
    // Centres the thumb on the value's pixel. With value 3 of 0..10 on a 130-pixel track starting
    // at 10, the pixel is 39, so a 10-wide thumb goes to x 10 + 39 - 5 = 44.
    if (Horizontal())
        thumb.move(track.Left + ValueToPixel(value) - thumb.width() / 2, thumb.y());
    else
        thumb.move(thumb.x(), track.Top + ValueToPixel(value) - thumb.height() / 2);
}

void TMvTrackBar::PlaceThumbAndRepaint()
{
    PlaceThumbControl(FPosition);
    update();
}

bool TMvTrackBar::HandleMessage(UINT msg, WPARAM, LPARAM lparam)
{
    if (msg != WM_TRACKBAR_SETPOS)
        return false;
    // lParam carries a signed 32-bit position; wParam is not used.
    const double value = static_cast<int32_t>(static_cast<uint32_t>(lparam));
    // notify is false, so a posted position fires no OnChange. Only this message returns true.
    RunGuarded([&] { UpdatePosition(value, false); });
    return true;
}

// ---- properties ------------------------------------------------------------

void TMvTrackBar::SetMin(double value)
{
    // A min above FMax skips ApplyParams, which would throw. The field is still stored and the
    // thumb re-placed.
    if (value <= FMax)
        ApplyParams(true, GetPosition(), value, FMax);
    FMin = value;
    PlaceThumbAndRepaint();
}

void TMvTrackBar::SetMax(double value)
{
    // A max below FMin likewise skips ApplyParams but is stored.
    if (value >= FMin)
        ApplyParams(true, GetPosition(), FMin, value);
    FMax = value;
    PlaceThumbAndRepaint();
}

void TMvTrackBar::SetIncrement(double value)
{
    if (value == FIncrement)
        return;
    // Zero becomes 1 because UpdatePosition divides by the increment.
    FIncrement = value == 0 ? 1 : value;
}

void TMvTrackBar::SetOrientation(TMvTrackBarOrientation value)
{
    if (!StoreChanged(FOrientation, value))
        return;
    // Swapping the sides turns the default 150×45 horizontal bar into 45×150. Recreation then
    // resizes the thumb for the new axis.
    resize(height(), width());
    RecreateWnd();
}

void TMvTrackBar::SetThumbLength(int value)
{
    if (!StoreChanged(FThumbLength, value))
        return;
    ResizeUnpicturedThumb(true, value);
    update();
}

void TMvTrackBar::SetThumbThickness(int value)
{
    if (!StoreChanged(FThumbThickness, value))
        return;
    ResizeUnpicturedThumb(false, value);
    update();
}

void TMvTrackBar::ResizeUnpicturedThumb(bool acrossTrack, int side)
{
    TMvTrackIcon &thumb = *FThumbControl;
    if (!thumb.FSizeBitmap.isNull())
        return;  // with a picture the side applies at the next window creation
    // Across a horizontal track is the thumb's height.
    if (acrossTrack == Horizontal())
        thumb.resize(thumb.width(), side);
    else
        thumb.resize(side, thumb.height());
}

void TMvTrackBar::SetTabStop(bool value)
{
    FTabStop = value;
    // Without a tab stop the bar still takes the focus when clicked.
    setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

// ---- geometry --------------------------------------------------------------

TRect TMvTrackBar::GetTrackRect() const
{
    const int T = FThumbControl->width();
    const int H = FThumbControl->height();
    // Ticks on the top or left side push the track 7 pixels away from that edge.
    const int K = (FTickMarks == tmfcTopLeft || FTickMarks == tmfcBoth) ? 7 : 0;
    const int E = FSpacingEdgeTrackbar;
    const int L = FThumbLength;
    // With the defaults on a 150×45 horizontal bar, left is 5 + 5 = 10, top is 2 + 5 + 0 = 7,
    // right is 150 - 5 - 5 = 140 and bottom is 20 + 2 + 0 - 5 = 17. That makes a track 130 by 10.
    if (Horizontal())
        return {T / 2 + FSpacingLeftTop, E + FTrackInset + K, width() - T / 2 - FSpacingRightBottom,
                L + E + K - FTrackInset};
    return {E + FTrackInset + K, H / 2 + FSpacingLeftTop, L + E + K - FTrackInset,
            height() - H / 2 - FSpacingRightBottom};
}

int TMvTrackBar::TrackLength() const
{
    const TRect track = GetTrackRect();
    return Horizontal() ? track.Width() : track.Height();
}

int TMvTrackBar::ValueToPixel(double value) const
{
    double range = FMax - FMin;
    // An empty range counts as 1, so the division stays finite.
    if (range == 0)
        range = 1;
    const double W = TrackLength();
    // For 0..10 on a 130-pixel track, value 3 gives 39. Inverted, it gives 130 - 39 = 91.
    if (!FInverted)
        return TruncToInt(W / range * (value - FMin));
    return TruncToInt(W - W / range * (value - FMin));
}

double TMvTrackBar::PixelToValue(int pixel) const
{
    const int W = TrackLength();
    // A track without length has no scale: every pixel is the minimum end.
    double value = W > 0 ? FMin + (FMax - FMin) / W * pixel : FMin;
    // Inverting mirrors the value about the range centre: on 0..10, 3 becomes 7.
    if (FInverted)
        value = (FMax + FMin) - value;
    return value;
}

double TMvTrackBar::ClickToValue(int x) const
{
    double range = FMax - FMin;
    if (range == 0)
        range = 1;
    // The client x is scaled over the track length plus 10. With range 10 and track 130, x 70
    // gives trunc(10 * 70 / 140) = 5.
    const int divisor = TrackLength() + 10;
    // A track length of -10 makes the divisor zero, and that case answers 0.
    if (divisor == 0)
        return 0;
    return std::trunc(range * x / divisor);
}

// ---- position --------------------------------------------------------------

double TMvTrackBar::GetPosition() const
{
    return FPosition;
}

bool TMvTrackBar::IsReadOnly() const
{
    return FReadOnly;
}

// A hook for subclasses, called just before a notified position change is stored; it does nothing
// here.
void TMvTrackBar::BeforePositionChange() {}

void TMvTrackBar::NotifyChange()
{
    if (OnChange)
        OnChange(this);
}

void TMvTrackBar::UpdatePosition(double value, bool notify)
{
    if (std::isnan(value))
        return;  // no position to go to
    const double position = GetPosition();
    // Only a request at least half an increment away is snapped. A smaller one keeps its value and
    // then fails the test below.
    if (std::fabs(position - value) >= FIncrement / 2) {
        // Whole increments toward the value, then onto the absolute grid.
        const double steps = RoundHalfEven(std::fabs(value - position) / FIncrement);
        value = position + (value > position ? steps : -steps) * FIncrement;
        value = RoundHalfEven(value / FIncrement) * FIncrement;
        value = ClampToRange(value, FMin, FMax);
    }
    // From 3 with increment 1, a request of 3.4 changes nothing. The tolerance lets through moves
    // ending just short of a full increment, as when a Max lying off the grid clamps the value.
    if (std::fabs(position - value) + kTolerance >= FIncrement) {
        update();
        ApplyParams(notify, value, FMin, FMax);
        // The thumb goes where the bar now stands: with ReadOnly on that is
        // the old position.
        PlaceThumbControl(GetPosition());
    }
    // With track selection on, the selection end follows the value rounded to an int, even when
    // the move was not applied.
    if (FTrackSelected)
        FTrackSelectEnd = RoundToInt(value);
}

void TMvTrackBar::ApplyParams(bool notify, double pos, double min, double max)
{
    // A reversed range throws before anything is stored.
    if (max < min) {
        char text[128];
        std::snprintf(text, sizeof text, "%s property out of range", "TMvTrackBar");
        throw EInvalidOperation(text);
    }
    pos = ClampToRange(pos, min, max);
    // Crossing the 10000 size class either way recreates the window. The new bounds are stored
    // first, so creation places the thumb on the new scale.
    const bool wasLarge = (FMax - FMin) > kLargeRange;
    const bool isLarge = (max - min) > kLargeRange;
    if (wasLarge != isLarge) {
        FMin = min;
        FMax = max;
        RecreateWnd();
    }
    if (FMin != min)
        FMin = min;
    if (FMax != max)
        FMax = max;
    // Notification needs a change of the clamped position. With ReadOnly on, BeforePositionChange
    // and OnChange still fire, but FPosition keeps its value.
    if (FPosition != pos) {
        if (notify)
            BeforePositionChange();
        if (!IsReadOnly())
            FPosition = pos;
        if (notify)
            NotifyChange();
    }
}

// ---- mouse, keys, focus ----------------------------------------------------

bool TMvTrackBar::CanFocus() const
{
    return isVisible() && isEnabled();
}

QPoint TMvTrackBar::CursorClientPos() const
{
    return mapFromGlobal(QCursor::pos());
}

void TMvTrackBar::mousePressEvent(QMouseEvent *event)
{
    if (CanFocus())
        setFocus(Qt::MouseFocusReason);
    TMvCustomPanel::mousePressEvent(event);
    event->accept();  // the release must come back here to stop the repeat
    if (event->button() == Qt::LeftButton)
        RunGuarded([&] { ClickOnTrack(event->position().toPoint()); });
}

void TMvTrackBar::ClickOnTrack(QPoint cursor)
{
    // Clicks within 2 pixels of the track count. Others do nothing and start no repeat.
    if (!GetTrackRect().Inflated(2).Contains(cursor))
        return;
    // Created on the first click and kept for the later ones.
    if (!FRepeatTimer)
        FRepeatTimer = std::make_unique<TfcTrackRepeatTimer>();
    TfcTrackRepeatTimer &timer = *FRepeatTimer;
    const TMvTrackIcon &thumb = *FThumbControl;
    if (Horizontal()) {
        const int left = thumb.x();
        const int right = left + thumb.width();
        // Left of the thumb, a normal bar jumps straight to the clicked value and an inverted bar
        // steps one increment. The step's sign records the direction that RepeatTimerTick keeps
        // checking.
        if (cursor.x() < left) {
            if (!FInverted) {
                SetPosition(ClickToValue(cursor.x()));
                timer.FStep = -FIncrement;
            } else {
                SetPosition(GetPosition() + FIncrement);
                timer.FStep = FIncrement;
            }
        } else if (cursor.x() >= right) {
            if (!FInverted) {
                SetPosition(ClickToValue(cursor.x()));
                timer.FStep = FIncrement;
            } else {
                SetPosition(GetPosition() - FIncrement);
                timer.FStep = -FIncrement;
            }
        }
    } else {
        const int top = thumb.y();
        const int bottom = top + thumb.height();
        // A vertical bar only steps. Above the thumb lowers the value unless the bar is inverted.
        double step = 0;
        if (cursor.y() < top)
            step = FInverted ? FIncrement : -FIncrement;
        else if (cursor.y() >= bottom)
            step = FInverted ? -FIncrement : FIncrement;
        if (step != 0) {
            SetPosition(GetPosition() + step);
            timer.FStep = step;
        }
    }
    timer.OnTimer = [this] { RepeatTimerTick(); };
    // The first repeat waits 400 ms, and RepeatTimerTick then shortens the interval to 100 ms.
    timer.Start(400);
}

void TMvTrackBar::RepeatTimerTick()
{
    if (!FRepeatTimer)
        return;
    TfcTrackRepeatTimer &timer = *FRepeatTimer;
    timer.SetInterval(100);
    try {
        const QPoint cursor = CursorClientPos();
        const TMvTrackIcon &thumb = *FThumbControl;
        // Along the axis: before (left of / above) or beyond the thumb.
        int across, acrossLimit, along, thumbStart, thumbEnd;
        if (Horizontal()) {
            across = cursor.y();
            acrossLimit = height();
            along = cursor.x();
            thumbStart = thumb.x();
            thumbEnd = thumb.x() + thumb.width();
        } else {
            across = cursor.x();
            acrossLimit = width();
            along = cursor.y();
            thumbStart = thumb.y();
            thumbEnd = thumb.y() + thumb.height();
        }
        // Leaving the bar's band across the track stops the repeat, for example going above y 0 or
        // below the height on a horizontal bar.
        if (across < 0 || across > acrossLimit) {
            timer.Stop();
            return;
        }
        const bool before = along < thumbStart;
        const bool beyond = along >= thumbEnd;
        const double step = timer.FStep;
        // Stepping continues only while the cursor stays on the side whose direction the click
        // chose. Once the thumb reaches the cursor, the timer stops.
        if (!FInverted) {
            if (before && step < 0)
                SetPosition(GetPosition() - FIncrement);
            else if (beyond && step > 0)
                SetPosition(GetPosition() + FIncrement);
            else
                timer.Stop();
        } else {
            if (before && step > 0)
                SetPosition(GetPosition() + FIncrement);
            else if (beyond && step < 0)
                SetPosition(GetPosition() - FIncrement);
            else
                timer.Stop();
        }
    } catch (...) {
        // The timer stops before the error goes on, so a failing step does not run again every 100
        // ms.
        timer.Stop();
        throw;
    }
}

void TMvTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    TMvCustomPanel::mouseReleaseEvent(event);
    event->accept();
    // Releasing the button ends any repeat, wherever the cursor is.
    if (FRepeatTimer)
        FRepeatTimer->Stop();
}

void TMvTrackBar::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    // OnKeyDown sees every key first, including the ones the bar then handles.
    if (OnKeyDown)
        OnKeyDown(this, key, event->modifiers());
    // Inverting flips the direction, so Right lowers the position on an inverted bar. Page keys
    // move by PageSize, 2 by default.
    const double increment = FInverted ? -FIncrement : FIncrement;
    const double page = FInverted ? -FPageSize : FPageSize;
    double delta = 0;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        delta = increment;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        delta = -increment;
        break;
    case Qt::Key_PageDown:
        delta = page;
        break;
    case Qt::Key_PageUp:
        delta = -page;
        break;
    default:
        // Other keys go to the panel and are not accepted here.
        TMvCustomPanel::keyPressEvent(event);
        return;
    }
    event->accept();
    RunGuarded([&] { SetPosition(GetPosition() + delta); });
}

void TMvTrackBar::showEvent(QShowEvent *event)
{
    TMvCustomPanel::showEvent(event);
    // The first show creates the window, sizing and placing the thumb.
    HandleNeeded();
}

void TMvTrackBar::resizeEvent(QResizeEvent *event)
{
    TMvCustomPanel::resizeEvent(event);
    // The track follows the width: keep the thumb's hit area over the thumb.
    if (FWindowCreated)
        PlaceThumbControl(FPosition);
}

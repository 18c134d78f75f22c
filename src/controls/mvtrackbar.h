// TMvTrackBar: a self-drawn slider.
//
// It paints its own track, a partial fill from the minimum end up to the
// thumb, optional selection and marked ranges, optional ticks with labels,
// and a thumb drawn from a picture (or, without one, as a raised pointer).
// The thumb's hit area is a child control (TMvTrackIcon) kept over the
// painted thumb. Positions are doubles kept on a grid of Increment steps
// between Min and Max.
//
// The bar owns a window handle: message 1029 (WM_TRACKBAR_SETPOS) posted to
// Handle() moves it to lParam, read as a signed 32-bit value, without firing
// OnChange, which is how a player moves its seek bar along with playback.
// Every other applied change of the position (code, click, repeat, drag,
// key, a range change that moves it) fires OnChange.
//
// "Window creation" sizes and places the thumb control; it happens when the
// bar is first shown (or on HandleNeeded) and again when the orientation,
// the tick settings or the size class of the range change. A thumb picture
// set later sizes the thumb control only at the next creation.
#pragma once

#include <QColor>
#include <QImage>

#include <memory>

#include "MvCustomPanel.h"
#include "MvTrackBarText.h"
#include "MvTrackBarTypes.h"
#include "MvTrackIcon.h"
#include "Property.h"
#include "Rect.h"
#include "TrackRepeatTimer.h"
#include "WinTypes.h"

class QtWindowHandle;

class TMvTrackBar : public TMvCustomPanel {
public:
    explicit TMvTrackBar(QWidget *parent = nullptr);
    ~TMvTrackBar() override;

    // ---- window --------------------------------------------------------
    // The handle other parts post messages to; stable for the bar's life.
    HWND Handle() const;
    // Creates the window now if it was not yet (sizes and places the thumb).
    void HandleNeeded();
    bool HandleAllocated() const { return FWindowCreated; }
    // Creates the window again (only once it was created a first time).
    void RecreateWnd();

    // ---- properties ----------------------------------------------------
    double Min() const { return FMin; }
    void SetMin(double value);
    double Max() const { return FMax; }
    void SetMax(double value);
    double Position() const { return GetPosition(); }
    void SetPosition(double value) { UpdatePosition(value, true); }
    double Increment() const { return FIncrement; }
    void SetIncrement(double value);
    int PageSize() const { return FPageSize; }
    void SetPageSize(int value) { FPageSize = value; }
    double Frequency() const { return FFrequency; }
    void SetFrequency(double value) { RepaintOnChange(FFrequency, value); }
    TMvTrackBarOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TMvTrackBarOrientation value);
    bool Inverted() const { return FInverted; }
    void SetInverted(bool value) { FInverted = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    TfcTickMark TickMarks() const { return FTickMarks; }
    void SetTickMarks(TfcTickMark value) { if (StoreChanged(FTickMarks, value)) RecreateWnd(); }
    TfcTickStyle TickStyle() const { return FTickStyle; }
    void SetTickStyle(TfcTickStyle value) { if (StoreChanged(FTickStyle, value)) RecreateWnd(); }
    int ThumbLength() const { return FThumbLength; }
    void SetThumbLength(int value);
    int ThumbThickness() const { return FThumbThickness; }
    void SetThumbThickness(int value);
    int ThumbOffset() const { return FThumbOffset; }
    void SetThumbOffset(int value) { FThumbOffset = value; }
    const QColor &ThumbColor() const { return FThumbColor; }
    void SetThumbColor(const QColor &value) { RepaintOnChange(FThumbColor, value); }
    const QImage &TrackThumbIcon() const { return FThumbBitmap; }
    void SetTrackThumbIcon(const QImage &value) { FThumbBitmap = value; update(); }
    bool SliderVisible() const { return FSliderVisible; }
    void SetSliderVisible(bool value) { RepaintOnChange(FSliderVisible, value); }
    const QColor &TrackColor() const { return FTrackColor; }
    void SetTrackColor(const QColor &value) { RepaintOnChange(FTrackColor, value); }
    // An invalid colour means no partial fill.
    const QColor &TrackPartialFillColor() const { return FTrackPartialFillColor; }
    void SetTrackPartialFillColor(const QColor &value) { RepaintOnChange(FTrackPartialFillColor, value); }
    double SelStart() const { return FSelStart; }
    void SetSelStart(double value) { RepaintOnChange(FSelStart, value); }
    double SelEnd() const { return FSelEnd; }
    void SetSelEnd(double value) { RepaintOnChange(FSelEnd, value); }
    int TrackSelectStart() const { return FTrackSelectStart; }
    void SetTrackSelectStart(int value) { FTrackSelectStart = value; }
    int TrackSelectEnd() const { return FTrackSelectEnd; }
    void SetTrackSelectEnd(int value) { FTrackSelectEnd = value; }
    bool TrackSelected() const { return FTrackSelected; }
    void SetTrackSelected(bool value) { FTrackSelected = value; }
    int SpacingLeftTop() const { return FSpacingLeftTop; }
    void SetSpacingLeftTop(int value) { FSpacingLeftTop = value; PlaceThumbAndRepaint(); }
    int SpacingRightBottom() const { return FSpacingRightBottom; }
    void SetSpacingRightBottom(int value) { FSpacingRightBottom = value; PlaceThumbAndRepaint(); }
    int SpacingEdgeTrackbar() const { return FSpacingEdgeTrackbar; }
    void SetSpacingEdgeTrackbar(int value) { FSpacingEdgeTrackbar = value; update(); }
    bool DisableThemes() const { return FDisableThemes; }
    void SetDisableThemes(bool value) { FDisableThemes = value; }
    TMvTrackBarText &TextAttributes() { return *FTextAttributes; }
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);

    // ---- events --------------------------------------------------------
    TNotifyEvent OnChange;
    TfcDrawTickTextEvent OnDrawTickText;
    TKeyEvent OnKeyDown;

    // ---- geometry ------------------------------------------------------
    TRect GetTrackRect() const;
    int TrackLength() const;  // W
    int ValueToPixel(double value) const;
    double PixelToValue(int pixel) const;
    // The value a click at client x jumps to on a horizontal bar.
    double ClickToValue(int x) const;

    TMvTrackIcon &ThumbControl() const { return *FThumbControl; }
    // Absent until the first click on the track.
    TfcTrackRepeatTimer *RepeatTimer() const { return FRepeatTimer.get(); }
    static constexpr int FTrackInset = 5;

    // ---- position ------------------------------------------------------
    void UpdatePosition(double value, bool notify);
    void ApplyParams(bool notify, double pos, double min, double max);

    virtual void BeforePositionChange();
    virtual void RepeatTimerTick();
    virtual void DrawTickText(QPainter &painter, const QString &text, const TRect &rect,
                              double value);
    virtual bool IsReadOnly() const;
    virtual void DrawThumb(QPainter &painter, int x, int y);
    virtual double GetPosition() const;

    // Paints the whole bar (everything the screen shows) with `painter`.
    void Paint(QPainter &painter);
    // The bar repaints when it gains or loses the focus.
    bool RepaintOnFocus() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TMvTrackIcon;

    void CreateWnd();
    void SizeThumbControl();
    void PlaceThumbControl(double value);
    // Sizes a thumb control without a picture to a new thumb length (the
    // side across the track) or thickness (the side along it).
    void ResizeUnpicturedThumb(bool acrossTrack, int side);
    // Stores a property's new value and repaints; nothing when unchanged.
    template <typename T>
    void RepaintOnChange(T &field, const T &value)
    {
        if (StoreChanged(field, value))
            update();
    }
    // The track or its scale changed: the thumb's hit area goes over the
    // painted thumb again and the bar repaints.
    void PlaceThumbAndRepaint();
    void NotifyChange();
    bool CanFocus() const;
    bool HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
    QPoint CursorClientPos() const;
    void ClickOnTrack(QPoint cursor);

    // Painting steps, in their order.
    void PaintTrack(QPainter &painter, const TRect &track);
    void PaintSelection(QPainter &painter);
    void PaintTicks(QPainter &painter);
    void PaintTick(QPainter &painter, double value, int index);
    void PaintPartialFill(QPainter &painter, const TRect &track);
    void PaintMarkedRange(QPainter &painter);
    void PaintText(QPainter &painter);
    bool Horizontal() const { return FOrientation == trfcHorizontal; }

    double FMin = 0;
    double FMax = 10;
    double FPosition = 0;
    double FIncrement = 1;
    int FPageSize = 2;
    double FFrequency = 1;
    TMvTrackBarOrientation FOrientation = trfcHorizontal;
    bool FInverted = false;
    bool FReadOnly = false;
    TfcTickMark FTickMarks = tmfcBottomRight;
    TfcTickStyle FTickStyle = tsfcAuto;
    int FThumbLength = 20;
    int FThumbThickness = 10;
    int FThumbOffset = 2;
    QColor FThumbColor;
    QImage FThumbBitmap;
    bool FSliderVisible = true;
    QColor FTrackColor;
    QColor FTrackPartialFillColor;
    double FSelStart = 0;
    double FSelEnd = 0;
    int FTrackSelectStart = 0;
    int FTrackSelectEnd = 0;
    bool FTrackSelected = false;
    int FSpacingLeftTop = 5;
    int FSpacingRightBottom = 5;
    int FSpacingEdgeTrackbar = 2;
    bool FDisableThemes = false;
    bool FTabStop = true;

    std::unique_ptr<TMvTrackBarText> FTextAttributes;
    std::unique_ptr<TMvTrackIcon> FThumbControl;
    std::unique_ptr<TfcTrackRepeatTimer> FRepeatTimer;
    std::unique_ptr<QtWindowHandle> FWindowHandle;
    bool FWindowCreated = false;
};

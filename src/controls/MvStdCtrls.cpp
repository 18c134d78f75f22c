/*
 * Implements the picture button. Setters store pictures and reshow the current one, and Qt's mouse
 * events are routed to MouseEnter, MouseLeave, LeftButtonDown and LeftButtonUp, which pick the
 * normal, hover, pressed or gray picture. Every change runs SetShown, then RefreshWorkCopy, then
 * DrawCaption. This keeps FWorkPic free of any caption, while FCaptionShown records whether the
 * shown picture carries text. FSavedRect holds the bounds the button returns to after the
 * one-pixel moves of bsAdvanced hover and DownOffset presses.
 */
#include "MvStdCtrls.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

#include "Property.h"

TImgBtn::TImgBtn(QWidget *parent) : TImage(parent), FVer(QStringLiteral("Ver 1.3 Morvelsoft Corp."))
{
    resize(32, 32);
}

TImgBtn::~TImgBtn() = default;

void TImgBtn::Loaded()
{
    FSavedRect = BoundsRect();
}

// ---- pictures --------------------------------------------------------------

void TImgBtn::SetPic(const TPicture &value)
{
    // Copying a value type cannot fail here; the control repaints either way.
    if (isEnabled()) {
        FPic = value;
        ShowPicture(value);
    }
    repaint();
}

void TImgBtn::SetPicDown(const TPicture &value)
{
    // A disabled button ignores new pressed and hover pictures; the gray picture setter below has
    // no such check.
    if (isEnabled())
        FPicDown = value;
}

void TImgBtn::SetPicOver(const TPicture &value)
{
    if (isEnabled())
        FPicOver = value;
}

void TImgBtn::SetPicGray(const TPicture &value)
{
    FPicGray = value;
}

void TImgBtn::SetShown(const TPicture &picture)
{
    SetShownPicture(picture);
    // The caller decides whether a caption follows, so the flag is cleared here: the newly shown
    // picture carries no text yet.
    FCaptionShown = false;
}

void TImgBtn::ShowPicture(const TPicture &picture)
{
    SetShown(picture);
    RefreshWorkCopy();
    DrawCaption(false);
}

void TImgBtn::RefreshWorkCopy()
{
    // While a caption is on the shown picture, the work copy already holds
    // the clean picture: copying the shown one would draw the caption twice.
    if (!FCaptionShown)
        FWorkPic = Picture();
}

const TPicture &TImgBtn::CleanShown()
{
    return FCaptionShown ? FWorkPic : Picture();
}

void TImgBtn::MakeGrayPicture()
{
    const TPicture &shown = CleanShown();
    if (!shown.IsBitmap())
        return;
    // Converting to 24-bit RGB lets each pixel be walked as three consecutive bytes, whatever
    // format the source picture used.
    QImage gray = shown.Image().convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < gray.height(); ++y) {
        uchar *p = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x, p += 3) {
            // Three channels sum to at most 765, so the average stays within 0..255 before the
            // cast; for example 200, 100 and 30 give 110.
            const auto average = static_cast<uchar>((p[0] + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = average;
        }
    }
    FPicGray = TPicture(std::move(gray), TGraphicKind::Bitmap);
}

void TImgBtn::DrawCaption(bool pressed)
{
    if (!Picture().IsBitmap())
        return;  // captions exist only on bitmap pictures
    // A disabled button draws its caption over a gray copy of the clean picture, so the work copy
    // is replaced by the grayscale one first.
    if (!isEnabled()) {
        MakeGrayPicture();
        FWorkPic = FPicGray;
    }
    SetShown(FWorkPic);  // erases an earlier caption
    if (FCaption.isEmpty() || !Picture().IsBitmap())
        return;
    QImage &canvas = ShownPicture().Canvas();
    {
        QPainter painter(&canvas);
        painter.setFont(FFont);
        painter.setPen(FFontColor);
        const QSize text = QFontMetrics(FFont).size(0, FCaption);
        const int shift = pressed ? 1 : 0;
        // Centres the text on the canvas, one pixel right and down when pressed: a 32 by 32 canvas
        // with 20 by 12 text gives x 6 and y 10, or 7 and 11 when pressed.
        const int x = (canvas.width() - text.width()) / 2 + shift;
        const int y = (canvas.height() - text.height()) / 2 + shift;
        painter.drawText(QRect(QPoint(x, y), text), Qt::AlignLeft | Qt::AlignTop, FCaption);
    }
    // From here on RefreshWorkCopy leaves FWorkPic alone, because the shown picture now has text
    // on it.
    FCaptionShown = true;
    update();
}

void TImgBtn::FontChanged()
{
    DrawCaption(false);
}

// ---- properties ------------------------------------------------------------

void TImgBtn::SetStyle(TButtonStyle value)
{
    FStyle = value;
    SetShown(isEnabled() ? FPic : FPicGray);
    RefreshWorkCopy();
    DrawCaption(false);
    update();
}

void TImgBtn::SetPicBtn(TImgBtn *source)
{
    // Linking the same source again returns early, so no pictures are copied a second time.
    if (source == FPicBtn)
        return;
    FPicBtn = source;
    if (!source)
        return;
    // All three setters ignore the source while this button is disabled; ShowPicture then reshows
    // the button's own normal picture.
    SetPicDown(source->PicDown());
    SetPicOver(source->PicOver());
    SetPic(source->Pic());
    ShowPicture(FPic);
}

void TImgBtn::SetFont(const QFont &value)
{
    FFont = value;
    FontChanged();
}

void TImgBtn::SetFontColor(const QColor &value)
{
    FFontColor = value;
    FontChanged();
}

void TImgBtn::SetDown(bool value)
{
    // Only check buttons have a down state, and setting the current value does nothing.
    if (FStyle != bsCheck || value == FDown)
        return;
    FDown = value;
    ShowPicture(FDown ? FPicDown : FPic);
}

void TImgBtn::SetEnabled(bool value)
{
    if (value == isEnabled())
        return;
    // A disabled button shows its gray picture when one could be made (bitmap pictures only);
    // otherwise it keeps the normal or down picture.
    TPicture picked = FDown ? FPicDown : FPic;
    if (!value) {
        MakeGrayPicture();
        if (FPicGray.HasGraphic())
            picked = FPicGray;
    }
    SetShown(picked);
    // Qt's enabled flag changes before the caption is drawn, so DrawCaption grays the picture only
    // when the button is now disabled.
    setEnabled(value);
    RefreshWorkCopy();
    // While the left button is held, no caption is drawn over the new picture.
    if (!FPressed)
        DrawCaption(false);
    repaint();
}

void TImgBtn::SetCaption(const QString &value)
{
    if (StoreChanged(FCaption, value))
        DrawCaption(false);
}

// ---- mouse -----------------------------------------------------------------

void TImgBtn::MoveTo(int left, int top)
{
    move(left, top);
}

void TImgBtn::enterEvent(QEnterEvent *event)
{
    TImage::enterEvent(event);
    MouseEnter();
}

void TImgBtn::leaveEvent(QEvent *event)
{
    TImage::leaveEvent(event);
    MouseLeave();
}

void TImgBtn::mousePressEvent(QMouseEvent *event)
{
    TImage::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        LeftButtonDown();
}

void TImgBtn::mouseReleaseEvent(QMouseEvent *event)
{
    TImage::mouseReleaseEvent(event);  // runs the click first
    if (event->button() == Qt::LeftButton)
        LeftButtonUp();
}

void TImgBtn::MouseEnter()
{
    // Bounds are saved before the enabled check, so even a disabled button records its position on
    // each entry.
    FSavedRect = BoundsRect();
    if (!isEnabled())
        return;
    FMouseIn = true;
    if (FStyle == bsCheck) {
        // A down check button keeps its picture; no enter event either way.
        if (!FDown)
            ShowPicture(FPicOver);
        return;
    }
    if (FStyle == bsAdvanced)
        MoveTo(x() - 1, y() - 1);
    // Without a hover picture the shown picture stays, and only the caption is redrawn on a fresh
    // work copy.
    if (FPicOver.HasGraphic()) {
        ShowPicture(FDown ? FPicDown : FPicOver);
    } else {
        RefreshWorkCopy();
        DrawCaption(false);
    }
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TImgBtn::MouseLeave()
{
    if (!isEnabled())
        return;
    // An advanced button moved itself on entry: it goes back whether or not
    // it also moves when pressed.
    if (FDownOffset || FStyle == bsAdvanced)
        SetBoundsRect(FSavedRect);
    if (FStyle == bsCheck) {
        if (!FDown)
            ShowPicture(FPic);
        return;
    }
    FMouseIn = false;
    ShowPicture(FPic);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TImgBtn::LeftButtonDown()
{
    FPressed = true;
    if (FMouseIn)
        SetShown(FPicDown);
    if (FDownOffset) {
        // A button still within one pixel of its saved position is pushed one pixel down and
        // right; otherwise its current bounds become the saved bounds.
        if (std::abs(x() - FSavedRect.Left) < 2)
            MoveTo(FSavedRect.Left + 1, FSavedRect.Top + 1);
        else
            FSavedRect = BoundsRect();
    }
    RefreshWorkCopy();
    // The caption shifts by one pixel while pressed, except on check buttons.
    DrawCaption(FStyle != bsCheck);
}

void TImgBtn::LeftButtonUp()
{
    FPressed = false;
    // The button moves back only when it is within a pixel of the saved bounds, the same test the
    // press used before offsetting it.
    if (FDownOffset && std::abs(x() - FSavedRect.Left) < 2)
        MoveTo(FSavedRect.Left, FSavedRect.Top);
    // Check buttons keep the picture their down state chose; push buttons return to the normal
    // one.
    if (FStyle != bsCheck)
        SetShown(FPic);
    RefreshWorkCopy();
    DrawCaption(false);
}

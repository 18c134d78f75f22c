// TImgBtn: a button drawn entirely from pictures.
//
// It swaps between a normal, a hover, a pressed and a disabled picture as
// the mouse moves over it and presses it; works as a push button (bsBasic,
// bsAdvanced) or as a two-state check button (bsCheck, which its click
// handler sets Down on); draws a caption on bitmap pictures; and copies the
// picture set of another button (SetPicBtn), which is how the window swaps
// play and pause, sound on and sound off. Clicking runs OnClick or the
// linked action (TImage).
//
// Showing a picture always means: make it the shown picture, take a clean
// copy of it as the work picture, then draw the caption over the shown one.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "ImageControl.h"
#include "NotifyEvent.h"
#include "Picture.h"
#include "Rect.h"

enum TButtonStyle : uint8_t {
    bsBasic = 0,     // push button
    bsCheck = 1,     // check button with a down state
    bsAdvanced = 2,  // push button that moves one pixel up and left while hovered
};

class TImgBtn : public TImage {
public:
    explicit TImgBtn(QWidget *parent = nullptr);
    ~TImgBtn() override;

    const TPicture &Pic() const { return FPic; }
    void SetPic(const TPicture &value);
    const TPicture &PicDown() const { return FPicDown; }
    void SetPicDown(const TPicture &value);
    const TPicture &PicOver() const { return FPicOver; }
    void SetPicOver(const TPicture &value);
    const TPicture &PicGray() const { return FPicGray; }
    void SetPicGray(const TPicture &value);

    bool DownOffset() const { return FDownOffset; }
    void SetDownOffset(bool value) { FDownOffset = value; }
    const QString &Ver() const { return FVer; }
    void SetVer(const QString &value) { FVer = value; }
    TButtonStyle Style() const { return FStyle; }
    void SetStyle(TButtonStyle value);
    TImgBtn *PicBtn() const { return FPicBtn; }
    void SetPicBtn(TImgBtn *source);
    const QFont &Font() const { return FFont; }
    void SetFont(const QFont &value);
    const QColor &FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value);
    bool Down() const { return FDown; }
    void SetDown(bool value);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool value);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &value);

    // Takes the bounds the button was laid out with as its saved bounds;
    // call once the button is placed (mouse entries save them again).
    void Loaded();

    // State, for the window and for tests.
    bool MouseIn() const { return FMouseIn; }
    bool Pressed() const { return FPressed; }
    const TRect &SavedRect() const { return FSavedRect; }
    const TPicture &WorkPic() const { return FWorkPic; }

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void MouseEnter();
    void MouseLeave();
    void LeftButtonDown();
    void LeftButtonUp();

    // Shown picture, work copy, caption.
    void ShowPicture(const TPicture &picture);
    // Only the shown picture: the work copy is refreshed by the caller.
    void SetShown(const TPicture &picture);
    void RefreshWorkCopy();
    void DrawCaption(bool pressed);
    void FontChanged();
    void MakeGrayPicture();
    // The shown picture without the caption drawn over it.
    const TPicture &CleanShown();
    void MoveTo(int left, int top);

    bool FMouseIn = false;
    TRect FSavedRect;
    bool FDown = false;
    bool FPressed = false;
    TPicture FPic;
    TPicture FPicDown;
    TPicture FPicOver;
    TPicture FPicGray;
    TPicture FWorkPic;
    bool FDownOffset = false;
    QString FVer;
    TButtonStyle FStyle = bsBasic;
    QPointer<TImgBtn> FPicBtn;
    QString FCaption;
    QFont FFont;
    QColor FFontColor{0, 0, 0};
    // The caption is drawn on the shown picture; FWorkPic holds it clean.
    bool FCaptionShown = false;
};

// TImage: the picture control the skinned buttons are built on, also used
// for plain pictures (backgrounds, idle picture, logo).
//
// It shows one picture: at the top-left corner, centred, or stretched over
// the control; it can size itself to the picture; a transparent bitmap is
// drawn without its key colour (see TransparentDraw.h). It has the usual
// control extras: a hint shown as a tooltip when ShowHint is on, a Tag, a
// click and double-click event, and a linked action that supplies the hint
// and runs when the control is clicked without an OnClick handler.
#pragma once

#include <QPointer>
#include <QWidget>

#include "Action.h"
#include "NotifyEvent.h"
#include "Picture.h"
#include "Rect.h"

class TImage : public QWidget {
public:
    explicit TImage(QWidget *parent = nullptr);
    ~TImage() override;

    // The shown picture.
    const TPicture &Picture() const { return picture_; }
    void SetPicture(const TPicture &picture);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);
    bool Center() const { return center_; }
    void SetCenter(bool on);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);

    const QString &Hint() const { return hint_; }
    void SetHint(const QString &hint);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool on);

    TAction *Action() const { return action_; }
    void SetAction(TAction *action);

    // Bounds relative to the parent, right and bottom excluded.
    TRect BoundsRect() const { return TRect::FromQRect(geometry()); }
    void SetBoundsRect(const TRect &bounds) { setGeometry(bounds.ToQRect()); }

    // What a click does: OnClick when assigned, else the linked action.
    virtual void Click();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    int Tag = 0;

protected:
    // Qt's shown picture only; subclasses that keep more state use this.
    void SetShownPicture(const TPicture &picture);
    TPicture &ShownPicture() { return picture_; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void ApplyAutoSize();
    void UpdateToolTip();

    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
    QString hint_;
    bool showHint_ = false;
    QPointer<TAction> action_;
    QMetaObject::Connection actionConnection_;
    bool clicked_ = false;  // the left button went down on the control
};

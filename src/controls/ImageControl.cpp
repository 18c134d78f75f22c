/*
 * Draws one picture in a widget and turns mouse presses into clicks. A new picture resizes the
 * control under AutoSize and repaints it. A linked action supplies the hint through a connection
 * that is replaced on relinking. A click runs OnClick, or else the action.
 */
#include "ImageControl.h"

#include <QMouseEvent>
#include <QPainter>

#include "TransparentDraw.h"

TImage::TImage(QWidget *parent) : QWidget(parent) {}

TImage::~TImage()
{
    if (actionConnection_)
        QObject::disconnect(actionConnection_);
}

void TImage::SetPicture(const TPicture &picture)
{
    SetShownPicture(picture);
}

void TImage::SetShownPicture(const TPicture &picture)
{
    picture_ = picture;
    ApplyAutoSize();
    update();
}

void TImage::SetAutoSize(bool on)
{
    autoSize_ = on;
    ApplyAutoSize();
}

void TImage::ApplyAutoSize()
{
    // A picture without a size leaves the control's size unchanged.
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        resize(picture_.Width(), picture_.Height());
}

void TImage::SetStretch(bool on)
{
    stretch_ = on;
    update();
}

void TImage::SetCenter(bool on)
{
    center_ = on;
    update();
}

void TImage::SetTransparent(bool on)
{
    transparent_ = on;
    update();
}

void TImage::SetHint(const QString &hint)
{
    hint_ = hint;
    UpdateToolTip();
}

void TImage::SetShowHint(bool on)
{
    showHint_ = on;
    UpdateToolTip();
}

void TImage::UpdateToolTip()
{
    setToolTip(showHint_ ? hint_ : QString());
}

void TImage::SetAction(TAction *action)
{
    // Only one action's Changed signal is followed at a time.
    if (actionConnection_)
        QObject::disconnect(actionConnection_);
    action_ = action;
    if (!action)
        return;
    SetHint(action->Hint());
    actionConnection_ = QObject::connect(action, &TAction::Changed, this, [this] {
        if (action_)
            SetHint(action_->Hint());
    });
}

void TImage::Click()
{
    // OnClick takes precedence, so the action does not run when both are set.
    if (OnClick)
        OnClick(this);
    else if (action_)
        action_->Execute();
}

void TImage::paintEvent(QPaintEvent *)
{
    if (!picture_.HasGraphic())
        return;
    const QImage &image = picture_.Image();
    QRect target(0, 0, image.width(), image.height());
    if (stretch_)
        target = rect();
    else if (center_)
        target.moveTo((width() - image.width()) / 2, (height() - image.height()) / 2);
    QPainter painter(this);
    // Smoothing only matters when the picture is scaled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, stretch_);
    // Key-colour drawing applies only to bitmaps; other pictures are drawn as they are, even with
    // Transparent on.
    if (transparent_ && picture_.IsBitmap())
        DrawTransparentBitmap(painter, target, image);
    else
        painter.drawImage(target, image);
}

void TImage::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so that the release comes back here for the click.
    event->accept();
    if (event->button() == Qt::LeftButton)
        clicked_ = true;
}

void TImage::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !clicked_)
        return;
    clicked_ = false;
    // A release outside the control cancels the click, as it does on a button.
    if (rect().contains(event->position().toPoint()))
        Click();
}

void TImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click still presses (and later clicks)
    // the control, as a fast pair of clicks on a button should count twice.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

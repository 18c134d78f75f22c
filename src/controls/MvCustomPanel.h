// TMvCustomPanel: the panel the track bar is built on. It paints its
// background (in its parent's colour by default) and caption, fires OnEnter
// and OnExit when the mouse enters and leaves it, keeps a has-focus flag,
// and has an optional transparent mode in which it paints no background.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "NotifyEvent.h"

class QPainter;

class TMvCustomPanel : public QWidget {
public:
    explicit TMvCustomPanel(QWidget *parent = nullptr);
    ~TMvCustomPanel() override;

    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &caption);
    // With ParentColor on (the default) the panel takes its parent's colour.
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool on);
    QColor Color() const;
    void SetColor(const QColor &color);
    bool Focused() const { return FHasFocus; }

    virtual void SetTransparent(bool on);
    virtual bool IsTransparent() const;
    virtual bool RepaintOnFocus() const;

    TNotifyEvent OnEnter;  // the mouse entered the panel
    TNotifyEvent OnExit;   // the mouse left the panel

protected:
    // Background (unless transparent) and caption.
    void PaintPanel(QPainter &painter);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool FTransparent = false;
    bool FHasFocus = false;
    bool FParentColor = true;
    QColor FColor;
    QString FCaption;
};

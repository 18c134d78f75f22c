// TMvTrackBarText: the text settings of a track bar (its TextAttributes).
// Every change repaints the bar; the font is the bar's own font.
#pragma once

#include <QFont>
#include <QString>

#include "MvTrackBarTypes.h"

class TMvTrackBar;

class TMvTrackBarText {
public:
    // The owner is held by reference, so it must outlive these settings.
    explicit TMvTrackBarText(TMvTrackBar &owner);

    bool ShowText() const { return FShowText; }
    void SetShowText(bool value) { Store(FShowText, value); }
    TMvTrackBarTextPosition Position() const { return FPosition; }
    void SetPosition(TMvTrackBarTextPosition value) { Store(FPosition, value); }
    int OffsetX() const { return FOffsetX; }
    void SetOffsetX(int value) { Store(FOffsetX, value); }
    int OffsetY() const { return FOffsetY; }
    void SetOffsetY(int value) { Store(FOffsetY, value); }
    QFont Font() const;
    void SetFont(const QFont &value);
    const QString &DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString &value) { Store(FDisplayFormat, value); }
    int TickLabelFrequency() const { return FTickLabelFrequency; }
    void SetTickLabelFrequency(int value) { Store(FTickLabelFrequency, value); }
    const QString &TickDisplayFormat() const { return FTickDisplayFormat; }
    void SetTickDisplayFormat(const QString &value) { Store(FTickDisplayFormat, value); }

private:
    // Every setting repaints the bar.
    void Changed();
    // Stores and repaints even when the value is unchanged, so every setter call schedules an
    // update.
    template <typename T>
    void Store(T &field, const T &value)
    {
        field = value;
        Changed();
    }

    TMvTrackBar &FOwner;
    // Off by default, so the position text appears only after SetShowText(true).
    bool FShowText = false;
    TMvTrackBarTextPosition FPosition = tbtLeft;
    int FOffsetX = 0;
    int FOffsetY = 0;
    // When empty, the position is written with FloatToText instead of FormatFloat.
    QString FDisplayFormat;
    // Zero by default, and any value below 1 shows no tick labels, because tick painting skips
    // labels then.
    int FTickLabelFrequency = 0;
    QString FTickDisplayFormat;
};

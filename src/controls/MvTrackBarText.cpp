#include "MvTrackBarText.h"

#include "mvtrackbar.h"

TMvTrackBarText::TMvTrackBarText(TMvTrackBar &owner) : FOwner(owner) {}

void TMvTrackBarText::Changed()
{
    FOwner.update();
}

void TMvTrackBarText::SetShowText(bool value)
{
    FShowText = value;
    Changed();
}

void TMvTrackBarText::SetPosition(TMvTrackBarTextPosition value)
{
    FPosition = value;
    Changed();
}

void TMvTrackBarText::SetOffsetX(int value)
{
    FOffsetX = value;
    Changed();
}

void TMvTrackBarText::SetOffsetY(int value)
{
    FOffsetY = value;
    Changed();
}

QFont TMvTrackBarText::Font() const
{
    return FOwner.font();
}

void TMvTrackBarText::SetFont(const QFont &value)
{
    FOwner.setFont(value);
    Changed();
}

void TMvTrackBarText::SetDisplayFormat(const QString &value)
{
    FDisplayFormat = value;
    Changed();
}

void TMvTrackBarText::SetTickLabelFrequency(int value)
{
    FTickLabelFrequency = value;
    Changed();
}

void TMvTrackBarText::SetTickDisplayFormat(const QString &value)
{
    FTickDisplayFormat = value;
    Changed();
}

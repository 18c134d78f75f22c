/*
 * Routes the text settings to their owning track bar: the font is read from and written to the bar
 * itself, and every change schedules a repaint.
 */
#include "MvTrackBarText.h"

#include "mvtrackbar.h"

TMvTrackBarText::TMvTrackBarText(TMvTrackBar &owner) : FOwner(owner) {}

void TMvTrackBarText::Changed()
{
    FOwner.update();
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

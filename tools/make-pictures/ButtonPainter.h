// The faces of the transport buttons in their three states: a glyph alone
// when idle, on a soft accent disc under the mouse, on a deep accent disc
// (glyph nudged down) while pressed. The play and pause buttons are larger
// accent discs.
#pragma once

#include <QImage>

#include "Glyphs.h"

enum class ButtonState { Normal, Hover, Pressed };

// A 32 x 31 button whose glyph is centred at x = centreX.
QImage PaintSmallButton(Glyph glyph, ButtonState state, qreal centreX = 16);

// A 48 x 46 button (play, pause).
QImage PaintLargeButton(Glyph glyph, ButtonState state);

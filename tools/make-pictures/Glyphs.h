// The symbols of the transport buttons, as filled vector shapes centred on
// the origin and about 16 pixels across.
#pragma once

#include <QPainterPath>
#include <QString>

enum class Glyph { Open, Slow, Play, Pause, Fast, Stop, FrameBack, FrameForward, Snapshot,
                   SoundOn, SoundOff };

QPainterPath GlyphPath(Glyph glyph);

// The colours of the player's skin: dark panels with light-blue accents on
// the window's light blue, so the strip reads as one piece with the window.
#pragma once

#include <QColor>

namespace skin {

inline const QColor kWindow{158, 208, 247};  // the main window's colour

inline const QColor kPanelTop{0x44, 0x4f, 0x5d};
inline const QColor kPanelMiddle{0x2a, 0x32, 0x3d};
inline const QColor kPanelBottom{0x1b, 0x21, 0x29};
inline const QColor kPanelBorder{0x0d, 0x11, 0x16};

inline const QColor kAccent{0x2f, 0x97, 0xea};
inline const QColor kAccentLight{0x7c, 0xc6, 0xff};
inline const QColor kAccentDark{0x12, 0x5a, 0xa3};

inline const QColor kGlyph{0xd3, 0xdd, 0xe8};
inline const QColor kGlyphBright{0xff, 0xff, 0xff};

inline const QColor kLcdTop{0xee, 0xf7, 0xfd};
inline const QColor kLcdBottom{0xc9, 0xe4, 0xf7};

// The idle picture is flat in this colour around its centre, and the logo's
// background is the same colour, so the logo sits on it without a seam.
inline const QColor kIdleCentre{0x1f, 0x2a, 0x37};
inline const QColor kIdleEdge{0x08, 0x0b, 0x0f};

}  // namespace skin

// The named colours the controls paint with. The 3D colours are the classic
// desktop ones, fixed here so that every machine paints the same pixels.
#pragma once

#include <QColor>

namespace SystemColors {

inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor cl3DDkShadow{105, 105, 105};
inline const QColor cl3DLight{227, 227, 227};
inline const QColor clHighlight{0, 120, 215};
inline const QColor clGray{128, 128, 128};
inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clRed{255, 0, 0};
inline const QColor clLime{0, 255, 0};
inline const QColor clSkyBlue{166, 202, 240};
// "No colour": an invalid QColor, so isValid() tells whether one is set.
inline const QColor clNone{};

}  // namespace SystemColors

// The player's larger pictures: the two panel backgrounds, the track
// thumb, the idle picture and the logo.
#pragma once

#include <QImage>

// 403 x 47: the transport panel, with a recessed slot in the window colour
// where the volume bar (304, 17, 81 x 18) sits.
QImage PaintTransportPanel();
// 183 x 49: the status panel, a light display for the black status texts.
QImage PaintStatusPanel();
// 16 x 16: a dark knob with a blue jewel; transparent corners, so the
// bottom-left pixel is black (the thumb's transparent colour).
QImage PaintTrackThumb();
// 608 x 377: the idle picture behind the logo.
QImage PaintIdlePicture();
// 128 x 128: the logo, on the idle picture's centre colour.
QImage PaintLogo();

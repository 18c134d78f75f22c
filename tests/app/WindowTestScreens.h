// The monitors the window suites run on under the offscreen platform: a
// primary one and a second one to its right, of a different size.
#pragma once

#include <QRect>

inline const QRect kPrimaryScreen(0, 0, 1280, 1024);
inline const QRect kSecondScreen(1280, 0, 1920, 1080);

// True when the suites run on those monitors (the offscreen platform with
// the configuration written by the test program).
bool RunsOnTestScreens();

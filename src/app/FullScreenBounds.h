// The full-screen toggle's geometry, apart from any window so that it can be
// checked for every frame, monitor and saved-bounds combination.
//
// Full screen here means the window's outer bounds (frame and caption
// included) cover the monitor; the window keeps its frame. Whether a window
// is in full screen is not stored: a window whose outer width is within 9
// pixels of its monitor's width counts as full screen, so a window maximised
// by the window manager or dragged to the monitor's width counts too.
#pragma once

#include <QRect>
#include <QSize>

#include "Rect.h"

// True when a window `outerWidth` wide spans a monitor `monitorWidth` wide:
// the two differ by 9 pixels or less.
bool SpansMonitorWidth(int outerWidth, int monitorWidth);

struct FullScreenChange {
    QRect client;       // the window's new client geometry, in screen coordinates
    TRect savedBounds;  // the saved outer bounds afterwards
    bool fullScreen = false;  // true when the change enters full screen
};

// What one double-click does to a window whose outer bounds are `outer` and
// whose client area is `client` (both in screen coordinates; their difference
// is the window frame), on a monitor covering `monitor`, with `saved` the
// outer bounds saved when the window last entered full screen (empty when it
// never did).
//
// - Not spanning the monitor: the outer bounds are saved and the window's
//   outer bounds become the monitor's area.
// - Spanning it: the window goes back to the saved outer bounds. When nothing
//   was saved (a window maximised by the window manager, or made as wide as
//   the monitor by hand), or the saved bounds would leave no client area,
//   the window takes the `designedClient` size centred on the monitor
//   instead, so that the click always gives a visible, ordinary window. The
//   saved bounds stay as they were.
FullScreenChange ToggleFullScreen(const QRect &outer, const QRect &client, const QRect &monitor, const TRect &saved,
                                  QSize designedClient);

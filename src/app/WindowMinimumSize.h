// The smallest window at which the whole control strip stays visible.
//
// The status panel and the transport panel sit side by side under the seek
// bar, `gap` pixels apart, and the window centres them as a pair with
// left = (width - control - state) / 2 (truncating; the gap is not counted,
// so the pair sits two pixels right of centre). The seek bar and both panels
// are anchored to the bottom, the video panel fills the rest.
#pragma once

#include <QSize>

struct ControlStripLayout {
    int stateWidth = 0;       // status panel
    int controlWidth = 0;     // transport panel with the volume bar
    int gap = 0;              // between the two panels
    int videoTop = 0;         // the video panel's top
    int belowVideo = 0;       // from the video panel's bottom to the window's (seek bar and panels)
    int minimumVideoHeight = 0;
};

// The narrowest width at which both panels lie inside the window and the
// lowest height that leaves the video panel `minimumVideoHeight`.
QSize MinimumWindowSize(const ControlStripLayout &layout);

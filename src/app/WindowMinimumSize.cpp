#include "WindowMinimumSize.h"

QSize MinimumWindowSize(const ControlStripLayout &layout)
{
    const int pair = layout.stateWidth + layout.gap + layout.controlWidth;
    // The pair's left edge follows the window's own centring formula, so try
    // widths from the pair's own upward until its right edge fits.
    int width = pair;
    for (;; ++width) {
        const int left = (width - layout.controlWidth - layout.stateWidth) / 2;
        if (left >= 0 && left + pair <= width)
            break;
    }
    return QSize(width, layout.videoTop + layout.minimumVideoHeight + layout.belowVideo);
}

/*
 * Works out one full-screen toggle: the frame is the gap between outer and client bounds,
 * SpansMonitorWidth picks the direction, and the new client area is the monitor, the saved bounds
 * or a centred designed size, each minus that frame.
 */
#include "FullScreenBounds.h"

#include <QMargins>

#include <algorithm>
#include <cstdlib>

namespace {

// The frame around the client area: caption and borders.
QMargins FrameMargins(const QRect &outer, const QRect &client)
{
    // Example: outer 800x630 at 0,0 with client 784x592 at 8,30 gives margins 8, 30, 8, 8.
    return QMargins(client.left() - outer.left(), client.top() - outer.top(),
                    (outer.left() + outer.width()) - (client.left() + client.width()),
                    (outer.top() + outer.height()) - (client.top() + client.height()));
}

// The client area of a window of `designedClient` size whose outer bounds are
// centred on the monitor (kept on it when the window is larger).
QRect CentredClient(const QRect &monitor, const QMargins &frame, QSize designedClient)
{
    const int outerWidth = designedClient.width() + frame.left() + frame.right();
    const int outerHeight = designedClient.height() + frame.top() + frame.bottom();
    // A window wider than the monitor starts at its left edge rather than off it.
    const int left = monitor.left() + std::max(0, (monitor.width() - outerWidth) / 2);
    const int top = monitor.top() + std::max(0, (monitor.height() - outerHeight) / 2);
    return QRect(left + frame.left(), top + frame.top(), designedClient.width(), designedClient.height());
}

}  // namespace

bool SpansMonitorWidth(int outerWidth, int monitorWidth)
{
    return std::abs(outerWidth - monitorWidth) <= 9;
}

FullScreenChange ToggleFullScreen(const QRect &outer, const QRect &client, const QRect &monitor, const TRect &saved,
                                  QSize designedClient)
{
    const QMargins frame = FrameMargins(outer, client);
    FullScreenChange change;
    if (!SpansMonitorWidth(outer.width(), monitor.width())) {
        change.savedBounds = TRect::FromQRect(outer);
        // Removing the frame makes the outer bounds equal the monitor's.
        change.client = monitor.marginsRemoved(frame);
        change.fullScreen = true;
        return change;
    }
    change.savedBounds = saved;
    change.client = saved.ToQRect().marginsRemoved(frame);
    // Saved bounds no larger than the frame leave no client area, so they fall back like an empty
    // save.
    if (saved.IsEmpty() || change.client.width() <= 0 || change.client.height() <= 0)
        change.client = CentredClient(monitor, frame, designedClient);
    return change;
}

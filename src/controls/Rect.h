// A rectangle given by its edges, right and bottom excluded, as the controls'
// geometry is written: a track from left 8 to right 589 is 581 pixels long.
#pragma once

#include <QPoint>
#include <QRect>

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(QPoint p) const
    {
        return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom;
    }
    // Grown by d on every side (shrunk when d is negative).
    TRect Inflated(int d) const { return {Left - d, Top - d, Right + d, Bottom + d}; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    static TRect FromQRect(const QRect &r)
    {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    bool operator==(const TRect &) const = default;
};

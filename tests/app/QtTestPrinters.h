// Readable GoogleTest failure messages for the Qt value types the window
// suites compare, and for TRect (found by argument-dependent lookup).
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

#include "Rect.h"

inline void PrintTo(const QPoint &p, std::ostream *out) { *out << p.x() << "," << p.y(); }
inline void PrintTo(const QSize &s, std::ostream *out) { *out << s.width() << "x" << s.height(); }
inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QString &s, std::ostream *out) { *out << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor &c, std::ostream *out)
{
    if (c.isValid())
        *out << "rgb(" << c.red() << ", " << c.green() << ", " << c.blue() << ")";
    else
        *out << "no colour";
}
// Edges: left, top, right, bottom.
inline void PrintTo(const TRect &r, std::ostream *out)
{
    *out << "{" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << "}";
}

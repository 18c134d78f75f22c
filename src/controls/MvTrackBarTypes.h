// The enumerations and event types of the track bar.
#pragma once

#include <QString>
#include <qnamespace.h>

#include <cstdint>
#include <functional>

#include "Rect.h"

class QObject;

enum TMvTrackBarOrientation : uint8_t { trfcHorizontal, trfcVertical };
enum TfcTickMark : uint8_t { tmfcBottomRight, tmfcTopLeft, tmfcBoth };
enum TfcTickStyle : uint8_t { tsfcNone, tsfcAuto, tsfcManual };
enum TMvTrackBarTextPosition : uint8_t { tbtLeft, tbtRight, tbtTop, tbtBottom };

// Fired before a tick label is drawn: the handler may change the text and
// its rectangle, or clear doDefault to draw the label itself.
using TfcDrawTickTextEvent = std::function<void(QObject *sender, double tickValue,
                                                QString &tickText, TRect &rect, bool &doDefault)>;

// Key pressed on a control: the handler may set key to 0 to swallow it.
using TKeyEvent = std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)>;

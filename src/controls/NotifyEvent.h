// The plain notification callback of the controls: empty when unassigned,
// so callers test it before each call.
#pragma once

#include <functional>

class QObject;

using TNotifyEvent = std::function<void(QObject *sender)>;

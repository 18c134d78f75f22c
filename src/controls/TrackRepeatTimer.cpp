#include "TrackRepeatTimer.h"

#include "ControlErrors.h"

TfcTrackRepeatTimer::TfcTrackRepeatTimer()
{
    // An error must not leave Qt's event loop: it goes to the control error
    // handler (the handler has already stopped the timer).
    QObject::connect(&FTimer, &QTimer::timeout, [this] { RunGuarded([this] { Tick(); }); });
}

void TfcTrackRepeatTimer::Start(int intervalMs)
{
    FTimer.start(intervalMs);
}

void TfcTrackRepeatTimer::Stop()
{
    FTimer.stop();
}

void TfcTrackRepeatTimer::SetInterval(int intervalMs)
{
    FTimer.setInterval(intervalMs);
}

void TfcTrackRepeatTimer::Tick()
{
    if (OnTimer)
        OnTimer();
}

// TfcTrackRepeatTimer: the timer that repeats a click on a track bar's
// track while the button is held. It carries the signed step of the click.
// Tick() runs the handler as an elapsed interval would, so the repeat can
// be driven without waiting.
#pragma once

#include <QTimer>

#include <functional>

class TfcTrackRepeatTimer {
public:
    TfcTrackRepeatTimer();

    // Starts (or restarts) the timer with the given interval.
    void Start(int intervalMs);
    void Stop();
    bool Active() const { return FTimer.isActive(); }
    int Interval() const { return FTimer.interval(); }
    // Changes the interval; a running timer restarts with it.
    void SetInterval(int intervalMs);
    void Tick();

    double FStep = 0;
    std::function<void()> OnTimer;

private:
    QTimer FTimer;
};

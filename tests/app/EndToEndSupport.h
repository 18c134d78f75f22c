// What the end-to-end suites share: waiting on the window while Qt runs
// its events, and reading the frame number stamped into the picture on show.
// Each series' suite is a file of its own in the same test program.
#pragma once

#include <QImage>

#include <functional>
#include <string>

#include "Main.h"

// Runs Qt's events until `done` answers true; false after `timeoutMs`.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000);
// The frame number stamped into a picture, -1 when there is none.
int StampOf(const QImage &picture);
// The stamp of the picture on show in the window, once presenting has
// settled (the same stamp ten times in a row, at most 3 s).
int ShownStamp(TfrmMain &window);
// The newest JPEG written to the snapshot folder in the last 10 s, or "".
std::string NewestSnapshot();
// Clicks the snapshot button (the engine's library writes the JPEG itself)
// and answers NewestSnapshot().
std::string TakeSnapshot(TfrmMain &window);

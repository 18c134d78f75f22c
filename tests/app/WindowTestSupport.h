// What the window suites on the fake playback libraries share: running Qt's
// events for a while, binding every engine's library to its fake, a small
// recording the HX engine takes, and the check that a status text fits.
#pragma once

#include <string>

class QLabel;

// Runs Qt's events for `ms` milliseconds.
void ProcessEvents(int ms = 20);

// Binds the five playback libraries to the fake ones that record their calls
// (the build's "full" fake set), as the program binds the real ones.
void LoadFakePlaybackLibraries();

// Writes an HXVS recording of a few numbered bytes at `path`: the sniffer
// gives it to the HX engine, whose fake library opens anything.
void WriteHxvRecording(const std::string &path);

// True when the label's text is whole in the label.
bool TextFits(const QLabel *label);

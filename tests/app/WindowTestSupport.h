// What the window suites on the fake playback libraries share: running Qt's
// events for a while, and binding every engine's library to its fake.
#pragma once

// Runs Qt's events for `ms` milliseconds.
void ProcessEvents(int ms = 20);

// Binds the five playback libraries to the fake ones that record their calls
// (the build's "full" fake set), as the program binds the real ones.
void LoadFakePlaybackLibraries();

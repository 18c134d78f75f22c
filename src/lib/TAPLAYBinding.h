// Binding unit of TAPlay.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 105 lookups of 104 names; TAPlay_RealeseSDK is looked up without a check.
#pragma once

// The library's C header: the entry points this unit binds.
#include "playback/include/TAPLAY.h"

#include "LibraryBinding.h"

namespace TAPLAY {

// TAPlayLoaded, TAPlayHandle, LoadTAPlay(), TAPlayBinding() and a
// procedure variable per entry point (LibraryBinding.h).
DECLARE_BINDING_UNIT(TAPlay, TAPLAY_EXPORTS)

}  // namespace TAPLAY

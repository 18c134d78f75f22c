// Binding unit of DHPLAY.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 104 lookups of 103 names, all checked; PLAY_SetDisplayType is looked up twice.
#pragma once

// The library's C header: the entry points this unit binds.
#include "playback/include/DHPLAY.h"

#include "LibraryBinding.h"

// Its lookup list: every entry checked, none looked up without a check.
#define DHPLAY_LOOKUPS(X, X_DUP, X_UNCHECKED) DHPLAY_EXPORTS(X, X_DUP)

namespace DHPLAY {

// DHPlayLoaded, DHPlayHandle, LoadDHPlay(), DHPlayBinding() and a
// procedure variable per entry point (LibraryBinding.h).
DECLARE_BINDING_UNIT(DHPlay, DHPLAY_LOOKUPS)

}  // namespace DHPLAY

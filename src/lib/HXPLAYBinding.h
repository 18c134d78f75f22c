// Binding unit of HXPLAY.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 104 lookups of 103 names, all checked; HXPlay_SetDisplayType is looked up twice.
#pragma once

// The library's C header: the entry points this unit binds.
#include "playback/include/HXPLAY.h"

#include "LibraryBinding.h"

// Its lookup list: every entry checked, none looked up without a check.
#define HXPLAY_LOOKUPS(X, X_DUP, X_UNCHECKED) HXPLAY_EXPORTS(X, X_DUP)

namespace HXPLAY {

// HXPlayLoaded, HXPlayHandle, LoadHXPlay(), HXPlayBinding() and a
// procedure variable per entry point (LibraryBinding.h).
DECLARE_BINDING_UNIT(HXPlay, HXPLAY_LOOKUPS)

}  // namespace HXPLAY

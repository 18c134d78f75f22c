// Binding unit of DHPLAY.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 104 lookups of 103 names, all checked; PLAY_SetDisplayType is looked up twice.
#pragma once

#include "WinTypes.h"  // HMODULE, PLAYAPI

// The library's C header: the entry points this unit binds.
#include "playback/include/DHPLAY.h"

#include "LibraryBinding.h"

namespace DHPLAY {

extern bool DHPlayLoaded;     // true from the moment the load succeeded
extern HMODULE DHPlayHandle;  // result of the load call

// The binding routine; the caller learns the outcome from DHPlayLoaded. May
// raise EAssertionFailed when the library lacks a checked entry point.
void LoadDHPlay();

// One procedure variable per entry point, named after it; null until bound.
#define DHPLAY_DECLARE_VARIABLE(name) extern decltype(&::name) name;
#define DHPLAY_NO_VARIABLE(name)
DHPLAY_EXPORTS(DHPLAY_DECLARE_VARIABLE, DHPLAY_NO_VARIABLE)
#undef DHPLAY_DECLARE_VARIABLE
#undef DHPLAY_NO_VARIABLE

// The unit's library, lookup list and assertion lines (for tests).
const BindingUnit &DHPlayBinding();

}  // namespace DHPLAY

// Binding unit of TAPlay.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 105 lookups of 104 names; TAPlay_RealeseSDK is looked up without a check.
#pragma once

#include "WinTypes.h"  // HMODULE, PLAYAPI

// The library's C header: the entry points this unit binds.
#include "playback/include/TAPLAY.h"

#include "LibraryBinding.h"

namespace TAPLAY {

extern bool TAPlayLoaded;     // true from the moment the load succeeded
extern HMODULE TAPlayHandle;  // result of the load call

// The binding routine; the caller learns the outcome from TAPlayLoaded. May
// raise EAssertionFailed when the library lacks a checked entry point.
void LoadTAPlay();

// One procedure variable per entry point, named after it; null until bound.
#define TAPLAY_DECLARE_VARIABLE(name) extern decltype(&::name) name;
#define TAPLAY_NO_VARIABLE(name)
TAPLAY_EXPORTS(TAPLAY_DECLARE_VARIABLE, TAPLAY_NO_VARIABLE, TAPLAY_DECLARE_VARIABLE)
#undef TAPLAY_DECLARE_VARIABLE
#undef TAPLAY_NO_VARIABLE

// The unit's library, lookup list and assertion lines (for tests).
const BindingUnit &TAPlayBinding();

}  // namespace TAPLAY

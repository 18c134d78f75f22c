// Binding unit of HXPLAY.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 104 lookups of 103 names, all checked; HXPlay_SetDisplayType is looked up twice.
#pragma once

#include "WinTypes.h"  // HMODULE, PLAYAPI

// The library's C header: the entry points this unit binds.
#include "playback/include/HXPLAY.h"

#include "LibraryBinding.h"

namespace HXPLAY {

extern bool HXPlayLoaded;     // true from the moment the load succeeded
extern HMODULE HXPlayHandle;  // result of the load call

// The binding routine; the caller learns the outcome from HXPlayLoaded. May
// raise EAssertionFailed when the library lacks a checked entry point.
void LoadHXPlay();

// One procedure variable per entry point, named after it; null until bound.
#define HXPLAY_DECLARE_VARIABLE(name) extern decltype(&::name) name;
#define HXPLAY_NO_VARIABLE(name)
HXPLAY_EXPORTS(HXPLAY_DECLARE_VARIABLE, HXPLAY_NO_VARIABLE)
#undef HXPLAY_DECLARE_VARIABLE
#undef HXPLAY_NO_VARIABLE

// The unit's library, lookup list and assertion lines (for tests).
const BindingUnit &HXPlayBinding();

}  // namespace HXPLAY

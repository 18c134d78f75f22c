// Binding unit of XMPLAY.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 104 lookups of 103 names, all checked; XMPlay_SetDisplayType is looked up twice.
#pragma once

#include "WinTypes.h"  // HMODULE, PLAYAPI

// The library's C header: the entry points this unit binds.
#include "playback/include/XMPLAY.h"

#include "LibraryBinding.h"

namespace XMPLAY {

extern bool XMPlayLoaded;     // true from the moment the load succeeded
extern HMODULE XMPlayHandle;  // result of the load call

// The binding routine; the caller learns the outcome from XMPlayLoaded. May
// raise EAssertionFailed when the library lacks a checked entry point.
void LoadXMPlay();

// One procedure variable per entry point, named after it; null until bound.
#define XMPLAY_DECLARE_VARIABLE(name) extern decltype(&::name) name;
#define XMPLAY_NO_VARIABLE(name)
XMPLAY_EXPORTS(XMPLAY_DECLARE_VARIABLE, XMPLAY_NO_VARIABLE)
#undef XMPLAY_DECLARE_VARIABLE
#undef XMPLAY_NO_VARIABLE

// The unit's library, lookup list and assertion lines (for tests).
const BindingUnit &XMPlayBinding();

}  // namespace XMPLAY

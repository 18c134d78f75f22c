// Binding unit of XMPLAY.DLL: loads the library once, when the first engine of
// its vendor is created, and keeps one procedure variable per entry point.
// 104 lookups of 103 names, all checked; XMPlay_SetDisplayType is looked up twice.
#pragma once

// The library's C header: the entry points this unit binds.
#include "playback/include/XMPLAY.h"

#include "LibraryBinding.h"

// Its lookup list: every entry checked, none looked up without a check.
#define XMPLAY_LOOKUPS(X, X_DUP, X_UNCHECKED) XMPLAY_EXPORTS(X, X_DUP)

namespace XMPLAY {

// XMPlayLoaded, XMPlayHandle, LoadXMPlay(), XMPlayBinding() and a
// procedure variable per entry point (LibraryBinding.h).
DECLARE_BINDING_UNIT(XMPlay, XMPLAY_LOOKUPS)

}  // namespace XMPLAY

// Binding unit of PlayM4.dll, the hik engine's library. Unlike the units in
// src/lib it binds once at program start (the program's entry calls
// LoadRealPlayApi before the window exists), leaves the error mode alone,
// checks no entry point (a missing one stays null without any report) and
// has no loaded flag: a non-zero PlayM4Handle means loaded.
#pragma once

#include "WinTypes.h"  // HMODULE, PLAYAPI

// The library's C header: the entry points this unit binds.
#include "playback/include/PlayM4.h"

namespace AllRealPlayApi {

extern HMODULE PlayM4Handle;  // 0 while the library is not loaded

// Loads "PlayM4.dll" and resolves every entry point in order; right after
// PlayM4_SetJpegQuality is resolved it is called once with 100. Answers true
// when the library was loaded, false when the load failed (then nothing is
// resolved). While the library is held, a further call answers true and
// neither loads nor resolves again.
bool LoadRealPlayApi();

// Resolves one name in the loaded library: the entry point, or null when the
// library does not export it or nothing is loaded.
void *GetApiProc(const char *name);

// Frees the library when it is loaded and sets the handle back to 0. Answers
// true. Also runs at program end.
bool FreeRealPlayApi();

// One variable per entry point, named after it; null until resolved.
#define ALLREALPLAYAPI_DECLARE_VARIABLE(name) extern decltype(&::name) name;
PLAYM4_EXPORTS(ALLREALPLAYAPI_DECLARE_VARIABLE)
#undef ALLREALPLAYAPI_DECLARE_VARIABLE

// The JPEG quality the binding hands to the library.
inline constexpr int32_t kJpegQuality = 100;

}  // namespace AllRealPlayApi

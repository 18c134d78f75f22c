// The handful of Windows names the player's units are written against,
// mapped onto this platform layer. Nothing here calls the operating system.
#pragma once

#include <cstdint>

#include "playback/include/pf_window.h"

// Standard calling convention of exported library functions: __stdcall on
// 32-bit Windows, the platform default everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define PLAYAPI __stdcall
#else
#define PLAYAPI
#endif

using HWND = pf_window *;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;  // booleans across the C ABI are 32-bit ints
using HMODULE = uintptr_t;

// A result used as success is true when its low byte is non-zero.
inline bool LowByteTrue(int32_t value) { return (value & 0xFF) != 0; }

constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_DROPFILES = 0x0233;          // 563
constexpr UINT WM_PLAYEND = WM_USER + 2000;    // 3024: end of a recording
constexpr UINT WM_TRACKBAR_SETPOS = WM_USER + 5;  // 1029: move a track bar silently

static_assert(WM_DROPFILES == 563 && WM_PLAYEND == 3024 && WM_TRACKBAR_SETPOS == 1029);

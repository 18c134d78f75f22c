// The process-wide error mode: a value that the library binding saves, sets
// to SEM_NOOPENFILEERRORBOX while loading, and restores. Nothing on this
// platform shows error boxes, but the value is kept and reported faithfully.
#pragma once

#include "WinTypes.h"

constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Sets the mode and answers the previous one.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

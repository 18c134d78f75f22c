// libPlayM4.so loaded the way the player loads it (by "PlayM4.dll" through
// the platform loader), with every entry point bound by name.
#pragma once

#include "DynamicLibrary.h"
#include "PlayM4.h"

namespace playback_test {

struct PlayM4Api {
#define PLAYM4_API_MEMBER(name) decltype(&::name) name = nullptr;
    PLAYM4_EXPORTS(PLAYM4_API_MEMBER)
#undef PLAYM4_API_MEMBER
    HMODULE module = 0;
    int missing = 0;  // entry points the library did not export
};

// Loaded once per test program and kept until its end.
PlayM4Api &PlayM4();

}  // namespace playback_test

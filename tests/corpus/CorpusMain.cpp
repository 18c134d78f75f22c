// The corpus programs' entry: the hik library is bound before any test, as
// the player binds it before its window exists, and checked for leaks while
// the playback libraries are still loaded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AllRealPlayApi.h"

// SDL and the sound system keep what they allocate until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL2\nleak:libasound\nleak:libfontconfig\n";
}
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

int main(int argc, char **argv)
{
    if (!std::getenv("SDL_AUDIODRIVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::testing::InitGoogleTest(&argc, argv);
    AllRealPlayApi::LoadRealPlayApi();  // the real library, from the program's library folder
    const int result = RUN_ALL_TESTS();
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
    AllRealPlayApi::FreeRealPlayApi();
    return result;
}

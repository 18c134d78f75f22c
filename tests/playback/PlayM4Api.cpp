/*
 * Loads the playback library once, on the first call to PlayM4(), through a function-local static.
 * It then binds each PLAYM4_EXPORTS entry point by name and counts the unresolved ones in missing.
 */
#include "PlayM4Api.h"

namespace playback_test {

PlayM4Api &PlayM4()
{
    static PlayM4Api api = [] {
        PlayM4Api a;
        SetLibraryFolder(PLAYBACK_LIBRARY_FOLDER);
        a.module = LoadLibrary("PlayM4.dll");
        // When the load fails, every pointer stays null and missing stays 0, so callers check
        // module first.
        if (a.module == 0)
            return a;
#define PLAYM4_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
        PLAYM4_EXPORTS(PLAYM4_API_BIND)
#undef PLAYM4_API_BIND
        return a;
    }();
    return api;
}

}  // namespace playback_test

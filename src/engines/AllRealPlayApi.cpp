#include "AllRealPlayApi.h"

#include <string_view>

#include "DynamicLibrary.h"

namespace AllRealPlayApi {

HMODULE PlayM4Handle = 0;

#define ALLREALPLAYAPI_DEFINE_VARIABLE(name) decltype(&::name) name = nullptr;
PLAYM4_EXPORTS(ALLREALPLAYAPI_DEFINE_VARIABLE)
#undef ALLREALPLAYAPI_DEFINE_VARIABLE

namespace {

template <typename Entry>
void Resolve(Entry &variable, const char *name)
{
    variable = reinterpret_cast<Entry>(GetApiProc(name));
}

// Program end: hand the library back.
struct Finalization {
    ~Finalization() { FreeRealPlayApi(); }
} finalization;

}  // namespace

void *GetApiProc(const char *name)
{
    return PlayM4Handle ? GetProcAddress(PlayM4Handle, name) : nullptr;
}

bool LoadRealPlayApi()
{
    // Binding again would take a second reference on the library that
    // FreeRealPlayApi never gives back.
    if (PlayM4Handle)
        return true;

    PlayM4Handle = LoadLibrary("PlayM4.dll");
    if (!PlayM4Handle)
        return false;

    // In list order; the JPEG quality is set as soon as its entry is
    // resolved, before the next name.
#define ALLREALPLAYAPI_RESOLVE(name)                            \
    Resolve(name, #name);                                       \
    if (std::string_view(#name) == "PlayM4_SetJpegQuality" && PlayM4_SetJpegQuality) \
        PlayM4_SetJpegQuality(kJpegQuality);
    PLAYM4_EXPORTS(ALLREALPLAYAPI_RESOLVE)
#undef ALLREALPLAYAPI_RESOLVE

    return true;
}

bool FreeRealPlayApi()
{
    if (PlayM4Handle) {
        FreeLibrary(PlayM4Handle);
        PlayM4Handle = 0;
    }
    return true;
}

}  // namespace AllRealPlayApi

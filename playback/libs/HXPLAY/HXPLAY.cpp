// libHXPLAY.so: the playback library of the hxv series (series 10), and of
// whatever else the HX engine is handed (AVI among others): the reader
// registry opens every container the core reads. Its dialect over the
// shared entry points; only the per-port display set-up is its own.
#include "playback/include/HXPLAY.h"

#include "EntryLists.h"
#include "ExtensionEntries.h"

namespace {

using playback::api::PortApi;

struct HxDialect {
    static PortApi &Api()
    {
        static PortApi api(10);  // the hxv series' own container first
        return api;
    }
    static constexpr uint32_t kUnknown = 0;
    static constexpr uint32_t kHeadLength = 16;  // "HXVS"/"HXVT", codec, width, height
    static constexpr uint32_t kVersion = 0x00010000;  // 1.0.0
    // The engine passes the rectangle in client pixels of the window, and
    // 0 to apply it, -1 to show the whole picture.
    static constexpr bool kRegionInClientPixels = true;
    static constexpr bool kRegionSwitchDisables = true;
    static constexpr int kCatchPicQuality = 90;
    using FramePos = HXPLAY_FRAME_POS;
    using EndMessage = uint16_t;
};

using Dialect = HxDialect;
using Entries = playback::api::LibraryEntries<Dialect>;

}  // namespace

#define PLAYAPI_LIBRARY_PREFIX HXPlay_

extern "C" {

PLAYAPI_COMMON_ENTRIES(PLAYAPI_DEFINE_ENTRY)
PLAYEXT_DEFINE_GET_TABLE
PLAYAPI_SERIES_ENTRIES(PLAYAPI_DEFINE_ENTRY)

PLAYBACK_EXPORT int32_t PLAYAPI HXPlay_InitDDrawEx(int32_t port) { return Entries::InitDDrawEx(port); }
PLAYBACK_EXPORT int32_t PLAYAPI HXPlay_RealeseDDrawEx(int32_t port) { return Entries::RealeseDDrawEx(port); }

}  // extern "C"

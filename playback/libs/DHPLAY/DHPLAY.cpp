// libDHPLAY.so: the playback library of the dah series (series 1, DHAV
// frames), and of whatever else the DH engine is handed: the reader registry
// opens every container the core reads. Its dialect over the shared entry
// points; only the display set-up and release are its own.
#include "playback/include/DHPLAY.h"

#include "EntryLists.h"
#include "ExtensionEntries.h"

namespace {

using playback::api::PortApi;

struct DhDialect {
    static PortApi &Api()
    {
        static PortApi api(1);  // the dah series' own container first
        return api;
    }
    static constexpr uint32_t kUnknown = 0;
    // DHAV frames follow one another from the first byte; a clip needs no
    // head in front of its frames.
    static constexpr uint32_t kHeadLength = 0;
    static constexpr uint32_t kVersion = 0x00010000;  // 1.0.0
    // The engine turns the rectangle into picture pixels itself; 1 applies
    // it, 0 shows the whole picture.
    static constexpr bool kRegionInClientPixels = false;
    static constexpr bool kRegionSwitchDisables = false;
    static constexpr int kCatchPicQuality = 90;
    using FramePos = DHPLAY_FRAME_POS;
    using EndMessage = uint32_t;
};

using Dialect = DhDialect;

}  // namespace

#define PLAYAPI_LIBRARY_PREFIX PLAY_

extern "C" {

PLAYAPI_COMMON_ENTRIES(PLAYAPI_DEFINE_ENTRY)
PLAYEXT_DEFINE_GET_TABLE
PLAYAPI_SERIES_ENTRIES(PLAYAPI_DEFINE_ENTRY)

// Pictures go to the window handed to Play; there is nothing to prepare or
// release library-wide. Any window (the engine passes none) is accepted.
PLAYBACK_EXPORT int32_t PLAYAPI PLAY_InitDDraw(pf_window *) { return 1; }
PLAYBACK_EXPORT int32_t PLAYAPI PLAY_RealeseDDraw(void) { return 1; }

}  // extern "C"

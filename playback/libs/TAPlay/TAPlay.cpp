// libTAPlay.so: the playback library of the tan series (series 28), and of
// whatever else the TA engine is handed: the reader registry opens every
// container the core reads. Its dialect over the shared entry points; the
// library-wide display set-up and the release of the whole library are its
// own.
#include "playback/include/TAPLAY.h"

#include "EntryLists.h"
#include "ExtensionEntries.h"
#include "TanRecord.h"

namespace {

using playback::api::PortApi;

struct TaDialect {
    static PortApi &Api()
    {
        static PortApi api(28);  // the tan series' own container first
        return api;
    }
    static constexpr uint32_t kUnknown = 0;
    static constexpr uint32_t kHeadLength = static_cast<uint32_t>(tanseries::kFileHeadLength);
    static constexpr uint32_t kVersion = 0x00010000;  // 1.0.0
    // The engine passes the rectangle in client pixels of its video window,
    // and 1 to apply it, 0 to show the whole picture.
    static constexpr bool kRegionInClientPixels = true;
    static constexpr bool kRegionSwitchDisables = false;
    static constexpr int kCatchPicQuality = 90;
    using FramePos = TAPLAY_FRAME_POS;
    using EndMessage = uint32_t;
};

using Dialect = TaDialect;

}  // namespace

#define PLAYAPI_LIBRARY_PREFIX TAPlay_

extern "C" {

PLAYAPI_COMMON_ENTRIES(PLAYAPI_DEFINE_ENTRY)
PLAYEXT_DEFINE_GET_TABLE
PLAYAPI_SERIES_ENTRIES(PLAYAPI_DEFINE_ENTRY)

PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_InitDDraw(pf_window *)
{
    return 1;  // pictures go through the window handle given to Play
}

PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RealeseDDraw(void) { return 1; }

PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RealeseSDK(void)
{
    // Every port stops and closes (its decoding threads end here, not at
    // unload); the ports stay usable for a later open.
    Dialect::Api().StopSound();
    Dialect::Api().Ports().CloseAll();
    return 1;
}

}  // extern "C"

// libXMPLAY.so: the playback library of the xmv series (series 18), and of
// whatever else the XM engine is handed: the reader registry opens every
// container the core reads. Its dialect over the shared entry points; only
// the display set-up is its own.
#include "playback/include/XMPLAY.h"

#include "EntryLists.h"
#include "ExtensionEntries.h"

namespace {

using playback::api::PortApi;

struct XmDialect {
    static PortApi &Api()
    {
        static PortApi api(18);  // the xmv series' own container first
        return api;
    }
    static constexpr uint32_t kUnknown = 0;
    static constexpr uint32_t kHeadLength = 32;  // "XMAV", codecs, size, rate, start time, frame count
    static constexpr uint32_t kVersion = 0x00010000;  // 1.0.0
    // The engine converts the rectangle into picture pixels itself and
    // passes 1 to apply it, 0 to show the whole picture.
    static constexpr bool kRegionInClientPixels = false;
    static constexpr bool kRegionSwitchDisables = false;
    static constexpr int kCatchPicQuality = 90;
    using FramePos = XMPLAY_FRAME_POS;
    using EndMessage = uint32_t;
};

using Dialect = XmDialect;

}  // namespace

#define PLAYAPI_LIBRARY_PREFIX XMPlay_

extern "C" {

PLAYAPI_COMMON_ENTRIES(PLAYAPI_DEFINE_ENTRY)
PLAYEXT_DEFINE_GET_TABLE
PLAYAPI_SERIES_ENTRIES(PLAYAPI_DEFINE_ENTRY)

// Pictures go through the window handle given to Play: nothing to prepare
// or release for the library as a whole.
PLAYBACK_EXPORT int32_t PLAYAPI XMPlay_InitDDraw(pf_window *) { return 1; }
PLAYBACK_EXPORT int32_t PLAYAPI XMPlay_RealeseDDraw(void) { return 1; }

}  // extern "C"

#include "TARPCore.h"

#include "DialectRPCImpl.h"
#include "TAPLAYBinding.h"

struct TADialect {
    ENGINE_SHARED_ENTRIES(ENGINE_ENTRY, TAPLAY, TAPlay_)
    ENGINE_PATTERN_ENTRIES(ENGINE_ENTRY, TAPLAY, TAPlay_)
    ENGINE_BINDING_UNIT(TAPLAY, TAPlay)
    ENGINE_ENTRY(TAPLAY, TAPlay_, InitDDraw) ENGINE_ENTRY(TAPLAY, TAPlay_, RealeseDDraw)
    ENGINE_ENTRY(TAPLAY, TAPlay_, SetFileEndMsg) ENGINE_ENTRY(TAPLAY, TAPlay_, CatchPic)
    using FramePos = TAPLAY_FRAME_POS;

    static constexpr EngineDialect kEngine{
        .streamBufSize = 1000000,
        .series = 28,
        .releaseWhenBindingFails = true,
        .reportsBinding = true,
        .endMessageOnNotify = true,
        .closesOnlyWhatIsOpen = true,
        .seekNeedsOpen = true,
        .picQualityAsAsked = true,
        .clipSkipsHeadWithoutStart = false,
        .coloursReadInPlace = false,
        // The rectangle goes to the library as given, in the video window's
        // pixels; the picture is redrawn afterwards.
        .regionInPicturePixels = false,
    };
};

template class TDialectRPC<TADialect>;

TTARPC::TTARPC() = default;

TTARPC::~TTARPC() { ReleaseLibrary(); }

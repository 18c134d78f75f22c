#include "TARPCore.h"

#include "DialectRPCImpl.h"
#include "TAPLAYBinding.h"

struct TADialect {
    ENGINE_PATTERN_UNIT(TAPLAY, TAPlay, TAPlay_)
    ENGINE_ENTRY(TAPLAY, TAPlay_, InitDDraw) ENGINE_ENTRY(TAPLAY, TAPlay_, RealeseDDraw)
    ENGINE_ENTRY(TAPLAY, TAPlay_, SetFileEndMsg) ENGINE_ENTRY(TAPLAY, TAPlay_, CatchPic)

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

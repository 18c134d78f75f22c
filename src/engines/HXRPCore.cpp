/*
 * Instantiates the shared TDialectRPC sequences over the HX dialect for HXPLAY.DLL and adds the
 * library's own CatchPicEx snapshot. Its kEngine table is a set of constant settings that select
 * which of the shared steps run for this library.
 */
#include "HXRPCore.h"

#include "DialectRPCImpl.h"
#include "HXPLAYBinding.h"

struct HXDialect {
    ENGINE_PATTERN_UNIT(HXPLAY, HXPlay, HXPlay_)
    // A display per port; the shared sound stopped on close; the end-of-file
    // message and the stream's timer handed to the library; its own snapshots.
    ENGINE_ENTRY(HXPLAY, HXPlay_, InitDDrawEx) ENGINE_ENTRY(HXPLAY, HXPlay_, RealeseDDrawEx)
    ENGINE_ENTRY(HXPLAY, HXPlay_, StopSoundShare) ENGINE_ENTRY(HXPLAY, HXPlay_, CatchPic)
    ENGINE_ENTRY(HXPLAY, HXPlay_, SetFileEndMsg) ENGINE_ENTRY(HXPLAY, HXPlay_, SetTimerType)

    static constexpr EngineDialect kEngine{
        .firstPort = -1,  // no port until SetPort
        .streamBufSize = 2000000,
        .series = 10,
        .releaseWhenBindingFails = true,
        .display = EngineDialect::Display::PerPort,
        .endMessageOnOpen = true,
        .openTrace = EngineDialect::OpenTrace::Always,
        .closeNeedsOpen = true,
        .stopsSharedSound = true,
        .closeSettleMs = 100,
        .releaseNeedsOpen = true,
        .streamTimerType = 2,
        .stopNeedsRunning = true,
        .keepsSoundState = true,
        .clipSkipsHeadWithoutStart = false,
        .coloursReadInPlace = false,
        .regionInPicturePixels = false,
        .regionSwitch = EngineDialect::RegionSwitch::ZeroApplies,
        .regionInVideoWindow = false,
        .refreshAfterRegion = false,
    };
};

// Explicit instantiation here, where HXDialect is complete, lets HXRPCore.h forward-declare the
// dialect and still derive from TDialectRPC<HXDialect>.
template class TDialectRPC<HXDialect>;

THXRPC::THXRPC() = default;

// Runs while THXRPC is still whole, before the base-class destructors.
THXRPC::~THXRPC() { ReleaseLibrary(); }

int32_t THXRPC::CatchPicEx(intptr_t, intptr_t, const std::string &fileName)
{
    // Sends the name's C string and a final 0 on the engine's port. The two reserved arguments
    // never reach the library.
    return Ask(HXPLAY::HXPlay_CatchPicEx, FPort, fileName.c_str(), 0);
}

/*
 * Instantiates the shared TDialectRPC sequences over the XM dialect for XMPLAY.DLL. The engine
 * adds nothing of its own beyond construction and release.
 */
#include "XMRPCore.h"

#include "XMPLAYBinding.h"
#include "DialectRPCImpl.h"

struct XMDialect {
    ENGINE_PATTERN_UNIT(XMPLAY, XMPlay, XMPlay_)
    ENGINE_ENTRY(XMPLAY, XMPlay_, InitDDraw) ENGINE_ENTRY(XMPLAY, XMPlay_, RealeseDDraw)
    ENGINE_ENTRY(XMPLAY, XMPlay_, CatchPic)

    static constexpr EngineDialect kEngine{
        .streamBufSize = 2000000,
        .series = 18,
        .reportsBinding = true,
        .portMoves = {{{100, 500}}},
        .endCallbackAfterOpen = true,
        .openTrace = EngineDialect::OpenTrace::IfBound,
        .stopsAfterClosing = true,
        .refusesNegativeSizes = true,
        .speedNeedsEntry = true,
        .stepsBack = false,  // the library offers no backward step here
    };
};

// Instantiated here, where XMDialect is complete, so XMRPCore.h needs only its forward
// declaration.
template class TDialectRPC<XMDialect>;

TXMRPC::TXMRPC() = default;

TXMRPC::~TXMRPC() { ReleaseLibrary(); }

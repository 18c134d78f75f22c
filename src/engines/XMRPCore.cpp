#include "XMRPCore.h"

#include "XMPLAYBinding.h"
#include "DialectRPCImpl.h"

struct XMDialect {
    ENGINE_SHARED_ENTRIES(ENGINE_ENTRY, XMPLAY, XMPlay_)
    ENGINE_PATTERN_ENTRIES(ENGINE_ENTRY, XMPLAY, XMPlay_)
    ENGINE_BINDING_UNIT(XMPLAY, XMPlay)
    ENGINE_ENTRY(XMPLAY, XMPlay_, InitDDraw) ENGINE_ENTRY(XMPLAY, XMPlay_, RealeseDDraw)
    ENGINE_ENTRY(XMPLAY, XMPlay_, CatchPic)
    using FramePos = XMPLAY_FRAME_POS;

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

template class TDialectRPC<XMDialect>;

TXMRPC::TXMRPC() = default;

TXMRPC::~TXMRPC() { ReleaseLibrary(); }

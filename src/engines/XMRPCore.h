// TXMRPC: the player engine of the xmv series (series 18), driving XMPLAY.DLL
// through the entry points its binding unit XMPLAY bound.
//
// Its sequences are the shared ones of TDialectRPC over the XM dialect
// (XMRPCore.cpp): the display prepared on every construction; port 100
// moved to 500; the end-of-file callback registered only for a file the
// library accepted; the port stopped after it is closed, not before; no
// frame back. Where the library is not loaded or lacks an entry point, an
// operation asks nothing of it and answers false or 0.
#pragma once

#include "DialectRPC.h"

struct XMDialect;

class TXMRPC : public TDialectRPC<XMDialect> {
public:
    // Binds XMPLAY.DLL when it is not bound yet and prepares its display.
    // A library that lacks an entry point raises EAssertionFailed here.
    TXMRPC();
    // Stops and closes whatever the port holds and releases the display.
    ~TXMRPC() override;
};

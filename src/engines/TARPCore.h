// TTARPC: the player engine of the tan series (series 28), driving
// TAPlay.DLL through the entry points its binding unit TAPLAY bound.
//
// Its sequences are the shared ones of TDialectRPC over the TA dialect
// (TARPCore.cpp): the display prepared on every construction; CloseFile
// without a guard, counting a close with nothing open as done; the
// end-of-file message handed over by SetNotifyMessage; seeking only while
// something is open; the region as given, in window pixels. Where the library
// is not loaded or lacks an entry point, an operation asks nothing of it and
// answers false or 0.
#pragma once

#include "DialectRPC.h"

struct TADialect;

class TTARPC : public TDialectRPC<TADialect> {
public:
    // Binds TAPlay.DLL when it is not bound yet and prepares the library's
    // display, on every construction. A library that lacks an entry point
    // raises EAssertionFailed here, after the engine released what it holds.
    TTARPC();
    // Stops and closes the port, whatever is open, and releases the display.
    ~TTARPC() override;
};

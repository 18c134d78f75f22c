// TDHRPC: the player engine of the dah series (series 1), driving DHPLAY.DLL
// through the entry points its binding unit DHPLAY bound.
//
// Its sequences are the shared ones of TDialectRPC over the DH dialect
// (DHRPCore.cpp): the display prepared on every construction; ports 100 and
// 99 moved to 500 and 499; snapshots written by the engine from the
// library's JPEG bytes; no frame back. Where the library is not loaded or
// lacks an entry point, an operation asks nothing of it and answers false
// or 0.
#pragma once

#include "DialectRPC.h"

struct DHDialect;

class TDHRPC : public TDialectRPC<DHDialect> {
public:
    // Binds DHPLAY.DLL when it is not bound yet and prepares its display.
    // A library that lacks an entry point raises EAssertionFailed here.
    TDHRPC();
    // Stops and closes whatever the port holds and releases the display.
    ~TDHRPC() override;
};

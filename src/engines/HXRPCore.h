// THXRPC: the player engine of the hxv series (series 10) and the default
// engine, driving HXPLAY.DLL through the entry points its binding unit HXPLAY
// bound.
//
// Its sequences are the shared ones of TDialectRPC over the HX dialect
// (HXRPCore.cpp): a display per port, prepared by SetPort; CloseFile only
// with something open, stopping the port's shared sound and pausing 100 ms;
// the end-of-file message handed to the library after an open; the region
// as given, switched by 0 and -1. Where the library is not loaded or lacks
// an entry point, an operation asks nothing of it and answers false or 0.
#pragma once

#include <cstdint>
#include <string>

#include "DialectRPC.h"

struct HXDialect;

class THXRPC : public TDialectRPC<HXDialect> {
public:
    // Binds HXPLAY.DLL when it is not bound yet. No display is prepared
    // here: that is SetPort's job. A library that lacks an entry point
    // raises EAssertionFailed here, after the engine released its port.
    THXRPC();
    // Stops and closes whatever is open and releases the port's display.
    ~THXRPC() override;

    // The snapshot entry only this library offers; the first two arguments
    // are not used.
    int32_t CatchPicEx(intptr_t reserved1, intptr_t reserved2, const std::string &fileName) override;
};

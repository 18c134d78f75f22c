// THikRPC: the player engine of the hik series (series 0, and every file the
// sniffer cannot identify), driving PlayM4.dll through the entry points that
// its binding unit AllRealPlayApi resolved at program start.
//
// Its sequences are the shared ones of TDialectRPC over the hik dialect
// (hikRPCore.cpp). Unlike the other engines it plays on a port that the
// library hands out (PlayM4_GetPort) and gives back (PlayM4_FreePort);
// FPortAllocated says whether it holds one, and the port handling is this
// class's own. Where the library is not loaded or lacks an entry point, an
// operation asks nothing of it and answers false or 0.
#pragma once

#include <cstdint>

#include "DialectRPC.h"

struct HikDialect;

class THikRPC : public TDialectRPC<HikDialect> {
public:
    // FPort holds a port that PlayM4_GetPort handed out and that was not
    // given back yet. When false, FPort may still hold a number: the last
    // port, or the caller's number from SetPort.
    bool FPortAllocated = false;

    // Sets the engine's starting values only: the library was bound at
    // program start, and no port is taken before SetPort.
    THikRPC();
    // Stops, closes and hands back a port the engine still holds.
    ~THikRPC() override;

    // The library answers -1 for a value it does not know: frame 1, and no
    // time (0).
    uint32_t GetCurrentFrameNum() override;
    uint32_t GetPlayedTime() override;
    uint32_t GetFileTime() override;
    // Hands back a held port and asks the library for a free one; the
    // caller's number is used only when the library has none.
    int32_t SetPort(int32_t port) override;

protected:
    bool PortHeld() const override { return FPortAllocated; }
    // The port goes back when a file is closed; FPort keeps its number.
    void GiveBackPort() override;
};

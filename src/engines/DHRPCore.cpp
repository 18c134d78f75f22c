/*
 * Gives the dah series' dialect for TDialectRPC and instantiates the shared sequences with it. The
 * engine's constructor comes from the template, and its destructor hands the library back through
 * ReleaseLibrary.
 */
#include "DHRPCore.h"

#include "DHPLAYBinding.h"
#include "DialectRPCImpl.h"

struct DHDialect {
    ENGINE_PATTERN_UNIT(DHPLAY, DHPlay, PLAY_)
    ENGINE_ENTRY(DHPLAY, PLAY_, InitDDraw) ENGINE_ENTRY(DHPLAY, PLAY_, RealeseDDraw)
    static constexpr auto &GetJpeg = DHPLAY::PLAY_GetPicJPEG;

    // Only the fields that differ are set; every other field keeps the common default.
    static constexpr EngineDialect kEngine{
        .streamBufSize = 500000,
        .series = 1,
        .portMoves = {{{100, 500}, {99, 499}}},
        .openTrace = EngineDialect::OpenTrace::IfBound,
        .refusesNegativeSizes = true,
        .speedNeedsEntry = true,
        .stepsBack = false,  // the library offers no backward step here
        .snapshot = EngineDialect::Snapshot::FromJpeg,
        .jpegQuality = 90,
        .snapshotBitsPerPixel = 12,
        .picQualityAsAsked = true,
    };
};

template class TDialectRPC<DHDialect>;

TDHRPC::TDHRPC() = default;

TDHRPC::~TDHRPC() { ReleaseLibrary(); }

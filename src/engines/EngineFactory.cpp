/*
 * Maps a device series to a new engine object. Any series without its own case gets THXRPC, so a
 * non-null engine always comes back.
 */
#include "EngineFactory.h"

#include "DHRPCore.h"
#include "HXRPCore.h"
#include "TARPCore.h"
#include "XMRPCore.h"
#include "hikRPCore.h"

std::unique_ptr<TRPCBase> NewEngineForSeries(TDeviceSeries series)
{
    switch (series) {
    case kSeriesHik: return std::make_unique<THikRPC>();
    case kSeriesDah: return std::make_unique<TDHRPC>();
    case kSeriesXmv: return std::make_unique<TXMRPC>();
    case kSeriesTan: return std::make_unique<TTARPC>();
    default: return std::make_unique<THXRPC>();
    }
}

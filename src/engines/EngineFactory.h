// The engine that serves each device series.
#pragma once

#include <memory>

#include "DEVConst.h"
#include "RealPlayCore.h"

// Series 0 (and every unidentified file) -> THikRPC, 1 -> TDHRPC,
// 18 -> TXMRPC, 28 -> TTARPC, every other series -> THXRPC.
std::unique_ptr<TRPCBase> NewEngineForSeries(TDeviceSeries series);

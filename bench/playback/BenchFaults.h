// The `faults` child mode: page faults per second of recording played, at
// 1x or fast, in the steady state after start-up (BenchFaults.cpp).
#pragma once

#include <string>
#include <vector>

struct BenchLibrary;

// args: MODE LIBRARY FILE LEVEL [WARMUP_S MEASURE_S]
int FaultsPerPlayedSecond(BenchLibrary &lib, const std::vector<std::string> &args);

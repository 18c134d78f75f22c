// Entry of the benchmark's child processes: `playm4_bench --child MODE ...`.
#pragma once

#include <string>
#include <vector>

int RunChild(const std::vector<std::string> &args);

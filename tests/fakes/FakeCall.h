// One call recorded by a fake playback library. Shared by the fakes and the
// test-side helper (both are built by the same toolchain in one build).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeCall {
    std::string name;           // the entry point
    std::vector<int64_t> args;  // every argument in order: integers as their value, pointers (and callbacks) as
                                // their address, floating values in millionths (0.5 -> 500000)
    std::string text;           // the first non-null `const char *` argument (a file name), else empty
    std::vector<int32_t> rect;  // left, top, right, bottom of the first non-null `const pf_rect *` argument
};

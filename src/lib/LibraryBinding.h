// The binding pattern shared by the units HXPLAY, TAPLAY, XMPLAY and DHPLAY:
// each unit describes its library (file name, source path for the assertion
// texts, loaded flag, handle) and its lookup list, and BindLibrary does the
// rest. Only the lists differ between the units.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "WinTypes.h"

// One lookup of the list: the export name, how to write and read the unit's
// procedure variable, and whether a missing export is an assertion failure.
struct EntryLookup {
    const char *name;
    void (*store)(void *address);
    void *(*bound)();  // the variable's current value, for inspection
    bool checked;
};

struct BindingUnit {
    const char *libraryFile;  // loaded by its bare file name, e.g. "HXPLAY.DLL"
    const char *sourcePath;   // named in the assertion text, e.g. "lib\\HXPLAY"
    bool *loaded;
    HMODULE *handle;
    std::span<const EntryLookup> lookups;
    std::span<const int> lines;  // the assertion line of each lookup
};

// The binding routine: once the loaded flag is true it does nothing. Loads
// the library with the error box suppressed, sets the flag before looking
// anything up, then looks up every entry in order. A missing checked entry
// raises EAssertionFailed at once, leaving the flag true, the later
// variables untouched and the error mode not restored.
void BindLibrary(const BindingUnit &unit);

// Program end: frees the library when the flag is true. Neither the flag nor
// the variables are reset.
void FreeBoundLibrary(bool loaded, HMODULE handle);

// Assertion line numbers. Consecutive lookups are 4 lines apart, except
// before the entries below, where the step is larger. The entries are named
// without their library prefix ("HXPlay_", "TAPlay_", "XMPlay_", "PLAY_").
struct LineStep {
    std::string_view entry;
    int step;
};

inline constexpr int kDefaultLineStep = 4;
inline constexpr std::array<LineStep, 8> kLargerLineSteps{{
    {"SetDisplayCallBack", 12},
    {"GetFileTotalFrames", 8},
    {"ResetSourceBufFlag", 8},
    {"SetColor", 16},
    {"QueryInfo", 8},
    {"CloseAudioRecord", 8},
    {"CreateFile", 8},
    {"GetPicBMP", 16},
}};

template <std::size_t N>
constexpr std::array<int, N> NumberLookupLines(const std::array<EntryLookup, N> &lookups, int firstLine,
                                               std::string_view prefix)
{
    std::array<int, N> lines{};
    int line = firstLine;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            std::string_view name = lookups[i].name;
            name.remove_prefix(prefix.size());
            int step = kDefaultLineStep;
            for (const LineStep &larger : kLargerLineSteps)
                if (larger.entry == name)
                    step = larger.step;
            line += step;
        }
        lines[i] = line;
    }
    return lines;
}

// Builds an EntryLookup for the procedure variable `variable` of the unit.
#define BINDING_LOOKUP(variable, isChecked)                                                     \
    EntryLookup                                                                                 \
    {                                                                                           \
        #variable, [](void *address) { variable = reinterpret_cast<decltype(variable)>(address); }, \
            []() -> void * { return reinterpret_cast<void *>(variable); }, isChecked            \
    }

// The binding pattern shared by the units HXPLAY, TAPLAY, XMPLAY and DHPLAY:
// each unit describes its library (file name, source path for the assertion
// texts, loaded flag, handle) and its lookup list, and BindLibrary does the
// rest. Only the names, the lists and the assertion lines differ between the
// units, so each unit is DECLARE_BINDING_UNIT and DEFINE_BINDING_UNIT (below)
// over its own.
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

// The assertion lines of the units whose 104 lookups follow one header
// layout (DHPLAY, HXPLAY, XMPLAY: the same entries at the same lines, from
// line 543): a few landmarks that a change of a lookup list would move.
template <size_t N>
constexpr bool FollowsSharedLineLayout(const std::array<int, N> &lines)
{
    return N == 104 && lines[0] == 543 && lines[2] == 551 && lines[25] == 643 && lines[26] == 655 &&
           lines[65] == 819 && lines[103] == 1007;
}

// ---- A binding unit, written once --------------------------------------------
//
// Every unit is the same code over its own names: its header declares it with
// DECLARE_BINDING_UNIT and its source file defines it with DEFINE_BINDING_UNIT,
// both inside the unit's namespace. A unit is named by its stem (`HXPlay`) and
// its lookup list, an X-macro LOOKUPS(X, X_DUP, X_UNCHECKED) that names every
// entry in lookup order: X for a checked entry, X_DUP for a second lookup of an
// entry already named (no variable of its own), X_UNCHECKED for an entry the
// library may lack.

#define BINDING_DECLARE_VARIABLE(name) extern decltype(&::name) name;
#define BINDING_DEFINE_VARIABLE(name) decltype(&::name) name = nullptr;
#define BINDING_NO_VARIABLE(name)
#define BINDING_CHECKED(name) BINDING_LOOKUP(name, true),
#define BINDING_UNCHECKED(name) BINDING_LOOKUP(name, false),

// Declares the unit's names:
//   stem##Loaded    true from the moment the load succeeded;
//   stem##Handle    the result of the load call;
//   Load##stem()    the binding routine; the caller learns the outcome from
//                   stem##Loaded. May raise EAssertionFailed when the library
//                   lacks a checked entry point;
//   stem##Binding() the unit's library, lookup list and assertion lines (for
//                   tests);
// and one procedure variable per entry point, named after it; null until bound.
#define DECLARE_BINDING_UNIT(stem, LOOKUPS)  \
    extern bool stem##Loaded;                \
    extern HMODULE stem##Handle;             \
    void Load##stem();                       \
    const BindingUnit &stem##Binding();      \
    LOOKUPS(BINDING_DECLARE_VARIABLE, BINDING_NO_VARIABLE, BINDING_DECLARE_VARIABLE)

// Defines what DECLARE_BINDING_UNIT declared, for the library file
// `libraryFile` whose assertion texts name `sourcePath`, together with the
// unit's lookup list kLookups (in order, duplicates included) and its
// assertion lines kLines (numbered from `firstLine`; `prefix` is the entries'
// library prefix), for the unit to check. The library stays loaded until
// program end.
#define DEFINE_BINDING_UNIT(stem, LOOKUPS, libraryFile, sourcePath, firstLine, prefix)                \
    bool stem##Loaded = false;                                                                        \
    HMODULE stem##Handle = 0;                                                                         \
    LOOKUPS(BINDING_DEFINE_VARIABLE, BINDING_NO_VARIABLE, BINDING_DEFINE_VARIABLE)                    \
    namespace {                                                                                       \
    constexpr std::array kLookups{LOOKUPS(BINDING_CHECKED, BINDING_CHECKED, BINDING_UNCHECKED)};      \
    constexpr std::array kLines = NumberLookupLines(kLookups, firstLine, prefix);                     \
    const BindingUnit kBinding{libraryFile, sourcePath, &stem##Loaded, &stem##Handle, kLookups, kLines}; \
    struct Finalization {                                                                             \
        ~Finalization() { FreeBoundLibrary(stem##Loaded, stem##Handle); }                             \
    } finalization;                                                                                   \
    }                                                                                                 \
    void Load##stem() { BindLibrary(kBinding); }                                                      \
    const BindingUnit &stem##Binding() { return kBinding; }

// The four binding units of the common pattern, seen uniformly by the tests.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DHPLAYBinding.h"
#include "HXPLAYBinding.h"
#include "LibraryBinding.h"
#include "TAPLAYBinding.h"
#include "XMPLAYBinding.h"

struct UnitUnderTest {
    const char *unit;    // "HXPLAY"
    const char *prefix;  // "HXPlay_"
    const char *fakes;   // start of its fake variants' names: "hx"
    void (*load)();
    const BindingUnit &(*binding)();
};

inline void PrintTo(const UnitUnderTest &unit, std::ostream *os) { *os << unit.unit; }

inline const std::vector<UnitUnderTest> &AllUnits()
{
    static const std::vector<UnitUnderTest> units{
        {"HXPLAY", "HXPlay_", "hx", HXPLAY::LoadHXPlay, HXPLAY::HXPlayBinding},
        {"TAPLAY", "TAPlay_", "ta", TAPLAY::LoadTAPlay, TAPLAY::TAPlayBinding},
        {"XMPLAY", "XMPlay_", "xm", XMPLAY::LoadXMPlay, XMPLAY::XMPlayBinding},
        {"DHPLAY", "PLAY_", "dh", DHPLAY::LoadDHPlay, DHPLAY::DHPlayBinding},
    };
    return units;
}

inline const UnitUnderTest &Unit(const std::string &name)
{
    for (const UnitUnderTest &unit : AllUnits())
        if (name == unit.unit)
            return unit;
    throw std::invalid_argument("no binding unit " + name);
}

// One character per lookup: '1' when its variable is set, '0' when null.
inline std::string BoundPattern(const BindingUnit &binding)
{
    std::string pattern;
    for (const EntryLookup &lookup : binding.lookups)
        pattern += lookup.bound() ? '1' : '0';
    return pattern;
}

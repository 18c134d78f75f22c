#include "TAPLAYBinding.h"

namespace TAPLAY {

bool TAPlayLoaded = false;
HMODULE TAPlayHandle = 0;

#define TAPLAY_DEFINE_VARIABLE(name) decltype(&::name) name = nullptr;
#define TAPLAY_NO_VARIABLE(name)
TAPLAY_EXPORTS(TAPLAY_DEFINE_VARIABLE, TAPLAY_NO_VARIABLE, TAPLAY_DEFINE_VARIABLE)
#undef TAPLAY_DEFINE_VARIABLE
#undef TAPLAY_NO_VARIABLE

namespace {

// The lookup list, in order, duplicates included.
#define TAPLAY_CHECKED(name) BINDING_LOOKUP(name, true),
#define TAPLAY_UNCHECKED(name) BINDING_LOOKUP(name, false),
constexpr std::array kLookups{TAPLAY_EXPORTS(TAPLAY_CHECKED, TAPLAY_CHECKED, TAPLAY_UNCHECKED)};
#undef TAPLAY_CHECKED
#undef TAPLAY_UNCHECKED

constexpr std::array kLines = NumberLookupLines(kLookups, 544, "TAPlay_");
static_assert(kLookups.size() == 105);
// The lines of the first two entries; every later checked entry carries the
// line of the same entry in the other units plus 5.
static_assert(kLines[0] == 544 && kLines[1] == 548 && kLines[3] == 556);
static_assert(kLines[26] == 648 && kLines[66] == 824 && kLines.back() == 1012);

const BindingUnit kBinding{"TAPlay.DLL", "lib\\TAPLAY", &TAPlayLoaded, &TAPlayHandle, kLookups, kLines};

// Program end: the library stays loaded until then.
struct Finalization {
    ~Finalization() { FreeBoundLibrary(TAPlayLoaded, TAPlayHandle); }
} finalization;

}  // namespace

void LoadTAPlay() { BindLibrary(kBinding); }

const BindingUnit &TAPlayBinding() { return kBinding; }

}  // namespace TAPLAY

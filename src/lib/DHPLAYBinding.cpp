#include "DHPLAYBinding.h"

namespace DHPLAY {

bool DHPlayLoaded = false;
HMODULE DHPlayHandle = 0;

#define DHPLAY_DEFINE_VARIABLE(name) decltype(&::name) name = nullptr;
#define DHPLAY_NO_VARIABLE(name)
DHPLAY_EXPORTS(DHPLAY_DEFINE_VARIABLE, DHPLAY_NO_VARIABLE)
#undef DHPLAY_DEFINE_VARIABLE
#undef DHPLAY_NO_VARIABLE

namespace {

// The lookup list, in order, duplicates included.
#define DHPLAY_CHECKED(name) BINDING_LOOKUP(name, true),
#define DHPLAY_UNCHECKED(name) BINDING_LOOKUP(name, false),
constexpr std::array kLookups{DHPLAY_EXPORTS(DHPLAY_CHECKED, DHPLAY_CHECKED)};
#undef DHPLAY_CHECKED
#undef DHPLAY_UNCHECKED

constexpr std::array kLines = NumberLookupLines(kLookups, 543, "PLAY_");
static_assert(kLookups.size() == 104);
static_assert(kLines[0] == 543 && kLines[2] == 551 && kLines[25] == 643 && kLines[26] == 655);
static_assert(kLines[65] == 819 && kLines[103] == 1007);

const BindingUnit kBinding{"DHPLAY.DLL", "lib\\DHPLAY", &DHPlayLoaded, &DHPlayHandle, kLookups, kLines};

// Program end: the library stays loaded until then.
struct Finalization {
    ~Finalization() { FreeBoundLibrary(DHPlayLoaded, DHPlayHandle); }
} finalization;

}  // namespace

void LoadDHPlay() { BindLibrary(kBinding); }

const BindingUnit &DHPlayBinding() { return kBinding; }

}  // namespace DHPLAY

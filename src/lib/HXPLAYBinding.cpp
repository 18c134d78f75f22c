#include "HXPLAYBinding.h"

namespace HXPLAY {

bool HXPlayLoaded = false;
HMODULE HXPlayHandle = 0;

#define HXPLAY_DEFINE_VARIABLE(name) decltype(&::name) name = nullptr;
#define HXPLAY_NO_VARIABLE(name)
HXPLAY_EXPORTS(HXPLAY_DEFINE_VARIABLE, HXPLAY_NO_VARIABLE)
#undef HXPLAY_DEFINE_VARIABLE
#undef HXPLAY_NO_VARIABLE

namespace {

// The lookup list, in order, duplicates included.
#define HXPLAY_CHECKED(name) BINDING_LOOKUP(name, true),
#define HXPLAY_UNCHECKED(name) BINDING_LOOKUP(name, false),
constexpr std::array kLookups{HXPLAY_EXPORTS(HXPLAY_CHECKED, HXPLAY_CHECKED)};
#undef HXPLAY_CHECKED
#undef HXPLAY_UNCHECKED

constexpr std::array kLines = NumberLookupLines(kLookups, 543, "HXPlay_");
static_assert(kLookups.size() == 104);
static_assert(kLines[0] == 543 && kLines[2] == 551 && kLines[25] == 643 && kLines[26] == 655);
static_assert(kLines[65] == 819 && kLines[103] == 1007);

const BindingUnit kBinding{"HXPLAY.DLL", "lib\\HXPLAY", &HXPlayLoaded, &HXPlayHandle, kLookups, kLines};

// Program end: the library stays loaded until then.
struct Finalization {
    ~Finalization() { FreeBoundLibrary(HXPlayLoaded, HXPlayHandle); }
} finalization;

}  // namespace

void LoadHXPlay() { BindLibrary(kBinding); }

const BindingUnit &HXPlayBinding() { return kBinding; }

}  // namespace HXPLAY

#include "XMPLAYBinding.h"

namespace XMPLAY {

bool XMPlayLoaded = false;
HMODULE XMPlayHandle = 0;

#define XMPLAY_DEFINE_VARIABLE(name) decltype(&::name) name = nullptr;
#define XMPLAY_NO_VARIABLE(name)
XMPLAY_EXPORTS(XMPLAY_DEFINE_VARIABLE, XMPLAY_NO_VARIABLE)
#undef XMPLAY_DEFINE_VARIABLE
#undef XMPLAY_NO_VARIABLE

namespace {

// The lookup list, in order, duplicates included.
#define XMPLAY_CHECKED(name) BINDING_LOOKUP(name, true),
#define XMPLAY_UNCHECKED(name) BINDING_LOOKUP(name, false),
constexpr std::array kLookups{XMPLAY_EXPORTS(XMPLAY_CHECKED, XMPLAY_CHECKED)};
#undef XMPLAY_CHECKED
#undef XMPLAY_UNCHECKED

constexpr std::array kLines = NumberLookupLines(kLookups, 543, "XMPlay_");
static_assert(kLookups.size() == 104);
static_assert(kLines[0] == 543 && kLines[2] == 551 && kLines[25] == 643 && kLines[26] == 655);
static_assert(kLines[65] == 819 && kLines[103] == 1007);

const BindingUnit kBinding{"XMPLAY.DLL", "lib\\XMPLAY", &XMPlayLoaded, &XMPlayHandle, kLookups, kLines};

// Program end: the library stays loaded until then.
struct Finalization {
    ~Finalization() { FreeBoundLibrary(XMPlayLoaded, XMPlayHandle); }
} finalization;

}  // namespace

void LoadXMPlay() { BindLibrary(kBinding); }

const BindingUnit &XMPlayBinding() { return kBinding; }

}  // namespace XMPLAY

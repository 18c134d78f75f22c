#include "HXPLAYBinding.h"

namespace HXPLAY {

DEFINE_BINDING_UNIT(HXPlay, HXPLAY_LOOKUPS, "HXPLAY.DLL", "lib\\HXPLAY", 543, "HXPlay_")

static_assert(kLookups.size() == 104);
static_assert(kLines[0] == 543 && kLines[2] == 551 && kLines[25] == 643 && kLines[26] == 655);
static_assert(kLines[65] == 819 && kLines[103] == 1007);

}  // namespace HXPLAY

/*
 * Defines HXPLAY.DLL's binding unit, with assertion lines from 543 and the prefix HXPlay_.
 */
#include "HXPLAYBinding.h"

namespace HXPLAY {

DEFINE_BINDING_UNIT(HXPlay, HXPLAY_LOOKUPS, "HXPLAY.DLL", "lib\\HXPLAY", 543, "HXPlay_")

static_assert(FollowsSharedLineLayout(kLines));

}  // namespace HXPLAY

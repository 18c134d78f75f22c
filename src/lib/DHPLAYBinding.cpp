/*
 * Defines DHPLAY.DLL's binding unit, with assertion lines from 543 and the prefix PLAY_.
 */
#include "DHPLAYBinding.h"

namespace DHPLAY {

DEFINE_BINDING_UNIT(DHPlay, DHPLAY_LOOKUPS, "DHPLAY.DLL", "lib\\DHPLAY", 543, "PLAY_")

static_assert(FollowsSharedLineLayout(kLines));

}  // namespace DHPLAY

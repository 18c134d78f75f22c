/*
 * Defines the binding unit of XMPLAY.DLL from its lookup list.
 */
#include "XMPLAYBinding.h"

namespace XMPLAY {

DEFINE_BINDING_UNIT(XMPlay, XMPLAY_LOOKUPS, "XMPLAY.DLL", "lib\\XMPLAY", 543, "XMPlay_")

static_assert(FollowsSharedLineLayout(kLines));

}  // namespace XMPLAY

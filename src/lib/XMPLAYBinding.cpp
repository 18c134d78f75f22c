#include "XMPLAYBinding.h"

namespace XMPLAY {

DEFINE_BINDING_UNIT(XMPlay, XMPLAY_LOOKUPS, "XMPLAY.DLL", "lib\\XMPLAY", 543, "XMPlay_")

static_assert(kLookups.size() == 104);
static_assert(kLines[0] == 543 && kLines[2] == 551 && kLines[25] == 643 && kLines[26] == 655);
static_assert(kLines[65] == 819 && kLines[103] == 1007);

}  // namespace XMPLAY

#include "TAPLAYBinding.h"

namespace TAPLAY {

DEFINE_BINDING_UNIT(TAPlay, TAPLAY_EXPORTS, "TAPlay.DLL", "lib\\TAPLAY", 544, "TAPlay_")

static_assert(kLookups.size() == 105);
// The lines of the first two entries; every later checked entry carries the
// line of the same entry in the other units plus 5.
static_assert(kLines[0] == 544 && kLines[1] == 548 && kLines[3] == 556);
static_assert(kLines[26] == 648 && kLines[66] == 824 && kLines.back() == 1012);

}  // namespace TAPLAY

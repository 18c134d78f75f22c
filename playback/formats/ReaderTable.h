// Every container reader the playback core has, as one constant table linked
// into every playback library (like mpv's demuxer_list[]): whichever library
// a file reaches, all readers are there. A library only says which series it
// prefers (ReaderRegistry).
#pragma once

#include <span>

#include "ContainerReader.h"

namespace playback {

// The series' readers first, in table order, then the generic readers.
std::span<const ContainerFormat *const> ReaderTable();

}  // namespace playback

// Calling a bound library entry point only when it was bound.
//
// An engine whose library could not be loaded, or whose library lacks an
// entry point, never calls through a null pointer: the operation answers the
// value given for "absent" (false or 0) and asks the library nothing.
#pragma once

#include <cstdint>
#include <utility>

#include "WinTypes.h"

template <typename R, typename... P, typename... A>
R CallBound(R (*entry)(P...), R absent, A &&...args)
{
    return entry ? entry(std::forward<A>(args)...) : absent;
}

// The entry's value, or 0 when the entry is not bound.
template <typename R, typename... P, typename... A>
R Ask(R (*entry)(P...), A &&...args)
{
    return CallBound(entry, R{}, std::forward<A>(args)...);
}

// The entry's result read as success (low byte non-zero); false unbound.
template <typename... P, typename... A>
bool Succeeds(int32_t (*entry)(P...), A &&...args)
{
    return LowByteTrue(Ask(entry, std::forward<A>(args)...));
}

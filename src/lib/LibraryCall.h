// Calling a bound library entry point only when it was bound.
//
// An engine whose library could not be loaded, or whose library lacks an
// entry point, never calls through a null pointer: the operation answers the
// value given for "absent" (false or 0) and asks the library nothing.
#pragma once

#include <utility>

template <typename R, typename... P, typename... A>
R CallBound(R (*entry)(P...), R absent, A &&...args)
{
    return entry ? entry(std::forward<A>(args)...) : absent;
}

// For entry points without a result: answers whether the call was made.
template <typename... P, typename... A>
bool CallBoundVoid(void (*entry)(P...), A &&...args)
{
    if (!entry)
        return false;
    entry(std::forward<A>(args)...);
    return true;
}

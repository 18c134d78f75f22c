// Setting a control's property: most setters store the new value and then
// repaint, re-lay out or tell their owner, and some of them only when the
// value really changed.
#pragma once

// Stores `value` in `field` when it differs from what the field holds, and
// answers whether it did.
template <typename T>
bool StoreChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

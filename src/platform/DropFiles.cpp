/*
 * Drop handles are heap DropHandle objects holding a copy of the names: CreateDropHandle allocates
 * one, DragQueryFile reads names by index, and DragFinish deletes it.
 */
#include "DropFiles.h"

#include <algorithm>
#include <cstring>

struct DropHandle {
    std::vector<std::string> names;
};

HDROP CreateDropHandle(const std::vector<std::string> &fileNames)
{
    return new DropHandle{fileNames};
}

UINT DragQueryFile(HDROP drop, UINT index, char *buffer, UINT size)
{
    if (!drop)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(drop->names.size());
    if (index >= drop->names.size())
        return 0;
    const std::string &name = drop->names[index];
    if (!buffer)
        return static_cast<UINT>(name.size());
    if (size == 0)
        return 0;
    // Leaves room for the zero: a 10-character name with size 5 copies 4 characters and answers 4.
    const size_t n = std::min<size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    delete drop;
}

// Drop handles: the list of local file names of one drop, handed to a window
// as message WM_DROPFILES (wParam = the handle). DragQueryFile and DragFinish
// behave as the shell's do.
#pragma once

#include <string>
#include <vector>

#include "WinTypes.h"

struct DropHandle;
using HDROP = DropHandle *;

// Makes a drop handle that owns a copy of the names; DragFinish releases it.
HDROP CreateDropHandle(const std::vector<std::string> &fileNames);

// index 0xFFFFFFFF: answers the number of files. buffer null: answers the
// length of name `index` without its terminating zero. Otherwise copies at
// most size - 1 characters and a zero, answering the characters copied.
// An index out of range answers 0.
UINT DragQueryFile(HDROP drop, UINT index, char *buffer, UINT size);

// Releases the handle; null is accepted.
void DragFinish(HDROP drop);

// Loading the playback libraries by the file names the player uses for them.
//
// "NAME.DLL" (any letter case of the extension) maps to "libNAME.so", the
// name's case kept. The library is searched first in the library folder set
// by SetLibraryFolder (tests), then in the program's own library folders
// (<program folder>/../lib/player as installed, <program folder>/../lib as
// built, then the program folder), then by the system's search order (which
// for the installed program includes its run path, $ORIGIN/../lib/player). A handle of 0 means "no handle" (the Windows "below 32").
#pragma once

#include <string>

#include "WinTypes.h"

// "HXPLAY.DLL" -> "libHXPLAY.so"; a name without ".dll" gets only the prefix
// and ".so" when it has no ".so" already.
std::string SharedObjectFileName(const std::string &libraryName);

// Overrides the program's own library folder; empty restores the default.
void SetLibraryFolder(const std::string &folder);
std::string ProgramLibraryFolders();  // for messages: the folders tried, ':'-separated

HMODULE LoadLibrary(const char *libraryName);
void *GetProcAddress(HMODULE module, const char *name);
bool FreeLibrary(HMODULE module);

// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

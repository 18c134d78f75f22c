#include "LibraryBinding.h"

#include "AssertionFailure.h"
#include "DynamicLibrary.h"
#include "ErrorMode.h"

namespace {
// A handle below this value is no library (the loader's error codes).
constexpr HMODULE kSmallestHandle = 32;
}  // namespace

void BindLibrary(const BindingUnit &unit)
{
    if (*unit.loaded)
        return;

    // No message box when the library file cannot be opened.
    const UINT savedErrorMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);

    *unit.handle = LoadLibrary(unit.libraryFile);
    if (*unit.handle < kSmallestHandle) {
        *unit.loaded = false;
    } else {
        *unit.loaded = true;
        for (std::size_t i = 0; i < unit.lookups.size(); ++i) {
            const EntryLookup &lookup = unit.lookups[i];
            void *address = GetProcAddress(*unit.handle, lookup.name);
            lookup.store(address);
            // Leaves at once: the later entries stay null and the error mode
            // stays as set above; the flag stays true, so nothing is looked up
            // again in this program.
            if (!address && lookup.checked)
                throw EAssertionFailed(unit.sourcePath, unit.lines[i]);
        }
    }

    SetErrorMode(savedErrorMode);
}

void FreeBoundLibrary(bool loaded, HMODULE handle)
{
    if (loaded)
        FreeLibrary(handle);
}

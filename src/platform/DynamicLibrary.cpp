#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace {

std::mutex g_folderMutex;
std::string g_libraryFolder;  // override set by SetLibraryFolder

bool EndsWithNoCase(const std::string &s, const std::string &suffix)
{
    if (s.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

std::vector<std::string> CandidateFolders()
{
    std::vector<std::string> folders;
    {
        std::lock_guard lock(g_folderMutex);
        if (!g_libraryFolder.empty())
            folders.push_back(g_libraryFolder.back() == '/' ? g_libraryFolder : g_libraryFolder + "/");
    }
    // An installed program keeps its libraries in a private folder
    // (<prefix>/lib/player), tried before <prefix>/lib so that a library of
    // the same name elsewhere in the system's folder never wins over ours;
    // the build tree has no such folder and loads from bin/../lib.
    const std::string program = ProgramFolder();
    if (!program.empty()) {
        folders.push_back(program + "../lib/player/");
        folders.push_back(program + "../lib/");
        folders.push_back(program);
    }
    return folders;
}

}  // namespace

std::string ProgramFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SharedObjectFileName(const std::string &libraryName)
{
    std::string base = libraryName;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    if (EndsWithNoCase(base, ".dll"))
        base.resize(base.size() - 4);
    else if (EndsWithNoCase(base, ".so"))
        base.resize(base.size() - 3);
    if (base.rfind("lib", 0) != 0)
        base = "lib" + base;
    return base + ".so";
}

void SetLibraryFolder(const std::string &folder)
{
    std::lock_guard lock(g_folderMutex);
    g_libraryFolder = folder;
}

std::string ProgramLibraryFolders()
{
    std::string text;
    for (const std::string &folder : CandidateFolders())
        text += (text.empty() ? "" : ":") + folder;
    return text;
}

HMODULE LoadLibrary(const char *libraryName)
{
    if (!libraryName || !*libraryName)
        return 0;
    const std::string file = SharedObjectFileName(libraryName);
    // dlopen ignores the program's RUNPATH for libraries loaded by other
    // libraries, so the program's own folders are tried by full path here.
    for (const std::string &folder : CandidateFolders()) {
        const std::string path = folder + file;
        if (access(path.c_str(), F_OK) != 0)
            continue;
        if (void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return reinterpret_cast<HMODULE>(handle);
    }
    return reinterpret_cast<HMODULE>(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void *GetProcAddress(HMODULE module, const char *name)
{
    if (!module || !name)
        return nullptr;
    return dlsym(reinterpret_cast<void *>(module), name);
}

bool FreeLibrary(HMODULE module)
{
    if (!module)
        return false;
    return dlclose(reinterpret_cast<void *>(module)) == 0;
}

/*
 * Tests the loader layer, which maps Windows library names to shared-object file names and
 * searches a test-set folder first, then folders relative to the program. It also resolves symbols
 * from what it loads. ProgramFolderCopies puts copies of the test library into the program's
 * folders for one test. It removes them, with any folders it had to make, when it goes out of
 * scope. LoadedFrom asks dladdr which file a resolved symbol came from, so a test can tell which
 * copy won.
 */
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "DynamicLibrary.h"

TEST(DynamicLibrary, FileNameMapping)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"HXPLAY.DLL", "libHXPLAY.so"}, {"PlayM4.dll", "libPlayM4.so"},
        {"TAPlay.DLL", "libTAPlay.so"}, {"DHPLAY.Dll", "libDHPLAY.so"},
        {"libfoo.so", "libfoo.so"},     {"C:\\x\\XMPLAY.DLL", "libXMPLAY.so"},
        {"bar", "libbar.so"},
    };
    // The cases drop the extension in any letter case and drop a Windows folder part. They add
    // "lib" and ".so", and leave a name already in that form unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(SharedObjectFileName(c.in), c.out) << c.in;
}

TEST(DynamicLibrary, LoadsFromLibraryFolderAndFindsSymbols)
{
    // PF_TEST_LIBRARY_FOLDER holds libPfTestLib.so. The folder is reset to empty at the end so
    // later tests search only the program's folders.
    SetLibraryFolder(PF_TEST_LIBRARY_FOLDER);
    HMODULE module = LoadLibrary("PfTestLib.DLL");
    ASSERT_NE(module, 0u);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "pf_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "no_such_symbol"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    SetLibraryFolder("");
}

TEST(DynamicLibrary, MissingLibraryGivesNoHandle)
{
    SetLibraryFolder("");
    EXPECT_EQ(LoadLibrary("PfTestLib.DLL"), 0u);  // not in the program's folders
    EXPECT_EQ(LoadLibrary("NoSuchLibrary.DLL"), 0u);
    EXPECT_EQ(LoadLibrary(""), 0u);
    EXPECT_EQ(LoadLibrary(nullptr), 0u);
    EXPECT_EQ(GetProcAddress(0, "x"), nullptr);
    EXPECT_FALSE(FreeLibrary(0));
}

TEST(DynamicLibrary, ProgramFolderEndsWithSeparator)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
}

TEST(DynamicLibrary, CandidateFoldersPutTheInstalledFolderFirst)
{
    const std::string program = ProgramFolder();
    ASSERT_FALSE(program.empty());

    SetLibraryFolder("");
    // Installed: <prefix>/bin/../lib/player; built: bin/../lib; then bin/.
    EXPECT_EQ(ProgramLibraryFolders(),
              program + "../lib/player/:" + program + "../lib/:" + program);

    // A folder set by a test comes before all of them, with a '/' added.
    SetLibraryFolder("/some/folder");
    EXPECT_EQ(ProgramLibraryFolders(), "/some/folder/:" + program + "../lib/player/:" +
                                           program + "../lib/:" + program);
    SetLibraryFolder("");
}

namespace {

// Copies of the test library put into the program's own library folders for
// one test, removed again (with the folders this test made) at its end.
class ProgramFolderCopies {
public:
    // Removes the copied files first, then the made folders deepest first, since a folder can only
    // go once it is empty. Errors are ignored so cleanup never throws.
    ~ProgramFolderCopies()
    {
        std::error_code ignored;
        for (const auto &file : files_)
            std::filesystem::remove(file, ignored);
        for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it)
            std::filesystem::remove(*it, ignored);  // only removes an empty folder
    }

    // Records which folders from the target upward do not exist yet before creating them, so that
    // only those are removed later. For a missing a/b/c under an existing a, missing holds a/b/c
    // then a/b, and madeFolders_ gets a/b then a/b/c.
    bool Put(const std::filesystem::path &folder, const std::string &fileName)
    {
        std::error_code error;
        std::vector<std::filesystem::path> missing;
        for (auto f = folder; !f.empty() && !std::filesystem::exists(f, error); f = f.parent_path())
            missing.push_back(f);
        // create_directories also answers false when the folder already exists, so only a set
        // error code counts as failure.
        if (!std::filesystem::create_directories(folder, error) && error)
            return false;
        madeFolders_.insert(madeFolders_.end(), missing.rbegin(), missing.rend());
        const auto target = folder / fileName;
        if (!std::filesystem::copy_file(std::filesystem::path(PF_TEST_LIBRARY_FOLDER) / "libPfTestLib.so",
                                        target, std::filesystem::copy_options::overwrite_existing, error))
            return false;
        files_.push_back(target);
        return true;
    }

private:
    std::vector<std::filesystem::path> files_;
    std::vector<std::filesystem::path> madeFolders_;
};

// Answers the file path of the loaded object that defines symbol. It answers an empty string when
// the symbol is not found or dladdr cannot place it.
std::string LoadedFrom(HMODULE module, const char *symbol)
{
    Dl_info info{};
    void *address = GetProcAddress(module, symbol);
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

}  // namespace

TEST(DynamicLibrary, InstalledFolderWinsOverTheSharedLibraryFolder)
{
    SetLibraryFolder("");
    const std::filesystem::path program(ProgramFolder());
    // A name of this test's own, so that no other program's loading sees it.
    const std::string name = "PfPrivateFolderProbe" + std::to_string(getpid());
    const std::string file = "lib" + name + ".so";
    ProgramFolderCopies copies;
    ASSERT_TRUE(copies.Put(program / "../lib/player", file));
    ASSERT_TRUE(copies.Put(program / "../lib", file));

    HMODULE module = LoadLibrary((name + ".DLL").c_str());
    ASSERT_NE(module, 0u);
    // The installed folder ../lib/player comes before ../lib in the search order, so its copy is
    // the one loaded even though both folders hold the same file.
    EXPECT_EQ(LoadedFrom(module, "pf_test_answer"), ProgramFolder() + "../lib/player/" + file);
    EXPECT_TRUE(FreeLibrary(module));
}

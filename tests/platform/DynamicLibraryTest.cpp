#include <gtest/gtest.h>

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
    for (const auto &c : cases)
        EXPECT_EQ(SharedObjectFileName(c.in), c.out) << c.in;
}

TEST(DynamicLibrary, LoadsFromLibraryFolderAndFindsSymbols)
{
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

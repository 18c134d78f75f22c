// Each playback library exports exactly the entry points of its header: the
// playback core, FFmpeg helpers and C++ runtime inside it stay private.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "playback/include/DHPLAY.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"

namespace {

// Lists the dynamic symbols `file` defines, by reading what nm prints; any failure yields an empty
// set, which never equals a library's expected names, so the test fails instead of passing
// silently.
std::set<std::string> Exported(const std::string &file)
{
    // -D reads the dynamic symbol table, the one other programs link against, and --defined-only
    // drops the symbols the library only imports.
    const std::string command = std::string(NM_EXECUTABLE) + " -D --defined-only '" + file + "'";
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pclose(pipe) != 0)
        return {};
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string address, type, name;
    // Each line nm prints is address, type and name, so the name is read as every third token.
    while (lines >> address >> type >> name)
        names.insert(name);
    return names;
}

// Beside its header's entry points, every library hands out the table of
// its extension (playext.h).
#define EXPECT_NAME(name) names.insert(#name);
// X-macro that adds the extension's entry point to each library's expected set.
#define EXTENSION_NAMES(X) X(PlayerExt_GetTable)
// Names a header passes to this slot are left out of the expected set, so the test fails if the
// library exports them.
#define SKIP_NAME(name)

std::set<std::string> PlayM4Names()
{
    std::set<std::string> names;
    PLAYM4_EXPORTS(EXPECT_NAME)
    EXTENSION_NAMES(EXPECT_NAME)
    return names;
}

std::set<std::string> HxPlayNames()
{
    std::set<std::string> names;
    HXPLAY_EXPORTS(EXPECT_NAME, SKIP_NAME)
    EXTENSION_NAMES(EXPECT_NAME)
    return names;
}

std::set<std::string> DhPlayNames()
{
    std::set<std::string> names;
    DHPLAY_EXPORTS(EXPECT_NAME, SKIP_NAME)
    EXTENSION_NAMES(EXPECT_NAME)
    return names;
}

std::set<std::string> XmPlayNames()
{
    std::set<std::string> names;
    XMPLAY_EXPORTS(EXPECT_NAME, SKIP_NAME)
    EXTENSION_NAMES(EXPECT_NAME)
    return names;
}

std::set<std::string> TaPlayNames()
{
    std::set<std::string> names;
    // TAPLAY's header passes a third group of names, and those are expected as exports too.
    TAPLAY_EXPORTS(EXPECT_NAME, SKIP_NAME, EXPECT_NAME)
    EXTENSION_NAMES(EXPECT_NAME)
    return names;
}

struct Case {
    const char *name;
    const char *file;
    std::set<std::string> (*names)();
    // Expected number of names, so a header list that grows or shrinks fails until this count is
    // changed with it.
    size_t count;
};

class LibraryExportsTest : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryExportsTest, ExactlyTheEntryPointsAreExported)
{
    const Case &c = GetParam();
    const std::set<std::string> expected = c.names();
    EXPECT_EQ(expected.size(), c.count);
    // Set equality fails on an extra export as well as on a missing entry point.
    EXPECT_EQ(Exported(c.file), expected) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryExportsTest,
                         ::testing::Values(Case{"PlayM4", PLAYM4_LIBRARY_FILE, &PlayM4Names, 66},
                                           Case{"HXPLAY", HXPLAY_LIBRARY_FILE, &HxPlayNames, 104},
                                           Case{"DHPLAY", DHPLAY_LIBRARY_FILE, &DhPlayNames, 104},
                                           Case{"XMPLAY", XMPLAY_LIBRARY_FILE, &XmPlayNames, 104},
                                           Case{"TAPlay", TAPLAY_LIBRARY_FILE, &TaPlayNames, 105}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

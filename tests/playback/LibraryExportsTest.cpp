// Each playback library exports exactly the entry points of its header: the
// playback core, FFmpeg helpers and C++ runtime inside it stay private.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "HXPLAY.h"
#include "PlayM4.h"
#include "TAPLAY.h"

namespace {

std::set<std::string> Exported(const std::string &file)
{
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
    while (lines >> address >> type >> name)
        names.insert(name);
    return names;
}

#define EXPECT_NAME(name) names.insert(#name);
#define SKIP_NAME(name)

std::set<std::string> PlayM4Names()
{
    std::set<std::string> names;
    PLAYM4_EXPORTS(EXPECT_NAME)
    return names;
}

std::set<std::string> HxPlayNames()
{
    std::set<std::string> names;
    HXPLAY_EXPORTS(EXPECT_NAME, SKIP_NAME)
    return names;
}

std::set<std::string> TaPlayNames()
{
    std::set<std::string> names;
    TAPLAY_EXPORTS(EXPECT_NAME, SKIP_NAME, EXPECT_NAME)
    return names;
}

struct Case {
    const char *file;
    std::set<std::string> (*names)();
    size_t count;
};

std::string LibraryOfCase(size_t index)
{
    const char *names[] = {"PlayM4", "HXPLAY", "TAPlay"};
    return index < 3 ? names[index] : "?";
}

class LibraryExportsTest : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryExportsTest, ExactlyTheEntryPointsAreExported)
{
    const Case &c = GetParam();
    const std::set<std::string> expected = c.names();
    EXPECT_EQ(expected.size(), c.count);
    EXPECT_EQ(Exported(c.file), expected) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryExportsTest,
                         ::testing::Values(Case{PLAYM4_LIBRARY_FILE, &PlayM4Names, 65},
                                           Case{HXPLAY_LIBRARY_FILE, &HxPlayNames, 103},
                                           Case{TAPLAY_LIBRARY_FILE, &TaPlayNames, 104}),
                         [](const auto &info) { return LibraryOfCase(info.index); });

}  // namespace

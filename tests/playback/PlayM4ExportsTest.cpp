// libPlayM4.so exports exactly its entry points: the playback core, FFmpeg
// helpers and C++ runtime inside it stay private.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "PlayM4.h"

namespace {

TEST(PlayM4ExportsTest, ExactlyTheEntryPointsAreExported)
{
    // nm -D --defined-only prints the dynamic symbols the library defines, as address, type and
    // name on each line.
    const std::string command = std::string(NM_EXECUTABLE) + " -D --defined-only '" PLAYM4_LIBRARY_FILE "'";
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // A nonzero exit status from nm fails the test before any output is parsed.
    ASSERT_EQ(pclose(pipe), 0);

    std::set<std::string> exported;
    std::istringstream lines(out);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        exported.insert(name);
    std::set<std::string> expected;
#define PLAYM4_EXPECT_NAME(name) expected.insert(#name);
    PLAYM4_EXPORTS(PLAYM4_EXPECT_NAME)
#undef PLAYM4_EXPECT_NAME
    EXPECT_EQ(expected.size(), 65u);
    EXPECT_EQ(exported, expected);
}

}  // namespace

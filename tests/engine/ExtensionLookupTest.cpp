// The engine base's lookup of a library's extension table: a table is
// offered only when the library exports it with a version and size that hold
// every member the window uses.
#include <gtest/gtest.h>

#include "DynamicLibrary.h"
#include "RealPlayCore.h"
#include "playback/include/playext.h"

namespace {

struct LookupCase {
    const char *library;
    bool offered;
};

class ExtensionLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ExtensionLookupTest, OfferedOnlyForAWholeTableOfVersionOneOrLater)
{
    SetLibraryFolder(EXTTABLE_DIR);
    const HMODULE module = LoadLibrary(GetParam().library);
    SetLibraryFolder("");
    ASSERT_NE(module, 0u) << GetParam().library;
    const PLAYEXT_TABLE *table = FindExtensions(module);
    if (GetParam().offered) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->version, 1u);
        EXPECT_EQ(table->size, sizeof(PLAYEXT_TABLE));
        // The very table of that library: its camera answer comes through.
        int32_t camera = -1;
        ASSERT_NE(table->GetCamera, nullptr);
        EXPECT_EQ(table->GetCamera(0, &camera), 1);
        EXPECT_EQ(camera, 7);
    } else {
        EXPECT_EQ(table, nullptr);
    }
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExtensionLookupTest,
                         ::testing::Values(LookupCase{"exttable_full.dll", true},
                                           LookupCase{"exttable_none.dll", false},
                                           LookupCase{"exttable_old.dll", false},
                                           LookupCase{"exttable_small.dll", false}));

TEST(ExtensionLookup, NoLibraryNoTable)
{
    EXPECT_EQ(FindExtensions(0), nullptr);
}

}  // namespace

// The hik engine's binding unit AllRealPlayApi, through the platform loader
// and the fake PlayM4 library; each scenario in a child process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>

#include "AllRealPlayApi.h"
#include "ChildProcess.h"
#include "DynamicLibrary.h"
#include "ErrorMode.h"
#include "FakeLibrary.h"

namespace {

// A nonzero error mode set before binding; each report expects mode=1 afterwards, which shows the
// binding leaves the caller's mode in place.
constexpr UINT kOuterErrorMode = 0x0001;

// Pairs an export name with a function that reads the matching AllRealPlayApi variable when
// called, so it sees the value left by binding.
struct Entry {
    const char *name;
    void *(*bound)();
};

#define ALLREALPLAYAPI_TEST_ENTRY(name) \
    Entry{#name, []() -> void * { return reinterpret_cast<void *>(AllRealPlayApi::name); }},
// One Entry per PlayM4 export, in the export list's order; the first test pins that list at 65
// names.
const std::vector<Entry> kEntries{PLAYM4_EXPORTS(ALLREALPLAYAPI_TEST_ENTRY)};
#undef ALLREALPLAYAPI_TEST_ENTRY

void UseFakes(const std::string &variant) { SetLibraryFolder(std::string(FAKELIB_DIR) + "/" + variant); }

// The names whose variables are null, space-separated.
std::string NullEntries()
{
    std::string names;
    for (const Entry &entry : kEntries)
        if (!entry.bound())
            names += std::string(names.empty() ? "" : " ") + entry.name;
    return names;
}

// Formats a call as name(arg,arg,...) from the recorded integers, so all calls join into one
// string that can be compared.
std::string Describe(const FakeCall &call)
{
    std::ostringstream out;
    out << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i)
        out << (i ? "," : "") << call.args[i];
    out << ")";
    return out.str();
}

// Binds with the fakes of `variant` and reports what the binding left.
std::string BindReport(const std::string &variant)
{
    // The folder and error mode are set first, so the report shows what binding did to them and
    // which variables it left null.
    UseFakes(variant);
    SetErrorMode(kOuterErrorMode);
    std::ostringstream out;
    out << "answer=" << AllRealPlayApi::LoadRealPlayApi() << " handle=" << (AllRealPlayApi::PlayM4Handle != 0)
        << " mode=" << GetErrorMode() << " null=[" << NullEntries() << "]";
    // Without a handle there is no fake to ask, so the calls part is left out.
    if (AllRealPlayApi::PlayM4Handle) {
        out << " calls=[";
        for (const FakeCall &call : FakeLibrary(AllRealPlayApi::PlayM4Handle).Calls())
            out << Describe(call);
        out << "]";
    }
    return out.str();
}

TEST(AllRealPlayApi, ListHasTheSixtyFiveNamesOfTheLibrary)
{
    // Pins the list's size, its order at both ends and at index 6, and the quality value the
    // binding passes.
    ASSERT_EQ(kEntries.size(), 65u);
    EXPECT_STREQ(kEntries.front().name, "PlayM4_OpenFile");
    EXPECT_STREQ(kEntries[6].name, "Hik_PlayM4_InitDDraw");
    EXPECT_STREQ(kEntries.back().name, "PlayM4_GetPort");
    EXPECT_EQ(AllRealPlayApi::kJpegQuality, 100);
}

TEST(AllRealPlayApi, NothingIsBoundBeforeTheProgramBinds)
{
    // A fresh child process shows the state before binding: no handle, at least one null variable,
    // and no entry found by name.
    EXPECT_EQ(RunInChild([] {
                  return "handle=" + std::to_string(AllRealPlayApi::PlayM4Handle) + " null=" +
                         std::to_string(NullEntries().size() > 0) +
                         " proc=" + std::to_string(AllRealPlayApi::GetApiProc("PlayM4_OpenFile") != nullptr);
              }),
              "handle=0 null=1 proc=0");
}

TEST(AllRealPlayApi, BindsEveryEntryAndSetsTheJpegQualityOnce)
{
    const std::string report = RunInChild([] {
        std::string text = BindReport("full");
        // Each bound variable must equal what GetApiProc answers for its name.
        for (const Entry &entry : kEntries)
            if (entry.bound() != AllRealPlayApi::GetApiProc(entry.name))
                text += std::string(" wrong:") + entry.name;
        return text;
    });
    // The error mode is left alone; the only call is the JPEG quality.
    EXPECT_EQ(report, "answer=1 handle=1 mode=1 null=[] calls=[PlayM4_SetJpegQuality(100)]");
}

TEST(AllRealPlayApi, BindingAgainNeitherLoadsNorCallsAgain)
{
    const std::string report = RunInChild([] {
        // The second bind, pointed at a variant lacking PlayM4_OpenFile, must keep the first
        // handle and its bound entries and must not set the quality again.
        BindReport("full");
        const HMODULE handle = AllRealPlayApi::PlayM4Handle;
        UseFakes("playm4-no-openfile");
        const bool answer = AllRealPlayApi::LoadRealPlayApi();
        std::ostringstream out;
        out << "answer=" << answer << " same=" << (AllRealPlayApi::PlayM4Handle == handle)
            << " openfile=" << (AllRealPlayApi::PlayM4_OpenFile != nullptr)
            << " quality-calls=" << FakeLibrary(handle).Count("PlayM4_SetJpegQuality");
        return out.str();
    });
    EXPECT_EQ(report, "answer=1 same=1 openfile=1 quality-calls=1");
}

struct MissingCase {
    const char *variant;
    const char *expected;
};

class AllRealPlayApiMissing : public ::testing::TestWithParam<MissingCase> {};

// A missing export leaves only its own variable null; the binding still answers true and keeps the
// handle.
TEST_P(AllRealPlayApiMissing, MissingNamesStayNullWithoutReport)
{
    const MissingCase c = GetParam();
    EXPECT_EQ(RunInChild([&] { return BindReport(c.variant); }), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, AllRealPlayApiMissing,
    ::testing::Values(
        MissingCase{"playm4-no-openfile", "answer=1 handle=1 mode=1 null=[PlayM4_OpenFile] calls=[PlayM4_SetJpegQuality(100)]"},
        MissingCase{"playm4-no-getport", "answer=1 handle=1 mode=1 null=[PlayM4_GetPort] calls=[PlayM4_SetJpegQuality(100)]"},
        // Without the quality entry the binding calls nothing.
        MissingCase{"playm4-no-setjpegquality", "answer=1 handle=1 mode=1 null=[PlayM4_SetJpegQuality] calls=[]"}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so the variant's dashes become
        // underscores.
        std::string name = info.param.variant;
        for (char &ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(AllRealPlayApi, FailedLoadAnswersFalseAndResolvesNothing)
{
    const std::string report = RunInChild([] {
        // The none folder is empty, so loading fails with answer 0, no handle and every variable
        // null; a later bind with full still succeeds.
        std::string text = BindReport("none");
        text += " proc=" + std::to_string(AllRealPlayApi::GetApiProc("PlayM4_OpenFile") != nullptr);
        text += " | " + BindReport("full");
        return text;
    });
    // Builds the space-separated list of every name, which is what NullEntries gives when nothing
    // is bound.
    std::string allNull;
    for (const Entry &entry : kEntries)
        allNull += std::string(allNull.empty() ? "" : " ") + entry.name;
    EXPECT_EQ(report, "answer=0 handle=0 mode=1 null=[" + allNull +
                          "] proc=0 | answer=1 handle=1 mode=1 null=[] calls=[PlayM4_SetJpegQuality(100)]");
}

TEST(AllRealPlayApi, GetApiProcAnswersTheLibrarysEntryOrNull)
{
    const std::string report = RunInChild([] {
        BindReport("playm4-no-openfile");
        std::ostringstream out;
        // GetApiProc must answer the loader's own address for a present name and null for an
        // omitted or unknown one.
        out << (AllRealPlayApi::GetApiProc("PlayM4_CloseFile") ==
                GetProcAddress(AllRealPlayApi::PlayM4Handle, "PlayM4_CloseFile"))
            << (AllRealPlayApi::GetApiProc("PlayM4_CloseFile") != nullptr)
            << (AllRealPlayApi::GetApiProc("PlayM4_OpenFile") == nullptr)
            << (AllRealPlayApi::GetApiProc("NoSuchEntry") == nullptr);
        return out.str();
    });
    EXPECT_EQ(report, "1111");
}

TEST(AllRealPlayApi, FreeRealPlayApiHandsTheLibraryBack)
{
    const std::string report = RunInChild([] {
        // The file behind the fake PlayM4 library; dlopen with RTLD_NOLOAD answers non-null only
        // if it is already loaded, and that extra reference is dropped at once.
        const std::string path = std::string(FAKELIB_DIR) + "/full/libPlayM4.so";
        const auto loaded = [&] {
            void *probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (probe)
                dlclose(probe);
            return probe != nullptr;
        };
        std::ostringstream out;
        // Freeing before any binding answers true as well.
        out << "free-unbound=" << AllRealPlayApi::FreeRealPlayApi();
        BindReport("full");
        out << " loaded=" << loaded();
        // After freeing, the handle is cleared and the library is unloaded; a second free still
        // answers true and lookups answer null.
        out << " free=" << AllRealPlayApi::FreeRealPlayApi() << " handle=" << AllRealPlayApi::PlayM4Handle
            << " loaded=" << loaded() << " again=" << AllRealPlayApi::FreeRealPlayApi()
            << " proc=" << (AllRealPlayApi::GetApiProc("PlayM4_OpenFile") != nullptr);
        return out.str();
    });
    EXPECT_EQ(report, "free-unbound=1 loaded=1 free=1 handle=0 loaded=0 again=1 proc=0");
}

}  // namespace

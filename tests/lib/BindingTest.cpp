// The binding units HXPLAY, TAPLAY, XMPLAY and DHPLAY, through the platform
// loader and the fake libraries. Each scenario runs in a child process: a
// unit binds once per program.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <sstream>

#include "AssertionFailure.h"
#include "BindingUnitSupport.h"
#include "ChildProcess.h"
#include "DynamicLibrary.h"
#include "ErrorMode.h"
#include "FakeLibrary.h"

namespace {

// An error mode of the program before binding, distinct from the one the
// binding sets.
constexpr UINT kOuterErrorMode = 0x0001;

// Hands SetLibraryFolder the folder FAKELIB_DIR/<variant>, for example "full" or "hx-no-openfile".
// Scenarios call it before a load, so the library a unit asks for is the copy in that variant's
// folder.
void UseFakes(const std::string &variant) { SetLibraryFolder(std::string(FAKELIB_DIR) + "/" + variant); }

// Builds the pattern BoundPattern yields when every lookup's variable is set: one '1' per lookup.
// That is 104 characters for HXPLAY and 105 for TAPLAY.
std::string AllBound(const BindingUnit &binding) { return std::string(binding.lookups.size(), '1'); }

// ---------------------------------------------------------------- assertions

TEST(AssertionFailure, TextCarriesMessagePathAndLine)
{
    // Checks the message format and both accessors. The reference to the std::runtime_error base
    // checks that a handler catching the base type reads the same text.
    const EAssertionFailed failure("lib\\HXPLAY", 551);
    EXPECT_STREQ(failure.what(), "Assertion failure (lib\\HXPLAY, line 551)");
    EXPECT_EQ(failure.SourcePath(), "lib\\HXPLAY");
    EXPECT_EQ(failure.Line(), 551);
    const std::runtime_error &base = failure;
    EXPECT_STREQ(base.what(), failure.what());
}

// ---------------------------------------------------------------- line table

TEST(BindingLines, SameLinesForTheSameEntriesInHxXmDh)
{
    // HXPLAY serves as the reference table. XMPLAY and DHPLAY must match its line at each index,
    // which is why the xm- and dh- missing-entry cases below expect HXPLAY's numbers.
    const BindingUnit &hx = HXPLAY::HXPlayBinding();
    for (const char *other : {"XMPLAY", "DHPLAY"}) {
        const BindingUnit &unit = Unit(other).binding();
        // Stops this unit's checks before the index loop when its lookup count differs from 104.
        ASSERT_EQ(unit.lookups.size(), 104u) << other;
        for (size_t i = 0; i < hx.lines.size(); ++i)
            EXPECT_EQ(unit.lines[i], hx.lines[i]) << other << " lookup " << i;
    }
}

// Consecutive lookups normally differ by 4, running from 543 to 1007. The eight names in `larger`
// follow a bigger gap, so their absolute value is checked instead of the difference.
TEST(BindingLines, HxLinesStepByFourExceptTheLargerGaps)
{
    const BindingUnit &hx = HXPLAY::HXPlayBinding();
    ASSERT_EQ(hx.lookups.size(), 104u);
    ASSERT_EQ(hx.lines.size(), 104u);
    EXPECT_EQ(hx.lines.front(), 543);
    EXPECT_EQ(hx.lines.back(), 1007);
    const std::map<std::string, int> larger{
        {"HXPlay_SetDisplayCallBack", 655}, {"HXPlay_GetFileTotalFrames", 667}, {"HXPlay_ResetSourceBufFlag", 759},
        {"HXPlay_SetColor", 903},           {"HXPlay_QueryInfo", 959},          {"HXPlay_CloseAudioRecord", 967},
        {"HXPlay_CreateFile", 975},         {"HXPlay_GetPicBMP", 1003}};
    // Starts at 1 because each step compares with the previous lookup; lookup 0 is pinned by
    // front() above. For example, RealeseDDrawEx at 547 is 543 + 4, and OpenFile at 551 is 547 +
    // 4.
    for (size_t i = 1; i < hx.lines.size(); ++i) {
        // Matched by name, so after a gap the next entry steps by 4 from the new value again.
        // HXPlay_SetDisplayCallBack is pinned at 655, and the entry after it is checked against
        // 655 + 4 = 659.
        const auto gap = larger.find(hx.lookups[i].name);
        if (gap != larger.end())
            EXPECT_EQ(hx.lines[i], gap->second) << gap->first;
        else
            EXPECT_EQ(hx.lines[i] - hx.lines[i - 1], 4) << hx.lookups[i].name;
    }
    // The two lookups of HXPlay_SetDisplayType.
    EXPECT_STREQ(hx.lookups[25].name, "HXPlay_SetDisplayType");
    // SetDisplayType is looked up twice, at index 25 and index 65. The missing-entry case for it
    // fails at the first, 643.
    EXPECT_EQ(hx.lines[25], 643);
    EXPECT_STREQ(hx.lookups[65].name, "HXPlay_SetDisplayType");
    EXPECT_EQ(hx.lines[65], 819);
}

// TAPLAY has 105 lookups. Its own first two sit at 544 and 548, and index 2 is the unchecked
// TAPlay_RealeseSDK. From index 3 on, each entry mirrors HXPLAY's entry at index - 1, five higher:
// HXPLAY's OpenFile at 551 gives TAPLAY's 556, and 1007 gives 1012.
TEST(BindingLines, TaLinesAreHxLinesPlusFiveAfterItsOwnFirstTwo)
{
    const BindingUnit &hx = HXPLAY::HXPlayBinding();
    const BindingUnit &ta = TAPLAY::TAPlayBinding();
    ASSERT_EQ(ta.lookups.size(), 105u);
    EXPECT_EQ(ta.lines[0], 544);
    EXPECT_EQ(ta.lines[1], 548);
    EXPECT_STREQ(ta.lookups[2].name, "TAPlay_RealeseSDK");
    // Unchecked: a library lacking this entry raises no assertion, as the ta-no-realesesdk case
    // shows.
    EXPECT_FALSE(ta.lookups[2].checked);
    for (size_t i = 3; i < ta.lookups.size(); ++i) {
        // substr(7) drops the prefix, since "HXPlay_" and "TAPlay_" both have seven characters.
        // Only the entry names are compared.
        EXPECT_EQ(std::string(ta.lookups[i].name).substr(7), std::string(hx.lookups[i - 1].name).substr(7));
        EXPECT_EQ(ta.lines[i], hx.lines[i - 1] + 5) << ta.lookups[i].name;
        EXPECT_TRUE(ta.lookups[i].checked);
    }
    EXPECT_EQ(ta.lines[3], 556);
    EXPECT_EQ(ta.lines.back(), 1012);
}

// The source path checked here is the one that appears in assertion text. DHPLAY's names start
// with "PLAY_", not with the unit's own name.
TEST(BindingLines, EveryUnitNamesItsLibraryAndSourcePath)
{
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"HXPLAY", {"HXPLAY.DLL", "lib\\HXPLAY"}},
        {"TAPLAY", {"TAPlay.DLL", "lib\\TAPLAY"}},
        {"XMPLAY", {"XMPLAY.DLL", "lib\\XMPLAY"}},
        {"DHPLAY", {"DHPLAY.DLL", "lib\\DHPLAY"}}};
    // Iterates AllUnits, so a unit added there must also get an entry in `expected`, or at()
    // throws.
    for (const UnitUnderTest &unit : AllUnits()) {
        const BindingUnit &binding = unit.binding();
        EXPECT_EQ(binding.libraryFile, expected.at(unit.unit).first);
        EXPECT_EQ(binding.sourcePath, expected.at(unit.unit).second);
        for (const EntryLookup &lookup : binding.lookups)
            EXPECT_EQ(std::string(lookup.name).rfind(unit.prefix, 0), 0u) << lookup.name;
    }
}

// ---------------------------------------------------------- binding states

TEST(Binding, UnboundAtProgramStart)
{
    // A fresh child shows the state before any load. find('1') on an all-'0' pattern returns npos,
    // which the expected text spells out in decimal.
    const std::string report = RunInChild([] {
        std::ostringstream out;
        for (const UnitUnderTest &unit : AllUnits())
            out << unit.unit << " loaded=" << *unit.binding().loaded << " handle=" << *unit.binding().handle
                << " bound=" << BoundPattern(unit.binding()).find('1') << ";";
        return out.str();
    });
    const std::string none = std::to_string(std::string::npos);
    EXPECT_EQ(report, "HXPLAY loaded=0 handle=0 bound=" + none + ";TAPLAY loaded=0 handle=0 bound=" + none +
                          ";XMPLAY loaded=0 handle=0 bound=" + none + ";DHPLAY loaded=0 handle=0 bound=" + none + ";");
}

// Runs each scenario below once per unit of AllUnits.
class EveryUnit : public ::testing::TestWithParam<UnitUnderTest> {};

TEST_P(EveryUnit, BindsEveryEntryOfTheFullLibraryAndRestoresTheErrorMode)
{
    // The parameter is copied into the lambda, which runs in the forked child.
    const UnitUnderTest unit = GetParam();
    const std::string report = RunInChild([unit] {
        UseFakes("full");
        // Sets a known outer mode first. The report's "mode=1" then shows that load put that mode
        // back after a successful bind.
        SetErrorMode(kOuterErrorMode);
        unit.load();
        const BindingUnit &binding = unit.binding();
        std::ostringstream out;
        // Only whether the handle is non-null is printed, because its value differs from run to
        // run.
        out << "loaded=" << *binding.loaded << " handle=" << (*binding.handle != 0) << " mode=" << GetErrorMode();
        // Every variable holds the library's own address of its name.
        for (const EntryLookup &lookup : binding.lookups)
            if (lookup.bound() != GetProcAddress(*binding.handle, lookup.name))
                out << " wrong:" << lookup.name;
        // Every variable, including both SetDisplayType lookups, must be set.
        out << " bound=" << (BoundPattern(binding) == AllBound(binding));
        // Binding looks names up and calls nothing.
        out << " calls=" << FakeLibrary(*binding.handle).Calls().size();
        return out.str();
    });
    EXPECT_EQ(report, "loaded=1 handle=1 mode=1 bound=1 calls=0");
}

TEST_P(EveryUnit, BindsOnceAndNeverLooksUpAgain)
{
    const UnitUnderTest unit = GetParam();
    const std::string report = RunInChild([unit] {
        // The reference is taken before load and refers to the unit's own table, so later reads
        // see whatever state each load leaves.
        const BindingUnit &binding = unit.binding();
        UseFakes("full");
        unit.load();
        // Snapshots the handle and every address after the first bind. The later loads are
        // compared against this snapshot.
        const HMODULE handle = *binding.handle;
        std::vector<void *> addresses;
        for (const EntryLookup &lookup : binding.lookups)
            addresses.push_back(lookup.bound());

        // A second binding would now find no library, and a third one a
        // library that lacks its first entry: neither loads nor looks up.
        std::ostringstream out;
        // Two variants that would break a fresh bind: "none" has no library, and
        // "<fakes>-no-openfile" lacks a checked entry. An unchanged report shows load did nothing
        // once the unit was loaded.
        for (const std::string &variant : {std::string("none"), std::string(unit.fakes) + "-no-openfile"}) {
            UseFakes(variant);
            SetErrorMode(kOuterErrorMode);
            // Any assertion would append " raised:…" and break the expected text, which contains
            // none.
            try {
                unit.load();
            } catch (const EAssertionFailed &e) {
                out << " raised:" << e.what();
            }
            // The same handle and "mode=1" show the unit neither reloaded the library nor left a
            // different error mode behind.
            out << " " << variant << ": loaded=" << *binding.loaded << " same-handle=" << (*binding.handle == handle)
                << " mode=" << GetErrorMode();
            for (size_t i = 0; i < addresses.size(); ++i)
                if (binding.lookups[i].bound() != addresses[i])
                    out << " changed:" << binding.lookups[i].name;
        }
        return out.str();
    });
    // Each variant contributes exactly " <variant>: loaded=1 same-handle=1 mode=1", with no
    // "changed:" entries.
    EXPECT_EQ(report, std::string(" none: loaded=1 same-handle=1 mode=1 ") + GetParam().fakes +
                          "-no-openfile: loaded=1 same-handle=1 mode=1");
}

// With no library, load neither throws nor marks the unit loaded. The call after the failures then
// binds normally.
TEST_P(EveryUnit, FailedLoadIsSilentAndTheNextBindingTriesAgain)
{
    const UnitUnderTest unit = GetParam();
    const std::string report = RunInChild([unit] {
        const BindingUnit &binding = unit.binding();
        std::ostringstream out;
        UseFakes("none");
        // The second attempt shows that the first failure set no loaded or broken state.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SetErrorMode(kOuterErrorMode);
            unit.load();
            // The handle is printed raw, so it must be exactly 0.
            out << "loaded=" << *binding.loaded << " handle=" << *binding.handle << " mode=" << GetErrorMode()
                << " any-bound=" << (BoundPattern(binding).find('1') != std::string::npos) << "; ";
        }
        UseFakes("full");
        unit.load();
        out << "then loaded=" << *binding.loaded << " all-bound=" << (BoundPattern(binding) == AllBound(binding));
        return out.str();
    });
    EXPECT_EQ(report,
              "loaded=0 handle=0 mode=1 any-bound=0; loaded=0 handle=0 mode=1 any-bound=0; then loaded=1 all-bound=1");
}

// Names each instance after its unit rather than an index.
INSTANTIATE_TEST_SUITE_P(Units, EveryUnit, ::testing::ValuesIn(AllUnits()),
                         [](const auto &info) { return std::string(info.param.unit); });

// ------------------------------------------------------ missing entry points

struct MissingEntryCase {
    // A folder under FAKELIB_DIR whose name begins with the unit's fakes prefix.
    const char *variant;  // fake folder
    const char *unit;
    std::vector<std::string> missing;
    const char *text;  // expected assertion text; empty: no assertion
    // Line() that the assertion must report; 0 when text is empty.
    int line;
};

// Lets gtest name a failing case by its variant instead of dumping the struct's bytes.
void PrintTo(const MissingEntryCase &c, std::ostream *os) { *os << c.variant; }

class MissingEntry : public ::testing::TestWithParam<MissingEntryCase> {};

// The variables a binding stopped at `failing` leaves: set when their name
// was looked up before it (and the library has it), null otherwise. The
// second lookup of a SetDisplayType shares the variable of the first.
std::string ExpectedPattern(const BindingUnit &binding, const std::vector<std::string> &missing, bool raises)
{
    const std::set<std::string> lacking(missing.begin(), missing.end());
    // Starting at size() means that, without an assertion, every lookup counts as coming before
    // the stop.
    size_t failing = binding.lookups.size();
    // Finds the first checked lookup whose name the library lacks. For ta-no-realesesdk-openfile,
    // index 2 is unchecked and skipped, and index 3 (OpenFile) gives failing = 3.
    if (raises)
        for (size_t i = 0; i < binding.lookups.size() && failing == binding.lookups.size(); ++i)
            if (binding.lookups[i].checked && lacking.count(binding.lookups[i].name))
                failing = i;
    // Collects names rather than indexes, because both SetDisplayType lookups share one variable.
    // If the first was set, the later index shows '1' too.
    std::set<std::string> setBefore;
    for (size_t i = 0; i < failing; ++i)
        if (!lacking.count(binding.lookups[i].name))
            setBefore.insert(binding.lookups[i].name);
    // A lacking name is never in setBefore, so it reads '0' even when unchecked. ta-no-realesesdk
    // expects '0' at index 2 and '1' everywhere else.
    std::string pattern;
    for (const EntryLookup &lookup : binding.lookups)
        pattern += setBefore.count(lookup.name) ? '1' : '0';
    return pattern;
}

TEST_P(MissingEntry, RaisesTheAssertionOfItsLineAndLeavesTheUnitBroken)
{
    const MissingEntryCase c = GetParam();
    const UnitUnderTest unit = Unit(c.unit);
    // The child is forked while RunInChild waits, so the references to c and unit stay valid
    // inside it.
    const std::string report = RunInChild([&] {
        const BindingUnit &binding = unit.binding();
        UseFakes(c.variant);
        SetErrorMode(kOuterErrorMode);
        std::ostringstream out;
        try {
            unit.load();
            out << "no assertion";
        } catch (const EAssertionFailed &e) {
            out << e.what() << " | " << e.SourcePath() << " | " << e.Line();
        }
        // loaded=1 even after an assertion: the unit counts as loaded and never tries again.
        out << " | loaded=" << *binding.loaded << " mode=" << GetErrorMode() << " | " << BoundPattern(binding);
        // Broken (or bound) is final: the library exports the later entries,
        // yet a second binding neither raises nor looks anything up.
        try {
            // The variant still exports the later entries, so any change in the second pattern
            // would mean another lookup happened.
            unit.load();
            out << " | again quiet";
        } catch (const EAssertionFailed &e) {
            out << " | again " << e.what();
        }
        out << " | " << BoundPattern(binding);
        return out.str();
    });

    // Builds the expectation in the parent from the unit's table, which the line-table tests also
    // read without any load.
    const BindingUnit &binding = unit.binding();
    const bool raises = *c.text != '\0';
    const std::string pattern = ExpectedPattern(binding, c.missing, raises);
    std::ostringstream expected;
    // An assertion must carry the table's source path and the case's line. The mode then stays
    // SEM_NOOPENFILEERRORBOX rather than the outer one, and the pattern is the same before and
    // after the second load.
    if (raises)
        expected << c.text << " | " << binding.sourcePath << " | " << c.line;
    else
        expected << "no assertion";
    // After an assertion failure the error mode is not restored.
    expected << " | loaded=1 mode=" << (raises ? SEM_NOOPENFILEERRORBOX : kOuterErrorMode) << " | " << pattern
             << " | again quiet | " << pattern;
    EXPECT_EQ(report, expected.str());
}

// Each case lacks the named entries, and its expected line is that entry's table value. In
// ta-no-realesesdk-openfile, the missing unchecked RealeseSDK does not stop the bind; OpenFile
// then asserts at 556.
const MissingEntryCase kMissingEntryCases[] = {
    {"hx-no-initddrawex", "HXPLAY", {"HXPlay_InitDDrawEx"}, "Assertion failure (lib\\HXPLAY, line 543)", 543},
    {"hx-no-realeseddrawex", "HXPLAY", {"HXPlay_RealeseDDrawEx"}, "Assertion failure (lib\\HXPLAY, line 547)", 547},
    {"hx-no-openfile", "HXPLAY", {"HXPlay_OpenFile"}, "Assertion failure (lib\\HXPLAY, line 551)", 551},
    {"hx-no-setdisplaytype", "HXPLAY", {"HXPlay_SetDisplayType"}, "Assertion failure (lib\\HXPLAY, line 643)", 643},
    {"hx-no-setdisplaycallback", "HXPLAY", {"HXPlay_SetDisplayCallBack"}, "Assertion failure (lib\\HXPLAY, line 655)", 655},
    {"hx-no-converttobmpfile", "HXPLAY", {"HXPlay_ConvertToBmpFile"}, "Assertion failure (lib\\HXPLAY, line 659)", 659},
    {"hx-no-getfiletotalframes", "HXPLAY", {"HXPlay_GetFileTotalFrames"}, "Assertion failure (lib\\HXPLAY, line 667)", 667},
    {"hx-no-resetsourcebuffer", "HXPLAY", {"HXPlay_ResetSourceBuffer"}, "Assertion failure (lib\\HXPLAY, line 751)", 751},
    {"hx-no-resetsourcebufflag", "HXPLAY", {"HXPlay_ResetSourceBufFlag"}, "Assertion failure (lib\\HXPLAY, line 759)", 759},
    {"hx-no-throwbframenum", "HXPLAY", {"HXPlay_ThrowBFrameNum"}, "Assertion failure (lib\\HXPLAY, line 815)", 815},
    {"hx-no-getdisplaytype", "HXPLAY", {"HXPlay_GetDisplayType"}, "Assertion failure (lib\\HXPLAY, line 823)", 823},
    {"hx-no-adjustwaveaudio", "HXPLAY", {"HXPlay_AdjustWaveAudio"}, "Assertion failure (lib\\HXPLAY, line 887)", 887},
    {"hx-no-setcolor", "HXPLAY", {"HXPlay_SetColor"}, "Assertion failure (lib\\HXPLAY, line 903)", 903},
    {"hx-no-queryinfo", "HXPLAY", {"HXPlay_QueryInfo"}, "Assertion failure (lib\\HXPLAY, line 959)", 959},
    {"hx-no-closeaudiorecord", "HXPLAY", {"HXPlay_CloseAudioRecord"}, "Assertion failure (lib\\HXPLAY, line 967)", 967},
    {"hx-no-createfile", "HXPLAY", {"HXPlay_CreateFile"}, "Assertion failure (lib\\HXPLAY, line 975)", 975},
    {"hx-no-getpicbmp", "HXPLAY", {"HXPlay_GetPicBMP"}, "Assertion failure (lib\\HXPLAY, line 1003)", 1003},
    {"hx-no-getpicjpeg", "HXPLAY", {"HXPlay_GetPicJPEG"}, "Assertion failure (lib\\HXPLAY, line 1007)", 1007},
    {"ta-no-initddraw", "TAPLAY", {"TAPlay_InitDDraw"}, "Assertion failure (lib\\TAPLAY, line 544)", 544},
    {"ta-no-realeseddraw", "TAPLAY", {"TAPlay_RealeseDDraw"}, "Assertion failure (lib\\TAPLAY, line 548)", 548},
    {"ta-no-realesesdk", "TAPLAY", {"TAPlay_RealeseSDK"}, "", 0},
    {"ta-no-openfile", "TAPLAY", {"TAPlay_OpenFile"}, "Assertion failure (lib\\TAPLAY, line 556)", 556},
    {"ta-no-realesesdk-openfile", "TAPLAY", {"TAPlay_RealeseSDK", "TAPlay_OpenFile"}, "Assertion failure (lib\\TAPLAY, line 556)", 556},
    {"ta-no-setdisplaytype", "TAPLAY", {"TAPlay_SetDisplayType"}, "Assertion failure (lib\\TAPLAY, line 648)", 648},
    {"ta-no-setdisplaycallback", "TAPLAY", {"TAPlay_SetDisplayCallBack"}, "Assertion failure (lib\\TAPLAY, line 660)", 660},
    {"ta-no-setcolor", "TAPLAY", {"TAPlay_SetColor"}, "Assertion failure (lib\\TAPLAY, line 908)", 908},
    {"ta-no-getpicbmp", "TAPLAY", {"TAPlay_GetPicBMP"}, "Assertion failure (lib\\TAPLAY, line 1008)", 1008},
    {"ta-no-getpicjpeg", "TAPLAY", {"TAPlay_GetPicJPEG"}, "Assertion failure (lib\\TAPLAY, line 1012)", 1012},
    {"xm-no-initddraw", "XMPLAY", {"XMPlay_InitDDraw"}, "Assertion failure (lib\\XMPLAY, line 543)", 543},
    {"xm-no-openfile", "XMPLAY", {"XMPlay_OpenFile"}, "Assertion failure (lib\\XMPLAY, line 551)", 551},
    {"xm-no-setdisplaytype", "XMPLAY", {"XMPlay_SetDisplayType"}, "Assertion failure (lib\\XMPLAY, line 643)", 643},
    {"xm-no-getfiletotalframes", "XMPLAY", {"XMPlay_GetFileTotalFrames"}, "Assertion failure (lib\\XMPLAY, line 667)", 667},
    {"xm-no-getpicjpeg", "XMPLAY", {"XMPlay_GetPicJPEG"}, "Assertion failure (lib\\XMPLAY, line 1007)", 1007},
    {"dh-no-initddraw", "DHPLAY", {"PLAY_InitDDraw"}, "Assertion failure (lib\\DHPLAY, line 543)", 543},
    {"dh-no-openfile", "DHPLAY", {"PLAY_OpenFile"}, "Assertion failure (lib\\DHPLAY, line 551)", 551},
    {"dh-no-setdisplaytype", "DHPLAY", {"PLAY_SetDisplayType"}, "Assertion failure (lib\\DHPLAY, line 643)", 643},
    {"dh-no-resetsourcebufflag", "DHPLAY", {"PLAY_ResetSourceBufFlag"}, "Assertion failure (lib\\DHPLAY, line 759)", 759},
    {"dh-no-getpicbmp", "DHPLAY", {"PLAY_GetPicBMP"}, "Assertion failure (lib\\DHPLAY, line 1003)", 1003},
};

// Hyphens in variant names become underscores, giving test names of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Variants, MissingEntry, ::testing::ValuesIn(kMissingEntryCases), [](const auto &info) {
    std::string name = info.param.variant;
    for (char &ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

// Checks the unit's variables directly instead of through the table. With OpenFile missing, the
// two entries before it are set, everything from OpenFile on stays null, and HXPlayLoaded is set
// despite the throw.
TEST(MissingEntry, OpenFileMissingLeavesOnlyTheFirstTwoBound)
{
    const std::string report = RunInChild([] {
        UseFakes("hx-no-openfile");
        try {
            // The assertion is expected here and swallowed; only the state it leaves is checked.
            HXPLAY::LoadHXPlay();
        } catch (const EAssertionFailed &) {
        }
        std::ostringstream out;
        out << (HXPLAY::HXPlay_InitDDrawEx != nullptr) << (HXPLAY::HXPlay_RealeseDDrawEx != nullptr)
            << (HXPLAY::HXPlay_OpenFile != nullptr) << (HXPLAY::HXPlay_CloseFile != nullptr)
            << (HXPLAY::HXPlay_GetPicJPEG != nullptr) << " loaded=" << HXPLAY::HXPlayLoaded;
        return out.str();
    });
    // The digits stand for InitDDrawEx, RealeseDDrawEx, OpenFile, CloseFile and GetPicJPEG, in
    // that order.
    EXPECT_EQ(report, "11000 loaded=1");
}

// ----------------------------------------------------------- program end

TEST(ProgramEnd, FreesTheLibraryOnlyWhenTheFlagIsTrue)
{
    const std::string report = RunInChild([] {
        // The file in the full folder that loading HXPLAY.DLL is expected to map in; the first
        // probe confirms it.
        const std::string path = std::string(FAKELIB_DIR) + "/full/libHXPLAY.so";
        UseFakes("full");
        const HMODULE handle = LoadLibrary("HXPLAY.DLL");
        const auto stillLoaded = [&] {
            // RTLD_NOLOAD returns a handle only when the object is already resident and never
            // loads it. The dlclose drops the reference the probe took, so probing cannot keep the
            // library in.
            void *probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (probe)
                dlclose(probe);
            return probe != nullptr;
        };
        std::ostringstream out;
        out << "loaded=" << stillLoaded();
        // With the flag false the handle must stay untouched. With the flag true, the single load
        // in this child is released and the library leaves the process.
        FreeBoundLibrary(false, handle);
        out << " after-unflagged=" << stillLoaded();
        FreeBoundLibrary(true, handle);
        out << " after-flagged=" << stillLoaded();
        return out.str();
    });
    EXPECT_EQ(report, "loaded=1 after-unflagged=1 after-flagged=0");
}

}  // namespace

// Each header's binding list against the lookup order the binding units must
// follow: the X-macro as C++ and as C expand it, and the header's own
// declarations (every name once, at its first lookup, nothing else).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "playback/include/DHPLAY.h"
#include "playback/include/HXPLAY.h"
#include "HeadersC.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"

namespace {

// One entry of a binding list; the defaulted comparison below checks both name and kind, so an
// entry with the right name but the wrong kind still fails the list comparisons.
struct Lookup {
    std::string name;
    char kind;  // 'X' first lookup, 'D' repeated lookup, 'U' unchecked
    bool operator==(const Lookup &) const = default;
};

// Lets gtest print a mismatching entry readably, as kind and name, e.g. "D:HXPlay_SetDisplayType".
std::ostream &operator<<(std::ostream &out, const Lookup &l) { return out << l.kind << ':' << l.name; }

// The lookup order of the four libraries of the common pattern, written with
// the HXPLAY names; the others follow from it by their own rules below.
const char *const kCommonOrder[] = {
    "InitDDrawEx", "RealeseDDrawEx", "OpenFile", "CloseFile", "Play", "Stop", "Pause", "Fast", "Slow",
    "OneByOne", "SetPlayPos", "GetPlayPos", "SetFileEndMsg", "SetVolume", "StopSound", "PlaySound",
    "OpenStream", "InputData", "CloseStream", "GetCaps", "GetFileTime", "GetPlayedTime", "GetPlayedFrames",
    "Back", "BackOne", "SetDisplayType", "SetDisplayCallBack", "ConvertToBmpFile", "GetFileTotalFrames",
    "GetCurrentFrameRate", "GetPlayedTimeEx", "SetPlayedTimeEx", "GetCurrentFrameNum", "SetStreamOpenMode",
    "GetFileHeadLength", "GetSdkVersion", "GetLastError", "RefreshPlay", "SetOverlayMode", "GetPictureSize",
    "SetPicQuality", "PlaySoundShare", "StopSoundShare", "GetStreamOpenMode", "GetOverlayMode",
    "GetColorKey", "GetVolume", "GetPictureQuality", "GetSourceBufferRemain", "ResetSourceBuffer",
    "ResetSourceBufFlag", "SetDisplayBuf", "GetDisplayBuf", "OneByOneBack", "SetFileRefCallBack",
    "SetCurrentFrameNum", "GetKeyFramePos", "GetNextKeyFramePos", "InitDDrawDevice", "ReleaseDDrawDevice",
    "GetDDrawDeviceTotalNums", "SetDDrawDevice", "GetDDrawDeviceInfo", "GetCapsEx", "ThrowBFrameNum",
    "SetDisplayType", "GetDisplayType", "SetDecCBStream", "SetDisplayRegion", "RefreshPlayEx",
    "SetDDrawDeviceEx", "GetRefValue", "SetRefValue", "OpenStreamEx", "CloseStreamEx", "InputVideoData",
    "InputAudioData", "RigisterDrawFun", "SetTimerType", "GetTimerType", "ResetBuffer", "GetBufferValue",
    "AdjustWaveAudio", "SetColor", "GetColor", "SetEncChangeMsg", "SetMDRange", "SetMDThreShold",
    "GetMDPosition", "CatchPic", "CatchPicEx", "SetFileEndCallBack", "StartDataRecord", "StopDataRecord",
    "AdjustFluency", "ChangeRate", "QueryInfo", "CloseAudioRecord", "CreateFile", "DestroyFile",
    "CreateStream", "DestroyStream", "GetPicBMP", "GetPicJPEG",
};

// PlayM4 has its own order with no shared pattern: every name is distinct and carries its full
// prefix, including the one that starts "Hik_".
const char *const kPlayM4Order[] = {
    "PlayM4_OpenFile", "PlayM4_CloseFile", "PlayM4_GetFileTotalFrames", "PlayM4_GetCurrentFrameRate",
    "PlayM4_GetFileHeadLength", "PlayM4_GetFileTime", "Hik_PlayM4_InitDDraw", "PlayM4_RealeseDDraw",
    "PlayM4_InputData", "PlayM4_CloseStream", "PlayM4_Play", "PlayM4_PlaySound", "PlayM4_GetVolume",
    "PlayM4_SetVolume", "PlayM4_StopSound", "PlayM4_Stop", "PlayM4_Pause", "PlayM4_Fast", "PlayM4_Slow",
    "PlayM4_OneByOne", "PlayM4_OneByOneBack", "PlayM4_GetCurrentFrameNum", "PlayM4_RefreshPlay",
    "PlayM4_SetPicQuality", "PlayM4_GetLastError", "PlayM4_OpenStream", "PlayM4_SetStreamOpenMode",
    "PlayM4_GetStreamOpenMode", "PlayM4_GetSourceBufferRemain", "PlayM4_SetSourceBufCallBack",
    "PlayM4_ResetSourceBufFlag", "PlayM4_SetDisplayCallBack", "PlayM4_ConvertToBmpFile", "PlayM4_GetColor",
    "PlayM4_SetColor", "PlayM4_GetSDKVersion", "PlayM4_ResetSourceBuffer", "PlayM4_GetDisplayBuf",
    "PlayM4_SetDisplayBuf", "PlayM4_ThrowBFrameNum", "PlayM4_InitDDrawDevice", "PlayM4_ReleaseDDrawDevice",
    "PlayM4_SetDDrawDevice", "PlayM4_SetTimerType", "PlayM4_GetBMP", "PlayM4_GetJPEG",
    "PlayM4_GetPictureSize", "PlayM4_SetPlayPos", "PlayM4_SetCurrentFrameNum", "PlayM4_GetPlayedTimeEx",
    "PlayM4_SetPlayedTimeEx", "PlayM4_GetPlayedTime", "PlayM4_SetFileEndMsg", "PlayM4_SetFileEndCallback",
    "PlayM4_RegisterDrawFun", "PlayM4_SetOverlayMode", "PlayM4_SetFileRefCallBack", "PlayM4_GetKeyFramePos",
    "PlayM4_GetNextKeyFramePos", "PlayM4_SetDisplayType", "PlayM4_GetDisplayType", "PlayM4_SetJpegQuality",
    "PlayM4_SetDisplayRegion", "PlayM4_FreePort", "PlayM4_GetPort",
};

// The common list with a library's prefix: the first two entries lose their
// "Ex" outside HXPLAY, TAPLAY adds TAPlay_RealeseSDK (unchecked) as its third
// lookup, and a name looked up a second time is a repeated lookup.
std::vector<Lookup> CommonList(const std::string &prefix)
{
    // Only HXPLAY keeps the "Ex" suffix on the first two names; every other prefix gets the
    // trimmed names.
    const bool hx = prefix == "HXPlay_";
    std::vector<Lookup> list;
    // Holds prefixed names already emitted; insert().second is true only the first time.
    // SetDisplayType sits at indices 25 and 65 of kCommonOrder, so it becomes 'X' there and then
    // 'D'.
    std::set<std::string> seen;
    for (std::string name : kCommonOrder) {
        if (!hx && (name == "InitDDrawEx" || name == "RealeseDDrawEx"))
            name.resize(name.size() - 2);
        const std::string full = prefix + name;
        list.push_back({full, seen.insert(full).second ? 'X' : 'D'});
        // Tests the already trimmed name, so it matches right after the second entry.
        // TAPlay_RealeseSDK becomes index 2, and every later TAPLAY index moves up by one.
        if (prefix == "TAPlay_" && name == "RealeseDDraw")
            list.push_back({"TAPlay_RealeseSDK", 'U'});
    }
    // kCommonOrder has 104 entries with one repeat: 104 lookups and 103 names, or 105 and 104 for
    // TAPLAY with its extra entry.
    return list;
}

std::vector<Lookup> PlayM4List()
{
    // Every entry is marked 'X' with no check for repeats; the count test catches a duplicate
    // because it expects 65 distinct names out of 65.
    std::vector<Lookup> list;
    for (const char *name : kPlayM4Order)
        list.push_back({name, 'X'});
    return list;
}

// X-macro callbacks that append to a local vector that must be named list; #name turns the macro
// argument into the string.
#define FIRST(name) list.push_back({#name, 'X'});
#define AGAIN(name) list.push_back({#name, 'D'});
#define UNCHECKED(name) list.push_back({#name, 'U'});

// Expands the header's own X-macro, so its order and kinds are compared with the lists built
// above; any other value of CLibrary yields an empty list.
std::vector<Lookup> CppList(CLibrary library)
{
    std::vector<Lookup> list;
    switch (library) {
    case C_HXPLAY: HXPLAY_EXPORTS(FIRST, AGAIN) break;
    case C_TAPLAY: TAPLAY_EXPORTS(FIRST, AGAIN, UNCHECKED) break;
    case C_XMPLAY: XMPLAY_EXPORTS(FIRST, AGAIN) break;
    case C_DHPLAY: DHPLAY_EXPORTS(FIRST, AGAIN) break;
    // The PlayM4 macro takes a single callback because its list has no repeated lookups.
    case C_PLAYM4: PLAYM4_EXPORTS(FIRST) break;
    default: break;
    }
    return list;
}

// Every listed name is a function the header declares, with C linkage.
#define DECLARED(name) static_assert(std::is_function_v<decltype(name)>, #name);
// Repeated lookups expand to nothing, since their name was already asserted at its first lookup.
#define SKIP(name)
// Expands at namespace scope into one static_assert per name. TAPLAY's third callback also asserts
// the unchecked TAPlay_RealeseSDK.
HXPLAY_EXPORTS(DECLARED, SKIP)
TAPLAY_EXPORTS(DECLARED, SKIP, DECLARED)
XMPLAY_EXPORTS(DECLARED, SKIP)
DHPLAY_EXPORTS(DECLARED, SKIP)
PLAYM4_EXPORTS(DECLARED)

std::vector<Lookup> CList(CLibrary library)
{
    size_t count = 0;
    // An unknown library gives a null pointer with count 0, so the loop below never reads through
    // it.
    const CLookup *lookups = CBindingList(library, &count);
    std::vector<Lookup> list;
    for (size_t i = 0; i < count; ++i)
        list.push_back({lookups[i].name, lookups[i].kind});
    return list;
}

// The names of the functions the header declares, in the order it declares them.
std::vector<std::string> DeclaredNames(const std::string &header)
{
    // EXPECT rather than ASSERT: a header that fails to open yields an empty list, and the
    // comparison in the caller then fails showing the expected names.
    std::ifstream in(std::string(PLAYBACK_INCLUDE_DIR) + "/" + header);
    EXPECT_TRUE(in) << header;
    // Matches only one-line declarations that start with PLAYBACK_EXPORT, have return-type tokens,
    // then PLAYAPI and the name directly before "(". For example, "PLAYBACK_EXPORT BOOL PLAYAPI
    // HXPlay_Play(" captures HXPlay_Play.
    const std::regex declaration(R"(^PLAYBACK_EXPORT\s+[A-Za-z0-9_ *]*\bPLAYAPI\s+(\w+)\()");
    std::vector<std::string> names;
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, declaration))
            names.push_back(match[1]);
    return names;
}

struct LibraryCase {
    CLibrary library;
    const char *header;
    std::vector<Lookup> expected;
    // lookups is the expected length of the list, repeats included; names counts its distinct
    // names.
    size_t lookups;
    size_t names;
};

std::vector<LibraryCase> Cases()
{
    return {
        {C_HXPLAY, "HXPLAY.h", CommonList("HXPlay_"), 104, 103},
        {C_TAPLAY, "TAPLAY.h", CommonList("TAPlay_"), 105, 104},
        {C_XMPLAY, "XMPLAY.h", CommonList("XMPlay_"), 104, 103},
        {C_DHPLAY, "DHPLAY.h", CommonList("PLAY_"), 104, 103},
        {C_PLAYM4, "PlayM4.h", PlayM4List(), 65, 65},
    };
}

// Checks the lists built in this file against fixed counts, so an error in CommonList or the order
// tables cannot hide by agreeing with a header that is wrong in the same way.
TEST(PlaybackApiExports, ExpectedListsHaveTheirCounts)
{
    for (const auto &c : Cases()) {
        std::set<std::string> distinct;
        for (const auto &l : c.expected)
            distinct.insert(l.name);
        EXPECT_EQ(c.expected.size(), c.lookups) << c.header;
        EXPECT_EQ(distinct.size(), c.names) << c.header;
    }
}

TEST(PlaybackApiExports, XMacroIsTheLookupOrderInCpp)
{
    for (const auto &c : Cases())
        EXPECT_EQ(CppList(c.library), c.expected) << c.header;
}

// The same lists seen from the C unit's arrays, which catches an X-macro that expands differently
// when compiled as C.
TEST(PlaybackApiExports, XMacroIsTheLookupOrderInC)
{
    for (const auto &c : Cases())
        EXPECT_EQ(CList(c.library), c.expected) << c.header;
}

TEST(PlaybackApiExports, HeaderDeclaresEachNameOnceInLookupOrder)
{
    for (const auto &c : Cases()) {
        // Keeps 'X' and 'U' entries, so the header must also declare TAPlay_RealeseSDK, right
        // after its first two names.
        std::vector<std::string> firstLookups;
        for (const auto &l : c.expected)
            if (l.kind != 'D')
                firstLookups.push_back(l.name);
        EXPECT_EQ(DeclaredNames(c.header), firstLookups) << c.header;
    }
}

// Spot-checks fixed indices so that a shift in order is reported at a concrete position, not only
// as a whole-list mismatch.
TEST(PlaybackApiExports, RepeatedAndUncheckedLookupsSitWhereTheBindingMakesThem)
{
    // HXPlay_SetDisplayType is looked up as the 26th and the 66th entry; the
    // other common lists shift by one after TAPlay_RealeseSDK (3rd lookup).
    const struct {
        CLibrary library;
        size_t index;  // 0-based
        Lookup lookup;
    } cases[] = {
        {C_HXPLAY, 25, {"HXPlay_SetDisplayType", 'X'}}, {C_HXPLAY, 65, {"HXPlay_SetDisplayType", 'D'}},
        {C_XMPLAY, 25, {"XMPlay_SetDisplayType", 'X'}}, {C_XMPLAY, 65, {"XMPlay_SetDisplayType", 'D'}},
        {C_DHPLAY, 25, {"PLAY_SetDisplayType", 'X'}},   {C_DHPLAY, 65, {"PLAY_SetDisplayType", 'D'}},
        {C_TAPLAY, 2, {"TAPlay_RealeseSDK", 'U'}},      {C_TAPLAY, 26, {"TAPlay_SetDisplayType", 'X'}},
        {C_TAPLAY, 66, {"TAPlay_SetDisplayType", 'D'}}, {C_DHPLAY, 0, {"PLAY_InitDDraw", 'X'}},
        {C_HXPLAY, 103, {"HXPlay_GetPicJPEG", 'X'}},    {C_PLAYM4, 6, {"Hik_PlayM4_InitDDraw", 'X'}},
        {C_PLAYM4, 53, {"PlayM4_SetFileEndCallback", 'X'}},
    };
    for (const auto &c : cases) {
        const auto list = CppList(c.library);
        // Stops this case before indexing past a list that came out short.
        ASSERT_LT(c.index, list.size());
        EXPECT_EQ(list[c.index], c.lookup) << c.index;
    }
}

TEST(PlaybackApiExports, CSideSeesTheEntryPointsWithCLinkage)
{
    // Defined in the C unit; these calls link only through C linkage.
    const struct {
        // A pointer to a function using the headers' PLAYAPI calling convention; taking the
        // address of each query needs its definition at link time.
        uint32_t(PLAYAPI *query)();
        uint32_t expected;
    } cases[] = {
        {&HXPlay_GetSdkVersion, 0x0A0001u}, {&TAPlay_GetSdkVersion, 0x1C0001u},
        {&XMPlay_GetSdkVersion, 0x120001u}, {&PLAY_GetSdkVersion, 0x010001u},
        {&PlayM4_GetSDKVersion, 0x000001u},
    };
    // Each query returns a different constant, so a call that reaches the wrong library's
    // definition fails here.
    for (const auto &c : cases)
        EXPECT_EQ(c.query(), c.expected);
}

}  // namespace

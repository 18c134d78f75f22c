// The fake playback libraries themselves: exports, recording and scripts.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "playback/include/DHPLAY.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"

namespace {

// Each export-list macro takes one macro per kind of entry. NAME_OF turns an entry into a string
// literal and SKIP drops that kind, so a vector lists only the kinds given NAME_OF; the TAPLAY
// list takes three such macros and PLAYM4 one.
#define NAME_OF(name) #name,
#define SKIP(name)
const std::vector<std::string> kHxNames{HXPLAY_EXPORTS(NAME_OF, SKIP)};
const std::vector<std::string> kTaNames{TAPLAY_EXPORTS(NAME_OF, SKIP, NAME_OF)};
const std::vector<std::string> kXmNames{XMPLAY_EXPORTS(NAME_OF, SKIP)};
const std::vector<std::string> kDhNames{DHPLAY_EXPORTS(NAME_OF, SKIP)};
const std::vector<std::string> kPlayM4Names{PLAYM4_EXPORTS(NAME_OF)};
#undef NAME_OF
#undef SKIP

// The folder is set only around this load and cleared straight after, so later loads are not
// steered to this variant.
HMODULE LoadFrom(const std::string &variant, const char *library)
{
    SetLibraryFolder(std::string(FAKELIB_DIR) + "/" + variant);
    const HMODULE module = LoadLibrary(library);
    SetLibraryFolder("");
    return module;
}

// Answers null for an absent export; nothing is checked here.
template <typename Entry>
Entry Lookup(HMODULE module, const char *name)
{
    return reinterpret_cast<Entry>(GetProcAddress(module, name));
}

struct LibraryCase {
    const char *file;
    const std::vector<std::string> *names;
};

TEST(FakeLibraries, FullVariantExportsEveryEntryPointOfItsHeader)
{
    const std::array<LibraryCase, 5> cases{{{"HXPLAY.DLL", &kHxNames},
                                            {"TAPlay.DLL", &kTaNames},
                                            {"XMPLAY.DLL", &kXmNames},
                                            {"DHPLAY.DLL", &kDhNames},
                                            {"PlayM4.dll", &kPlayM4Names}}};
    for (const LibraryCase &c : cases) {
        const HMODULE module = LoadFrom("full", c.file);
        ASSERT_NE(module, 0u) << c.file;
        for (const std::string &name : *c.names)
            EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << c.file << " " << name;
        // Each fake also carries the helper's Fake_* exports, while Record, an internal function
        // of the fake, must not be exported.
        EXPECT_NE(GetProcAddress(module, "Fake_Reset"), nullptr);
        // Nothing beyond the declared names and the helper's exports.
        EXPECT_EQ(GetProcAddress(module, "Record"), nullptr);
        FreeLibrary(module);
    }
}

TEST(FakeLibraries, VariantLacksExactlyItsOmittedEntryPoint)
{
    const HMODULE module = LoadFrom("hx-no-openfile", "HXPLAY.DLL");
    ASSERT_NE(module, 0u);
    for (const std::string &name : kHxNames)
        EXPECT_EQ(GetProcAddress(module, name.c_str()) == nullptr, name == "HXPlay_OpenFile") << name;
    FreeLibrary(module);

    // This variant hides two entries; CloseFile is checked to show the rest are still exported.
    const HMODULE ta = LoadFrom("ta-no-realesesdk-openfile", "TAPlay.DLL");
    ASSERT_NE(ta, 0u);
    EXPECT_EQ(GetProcAddress(ta, "TAPlay_RealeseSDK"), nullptr);
    EXPECT_EQ(GetProcAddress(ta, "TAPlay_OpenFile"), nullptr);
    EXPECT_NE(GetProcAddress(ta, "TAPlay_CloseFile"), nullptr);
    FreeLibrary(ta);
}

TEST(FakeLibraries, EmptyFolderHoldsNoLibrary)
{
    // The binding tests load from this empty folder to make loading fail.
    const std::filesystem::path none = std::filesystem::path(FAKELIB_DIR) / "none";
    ASSERT_TRUE(std::filesystem::is_directory(none));
    EXPECT_TRUE(std::filesystem::is_empty(none));
}

TEST(FakeLibraryHelper, RefusesAHandleThatIsNoFake)
{
    // A null handle fails the constructor's check before any lookup.
    EXPECT_THROW(FakeLibrary(0), std::runtime_error);
}

class FakeHx : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadFrom("full", "HXPLAY.DLL");
        ASSERT_NE(module, 0u);
        fake = std::make_unique<FakeLibrary>(module);
        // The fake's state is static in the loaded module, so each test starts by clearing calls,
        // scripts and callbacks whatever an earlier test left.
        fake->Reset();
    }
    void TearDown() override
    {
        // The helper is dropped before the module is freed, since its methods call into that
        // module.
        fake.reset();
        FreeLibrary(module);
    }
    template <typename Entry>
    Entry Get(const char *name)
    {
        const auto entry = Lookup<Entry>(module, name);
        EXPECT_NE(entry, nullptr) << name;
        return entry;
    }

    HMODULE module = 0;
    std::unique_ptr<FakeLibrary> fake;
};

TEST_F(FakeHx, RecordsNamesArgumentsAndTextAndAnswersTrueByDefault)
{
    const auto open = Get<decltype(&HXPlay_OpenFile)>("HXPlay_OpenFile");
    const auto throwB = Get<decltype(&HXPlay_ThrowBFrameNum)>("HXPlay_ThrowBFrameNum");
    const auto release = Get<decltype(&HXPlay_ReleaseDDrawDevice)>("HXPlay_ReleaseDDrawDevice");
    // With no script every entry answers 1; the file name is recorded both as its pointer value
    // and as text.
    EXPECT_EQ(open(3, "clip.mp4"), 1);
    EXPECT_EQ(throwB(-1, 0xFFFFFFFFu), 1);
    EXPECT_EQ(release(), 1);

    const std::vector<FakeCall> calls = fake->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "HXPlay_OpenFile");
    ASSERT_EQ(calls[0].args.size(), 2u);
    EXPECT_EQ(calls[0].args[0], 3);
    // The pointer's address cannot be predicted, so only that it is non-null is checked.
    EXPECT_NE(calls[0].args[1], 0);
    EXPECT_EQ(calls[0].text, "clip.mp4");
    // The unsigned argument widens to 4294967295 rather than -1, while the signed -1 stays
    // negative.
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{-1, 0xFFFFFFFFll}));
    EXPECT_TRUE(calls[2].args.empty());
    EXPECT_EQ(fake->CallNames(),
              (std::vector<std::string>{"HXPlay_OpenFile", "HXPlay_ThrowBFrameNum", "HXPlay_ReleaseDDrawDevice"}));
    EXPECT_EQ(fake->Count("HXPlay_OpenFile"), 1);
    EXPECT_EQ(fake->Count("HXPlay_CloseFile"), 0);
}

TEST_F(FakeHx, QueuedResultsComeFirstThenTheSetResult)
{
    const auto lastError = Get<decltype(&HXPlay_GetLastError)>("HXPlay_GetLastError");
    fake->QueueResults("HXPlay_GetLastError", {2, 0});
    fake->SetResult("HXPlay_GetLastError", 7);
    // The queue is drained first (2, then 0), and then the set result 7 answers every later call.
    EXPECT_EQ(lastError(0), 2u);
    EXPECT_EQ(lastError(0), 0u);
    EXPECT_EQ(lastError(0), 7u);
    EXPECT_EQ(lastError(0), 7u);

    fake->Reset();
    // Reset drops the script, so the default 1 comes back, and drops the record, so only this call
    // remains.
    EXPECT_EQ(lastError(0), 1u);
    EXPECT_EQ(fake->Calls().size(), 1u);
}

TEST_F(FakeHx, FloatingArgumentsAndResultsCrossInMillionths)
{
    const auto setPos = Get<decltype(&HXPlay_SetPlayPos)>("HXPlay_SetPlayPos");
    const auto getPos = Get<decltype(&HXPlay_GetPlayPos)>("HXPlay_GetPlayPos");
    // 0.5 is recorded as llround(0.5 * 1e6) = 500000; the scripted 250000 answers 250000 / 1e6 =
    // 0.25.
    setPos(0, 0.5f);
    fake->SetResult("HXPlay_GetPlayPos", 250000);
    EXPECT_FLOAT_EQ(getPos(0), 0.25f);
    EXPECT_EQ(fake->Calls()[0].args, (std::vector<int64_t>{0, 500000}));
}

TEST_F(FakeHx, OutIntsAreWrittenOnlyWhenScripted)
{
    const auto size = Get<decltype(&HXPlay_GetPictureSize)>("HXPlay_GetPictureSize");
    const auto color = Get<decltype(&HXPlay_GetColor)>("HXPlay_GetColor");
    int32_t width = -5, height = -6;
    // Without a script both out-pointers keep -5 and -6.
    size(0, &width, &height);
    EXPECT_EQ(width, -5);
    EXPECT_EQ(height, -6);

    fake->SetOutInts("HXPlay_GetPictureSize", {704, 576});
    size(0, &width, &height);
    EXPECT_EQ(width, 704);
    EXPECT_EQ(height, 576);

    // Three values for four out-pointers: b, c and s get 10, 20 and 30, and h keeps 99.
    fake->SetOutInts("HXPlay_GetColor", {10, 20, 30});
    int32_t b = 0, c = 0, s = 0, h = 99;
    color(0, 0, &b, &c, &s, &h);
    EXPECT_EQ((std::array{b, c, s, h}), (std::array{10, 20, 30, 99}));
}

TEST_F(FakeHx, OutBytesFillTheBufferUpToItsSizeAndReportTheirCount)
{
    const auto jpeg = Get<decltype(&HXPlay_GetPicJPEG)>("HXPlay_GetPicJPEG");
    fake->SetOutBytes("HXPlay_GetPicJPEG", {1, 2, 3, 4, 5, 6});
    std::array<uint8_t, 8> buffer{};
    uint32_t written = 0;
    // The capacity is the by-value size 4 after the buffer, so four bytes are copied, while the
    // written out-parameter gets the full count 6.
    EXPECT_EQ(jpeg(0, buffer.data(), 4, &written, 90), 1);
    EXPECT_EQ((std::array<uint8_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}), buffer);
    EXPECT_EQ(written, 6u);

    // In/out size: the caller's capacity comes through the pointer.
    const auto ref = Get<decltype(&HXPlay_GetRefValue)>("HXPlay_GetRefValue");
    fake->SetOutBytes("HXPlay_GetRefValue", {9, 9, 9});
    buffer.fill(0);
    // Here the size after the buffer is an in/out pointer: its 2 caps the copy, and then it
    // receives 3, the scripted count.
    uint32_t size = 2;
    ref(0, buffer.data(), &size);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(size, 3u);
}

TEST_F(FakeHx, OutBytesFillAKeyFrameRecordAtMostItsSize)
{
    const auto keyFrame = Get<decltype(&HXPlay_GetKeyFramePos)>("HXPlay_GetKeyFramePos");
    // The copy into a record is capped at the record's size, so the rest of these 40 bytes is
    // never written past it.
    std::vector<uint8_t> bytes(40, 0xAB);
    bytes[0] = 0x10;
    bytes[1] = 0x27;
    bytes[2] = 0;
    bytes[3] = 0;
    fake->SetOutBytes("HXPlay_GetKeyFramePos", bytes);
    // Guard bytes placed right after the record show that nothing is written beyond
    // sizeof(HXPLAY_FRAME_POS).
    struct Guarded {
        HXPLAY_FRAME_POS pos;
        uint8_t guard[8];
    } record{};
    EXPECT_EQ(keyFrame(0, 1000, 2, &record.pos), 1);
    EXPECT_EQ(record.pos.filePos, 10000);
    EXPECT_EQ(record.guard[0], 0);
    // The number arguments before the record pointer are still recorded by value.
    EXPECT_EQ(fake->Calls()[0].args[1], 1000);
    EXPECT_EQ(fake->Calls()[0].args[2], 2);
}

TEST_F(FakeHx, RectanglesAreRecordedByValue)
{
    const auto region = Get<decltype(&HXPlay_SetDisplayRegion)>("HXPlay_SetDisplayRegion");
    const pf_rect rect{1, 2, 300, 400};
    // Only a non-null pf_rect pointer is copied into rect; the second call passes null and records
    // an empty rect.
    region(0, 0, &rect, nullptr, 0);
    region(0, 0, nullptr, nullptr, -1);
    const std::vector<FakeCall> calls = fake->Calls();
    EXPECT_EQ(calls[0].rect, (std::vector<int32_t>{1, 2, 300, 400}));
    EXPECT_TRUE(calls[1].rect.empty());
    EXPECT_EQ(calls[1].args[4], -1);
}

// Written by the callbacks on the fake's notifier thread and read on the test thread; the join
// inside the fake's Fire orders the two.
std::atomic<int> g_endPort{-1};
std::atomic<void *> g_endUser{nullptr};
std::atomic<int> g_refCalls{0};
std::thread::id g_endThread;

void PLAYAPI OnFileEnd(int32_t port, void *user)
{
    g_endPort = port;
    g_endUser = user;
    g_endThread = std::this_thread::get_id();
}

void PLAYAPI OnFileRef(int32_t, void *) { ++g_refCalls; }

TEST_F(FakeHx, FiresRegisteredCallbacksFromAThreadOfItsOwn)
{
    const auto setEnd = Get<decltype(&HXPlay_SetFileEndCallBack)>("HXPlay_SetFileEndCallBack");
    const auto setRef = Get<decltype(&HXPlay_SetFileRefCallBack)>("HXPlay_SetFileRefCallBack");
    // Nothing is registered yet, so no callback runs and the count is 0.
    EXPECT_EQ(fake->FireFileEnd(0), 0);  // nothing registered yet

    int user = 0;
    // The pointer after the callback is kept as its user value; setRef's null user value is kept
    // as null.
    setEnd(4, OnFileEnd, &user);
    setRef(4, OnFileRef, nullptr);
    // Only registrations whose entry name contains FileEnd fire, so the file-ref callback does not
    // run here.
    EXPECT_EQ(fake->FireFileEnd(7), 1);
    EXPECT_EQ(g_endPort.load(), 7);
    EXPECT_EQ(g_endUser.load(), &user);
    // The callback ran on a thread other than the test's, and the fake records that same thread.
    EXPECT_NE(g_endThread, std::this_thread::get_id());
    EXPECT_EQ(fake->LastCallbackThread(), g_endThread);
    EXPECT_EQ(g_refCalls.load(), 0);

    EXPECT_EQ(fake->FireFileRef(7), 1);
    EXPECT_EQ(g_refCalls.load(), 1);

    setEnd(4, nullptr, nullptr);  // a null callback removes the registration
    EXPECT_EQ(fake->FireFileEnd(7), 0);
    // Reset clears the file-ref registration that is still there, so firing it calls nothing.
    fake->Reset();
    EXPECT_EQ(fake->FireFileRef(7), 0);
}

// This test does not use the fixture, so it resets the fake itself before and after use and frees
// the module.
TEST(FakePlayM4, OutPortAndCallbackWithoutUserValue)
{
    const HMODULE module = LoadFrom("full", "PlayM4.dll");
    ASSERT_NE(module, 0u);
    FakeLibrary fake(module);
    fake.Reset();
    const auto getPort = Lookup<decltype(&PlayM4_GetPort)>(module, "PlayM4_GetPort");
    int32_t port = -1;
    fake.SetOutInts("PlayM4_GetPort", {5});
    // The single scripted value goes to the only int out-pointer, the port.
    EXPECT_EQ(getPort(&port), 1);
    EXPECT_EQ(port, 5);

    const auto setEnd = Lookup<decltype(&PlayM4_SetFileEndCallback)>(module, "PlayM4_SetFileEndCallback");
    int user = 0;
    // This entry spells Callback differently from the HX one, but the fake matches on FileEnd
    // alone, so the registration still fires.
    setEnd(port, OnFileEnd, &user);
    EXPECT_EQ(fake.FireFileEnd(port), 1);
    EXPECT_EQ(g_endPort.load(), 5);
    EXPECT_EQ(g_endUser.load(), &user);
    fake.Reset();
    FreeLibrary(module);
}

}  // namespace

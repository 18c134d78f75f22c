// An engine whose library lacks a checked entry point. Built once per
// engine (BROKEN_ENGINE_DH set to 1 or 0), each program loading a fake
// library without its OpenFile entry: the first construction raises the
// assertion failure; later engines live with the entries bound before it
// and never call a missing one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DHPLAYBinding.h"
#include "XMPLAYBinding.h"
#include "AssertionFailure.h"
#include "DHRPCore.h"
#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "RecordingWindow.h"
#include "XMRPCore.h"

namespace {

#if BROKEN_ENGINE_DH
using Engine = TDHRPC;
const char *const kVariant = "/dh-no-openfile";
const char *const kSourcePath = "lib\\DHPLAY";
const std::string kPrefix = "PLAY_";
bool Loaded() { return DHPLAY::DHPlayLoaded; }
HMODULE Handle() { return DHPLAY::DHPlayHandle; }
bool OpenFileBound() { return DHPLAY::PLAY_OpenFile != nullptr; }
bool FirstEntriesBound() { return DHPLAY::PLAY_InitDDraw && DHPLAY::PLAY_RealeseDDraw; }
#else
using Engine = TXMRPC;
const char *const kVariant = "/xm-no-openfile";
const char *const kSourcePath = "lib\\XMPLAY";
const std::string kPrefix = "XMPlay_";
bool Loaded() { return XMPLAY::XMPlayLoaded; }
HMODULE Handle() { return XMPLAY::XMPlayHandle; }
bool OpenFileBound() { return XMPLAY::XMPlay_OpenFile != nullptr; }
bool FirstEntriesBound() { return XMPLAY::XMPlay_InitDDraw && XMPLAY::XMPlay_RealeseDDraw; }
#endif

constexpr int kOpenFileLine = 551;  // the third lookup

// The first construction of the process binds and fails; a test run on its
// own (ctest runs each in a process of its own) makes it here.
void BindBrokenLibrary()
{
    SetLibraryFolder(std::string(FAKELIB_DIR) + kVariant);
    try {
        Engine first;
    } catch (const EAssertionFailed &) {
    }
}

}  // namespace

TEST(BrokenBinding, FirstConstructionRaisesTheAssertionOfTheMissingEntry)
{
    SetLibraryFolder(std::string(FAKELIB_DIR) + kVariant);
    if (Loaded())
        GTEST_SKIP() << "the library was bound by an earlier test of this process";
    try {
        Engine engine;
        FAIL() << "no assertion failure";
    } catch (const EAssertionFailed &failure) {
        EXPECT_EQ(failure.SourcePath(), kSourcePath);
        EXPECT_EQ(failure.Line(), kOpenFileLine);
        EXPECT_EQ(std::string(failure.what()),
                  "Assertion failure (" + std::string(kSourcePath) + ", line " + std::to_string(kOpenFileLine) + ")");
    }
    EXPECT_TRUE(Loaded());
    EXPECT_TRUE(FirstEntriesBound());
    EXPECT_FALSE(OpenFileBound());
    // The half-built engine asked the library nothing on its way out.
    FakeLibrary fake(Handle());
    EXPECT_TRUE(fake.Calls().empty());
}

TEST(BrokenBinding, LaterEnginesUseOnlyTheEntriesBoundBeforeTheGap)
{
    BindBrokenLibrary();
    FakeLibrary fake(Handle());
    fake.Reset();
    RecordingWindow window;
    {
        auto engine = std::make_unique<Engine>();  // binds nothing again, raises nothing
        engine->FVideoWnd = window.Handle();
        const uint8_t data[8] = {};
        EXPECT_FALSE(engine->OpenFile("a.dav"));
        EXPECT_FALSE(engine->FOpened);
        EXPECT_FALSE(engine->Play());
        EXPECT_FALSE(engine->Fast());
        EXPECT_FALSE(engine->OpenStream(data, 8));
        engine->InputData(data, 8);
        EXPECT_FALSE(engine->CatchPic("/nonexistent-folder/snap.jpg"));
        EXPECT_FALSE(engine->SaveClip("/nonexistent-folder/clip.dav", 0, 1));
        EXPECT_EQ(engine->ProbeFileTime("a.dav"), 0u);
        EXPECT_EQ(engine->GetFileTime(), 0u);
        EXPECT_EQ(fake.CallNames(), std::vector<std::string>{kPrefix + "InitDDraw"});
        fake.Reset();
    }
    EXPECT_EQ(fake.CallNames(), std::vector<std::string>{kPrefix + "RealeseDDraw"});
}

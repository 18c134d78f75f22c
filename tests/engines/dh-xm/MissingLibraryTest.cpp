// The DH and XM engines in a process where their libraries cannot be found.
// This program is built into a folder of its own, so that the loader finds
// no playback library beside it either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DHPLAYBinding.h"
#include "XMPLAYBinding.h"
#include "../MissingLibrarySupport.h"
#include "DHRPCore.h"
#include "DynamicLibrary.h"
#include "RecordingWindow.h"
#include "XMRPCore.h"

namespace {

// Points the loader at a folder without libraries before any engine exists.
class EmptyLibraryFolder : public ::testing::Environment {
public:
    void SetUp() override { SetLibraryFolder(std::string(FAKELIB_DIR) + "/none"); }
};
const auto *const kEmptyFolder = ::testing::AddGlobalTestEnvironment(new EmptyLibraryFolder);

// The refusals the DH and XM engines share beyond every engine's: CloseFile
// with nothing open fails, and only the failed open, the refused Play and
// the refused Pause fire (the unchanged) psOpen.
void ExpectEverythingRefused(TRPCBase &e, RecordingWindow &window)
{
    std::vector<TPlayState> events;
    e.FVideoWnd = window.Handle();
    e.FOnStateChange = [&](TRPCBase *, TPlayState state) { events.push_back(state); };
    enginetest::ExpectLibraryOperationsRefused(e, window, "a.dav");
    EXPECT_FALSE(e.CloseFile(true));
    EXPECT_TRUE(window.Messages().empty());
    EXPECT_EQ(events, (std::vector<TPlayState>{psOpen, psOpen, psOpen}));
}

}  // namespace

TEST(MissingLibrary, DHEngineAnswersFalseOrZeroEverywhere)
{
    RecordingWindow window;
    {
        TDHRPC engine;
        EXPECT_FALSE(DHPLAY::DHPlayLoaded);
        EXPECT_EQ(DHPLAY::DHPlayHandle, 0u);
        EXPECT_FALSE(engine.LibraryLoaded());
        ExpectEverythingRefused(engine, window);
    }  // the destructor calls nothing either
    TDHRPC second;
    EXPECT_FALSE(DHPLAY::DHPlayLoaded);
}

TEST(MissingLibrary, XMEngineAnswersFalseOrZeroEverywhere)
{
    RecordingWindow window;
    {
        TXMRPC engine;
        EXPECT_FALSE(XMPLAY::XMPlayLoaded);
        EXPECT_FALSE(engine.LibraryLoaded());
        EXPECT_FALSE(engine.LibraryLoaded());
        ExpectEverythingRefused(engine, window);
    }
    TXMRPC second;
    EXPECT_FALSE(XMPLAY::XMPlayLoaded);
}

// Kept last: it binds the libraries, which stay bound for the process.
TEST(MissingLibrary, BindingIsTriedAgainOnceTheLibraryAppears)
{
    TXMRPC xm;
    EXPECT_FALSE(xm.LibraryLoaded());
    SetLibraryFolder(std::string(FAKELIB_DIR) + "/full");
    EXPECT_TRUE(xm.LibraryLoaded());  // the same engine tries the load again
    EXPECT_TRUE(XMPLAY::XMPlayLoaded);

    EXPECT_FALSE(DHPLAY::DHPlayLoaded);
    TDHRPC dh;  // the next construction tries again
    EXPECT_TRUE(DHPLAY::DHPlayLoaded);
    EXPECT_NE(DHPLAY::DHPlayHandle, 0u);
}

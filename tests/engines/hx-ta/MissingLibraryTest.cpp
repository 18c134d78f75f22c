// The HX and TA engines in a process where their libraries cannot be found.
// This program is built into a folder of its own, so that the loader finds no
// playback library beside it either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "../MissingLibrarySupport.h"
#include "DebugOutput.h"
#include "DynamicLibrary.h"
#include "HXRPCore.h"
#include "RecordingWindow.h"
#include "TARPCore.h"

namespace {

// Points the loader at a folder without libraries before any engine exists.
class EmptyLibraryFolder : public ::testing::Environment {
public:
    void SetUp() override { SetLibraryFolder(std::string(FAKELIB_DIR) + "/none"); }
};
const auto *const kEmptyFolder = ::testing::AddGlobalTestEnvironment(new EmptyLibraryFolder);

TEST(MissingLibrary, HXEngineRefusesEverything)
{
    RecordingWindow window;
    auto engine = std::make_unique<THXRPC>();
    EXPECT_FALSE(HXPLAY::HXPlayLoaded);
    EXPECT_EQ(HXPLAY::HXPlay_OpenFile, nullptr);
    std::vector<TPlayState> events;
    engine->FVideoWnd = window.Handle();
    engine->FOnStateChange = [&](TRPCBase *, TPlayState state) { events.push_back(state); };
    DebugCapture debug;

    enginetest::ExpectLibraryOperationsRefused(*engine, window, "a.hxv");
    EXPECT_FALSE(engine->CloseFile(true));  // nothing open
    EXPECT_FALSE(engine->LibraryLoaded());
    // The open still reports an error code; without a library it reads 0.
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"0"});
    engine.reset();  // the destructor asks nothing either
    EXPECT_TRUE(window.Messages().empty());
    // The failed open, the refused Play and Pause fire (the unchanged) psOpen;
    // a refused Fast and Slow still step the speed and fire its state.
    EXPECT_EQ(events, (std::vector<TPlayState>{psOpen, psOpen, psOpen, psFast, psSlow}));
}

TEST(MissingLibrary, TAEngineRefusesEverything)
{
    RecordingWindow window;
    auto engine = std::make_unique<TTARPC>();
    EXPECT_FALSE(TAPLAY::TAPlayLoaded);
    EXPECT_FALSE(engine->LibraryLoaded());  // tries again, still missing
    std::vector<TPlayState> events;
    engine->FVideoWnd = window.Handle();
    engine->FOnStateChange = [&](TRPCBase *, TPlayState state) { events.push_back(state); };

    enginetest::ExpectLibraryOperationsRefused(*engine, window, "a.tan");
    EXPECT_EQ(engine->FNotifyWnd, window.Handle());
    // Closing with nothing open is the engine's own success, as with a library.
    EXPECT_TRUE(engine->CloseFile(true));
    EXPECT_EQ(engine->FPlayState, psStop);
    engine.reset();
    EXPECT_TRUE(window.Messages().empty());
    // As the HX engine's, with the psStop of the stop before the open and of
    // the close.
    EXPECT_EQ(events, (std::vector<TPlayState>{psStop, psOpen, psOpen, psOpen, psFast, psSlow, psStop}));
}

TEST(MissingLibrary, EachCreationTriesTheLoadAgain)
{
    for (int i = 0; i < 3; ++i) {
        THXRPC hx;
        TTARPC ta;
        EXPECT_FALSE(HXPLAY::HXPlayLoaded);
        EXPECT_FALSE(TAPLAY::TAPlayLoaded);
        EXPECT_EQ(HXPLAY::HXPlayHandle, 0u);
        EXPECT_EQ(TAPLAY::TAPlayHandle, 0u);
    }
}

}  // namespace

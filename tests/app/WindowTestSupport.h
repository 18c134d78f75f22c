// What the window suites on the fake playback libraries share: running Qt's
// events for a while, binding every engine's library to its fake, a small
// recording the HX engine takes, the check that a status text fits, and the
// fixture and main program of a suite that watches the HX engine's library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeLibrary.h"
#include "Main.h"

class QLabel;

// Runs Qt's events for `ms` milliseconds.
void ProcessEvents(int ms = 20);

// Binds the five playback libraries to the fake ones that record their calls
// (the build's "full" fake set), as the program binds the real ones.
void LoadFakePlaybackLibraries();

// Writes an HXVS recording of a few numbered bytes at `path`: the sniffer
// gives it to the HX engine, whose fake library opens anything.
void WriteHxvRecording(const std::string &path);

// True when the label's text is whole in the label.
bool TextFits(const QLabel *label);

// A main window on the fake libraries, a scratch folder of the suite's own
// (`folder` and the process id, under the temporary folder; removed after
// each test) and the HX engine's fake library, whose calls the tests read.
// Each suite's SetUp makes the folder's contents and the window.
class FakeHxWindowTest : public ::testing::Test {
public:
    // Made by RunFakeHxWindowSuites once the fakes are bound.
    static std::unique_ptr<FakeLibrary> fakeHx;

protected:
    explicit FakeHxWindowTest(const std::string &folder);
    void TearDown() override;

    std::filesystem::path dir_;
    std::unique_ptr<TfrmMain> window;
    FakeLibrary &hx = *fakeHx;
};

// The main program of a suite of FakeHxWindowTest: Qt's offscreen platform
// unless another is set, the fake libraries bound, every test run.
int RunFakeHxWindowSuites(int argc, char **argv);

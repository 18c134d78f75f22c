// The player window driven with synthesised clicks and messages, its
// engines talking to the fake playback libraries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QResizeEvent>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "DHRPCore.h"
#include "DropFiles.h"
#include "EngineConversions.h"
#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "HXRPCore.h"
#include "Main.h"
#include "TARPCore.h"
#include "XMRPCore.h"
#include "hikRPCore.h"

#include "AllRealPlayApi.h"
#include "DHPLAYBinding.h"
#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "XMPLAYBinding.h"
#include "QtTestPrinters.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

// A recording of a series, made of its head and some padding.
std::string MakeRecording(const fs::path &dir, const std::string &name, const std::string &head)
{
    // The file is written in binary mode, so every head byte lands as given, including the NULs in
    // the six-byte head built with an explicit length; 64 padding bytes follow so the file is
    // longer than its head. The stream closes when the function returns, so the caller sees the
    // whole file.
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out << head << std::string(64, '\x5a');
    return path.string();
}

// Each test gets a fresh window and a temporary folder of its own. The three fake libraries are
// static: main creates them once, and SetUp resets them so every test starts with an empty call
// log.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() / ("main_window_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        hx.Reset();
        dh.Reset();
        xm.Reset();
        // These results are set before the window exists because building it already asks
        // HXPlay_GetFileTime, as the start-up test shows. With 0, the seek bar's reset stops
        // there.
        hx.SetResult("HXPlay_GetFileTime", 0);
        hx.SetResult("HXPlay_GetPlayedTime", 0);
        window = std::make_unique<TfrmMain>();
        // The lambda captures this, so whatever a test later puts in dialogAnswer is what the open
        // dialog answers. An empty vector acts as a cancel.
        window->dlgOpenFile = [this] { return dialogAnswer; };
    }
    void TearDown() override
    {
        // The window is released before the folder it may still have a recording open from is
        // removed.
        window.reset();
        fs::remove_all(dir_);
    }

    std::vector<std::string> HxNames() { return hx.CallNames(); }

    // Opens an HXVS recording; the HX engine serves it.
    std::string OpenHx()
    {
        // EXPECT rather than ASSERT, so a refused open is reported without ending the caller
        // early. Every call writes the same a.hxv, so a second call overwrites the first file.
        const std::string file = MakeRecording(dir_, "a.hxv", "HXVS\x01\x02");
        EXPECT_TRUE(window->OpenRecording(file));
        return file;
    }

    fs::path dir_;
    std::unique_ptr<TfrmMain> window;
    std::vector<std::string> dialogAnswer;

    // These references are bound when each fixture is built, so main must have created the fakes
    // before RUN_ALL_TESTS; otherwise this dereferences a null pointer.
    FakeLibrary &hx = *fakeHx;
    FakeLibrary &dh = *fakeDh;
    FakeLibrary &xm = *fakeXm;

public:
    // Public so that main can create and destroy the fakes around the test run.
    static std::unique_ptr<FakeLibrary> fakeHx, fakeDh, fakeXm;
};

std::unique_ptr<FakeLibrary> MainWindowTest::fakeHx;
std::unique_ptr<FakeLibrary> MainWindowTest::fakeDh;
std::unique_ptr<FakeLibrary> MainWindowTest::fakeXm;

}  // namespace

TEST_F(MainWindowTest, StartUpBindsTheDefaultEngineToTheVideoPanel)
{
    EXPECT_EQ(window->windowTitle(), "Player");
    EXPECT_EQ(window->size(), QSize(613, 468));
    ASSERT_NE(dynamic_cast<THXRPC *>(window->FEngine.get()), nullptr);
    EXPECT_EQ(window->FEngine->FVideoWnd, window->pnShow->Handle());
    EXPECT_EQ(window->FEngine->FPort, 0);
    // SetPort(0) on a new HX engine prepares port 0's display and nothing else;
    // SetNotifyMessage only stores the target; the seek bar's reset to 0 asks
    // for the file time, finds 0 and does nothing more.
    EXPECT_EQ(hx.CallNames(), (std::vector<std::string>{"HXPlay_InitDDrawEx", "HXPlay_GetFileTime"}));
    // The single argument of the first call is port 0.
    EXPECT_EQ(hx.Calls()[0].args, (std::vector<int64_t>{0}));
    auto *engine = static_cast<THXRPC *>(window->FEngine.get());
    EXPECT_EQ(engine->FNotifyWnd, window->Handle());
    EXPECT_EQ(engine->FNotifyMsg, WM_PLAYEND);
    // The state-change callback is connected at start-up, not first on opening.
    EXPECT_TRUE(static_cast<bool>(engine->FOnStateChange));
    EXPECT_EQ(window->lbState->text(), "...");
    EXPECT_EQ(window->lbSpeed->text(), "...");
    EXPECT_EQ(window->tbProcess->Position(), 0);
    EXPECT_EQ(window->tbVolume->Position(), 50);
    EXPECT_FALSE(window->tmrPerSecond->isActive());
    // The snapshot folder is created at start-up, before any snapshot is taken.
    EXPECT_TRUE(fs::is_directory(TfrmMain::SnapshotFolder()));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(158, 208, 247));
}

TEST_F(MainWindowTest, ResizeKeepsTheBottomPanelsAndTheLogoCentred)
{
    // The window is shown first so that resizes reach a realised window.
    window->show();
    ProcessEvents();
    window->resize(613, 468);
    // resize(613, 468) may change nothing on a window already that size, so the resize event is
    // sent by hand to force the layout at the designed size.
    QResizeEvent designed(QSize(613, 468), QSize(613, 468));
    QCoreApplication::sendEvent(window.get(), &designed);
    EXPECT_EQ(window->pnState->x(), 13);
    EXPECT_EQ(window->pnPlayControl->x(), 200);
    EXPECT_EQ(window->imgICO->pos(), QPoint(240, 124));
    EXPECT_EQ(window->pnShow->size(), QSize(608, 377));

    // The expected lefts fit x = (width − 586) / 2 with division that truncates toward zero: 613
    // gives 13, 588 gives 1, 585 gives 0 (−0.5 truncated), and 584 gives −1.
    const struct {
        int width;
        int stateLeft;
    } cases[] = {{584, -1}, {585, 0}, {586, 0}, {587, 0}, {588, 1}, {800, 107}};
    window->setMinimumSize(0, 0);  // the centring's arithmetic below the window's minimum size too
    for (const auto &c : cases) {
        window->resize(c.width, 500);
        ProcessEvents(5);
        EXPECT_EQ(window->pnState->x(), c.stateLeft) << c.width;
        // The play-control panel keeps a fixed offset of 183 + 4 from the state panel; at 613 that
        // is 13 + 187 = 200.
        EXPECT_EQ(window->pnPlayControl->x(), c.stateLeft + 183 + 4) << c.width;
        // Both bottom panels stay a fixed distance above the bottom edge: 500 − 13 − 49 = 438.
        EXPECT_EQ(window->pnState->y(), 500 - 13 - 49) << c.width;
        EXPECT_EQ(window->tbProcess->width(), c.width - 16) << c.width;
    }
}

TEST_F(MainWindowTest, SeriesPickTheirEngines)
{
    const struct {
        std::string head;
        const char *expected;
    } cases[] = {
        {"IMKH\x01\x02", "hik"},
        {"ZZZZZZ", "hik"},  // unidentified
        {"DHAV\x01\x02", "dh"},
        {"XMAV\x01\x02", "xm"},
        {std::string("\x00\x00\x01\xB6\x48\x00", 6), "ta"},
        {"HXVS\x01\x02", "hx"},
        {"HBGK\x01\x02", "hx"},  // series 2 has no engine of its own
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string file = MakeRecording(dir_, "r" + std::to_string(n++), c.head);
        // The check below shows that a new engine starts with FReserved at 100000. If the old
        // engine were kept, this −7 would still show.
        window->FEngine->FReserved = -7;  // marks the engine that must be replaced
        window->OpenRecording(file);
        TRPCBase *engine = window->FEngine.get();
        EXPECT_EQ(engine->FReserved, 100000) << "a new engine for every file";
        // The first cast that succeeds names the kind; "?" matches no expected value and fails the
        // case.
        const std::string kind = dynamic_cast<THikRPC *>(engine)  ? "hik"
                                 : dynamic_cast<TDHRPC *>(engine) ? "dh"
                                 : dynamic_cast<TXMRPC *>(engine) ? "xm"
                                 : dynamic_cast<TTARPC *>(engine) ? "ta"
                                 : dynamic_cast<THXRPC *>(engine) ? "hx"
                                                                  : "?";
        EXPECT_EQ(kind, c.expected) << c.head;
        EXPECT_EQ(engine->FVideoWnd, window->pnShow->Handle());
        EXPECT_EQ(engine->FFileName, file);
    }
}

TEST_F(MainWindowTest, OpeningStartsPlaybackWithSound)
{
    const std::string file = OpenHx();
    // Tag 1 means playing, 2 paused and 0 stopped, as the later button tests show.
    EXPECT_EQ(window->actPlay->Tag, 1);
    EXPECT_EQ(window->btnPlay->Hint(), "Pause");
    EXPECT_EQ(window->btnPlay->Pic(), window->btnPause->Pic());
    EXPECT_TRUE(window->tmrPerSecond->isActive());
    // isVisibleTo is used because the window is never shown in this test.
    EXPECT_FALSE(window->imgFlag->isVisibleTo(window.get()));
    EXPECT_FALSE(window->imgICO->isVisibleTo(window.get()));
    EXPECT_EQ(window->lbState->text(), "Play");
    const auto names = HxNames();
    const auto open = std::find(names.begin(), names.end(), "HXPlay_OpenFile");
    const auto play = std::find(names.begin(), names.end(), "HXPlay_Play");
    const auto sound = std::find(names.begin(), names.end(), "HXPlay_PlaySound");
    ASSERT_NE(open, names.end());
    EXPECT_LT(open, play);
    EXPECT_LT(play, sound);
    // Opening sets no volume, so the bar and the library can disagree until the bar moves.
    EXPECT_EQ(std::count(names.begin(), names.end(), "HXPlay_SetVolume"), 0) << "the library keeps its volume";
}

TEST_F(MainWindowTest, PlayButtonCycle)
{
    OpenHx();
    // The log is cleared so that only the two clicks' calls are counted.
    hx.Reset();
    window->btnPlay->Click();  // tag 1 -> 2
    EXPECT_EQ(window->actPlay->Tag, 2);
    EXPECT_EQ(window->btnPlay->Hint(), "Play");
    EXPECT_EQ(window->btnPlay->Pic(), window->btnPlayNormal->Pic());
    EXPECT_TRUE(window->tmrPerSecond->isActive()) << "the timer keeps running during a pause";
    window->btnPlay->Click();  // tag 2 -> 1
    EXPECT_EQ(window->actPlay->Tag, 1);
    EXPECT_EQ(window->btnPlay->Hint(), "Pause");
    std::vector<std::string> transport;
    for (const FakeCall &call : hx.Calls())
        if (call.name == "HXPlay_Play" || call.name == "HXPlay_Pause")
            transport.push_back(call.name + (call.name == "HXPlay_Pause" ? " " + std::to_string(call.args[1]) : ""));
    // Pausing sends Pause 1. Resuming sends Pause 0 and then Play.
    EXPECT_EQ(transport, (std::vector<std::string>{"HXPlay_Pause 1", "HXPlay_Pause 0", "HXPlay_Play"}));
}

TEST_F(MainWindowTest, PlayButtonDoesNothingWithoutARecording)
{
    hx.Reset();
    window->btnPlay->Click();
    // With nothing open, the click leaves the tag at 0 and calls nothing.
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_EQ(hx.Count("HXPlay_Play"), 0);
    EXPECT_FALSE(window->tmrPerSecond->isActive());
}

TEST_F(MainWindowTest, StopWhilePaused)
{
    OpenHx();
    window->btnPlay->Click();  // pause
    window->btnStop->Click();
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_EQ(window->btnPlay->Pic(), window->btnPlayNormal->Pic());
    EXPECT_EQ(window->btnPlay->Hint(), "Play");
    EXPECT_FALSE(window->tmrPerSecond->isActive());
    EXPECT_EQ(window->lbState->text(), "Stop");
    // The stop flag comes back once playback stops.
    EXPECT_TRUE(window->imgFlag->isVisibleTo(window.get()));
    EXPECT_EQ(hx.Count("HXPlay_Stop"), 1);
}

TEST_F(MainWindowTest, SoundButtonTwice)
{
    OpenHx();
    hx.Reset();
    window->btnAudio->Click();
    EXPECT_TRUE(window->btnAudio->Down());
    EXPECT_EQ(window->btnAudio->Pic(), window->btnMute->Pic());
    window->btnAudio->Click();
    EXPECT_FALSE(window->btnAudio->Down());
    EXPECT_EQ(window->btnAudio->Pic(), window->btnAudioNormal->Pic());
    // The first click mutes with StopSound and the second restores sound with PlaySound, nothing
    // else.
    EXPECT_EQ(hx.CallNames(), (std::vector<std::string>{"HXPlay_StopSound", "HXPlay_PlaySound"}));
}

TEST_F(MainWindowTest, SpeedAndStepButtonsReachTheEngine)
{
    OpenHx();
    window->btnFast->Click();
    // One Fast click from normal speed gives FSpeed 1.
    EXPECT_EQ(window->FEngine->FSpeed, 1);
    EXPECT_EQ(window->lbState->text(), "Fast");
    window->btnSlow->Click();
    window->btnSlow->Click();
    // Two Slow clicks step from 1 through 0 to −1.
    EXPECT_EQ(window->FEngine->FSpeed, -1);
    hx.Reset();
    window->btnFramePrev->Click();
    EXPECT_EQ(hx.Count("HXPlay_OneByOne"), 1);
}

TEST_F(MainWindowTest, VolumeBarSetsTheLibraryVolumeOnlyWhileOpen)
{
    window->tbVolume->SetPosition(30);
    // With nothing open, moving the volume bar reaches no library.
    EXPECT_EQ(hx.Count("HXPlay_SetVolume"), 0);
    OpenHx();
    hx.Reset();
    // The library's reported volume is set so that the tooltip can be checked against it.
    hx.SetResult("HXPlay_GetVolume", 19660);
    window->tbVolume->SetPosition(70.5);  // snapped to the increment grid first
    ASSERT_EQ(hx.Count("HXPlay_SetVolume"), 1);
    const FakeCall set = hx.Calls()[0];
    // The expected value is the bar's snapped position converted by VolumePercentToLibrary, so the
    // check holds whichever grid point 70.5 snaps to.
    EXPECT_EQ(set.args[1], static_cast<int64_t>(VolumePercentToLibrary(static_cast<uint16_t>(window->tbVolume->Position()))));
    // The tooltip shows 29, which comes from the library's reported 19660 rather than from the
    // bar's position.
    EXPECT_EQ(window->tbVolume->toolTip(), "29");
}

TEST_F(MainWindowTest, SeekOnlyWhenTheBarDiffersByAUnitOrMore)
{
    OpenHx();
    hx.SetResult("HXPlay_GetFileTime", 600);
    hx.SetResult("HXPlay_GetPlayedTime", 65);  // the bar stands at 10 for it
    // Reset clears the set results as well, so both times are set again after it.
    hx.Reset();
    hx.SetResult("HXPlay_GetFileTime", 600);
    hx.SetResult("HXPlay_GetPlayedTime", 65);
    // The bar is already at 10 (trunc of 10.83), and a change of less than one unit asks for no
    // seek.
    window->tbProcess->SetPosition(10);
    EXPECT_EQ(hx.Count("HXPlay_SetPlayedTimeEx"), 0);
    window->tbProcess->SetPosition(11);
    EXPECT_EQ(hx.Count("HXPlay_SetPlayedTimeEx"), 1);
    window->tbProcess->SetPosition(50);
    const auto calls = hx.Calls();
    std::vector<int64_t> targets;
    for (const FakeCall &call : calls)
        if (call.name == "HXPlay_SetPlayedTimeEx")
            targets.push_back(call.args[1]);
    // The target is position × file time / 100 seconds, sent in milliseconds: 11 × 600 / 100 = 66,
    // giving 66000, and 50 gives 300000.
    EXPECT_EQ(targets, (std::vector<int64_t>{66 * 1000, 300 * 1000}));
}

TEST_F(MainWindowTest, SeekWithNoFileTimeDoesNothing)
{
    OpenHx();
    hx.Reset();
    hx.SetResult("HXPlay_GetFileTime", 0);
    window->tbProcess->SetPosition(40);
    // With a file time of 0, there is nothing to scale the bar by, so no seek is sent.
    EXPECT_EQ(hx.Count("HXPlay_SetPlayedTimeEx"), 0);
}

TEST_F(MainWindowTest, TimerTickMovesTheBarSilentlyAndShowsTimes)
{
    OpenHx();
    hx.SetResult("HXPlay_GetFileTime", 600);
    hx.SetResult("HXPlay_GetPlayedTime", 65);
    // Going Fast first lets the tick show a speed and a state other than normal play.
    window->FEngine->Fast();
    // The tick handler is called directly instead of waiting a second for the timer.
    window->tmrPerSecondTimer();
    EXPECT_TRUE(window->tmrPerSecond->isActive());
    // 65 s is shown as 00:01:05 and 600 s as 00:10:00.
    EXPECT_EQ(window->lbPlayTime->text(), "Time: 00:01:05/00:10:00");
    EXPECT_EQ(window->lbSpeed->text(), "1x");
    EXPECT_EQ(window->lbState->text(), "Fast");
    hx.Reset();
    hx.SetResult("HXPlay_GetFileTime", 600);
    hx.SetResult("HXPlay_GetPlayedTime", 65);
    // The bar reaches its new position only once queued events are processed. The log is reset
    // first so that only that handling is counted.
    ProcessEvents();
    EXPECT_EQ(window->tbProcess->Position(), 10);  // trunc(65 * 100 / 600)
    EXPECT_EQ(hx.Count("HXPlay_SetPlayedTimeEx"), 0) << "the message moves the bar without a seek";
}

TEST_F(MainWindowTest, TimerTickFollowsALengthThatChangesWhileTheLibraryIndexes)
{
    OpenHx();
    hx.SetResult("HXPlay_GetPlayedTime", 65);
    // The library's length is refined between any two questions: 600 s,
    // then 1200 s, then 0 (unknown for a moment), then 1800 s.
    const int asked = hx.Count("HXPlay_GetFileTime");
    // The three queued answers are used first, and then 1800 answers every later call.
    hx.QueueResults("HXPlay_GetFileTime", {600, 1200, 0});
    hx.SetResult("HXPlay_GetFileTime", 1800);
    const struct {
        const char *time;
        double bar;
    } ticks[] = {
        {"Time: 00:01:05/00:10:00", 10},  // trunc(65 * 100 / 600)
        {"Time: 00:01:05/00:20:00", 5},
        {"Time: 00:01:05/00:00:00", 5},   // no length: the bar stays where it was
        {"Time: 00:01:05/00:30:00", 3},
    };
    for (const auto &tick : ticks) {
        window->tmrPerSecondTimer();
        ProcessEvents();
        // The bar and the text show the same answer.
        EXPECT_EQ(window->lbPlayTime->text(), tick.time);
        EXPECT_EQ(window->tbProcess->Position(), tick.bar) << tick.time;
    }
    // Exactly one question per tick is why the bar and the text cannot disagree.
    EXPECT_EQ(hx.Count("HXPlay_GetFileTime") - asked, 4) << "one question per tick";
    EXPECT_EQ(hx.Count("HXPlay_SetPlayedTimeEx"), 0) << "moving the bar to the new length seeks nowhere";
}

TEST_F(MainWindowTest, TimerTickWithoutFileTimeUpdatesOnlyTheTexts)
{
    OpenHx();
    // With no file time, this sets the bar without seeking, as the earlier seek test shows.
    window->tbProcess->SetPosition(30);
    window->tmrPerSecondTimer();
    ProcessEvents();
    EXPECT_EQ(window->tbProcess->Position(), 30);
    EXPECT_EQ(window->lbPlayTime->text(), "Time: 00:00:00/00:00:00");
}

TEST_F(MainWindowTest, EndOfRecordingFromALibraryThread)
{
    OpenHx();
    hx.SetResult("HXPlay_GetFileTime", 600);
    // Played time equal to file time puts the bar at 100, so the reset to 0 below is a visible
    // change.
    hx.SetResult("HXPlay_GetPlayedTime", 600);
    window->tmrPerSecondTimer();
    ProcessEvents();
    ASSERT_EQ(window->tbProcess->Position(), 100);
    const size_t before = hx.Calls().size();  // the callbacks stay registered
    // The fake fires the end-of-file callback for port 0. The window handles it only while events
    // are processed below.
    EXPECT_EQ(hx.FireFileEnd(0), 1);
    ProcessEvents(50);
    EXPECT_EQ(window->lbPlayTime->text(), "-:-:-");
    EXPECT_EQ(window->lbState->text(), "Stop");
    EXPECT_EQ(window->tbProcess->Position(), 0);
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_EQ(window->btnPlay->Hint(), "Play");
    EXPECT_FALSE(window->tmrPerSecond->isActive());
    EXPECT_TRUE(window->imgICO->isVisibleTo(window.get()));
    std::vector<std::string> after;
    for (size_t i = before; i < hx.Calls().size(); ++i)
        after.push_back(hx.Calls()[i].name + (hx.Calls()[i].name == "HXPlay_SetPlayedTimeEx"
                                                  ? " " + std::to_string(hx.Calls()[i].args[1])
                                                  : ""));
    // Unlike the timer's silent move, the end handler's reset of the bar does seek, once, to 0.
    EXPECT_EQ(std::count(after.begin(), after.end(), "HXPlay_SetPlayedTimeEx 0"), 1)
        << "the bar's reset seeks to 0: " << ::testing::PrintToString(after);
    EXPECT_EQ(std::count(after.begin(), after.end(), "HXPlay_Stop"), 0) << "neither stopped";
    EXPECT_EQ(std::count(after.begin(), after.end(), "HXPlay_CloseFile"), 0) << "nor closed";
    // The engine keeps the recording open after its end, so Play can start it again.
    EXPECT_TRUE(window->FEngine->FOpened);
}

TEST_F(MainWindowTest, OpeningOverAPlayingFileClosesItFirst)
{
    OpenHx();
    hx.Reset();
    dh.Reset();
    const std::string second = MakeRecording(dir_, "b.dav", "DHAV\x01\x02");
    EXPECT_TRUE(window->OpenRecording(second));
    // The HX engine's file is closed before the DH engine takes over.
    EXPECT_GE(hx.Count("HXPlay_CloseFile"), 1);
    const auto dhNames = dh.CallNames();
    EXPECT_NE(std::find(dhNames.begin(), dhNames.end(), "PLAY_OpenFile"), dhNames.end());
    EXPECT_NE(std::find(dhNames.begin(), dhNames.end(), "PLAY_Play"), dhNames.end());
    EXPECT_EQ(window->lbState->text(), "Play");
}

TEST_F(MainWindowTest, ADropOfThreeFilesOpensTheFirst)
{
    const std::string a = MakeRecording(dir_, "a.hxv", "HXVS\x01\x02");
    const std::string b = MakeRecording(dir_, "b.hxv", "HXVS\x01\x02");
    const std::string c = MakeRecording(dir_, "c.hxv", "HXVS\x01\x02");
    hx.Reset();
    // CreateDropHandle builds a drop handle for the three paths, and it travels as the message's
    // WPARAM just like a real drop.
    pf_post_message(window->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropHandle({a, b, c})), 0);
    ProcessEvents();
    std::vector<std::string> opened;
    for (const FakeCall &call : hx.Calls())
        if (call.name == "HXPlay_OpenFile")
            opened.push_back(call.text);
    // Only the first path of the drop is opened. The other two are never offered to a library.
    EXPECT_EQ(opened, std::vector<std::string>{a});
    EXPECT_EQ(window->FEngine->FFileName, a);

    // An empty drop is released and ignored.
    const TRPCBase *engine = window->FEngine.get();
    pf_post_message(window->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(CreateDropHandle({})), 0);
    ProcessEvents();
    // The same engine object is still in place, so the empty drop replaced nothing.
    EXPECT_EQ(window->FEngine.get(), engine);
}

TEST_F(MainWindowTest, OpenDialogUsesTheFirstFileAndACancelChangesNothing)
{
    const std::string a = OpenHx();
    const TRPCBase *engine = window->FEngine.get();
    dialogAnswer = {};
    // btnStopAll brings up the open dialog. An empty answer changes nothing.
    window->btnStopAll->Click();
    EXPECT_EQ(window->FEngine.get(), engine);
    const std::string b = MakeRecording(dir_, "b.hxv", "HXVS\x01\x02");
    const std::string c = MakeRecording(dir_, "c.hxv", "HXVS\x01\x02");
    dialogAnswer = {b, c};
    window->btnStopAll->Click();
    // Of the two paths chosen, only the first is opened.
    EXPECT_EQ(window->FEngine->FFileName, b);
    EXPECT_TRUE(TfrmMain::OpenDialogFilter().startsWith("record files (*.MPG *.AVI"));
}

TEST_F(MainWindowTest, AFailedOpenSaysWhyAndLeavesTheTransportIdle)
{
    OpenHx();  // playing, with its time shown
    hx.SetResult("HXPlay_GetFileTime", 600);
    hx.SetResult("HXPlay_GetPlayedTime", 65);
    // One tick shows the time, so its reset to "-:-:-" after the failure is visible.
    window->tmrPerSecondTimer();
    ASSERT_EQ(window->actPlay->Tag, 1);

    // A result of 0 from HXPlay_OpenFile makes the fake library refuse every open.
    hx.SetResult("HXPlay_OpenFile", 0);
    const std::string file = MakeRecording(dir_, "bad.hxv", "HXVS\x01\x02");
    EXPECT_FALSE(window->OpenRecording(file));
    // The new engine stays, in the open state, with nothing open.
    EXPECT_EQ(window->FEngine->FPlayState, psOpen);
    EXPECT_FALSE(window->FEngine->FOpened);
    // An HXVS head the library refused: damaged before its first picture.
    EXPECT_EQ(window->lbState->text(), "Damaged file");
    EXPECT_TRUE(window->lbState->toolTip().contains(QString::fromStdString(file))) << window->lbState->toolTip().toStdString();
    // Nothing plays, and nothing pretends to.
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_EQ(window->btnPlay->Hint(), "Play");
    EXPECT_EQ(window->btnPlay->Pic(), window->btnPlayNormal->Pic());
    EXPECT_FALSE(window->tmrPerSecond->isActive());
    EXPECT_EQ(window->lbPlayTime->text(), "-:-:-");
    EXPECT_TRUE(window->imgFlag->isVisibleTo(window.get()));
    EXPECT_EQ(window->windowTitle(), "Player");
    hx.Reset();
    window->btnPlay->Click();  // no file name: nothing happens
    EXPECT_EQ(hx.Count("HXPlay_Play"), 0);
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_EQ(window->lbState->text(), "Damaged file") << "the reason stays until something else happens";

    // A good file afterwards plays as usual.
    hx.SetResult("HXPlay_OpenFile", 1);
    OpenHx();
    EXPECT_EQ(window->lbState->text(), "Play");
    // A successful open clears the tooltip left by the failure.
    EXPECT_TRUE(window->lbState->toolTip().isEmpty());
}

TEST_F(MainWindowTest, APipeReachesNeitherTheSnifferNorALibrary)
{
    // Reading a pipe would wait for a writer that never comes.
    const std::string pipe = (dir_ / "pipe.dav").string();
    // mkfifo creates a named pipe, readable and writable by the owner only.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Something is playing first, so the test can check that it is closed.
    OpenHx();
    hx.Reset();
    EXPECT_FALSE(window->OpenRecording(pipe));
    EXPECT_EQ(window->lbState->text(), "Not a file");
    EXPECT_FALSE(window->FEngine->FOpened);
    EXPECT_EQ(window->actPlay->Tag, 0);
    // The earlier recording is closed even though the pipe is never opened.
    EXPECT_GE(hx.Count("HXPlay_CloseFile"), 1) << "what played is closed";
}

TEST_F(MainWindowTest, TheTitleNamesTheOpenRecording)
{
    EXPECT_EQ(window->windowTitle(), "Player");
    const std::string a = OpenHx();
    EXPECT_EQ(window->windowTitle(), "Player - a.hxv");
    const std::string b = MakeRecording(dir_, "Cam 2 [*] 2026.dav", "DHAV\x01\x02");
    ASSERT_TRUE(window->OpenRecording(b));
    // The native window handle exists only once the window is shown, and its title is what the
    // user sees.
    window->show();
    ProcessEvents();
    // Qt's modified mark "[*]" is shown as written in a file name.
    EXPECT_EQ(window->windowHandle()->title(), "Player - Cam 2 [*] 2026.dav");
    // Stopped, or at the end, the recording is still open.
    window->btnStop->Click();
    EXPECT_EQ(window->windowHandle()->title(), "Player - Cam 2 [*] 2026.dav");
    // Only closing the file drops the name from the title. A stop keeps it.
    window->FEngine->CloseFile(true);
    EXPECT_EQ(window->windowTitle(), "Player");
    ASSERT_TRUE(window->OpenRecording(a));
    EXPECT_EQ(window->windowTitle(), "Player - a.hxv");
    hx.SetResult("HXPlay_OpenFile", 0);
    EXPECT_FALSE(window->OpenRecording(MakeRecording(dir_, "bad.hxv", "HXVS\x01\x02")));
    // A failed open leaves the plain title, not the name of the earlier recording.
    EXPECT_EQ(window->windowTitle(), "Player");
}

TEST_F(MainWindowTest, TheStatusNamesOnlyASpeedInForce)
{
    OpenHx();
    for (int i = 0; i < 4; ++i)
        window->btnFast->Click();
    // Four Fast clicks from normal speed give FSpeed 4.
    EXPECT_EQ(window->FEngine->FSpeed, 4);
    EXPECT_EQ(window->lbState->text(), "Fast");
    for (int i = 0; i < 3; ++i)
        window->btnSlow->Click();
    EXPECT_EQ(window->FEngine->FSpeed, 1);
    // The label follows the direction of the last button pressed, as long as the speed is not 0.
    EXPECT_EQ(window->lbState->text(), "Slow") << "slowing, still faster than normal";
    window->btnSlow->Click();
    ASSERT_EQ(window->FEngine->FSpeed, 0);
    ASSERT_EQ(window->FEngine->FPlayState, psSlow) << "the engine keeps its own state";
    // At speed 0 the label says Play whatever the engine's state is, both on the click and on the
    // next tick.
    EXPECT_EQ(window->lbState->text(), "Play") << "back at normal speed: as after Play";
    window->tmrPerSecondTimer();
    EXPECT_EQ(window->lbState->text(), "Play") << "and the one-second update agrees";
    window->btnSlow->Click();
    // From 0, Slow goes to −1 and shows Slow. Fast then returns to 0 and shows Play.
    EXPECT_EQ(window->lbState->text(), "Slow");
    window->btnFast->Click();
    EXPECT_EQ(window->lbState->text(), "Play");
}

TEST_F(MainWindowTest, FrameBackOnTheDahAndXmvEnginesStepsByFrameNumber)
{
    const struct {
        const char *head;
        FakeLibrary *library;
        std::string current, seek, oneByOne;
    } engines[] = {
        {"DHAV\x01\x02", fakeDh.get(), "PLAY_GetCurrentFrameNum", "PLAY_SetCurrentFrameNum", "PLAY_OneByOne"},
        {"XMAV\x01\x02", fakeXm.get(), "XMPlay_GetCurrentFrameNum", "XMPlay_SetCurrentFrameNum", "XMPlay_OneByOne"},
    };
    int n = 0;
    for (const auto &e : engines) {
        SCOPED_TRACE(e.head);
        FakeLibrary &lib = *e.library;
        ASSERT_TRUE(window->OpenRecording(MakeRecording(dir_, "r" + std::to_string(n++), e.head)));
        lib.Reset();
        // The current frame is 42, so the expected seek is port 0 to frame 41.
        lib.SetResult(e.current, 42);
        window->btnFrameBack->Click();
        // Paused first, then the frame before the one shown, by number.
        std::vector<std::string> seeks;
        for (const FakeCall &call : lib.Calls())
            if (call.name == e.seek)
                seeks.push_back(std::to_string(call.args[0]) + " " + std::to_string(call.args[1]));
        EXPECT_EQ(seeks, std::vector<std::string>{"0 41"});
        EXPECT_EQ(window->actPlay->Tag, 2);
        EXPECT_EQ(window->lbState->text(), "Pause");
        EXPECT_EQ(window->FEngine->FPlayState, psPause);

        // The first frame has none before it; a refused seek is no step either.
        lib.Reset();
        // At frame 0 no seek is attempted, and the status says the step was refused.
        lib.SetResult(e.current, 0);
        window->btnFrameBack->Click();
        EXPECT_EQ(lib.Count(e.seek), 0);
        EXPECT_EQ(window->lbState->text(), "Step refused");
        lib.SetResult(e.current, 7);
        // A seek result of 0 counts as refused, and playback stays paused.
        lib.SetResult(e.seek, 0);
        window->btnFrameBack->Click();
        EXPECT_EQ(lib.Count(e.seek), 1);
        EXPECT_EQ(window->lbState->text(), "Step refused");
        EXPECT_EQ(window->actPlay->Tag, 2) << "still paused";

        // From a stop: the stepped picture shows, paused.
        lib.Reset();
        // Stopping first shows that a back step also works from a stop and leaves playback paused,
        // with the stop flag hidden.
        window->btnStop->Click();
        lib.SetResult(e.current, 10);
        window->btnFrameBack->Click();
        EXPECT_EQ(lib.Count(e.seek), 1);
        EXPECT_EQ(window->actPlay->Tag, 2);
        EXPECT_EQ(window->lbState->text(), "Pause");
        EXPECT_FALSE(window->imgFlag->isVisibleTo(window.get()));
    }
    // An engine with a back step of its own uses it, not a frame seek.
    OpenHx();
    hx.Reset();
    window->btnFrameBack->Click();
    EXPECT_EQ(hx.Count("HXPlay_OneByOneBack"), 1);
    EXPECT_EQ(hx.Count("HXPlay_SetCurrentFrameNum"), 0);
}

TEST_F(MainWindowTest, SnapshotNameBesideTheProgram)
{
    window->ImgBtn1->Click();
    // With nothing open, the snapshot button captures nothing.
    EXPECT_EQ(hx.Count("HXPlay_CatchPic"), 0) << "no snapshot while nothing is open";
    OpenHx();
    hx.Reset();
    window->ImgBtn1->Click();
    ASSERT_EQ(hx.Count("HXPlay_CatchPic"), 1);
    // The snapshot path is the text argument of the single CatchPic call.
    const std::string name = hx.Calls()[0].text;
    const std::string folder = ProgramFolder() + "Snapshot/";
    // rfind with position 0 matches only at the start, so this is a starts-with test.
    ASSERT_EQ(name.rfind(folder, 0), 0u) << name;
    // The file name is a date and time in digits followed by .jpg, with no other part.
    EXPECT_TRUE(std::regex_match(name.substr(folder.size()),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.jpg)")))
        << name;
}

TEST_F(MainWindowTest, DoubleClickTogglesFullScreenOnTheWindowsMonitor)
{
    window->show();
    ProcessEvents();
    // The normal frame geometry is recorded so that the restore can be compared with it.
    const QRect normal = window->frameGeometry();
    window->pnShowDblClick();
    ProcessEvents();
    const QRect monitor = window->screen()->geometry();
    // The full-screen width only has to be within 9 px of the monitor's width.
    EXPECT_LE(std::abs(window->frameGeometry().width() - monitor.width()), 9);
    // FSavedBounds holds the bounds from before full screen, and the second toggle restores them.
    EXPECT_EQ(window->FSavedBounds.ToQRect(), normal);
    window->pnShowDblClick();
    ProcessEvents();
    EXPECT_EQ(window->frameGeometry().size(), normal.size());
}

int main(int argc, char **argv)
{
    // Unless a platform is already chosen, the tests run offscreen and need no display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application object must exist before any window is built, and it lives until main
    // returns.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The fake libraries are loaded before their handles are wrapped in FakeLibrary objects.
    LoadFakePlaybackLibraries();
    MainWindowTest::fakeHx = std::make_unique<FakeLibrary>(HXPLAY::HXPlayHandle);
    MainWindowTest::fakeDh = std::make_unique<FakeLibrary>(DHPLAY::DHPlayHandle);
    MainWindowTest::fakeXm = std::make_unique<FakeLibrary>(XMPLAY::XMPlayHandle);
    const int result = RUN_ALL_TESTS();
    // The fakes are destroyed after the run, while the application object still exists.
    MainWindowTest::fakeHx.reset();
    MainWindowTest::fakeDh.reset();
    MainWindowTest::fakeXm.reset();
    return result;
}

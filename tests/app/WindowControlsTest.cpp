// The window's keys, wheel, right-click menu, snapshots, frame-step state
// and minimum size, its engines talking to the fake playback libraries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "DynamicLibrary.h"
#include "FakeLibrary.h"
#include "Main.h"

#include "AllRealPlayApi.h"
#include "ClipRangeDialog.h"
#include "DHPLAYBinding.h"
#include "HXPLAYBinding.h"
#include "TAPLAYBinding.h"
#include "XMPLAYBinding.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so the tests can check that a file was left untouched; binary
// mode keeps the comparison exact.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The calls as text (name, arguments, file name), for comparing call lists;
// the library's answers to queries (its Get entries) left out.
std::vector<std::string> CallTexts(const std::vector<FakeCall> &calls)
{
    std::vector<std::string> texts;
    for (const FakeCall &call : calls) {
        // rfind from position 0 can only match at the start, so this is a prefix test that drops
        // every HXPlay_Get… query.
        if (call.name.rfind("HXPlay_Get", 0) == 0)
            continue;
        std::string text = call.name;
        for (int64_t arg : call.args)  // addresses (names, handles, callbacks) differ from call to call
            text += arg > INT32_MAX ? std::string(" <address>") : " " + std::to_string(arg);
        if (!call.text.empty())
            text += " '" + call.text + "'";
        texts.push_back(text);
    }
    return texts;
}

// Each test gets a fresh window built on the fake HX library. SetUp creates the window and a
// recording, and Open loads it. The hooks set in NewWindow replace the window's dialogs, its
// snapshot naming and its URL opener, so no test needs a desktop answer.
class WindowControlsTest : public FakeHxWindowTest {
protected:
    WindowControlsTest() : FakeHxWindowTest("window_controls") {}
    void SetUp() override
    {
        // The first of the window's snapshot folders is made in advance, so snapshots land there
        // unless a test blocks it.
        fs::create_directories(dir_ / "Snapshot");
        // Clears the calls left by an earlier test, so the counts start at zero.
        hx.Reset();
        NewWindow();
        recording_ = MakeRecording("a.hxv");
    }
    void NewWindow()
    {
        // The old window is destroyed before the new one is built, so two windows never share the
        // fake library at once.
        window.reset();
        window = std::make_unique<TfrmMain>();
        // The lambda reads dialogAnswer when the dialog would open, not when it is set, so a test
        // can change the answer later.
        window->dlgOpenFile = [this] { return dialogAnswer; };
        // Snapshots go to the folder beside the program first and to the pictures folder second.
        // Tests that block the first folder see the window fall back to the second.
        window->snapshotFolders = {(dir_ / "Snapshot").string(), (dir_ / "Pictures" / "Player Snapshots").string()};
        // A fixed name makes snapshot paths predictable. Two snapshots taken in one test collide
        // on it, which exercises the " (2)" numbering.
        window->snapshotName = [] { return std::string("2026-12-15 10-00-00.jpg"); };
        // Records the URL instead of opening it, and reports success. A test can swap this in to
        // report that nothing could show the folder.
        window->openUrl = [this](const QUrl &url) {
            opened.push_back(url);
            return true;
        };
    }

    // An HXVS recording: the HX engine serves it. Its bytes are numbered, so
    // that a clip's content shows where it came from.
    std::string MakeRecording(const std::string &name)
    {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out << "HXVS\x01\x02";
        for (int i = 0; i < 250; ++i)
            out << static_cast<char>(i);
        return path.string();
    }

    // Loads the recording and then clears the call log. The tests see only the calls from their
    // own actions, with a length of 600 s and a playhead at 65 s. An ASSERT failure here returns
    // only from this helper, so the test body still runs after it.
    void Open()
    {
        ASSERT_TRUE(window->OpenRecording(recording_));
        hx.Reset();
        // Seconds: the seek tests turn 600 into a target of 600000 ms and step 65 to 60 or 70.
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", 65);
    }

    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget *target = nullptr)
    {
        // Sends the key to the given widget, or to the window when none is given, so a focused bar
        // can be tested too.
        QTest::keyClick(target ? target : window.get(), static_cast<Qt::Key>(key), modifiers);
    }

    // The status line's text is whole in its label (a short text, the detail in its tooltip).
    bool StatusFits()
    {
        // Compares the pixel width of the label's text with the label's own width. Text cut off at
        // the edge counts as not fitting.
        return window->lbState->fontMetrics().horizontalAdvance(window->lbState->text()) <= window->lbState->width();
    }

    std::vector<int64_t> SeekTargets()
    {
        std::vector<int64_t> targets;
        // The second argument of each HXPlay_SetPlayedTimeEx call is the target in milliseconds.
        // The list holds every seek in the order it was made.
        for (const FakeCall &call : hx.Calls())
            if (call.name == "HXPlay_SetPlayedTimeEx")
                targets.push_back(call.args[1]);
        return targets;
    }

    // Path of the HXVS recording made in SetUp.
    std::string recording_;
    // What the window's open-file dialog returns. An empty list stands for a cancel.
    std::vector<std::string> dialogAnswer;
    // URLs the window asked to open, in order.
    std::vector<QUrl> opened;
};

}  // namespace

// ---- keys -------------------------------------------------------------------

TEST_F(WindowControlsTest, EachKeyMakesTheSameEngineCallsAsItsControl)
{
    // What each command's control does, run the ordinary way.
    const std::map<KeyCommand, std::function<void()>> controls = {
        {KeyCommand::PlayPause, [&] { window->btnPlay->Click(); }},
        {KeyCommand::FrameForward, [&] { window->btnFramePrev->Click(); }},
        {KeyCommand::FrameBack, [&] { window->btnFrameBack->Click(); }},
        {KeyCommand::Faster, [&] { window->btnFast->Click(); }},
        {KeyCommand::Slower, [&] { window->btnSlow->Click(); }},
        {KeyCommand::Sound, [&] { window->btnAudio->Click(); }},
        {KeyCommand::Snapshot, [&] { window->ImgBtn1->Click(); }},
        {KeyCommand::Open, [&] { window->btnStopAll->Click(); }},
        {KeyCommand::VolumeUp, [&] { window->tbVolume->SetPosition(55); }},
        {KeyCommand::VolumeDown, [&] { window->tbVolume->SetPosition(45); }},
        // No control of their own: the seek the keys stand for, 65 s -/+ 5.
        {KeyCommand::SeekBack, [&] { window->FEngine->SetPlayedTime(60); }},
        {KeyCommand::SeekForward, [&] { window->FEngine->SetPlayedTime(70); }},
    };
    // Commands without engine calls have tests of their own below.
    const std::set<KeyCommand> elsewhere = {KeyCommand::FullScreen, KeyCommand::LeaveFullScreen, KeyCommand::Quit,
                                            KeyCommand::RecorderTime, KeyCommand::GoTo};
    // The Open command then reopens the same recording instead of cancelling. Both its runs reach
    // the engine the same way.
    dialogAnswer = {recording_};

    // A new window, just after opening (a new window rather than another
    // open: closing a recording lets the library settle for a while).
    const auto fresh = [&] {
        NewWindow();
        Open();
        // Set after Open, because Open's Reset drops any results set before it.
        hx.SetResult("HXPlay_GetVolume", 0);
    };
    for (const KeyBinding &binding : KeyBindings()) {
        if (elsewhere.count(binding.command))
            continue;
        const auto control = controls.find(binding.command);
        // Every binding not listed in elsewhere needs an entry in controls. A new key therefore
        // fails here until its control is added.
        ASSERT_NE(control, controls.end()) << binding.keyText << ": no control to compare with";
        fresh();
        control->second();
        // The control's engine calls and the visible state it leaves are captured, so the key's
        // run can be checked against both.
        const std::vector<std::string> byControl = CallTexts(hx.Calls());
        const int tag = window->actPlay->Tag;
        const QString state = window->lbState->text();
        const bool down = window->btnAudio->Down();
        const double volume = window->tbVolume->Position();

        // A second fresh window, so the key starts from exactly the state the control started
        // from.
        fresh();
        Press(binding.key, binding.modifiers);
        EXPECT_EQ(CallTexts(hx.Calls()), byControl) << binding.keyText;
        // Without this check, two empty call lists would also pass as equal.
        EXPECT_FALSE(byControl.empty()) << binding.keyText << " reaches the engine";
        EXPECT_EQ(window->actPlay->Tag, tag) << binding.keyText;
        EXPECT_EQ(window->lbState->text(), state) << binding.keyText;
        EXPECT_EQ(window->btnAudio->Down(), down) << binding.keyText;
        EXPECT_EQ(window->tbVolume->Position(), volume) << binding.keyText;
    }
}

TEST_F(WindowControlsTest, AFocusedBarKeepsOnlyItsOwnKeysAndEveryOtherKeyWorks)
{
    // The window is shown so that the focused bar receives the keys and focusWidget reports it.
    window->show();
    ProcessEvents();
    int dialogs = 0;
    // Counts the open dialogs and cancels each one, so Ctrl+O can be counted without loading
    // anything.
    window->dlgOpenFile = [&] {
        ++dialogs;
        return std::vector<std::string>();
    };
    for (TMvTrackBar *bar : {window->tbProcess, window->tbVolume}) {
        SCOPED_TRACE(bar == window->tbProcess ? "seek bar" : "volume bar");
        Open();
        hx.SetResult("HXPlay_GetVolume", 0);
        // The volume is set to 50 so that the bar's one-step moves below have room in both
        // directions.
        window->tbVolume->SetPosition(50);
        if (window->btnAudio->Down())
            window->btnAudio->Click();  // sound on, so that m switches it off
        bar->setFocus();
        ASSERT_EQ(window->focusWidget(), bar);
        // The setup calls are cleared and the results set again, so each count below comes from
        // one key press alone.
        hx.Reset();
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", 65);
        hx.SetResult("HXPlay_GetVolume", 0);

        // The window's keys, each reaching what its control reaches.
        const double at = bar->Position();
        // A focused bar still passes Space to the window. Tag 2 is the paused state that the
        // frame-step tests also check.
        Press(Qt::Key_Space, Qt::NoModifier, bar);
        EXPECT_EQ(hx.Count("HXPlay_Pause"), 1);
        EXPECT_EQ(window->actPlay->Tag, 2);
        const struct {
            int key;
            Qt::KeyboardModifiers modifiers;
            const char *entry;
        } keys[] = {
            {Qt::Key_Period, Qt::NoModifier, "HXPlay_OneByOne"},
            {Qt::Key_Comma, Qt::NoModifier, "HXPlay_OneByOneBack"},
            {Qt::Key_BracketRight, Qt::NoModifier, "HXPlay_Fast"},
            {Qt::Key_BracketLeft, Qt::NoModifier, "HXPlay_Slow"},
            {Qt::Key_M, Qt::NoModifier, "HXPlay_StopSound"},
            {Qt::Key_S, Qt::NoModifier, "HXPlay_CatchPic"},
        };
        // Each key must reach its entry exactly once while the bar holds the focus.
        for (const auto &k : keys) {
            Press(k.key, k.modifiers, bar);
            EXPECT_EQ(hx.Count(k.entry), 1) << k.entry;
        }
        Press(Qt::Key_O, Qt::ControlModifier, bar);
        EXPECT_EQ(dialogs, 1) << "Ctrl+O asks for a recording";
        dialogs = 0;
        // ProcessEvents lets the change to full screen take effect before IsFullScreen is read.
        Press(Qt::Key_F, Qt::NoModifier, bar);
        ProcessEvents();
        EXPECT_TRUE(window->IsFullScreen());
        Press(Qt::Key_Escape, Qt::NoModifier, bar);
        ProcessEvents();
        EXPECT_FALSE(window->IsFullScreen());
        EXPECT_EQ(bar->Position(), at) << "none of them moved the bar";
        EXPECT_EQ(window->focusWidget(), bar) << "and the bar keeps the focus";

        // The arrows and the page keys move the bar by its own steps (the
        // window's volume keys would step by 5).
        Press(Qt::Key_Down, Qt::NoModifier, bar);
        // Down moves the bar up by one and Left moves it back by one, so each bar steps by 1 here,
        // not by the window's 5.
        EXPECT_EQ(bar->Position(), at + 1);
        Press(Qt::Key_Left, Qt::NoModifier, bar);
        EXPECT_EQ(bar->Position(), at);
        Press(Qt::Key_PageDown, Qt::NoModifier, bar);
        EXPECT_GT(bar->Position(), at);
        // Home and End take it to its ends, through its change handler.
        hx.Reset();
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", 65);
        hx.SetResult("HXPlay_GetVolume", 0);
        Press(Qt::Key_End, Qt::NoModifier, bar);
        EXPECT_EQ(bar->Position(), bar->Max());
        Press(Qt::Key_Home, Qt::NoModifier, bar);
        EXPECT_EQ(bar->Position(), bar->Min());
        if (bar == window->tbProcess)
            EXPECT_EQ(SeekTargets(), (std::vector<int64_t>{600000, 0}));
        else
            EXPECT_EQ(hx.Count("HXPlay_SetVolume"), 2);
        // Stopped at the end of each round, so its ticks cannot add calls to the next round's
        // counts.
        window->tmrPerSecond->stop();
    }
    // Without a focused bar, Home and End are no keys of the window.
    window->setFocus();
    hx.Reset();
    // The volume is recorded so the check shows that End neither moved the volume bar nor asked
    // for a seek.
    const double volume = window->tbVolume->Position();
    Press(Qt::Key_End);
    EXPECT_EQ(window->tbVolume->Position(), volume);
    EXPECT_TRUE(SeekTargets().empty());
    // q quits from a bar too.
    window->tbVolume->setFocus();
    // The key goes to the focused volume bar, yet the window is the one that hides.
    Press(Qt::Key_Q, Qt::NoModifier, window->tbVolume);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowControlsTest, SeekKeysStayWithinTheRecording)
{
    // Open sets the length to 600 s. Each case below sets its own playhead and expects one seek,
    // in ms.
    Open();
    const struct {
        uint32_t played;
        int key;
        int64_t expectedMs;
    } cases[] = {
        {65, Qt::Key_Right, 70000}, {65, Qt::Key_Left, 60000}, {3, Qt::Key_Left, 0},
        {598, Qt::Key_Right, 600000}, {0, Qt::Key_Left, 0},
    };
    for (const auto &c : cases) {
        hx.Reset();
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", c.played);
        Press(c.key);
        EXPECT_EQ(SeekTargets(), std::vector<int64_t>{c.expectedMs}) << c.played << " " << c.key;
    }
    hx.Reset();
    // A length of 0 means the seek is refused and the status says so; no target is sent.
    hx.SetResult("HXPlay_GetFileTime", 0);  // no length known: no seek
    Press(Qt::Key_Right);
    EXPECT_TRUE(SeekTargets().empty());
    EXPECT_EQ(window->lbState->text(), "Seek refused");
}

TEST_F(WindowControlsTest, ARefusedSeekSaysSo)
{
    Open();
    // One per-second tick is run by hand, so the status reads "Play" before any seek.
    window->tmrPerSecondTimer();
    ASSERT_EQ(window->lbState->text(), "Play");
    // The library refuses, or gives up waiting for its index.
    hx.SetResult("HXPlay_SetPlayedTimeEx", 0);
    const std::vector<std::function<void()>> seeks = {
        [&] { Press(Qt::Key_Right); },
        [&] { Press(Qt::Key_Left); },
        [&] { window->tbProcess->SetPosition(50); },
    };
    for (size_t i = 0; i < seeks.size(); ++i) {
        // The status is reset before each seek, so "Seek refused" must come from that seek alone.
        window->ShowPlayState("Play");
        hx.Reset();
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", 65);
        // Set again after Reset, which also drops results set earlier, as the setup calls here and
        // elsewhere show.
        hx.SetResult("HXPlay_SetPlayedTimeEx", 0);
        seeks[i]();
        EXPECT_EQ(SeekTargets().size(), 1u) << i;
        EXPECT_EQ(window->lbState->text(), "Seek refused") << i;
        EXPECT_TRUE(StatusFits());
        EXPECT_TRUE(window->lbState->toolTip().startsWith("The recording could not be positioned at 00:")) << i;
    }
    // A seek the library takes leaves the status as it was.
    window->ShowPlayState("Play");
    hx.SetResult("HXPlay_SetPlayedTimeEx", 1);
    Press(Qt::Key_Right);
    EXPECT_EQ(window->lbState->text(), "Play");
    // The seek bar moved while no length is known: nothing to seek to.
    hx.Reset();
    hx.SetResult("HXPlay_GetFileTime", 0);
    // The seek bar goes through the same refusal path as the keys when no length is known.
    window->tbProcess->SetPosition(20);
    EXPECT_TRUE(SeekTargets().empty());
    EXPECT_EQ(window->lbState->text(), "Seek refused");
}

TEST_F(WindowControlsTest, VolumeKeysAndTheWheelMoveTheVolumeBar)
{
    Open();
    hx.SetResult("HXPlay_GetVolume", 0);
    // The bar starts at 50 and the window's volume keys step it by 5: 50 to 55, then two presses
    // down to 45.
    Press(Qt::Key_Up);
    EXPECT_EQ(window->tbVolume->Position(), 55);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    EXPECT_EQ(window->tbVolume->Position(), 45);
    EXPECT_EQ(hx.Count("HXPlay_SetVolume"), 3) << "each step through the bar's change handler";

    // The wheel over the video, also over its idle picture: 5 per notch.
    const auto wheel = [&](QWidget *over, int delta) {
        QWheelEvent event(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    };
    wheel(window->pnShow, 120);
    // From 45, one notch up gives 50. The next call, two notches at once (240), gives 60.
    EXPECT_EQ(window->tbVolume->Position(), 50);
    wheel(window->imgFlag, 240);
    EXPECT_EQ(window->tbVolume->Position(), 60);
    wheel(window->pnShow, -60);  // half a notch: nothing yet
    EXPECT_EQ(window->tbVolume->Position(), 60);
    // The two half notches add up to one. The window keeps the part of the delta it has not used,
    // so 60 falls to 55 only on the second.
    wheel(window->pnShow, -60);
    EXPECT_EQ(window->tbVolume->Position(), 55);
    // Twelve notches would add 60 and reach 115. The bar stops at 100.
    for (int i = 0; i < 12; ++i)
        wheel(window->pnShow, 120);
    EXPECT_EQ(window->tbVolume->Position(), 100) << "the bar's range holds";
}

TEST_F(WindowControlsTest, QuitKeysCloseTheWindow)
{
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // Shown again in each round, because the previous round's key hid the window.
        window->show();
        ProcessEvents();
        ASSERT_TRUE(window->isVisible());
        Press(Qt::Key_Q, modifiers);
        EXPECT_FALSE(window->isVisible()) << modifiers.toInt();
    }
}

TEST_F(WindowControlsTest, FullScreenKeysAndEscapeOnlyWhenInFullScreen)
{
    window->show();
    ProcessEvents();
    const QRect normal = window->frameGeometry();
    const QRect monitor = window->screen()->geometry();
    // Full screen is detected by the width changing, so the normal window must be at least 10 px
    // away from the monitor's width.
    ASSERT_GE(std::abs(normal.width() - monitor.width()), 10) << "the test needs a window narrower than the monitor";

    Press(Qt::Key_Escape);  // not in full screen: nothing
    ProcessEvents();
    EXPECT_EQ(window->frameGeometry(), normal);
    EXPECT_FALSE(window->IsFullScreen());

    // F toggles in both directions. For F11, the window is left with Escape, which works only in
    // full screen.
    for (int key : {Qt::Key_F, Qt::Key_F11}) {
        Press(key);
        ProcessEvents();
        // Within 9 px of the monitor's width, which leaves room for a frame.
        EXPECT_LE(std::abs(window->frameGeometry().width() - monitor.width()), 9) << key;
        EXPECT_TRUE(window->IsFullScreen());
        Press(key == Qt::Key_F ? Qt::Key_F : Qt::Key_Escape);
        ProcessEvents();
        EXPECT_EQ(window->frameGeometry().size(), normal.size()) << key;
        EXPECT_FALSE(window->IsFullScreen());
    }
}

// ---- frame steps -------------------------------------------------------------

TEST_F(WindowControlsTest, AFrameStepWhilePlayingShowsThePausedStateAndOneClickResumes)
{
    // Pointers to members let one loop run the same checks for both step buttons, each on a
    // freshly opened recording.
    for (TImgBtn *TfrmMain::*button : {&TfrmMain::btnFramePrev, &TfrmMain::btnFrameBack}) {
        Open();
        // Just after Open the recording plays, and Tag 1 is the playing state.
        ASSERT_EQ(window->actPlay->Tag, 1);
        (window.get()->*button)->Click();
        EXPECT_EQ(window->actPlay->Tag, 2);
        EXPECT_EQ(window->btnPlay->Hint(), "Play");
        EXPECT_EQ(window->btnPlay->Pic(), window->btnPlayNormal->Pic());
        EXPECT_EQ(window->lbState->text(), "Pause");
        EXPECT_EQ(window->FEngine->FPlayState, psPause) << "the engine's own state agrees";
        window->tmrPerSecondTimer();
        EXPECT_EQ(window->lbState->text(), "Pause") << "and the one-second update keeps it";
        // The first non-query call is the pause. While playing, the window pauses before it steps.
        EXPECT_EQ(CallTexts(hx.Calls()).front(), "HXPlay_Pause 0 1") << "paused before the step";

        hx.Reset();
        window->btnPlay->Click();  // one click resumes
        EXPECT_EQ(window->actPlay->Tag, 1);
        EXPECT_EQ(window->lbState->text(), "Play");
        EXPECT_EQ(window->btnPlay->Hint(), "Pause");
        std::vector<std::string> names = hx.CallNames();
        // HXPlay_ThrowBFrameNum is removed, so the check holds whether or not resuming sends it,
        // and only pause then play is compared.
        names.erase(std::remove(names.begin(), names.end(), "HXPlay_ThrowBFrameNum"), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"HXPlay_Pause", "HXPlay_Play"}));
    }
}

TEST_F(WindowControlsTest, AFrameStepAfterStopShowsThePictureAndThePausedState)
{
    Open();
    window->btnStop->Click();
    // After Stop the idle picture covers the video. The step must hide it again.
    ASSERT_TRUE(window->imgFlag->isVisibleTo(window.get()));
    hx.Reset();
    window->btnFramePrev->Click();
    // After Stop the order is reversed from the playing case: the step comes first, then the
    // pause.
    EXPECT_EQ(CallTexts(hx.Calls()), (std::vector<std::string>{"HXPlay_OneByOne 0", "HXPlay_Pause 0 1"}));
    EXPECT_EQ(window->actPlay->Tag, 2);
    EXPECT_EQ(window->lbState->text(), "Pause");
    EXPECT_FALSE(window->imgFlag->isVisibleTo(window.get())) << "the stepped picture is not hidden";
    EXPECT_TRUE(window->tmrPerSecond->isActive());
}

TEST_F(WindowControlsTest, ARefusedStepStillLeavesAnHonestPause)
{
    Open();
    // The library refuses its back step, and the frame seek the window then
    // tries (there is no frame before the first).
    hx.SetResult("HXPlay_OneByOneBack", 0);
    // Frame 0 is reported as current, so the frame seek the window would try next has nowhere to
    // go, and no SetCurrentFrameNum is sent.
    hx.SetResult("HXPlay_GetCurrentFrameNum", 0);
    window->btnFrameBack->Click();
    // Paused first (the library stops there), the refused step changes nothing more.
    EXPECT_EQ(window->actPlay->Tag, 2);
    EXPECT_EQ(window->FEngine->FPlayState, psPause);
    EXPECT_EQ(hx.Count("HXPlay_SetCurrentFrameNum"), 0);
    EXPECT_EQ(window->lbState->text(), "Step refused");
    EXPECT_TRUE(StatusFits());
    hx.SetResult("HXPlay_OneByOne", 0);  // at the last frame
    window->btnFramePrev->Click();
    EXPECT_EQ(window->lbState->text(), "Step refused");
    EXPECT_EQ(window->actPlay->Tag, 2);
    // Without a recording nothing turns into a pause.
    window->btnStop->Click();
    // The recording is closed. Frame steps then have nothing to pause, so Tag falls to 0 and the
    // engine gets no pause.
    window->FEngine->CloseFile(true);
    hx.Reset();
    window->btnFramePrev->Click();
    EXPECT_EQ(window->actPlay->Tag, 0);
    EXPECT_EQ(hx.Count("HXPlay_Pause"), 0);
}

// ---- snapshots -------------------------------------------------------------------

TEST_F(WindowControlsTest, ASnapshotNeverReplacesAnEarlierOneAndTheHintTellsWhereItWent)
{
    Open();
    EXPECT_EQ(window->ImgBtn1->Hint(), "Snapshot");
    // The fixed snapshot name in the first folder, where a free name is used as it is.
    const fs::path first = dir_ / "Snapshot" / "2026-12-15 10-00-00.jpg";
    window->ImgBtn1->Click();
    ASSERT_EQ(hx.Count("HXPlay_CatchPic"), 1);
    // The path is the text argument of the last call, the CatchPic itself.
    EXPECT_EQ(hx.Calls().back().text, first.string());
    EXPECT_EQ(window->ImgBtn1->Hint(), QString::fromStdString("Snapshot: saved to " + first.string()));

    // A file now sits at that name, so the next snapshot in the same second gets " (2)" and must
    // leave this file as it is.
    std::ofstream(first) << "earlier";  // what the library wrote
    hx.Reset();
    window->ImgBtn1->Click();  // the same second
    const fs::path second = dir_ / "Snapshot" / "2026-12-15 10-00-00 (2).jpg";
    ASSERT_EQ(hx.Count("HXPlay_CatchPic"), 1);
    EXPECT_EQ(hx.Calls().back().text, second.string());
    EXPECT_EQ(ReadAll(first.string()), "earlier");
    EXPECT_EQ(window->ImgBtn1->Hint(), QString::fromStdString("Snapshot: saved to " + second.string()));

    EXPECT_EQ(window->lbState->text(), "Play") << "a saved snapshot leaves the status alone";

    hx.Reset();
    // CatchPic returns 0, which reports a failed write.
    hx.SetResult("HXPlay_CatchPic", 0);
    window->ImgBtn1->Click();
    EXPECT_EQ(window->ImgBtn1->Hint(), "Snapshot failed");
    // Where the user looks: the status line, with the file in its tooltip.
    EXPECT_EQ(window->lbState->text(), "No snapshot");
    EXPECT_TRUE(StatusFits());
    // The failed write left no file at "(2)", so the same name is free again and appears in the
    // tooltip.
    const fs::path third = dir_ / "Snapshot" / "2026-12-15 10-00-00 (2).jpg";
    EXPECT_EQ(window->lbState->toolTip(), QString::fromStdString("The snapshot could not be written to " + third.string()));
    // One tick of the per-second update must not overwrite the failure message.
    window->tmrPerSecondTimer();
    EXPECT_EQ(window->lbState->text(), "No snapshot") << "the message stays a moment";
}

TEST_F(WindowControlsTest, SnapshotsGoToThePicturesFolderWhenTheProgramFolderCannotTakeThem)
{
    // The program's folder is a plain file here: no folder can be made in it,
    // whoever runs the test.
    std::ofstream(dir_ / "program") << "x";
    // A folder under a plain file cannot be created, so the window moves on to the pictures folder
    // and creates it.
    window->snapshotFolders.besideProgram = (dir_ / "program" / "Snapshot").string();
    Open();
    window->ImgBtn1->Click();
    const fs::path expected = dir_ / "Pictures" / "Player Snapshots" / "2026-12-15 10-00-00.jpg";
    ASSERT_EQ(hx.Count("HXPlay_CatchPic"), 1);
    EXPECT_EQ(hx.Calls().back().text, expected.string());
    EXPECT_TRUE(fs::is_directory(expected.parent_path()));
    EXPECT_EQ(window->ImgBtn1->Hint(), QString::fromStdString("Snapshot: saved to " + expected.string()));

    // Neither folder usable: the library is not asked, the hint says so.
    std::ofstream(dir_ / "home") << "x";
    window->snapshotFolders.pictures = (dir_ / "home" / "Player Snapshots").string();
    hx.Reset();
    window->ImgBtn1->Click();
    EXPECT_EQ(hx.Count("HXPlay_CatchPic"), 0);
    EXPECT_EQ(window->ImgBtn1->Hint(), "Snapshot failed: no writable folder");
    EXPECT_EQ(window->lbState->text(), "No snapshot");
    EXPECT_TRUE(window->lbState->toolTip().startsWith("No folder can take snapshots"));
}

// ---- the video's menu -----------------------------------------------------------

TEST_F(WindowControlsTest, RightClickOnTheVideoOrItsPicturesOpensTheMenu)
{
    window->show();
    ProcessEvents();
    // Each of the three widgets over the video must open the same menu.
    for (QWidget *over : {static_cast<QWidget *>(window->pnShow), static_cast<QWidget *>(window->imgFlag),
                          static_cast<QWidget *>(window->imgICO)}) {
        // A mouse-triggered context-menu event at (3,3), with its global position mapped from that
        // widget.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), over->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(over, &event);
        ProcessEvents();
        EXPECT_TRUE(window->mnuVideo->isVisible()) << over->metaObject()->className();
        // Hidden so the next widget's event has to open the menu again.
        window->mnuVideo->hide();
    }
    QStringList texts;
    // Separators have no text and are skipped. Texts after a tab are the shortcuts shown beside
    // each item.
    for (QAction *action : window->mnuVideo->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Save clip…"), QString::fromUtf8("Export…"), "Open snapshot folder",
                                  "Full screen",
                                  "Show recorder time\tt", QString::fromUtf8("Go to…\tCtrl+G")}));
}

TEST_F(WindowControlsTest, MenuItemsThatNeedARecordingAreDisabledWithoutOne)
{
    // Without a recording, Save clip is disabled, but the snapshot folder and full screen need
    // none.
    window->UpdateVideoMenu();
    EXPECT_FALSE(window->actSaveClip->isEnabled());
    EXPECT_TRUE(window->actOpenSnapshotFolder->isEnabled());
    EXPECT_TRUE(window->actFullScreen->isEnabled());
    Open();
    window->UpdateVideoMenu();
    EXPECT_TRUE(window->actSaveClip->isEnabled());
    // Stopping keeps the file open, so clips can still be saved. Only CloseFile disables the item.
    window->btnStop->Click();  // stopped, still open
    window->UpdateVideoMenu();
    EXPECT_TRUE(window->actSaveClip->isEnabled());
    window->FEngine->CloseFile(true);
    window->UpdateVideoMenu();
    EXPECT_FALSE(window->actSaveClip->isEnabled());
}

TEST_F(WindowControlsTest, OpenSnapshotFolderOpensTheFolderInUse)
{
    window->actOpenSnapshotFolder->trigger();
    ASSERT_EQ(opened.size(), 1u);
    // The folder beside the program is the one in use while it can be made.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((dir_ / "Snapshot").string())));
    std::ofstream(dir_ / "program") << "x";
    // Blocking that folder makes the pictures folder the one in use and the one opened.
    window->snapshotFolders.besideProgram = (dir_ / "program" / "Snapshot").string();
    window->actOpenSnapshotFolder->trigger();
    ASSERT_EQ(opened.size(), 2u);
    const fs::path pictures = dir_ / "Pictures" / "Player Snapshots";
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QString::fromStdString(pictures.string())));

    // The folder is there, but no program shows folders: the status names
    // the folder (its end, where the whole path does not fit), the tooltip
    // its whole path.
    window->openUrl = [](const QUrl &) { return false; };
    window->actOpenSnapshotFolder->trigger();
    const QString shown = window->lbState->text();
    EXPECT_NE(shown, "No folder");
    // The status ends with the folder's name even when the start of the path is cut off to fit.
    EXPECT_TRUE(shown.endsWith("Snapshots")) << shown.toStdString();
    EXPECT_TRUE(StatusFits());
    EXPECT_EQ(window->lbState->toolTip(),
              QString::fromStdString("No program to show folders; the snapshots are in " + pictures.string()));
    // A short path beside the program is usable again, so the status can show the whole path,
    // ending in "/S".
    window->snapshotFolders.besideProgram = (dir_ / "S").string();  // short enough to show whole
    window->actOpenSnapshotFolder->trigger();
    EXPECT_TRUE(window->lbState->text().endsWith("/S")) << window->lbState->text().toStdString();

    // No folder at all can take snapshots: that is what the status says.
    std::ofstream(dir_ / "home") << "x";
    // Both folders sit under plain files, so no folder can be made and nothing is handed to
    // openUrl.
    window->snapshotFolders = {(dir_ / "program" / "Snapshot").string(), (dir_ / "home" / "Player Snapshots").string()};
    window->actOpenSnapshotFolder->trigger();
    EXPECT_EQ(window->lbState->text(), "No folder");
    EXPECT_EQ(opened.size(), 2u) << "nothing to show";
}

TEST_F(WindowControlsTest, FullScreenItemTogglesLikeADoubleClick)
{
    window->show();
    ProcessEvents();
    const QRect normal = window->frameGeometry();
    window->actFullScreen->trigger();
    ProcessEvents();
    EXPECT_TRUE(window->IsFullScreen());
    // The item's text is refreshed only by UpdateVideoMenu, so it is called before the check.
    window->UpdateVideoMenu();
    EXPECT_EQ(window->actFullScreen->text(), "Leave full screen");
    window->actFullScreen->trigger();
    ProcessEvents();
    // Only the size is compared, since leaving full screen may move the window.
    EXPECT_EQ(window->frameGeometry().size(), normal.size());
}

TEST_F(WindowControlsTest, SaveClipProposesTenSecondsAndAsksTheEngineForTheChosenRange)
{
    Open();
    // Key frames at bytes 100 and 150 of the recording; a head of 6 bytes.
    hx.SetResult("HXPlay_GetFileHeadLength", 6);
    hx.SetOutBytes("HXPlay_GetKeyFramePos", {100, 0, 0, 0});
    hx.SetOutBytes("HXPlay_GetNextKeyFramePos", {150, 0, 0, 0});
    ClipSeconds proposed;
    uint32_t total = 0;
    // Records the range the window proposes and the recording's length, then answers with 50–80 s.
    window->dlgClipRange = [&](const ClipSeconds &range, uint32_t length) {
        proposed = range;
        total = length;
        return std::optional<ClipSeconds>(ClipSeconds{50, 80});
    };
    std::string suggested;
    const std::string target = (dir_ / "clip.hxv").string();
    // Records the proposed file name and answers with a path in the test folder.
    window->dlgSaveClip = [&](const std::string &name) {
        suggested = name;
        return target;
    };
    window->actSaveClip->trigger();
    // 65 s ± 5 gives 60–70.
    EXPECT_EQ(proposed, (ClipSeconds{60, 70})) << "ten seconds around 65";
    EXPECT_EQ(total, 600u);
    // The name is built from the recording's base name "a", the chosen range and the recording's
    // extension, in the recording's folder.
    EXPECT_EQ(suggested, (dir_ / "a 50-80s.hxv").string());
    std::vector<int64_t> searched;
    for (const FakeCall &call : hx.Calls())
        if (call.name == "HXPlay_GetKeyFramePos" || call.name == "HXPlay_GetNextKeyFramePos")
            searched.push_back(call.args[1]);
    // Both key-frame queries take the time as their second argument: 50 s becomes 50000 ms and 80
    // s becomes 80000 ms.
    EXPECT_EQ(searched, (std::vector<int64_t>{50000, 80000})) << "the chosen seconds, in the library's milliseconds";
    // The recording's bytes are numbered, not pictures: no reader opens
    // them, so no clip is written, and the status says why.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(window->lbState->text(), "Clip failed: unreadable");
    EXPECT_TRUE(StatusFits());
    EXPECT_TRUE(window->lbState->toolTip().contains("could not be read")) << window->lbState->toolTip().toStdString();
    // One per-second tick must leave the failure message in place.
    window->tmrPerSecondTimer();
    EXPECT_EQ(window->lbState->text(), "Clip failed: unreadable") << "the message stays a moment";

    // The library finds no end key frame: the failure shows, with its reason.
    hx.SetResult("HXPlay_GetNextKeyFramePos", 0);
    window->actSaveClip->trigger();
    EXPECT_EQ(window->lbState->text(), "Clip failed: no key frame");
    EXPECT_TRUE(StatusFits());
    EXPECT_TRUE(window->lbState->toolTip().contains("50-80 s")) << window->lbState->toolTip().toStdString();
}

// Every outcome of Save clip says what happened and why in the status line,
// whole, and gives the details (with the clip's path) in its tool tip.
TEST_F(WindowControlsTest, EveryClipOutcomeSaysWhyInTheStatusLine)
{
    // Each row pairs a message with the short text expected and a piece its detail must contain.
    // The messages are built directly, without running a clip.
    const std::string target = "/somewhere/clip.dav";
    const ClipSeconds range{20, 30};
    const struct {
        ClipMessage message;
        const char *text;
        const char *detailHas;
    } cases[] = {
        {ClipOutcomeMessage(true, ClipFailure::None, "", target, range), "Clip saved", "/somewhere/clip.dav"},
        {RangeRefusedMessage({30, 20}, 600), "Clip refused: bad range", "30-20 s"},
        {ClipOutcomeMessage(false, ClipFailure::TargetIsRecording, "", target, range), "Would overwrite recording",
         "recording itself: /somewhere/clip.dav"},
        {ClipOutcomeMessage(false, ClipFailure::NoPicture, "", target, range), "Clip refused: no picture",
         "20-30 s"},
        {ClipOutcomeMessage(false, ClipFailure::ContainerNotWritable, "Y4M is read, not written", target, range),
         "Clip: format not writable", "Y4M is read, not written"},
        {ClipOutcomeMessage(false, ClipFailure::TargetUnwritable, "No such file or directory", target, range),
         "Clip failed: cannot write", "/somewhere/clip.dav (No such file or directory)"},
        {ClipOutcomeMessage(false, ClipFailure::DoesNotReopen, "no reader opens it", target, range),
         "Clip failed: does not play", "no reader opens it"},
        {ClipOutcomeMessage(false, ClipFailure::RecordingUnreadable, "", target, range), "Clip failed: unreadable",
         "could not be read"},
        {ClipOutcomeMessage(false, ClipFailure::None, "", target, range), "Clip failed: no key frame", "20-30 s"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.message.text, c.text);
        EXPECT_NE(c.message.detail.find(c.detailHas), std::string::npos) << c.message.detail;
        // Each message is shown in the real status label, to check that its short text fits whole.
        window->ShowStatusMessage(QString::fromStdString(c.message.text), QString::fromStdString(c.message.detail));
        EXPECT_TRUE(StatusFits()) << c.text;
    }
}

TEST_F(WindowControlsTest, SaveClipNeverWritesOverTheRecording)
{
    Open();
    hx.SetResult("HXPlay_GetFileHeadLength", 6);
    // Only the end key-frame query is given an answer. A refusal must come before even that query.
    hx.SetOutBytes("HXPlay_GetNextKeyFramePos", {20, 0, 0, 0});
    const std::string original = ReadAll(recording_);
    // A symlink to the recording, and a "sub" folder that exists so "sub/.." can be resolved.
    fs::create_symlink(recording_, dir_ / "link.hxv");
    fs::create_directories(dir_ / "sub");
    // Four spellings of the same file: the plain path, one through ".", one through "sub/..", and
    // one through the link. All must be recognised.
    const std::string spellings[] = {
        recording_,
        (dir_ / "." / "a.hxv").string(),
        (dir_ / "sub" / ".." / "a.hxv").string(),
        (dir_ / "link.hxv").string(),
    };
    // Passes the proposed range through unchanged, so the save dialog is always reached.
    window->dlgClipRange = [](const ClipSeconds &range, uint32_t) { return std::optional<ClipSeconds>(range); };
    for (const std::string &target : spellings) {
        hx.Reset();
        hx.SetResult("HXPlay_GetFileTime", 600);
        window->dlgSaveClip = [&](const std::string &) { return target; };
        window->actSaveClip->trigger();
        EXPECT_EQ(window->lbState->text(), "Would overwrite recording") << target;
        EXPECT_TRUE(StatusFits());
        EXPECT_TRUE(window->lbState->toolTip().contains("recording itself")) << target;
        EXPECT_EQ(hx.Count("HXPlay_GetNextKeyFramePos"), 0) << "the engine is not asked: " << target;
        EXPECT_EQ(ReadAll(recording_), original) << target;
    }
    // "./a.hxv" from the recording's folder.
    const fs::path before = fs::current_path();
    // A relative name is resolved against the working directory, which is switched to the
    // recording's folder just for this trigger.
    fs::current_path(dir_);
    window->dlgSaveClip = [](const std::string &) { return std::string("./a.hxv"); };
    window->actSaveClip->trigger();
    // Restored right after the trigger, so later tests run in the directory they started in.
    fs::current_path(before);
    EXPECT_EQ(window->lbState->text(), "Would overwrite recording");
    EXPECT_EQ(ReadAll(recording_), original);
}

TEST_F(WindowControlsTest, SaveClipCancelledOrImpossibleChangesNothing)
{
    // No recording: the command does nothing, no dialog.
    int asked = 0;
    window->dlgClipRange = [&](const ClipSeconds &range, uint32_t) {
        ++asked;
        return std::optional<ClipSeconds>(range);
    };
    // With no recording open, the command returns before asking for a range.
    window->actSaveClip->trigger();
    EXPECT_EQ(asked, 0);

    Open();
    int saveAsked = 0;
    window->dlgSaveClip = [&](const std::string &) {
        ++saveAsked;
        // An empty name stands for a cancelled save dialog.
        return std::string();  // cancelled
    };
    window->actSaveClip->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(saveAsked, 1);
    EXPECT_EQ(hx.Count("HXPlay_GetNextKeyFramePos"), 0);

    // An empty optional stands for a cancelled range dialog.
    window->dlgClipRange = [&](const ClipSeconds &, uint32_t) { return std::optional<ClipSeconds>(); };
    window->actSaveClip->trigger();
    EXPECT_EQ(saveAsked, 1) << "a cancelled range asks for no file";

    window->dlgClipRange = [&](const ClipSeconds &, uint32_t) {
        // An end before its start is refused before any file is asked for.
        return std::optional<ClipSeconds>(ClipSeconds{70, 60});  // an end before the start
    };
    window->actSaveClip->trigger();
    EXPECT_EQ(saveAsked, 1);
    EXPECT_EQ(window->lbState->text(), "Clip refused: bad range");
    EXPECT_TRUE(StatusFits());
}

// The window's own save dialog: choosing the recording itself gets the
// refusal with its reason and no "replace it?" question before it; choosing
// another existing file asks that question, and only "Yes" goes on.
TEST_F(WindowControlsTest, TheSaveDialogRefusesTheRecordingBeforeAskingToReplaceAnything)
{
    Open();
    const std::string original = ReadAll(recording_);
    const std::string older = (dir_ / "older.hxv").string();
    std::ofstream(older) << "an older file";
    // dlgSaveClip is left as NewWindow set it, so the window's own file dialog and its replace
    // question really run.
    window->dlgClipRange = [](const ClipSeconds &, uint32_t) { return std::optional<ClipSeconds>(ClipSeconds{60, 70}); };

    // Answers the dialogs as they come up: each file dialog with the next of
    // `choices` (none left: cancel), each question with the next of
    // `answers` (none left: No).
    std::vector<std::string> shown;
    std::vector<std::string> choices;
    std::vector<QMessageBox::StandardButton> answers;
    // Polls every 5 ms for the modal dialog that is showing, because trigger() does not return
    // until the dialogs close.
    QTimer driver;
    driver.setInterval(5);
    // Each answer is queued, so that a dialog opened from inside it (the
    // question inside the file dialog's accept) still finds the driver. A
    // chosen name is accepted only once the dialog shows it (the dialog may
    // select its proposal again while it reads the folder).
    bool answering = false;
    QString typing;
    // Marks an answer as pending and queues it with a zero-delay timer. The poll below skips ticks
    // while answering is set, so one dialog never gets two answers.
    const auto answer = [&](auto act) {
        answering = true;
        QTimer::singleShot(0, [&answering, act] {
            answering = false;  // before: the answer may open the next dialog
            act();
        });
    };
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // Nothing to do while an answer is queued or no dialog is up.
        if (answering || !modal)
            return;
        // QPointer turns null if the dialog is destroyed before the queued answer runs, so the
        // answer then does nothing.
        if (QPointer<QFileDialog> files = qobject_cast<QFileDialog *>(modal)) {
            if (typing.isEmpty()) {
                shown.push_back("file");
                // No choices left, or more than ten dialogs, means cancel. This keeps a loop of
                // dialogs from running forever.
                if (choices.empty() || shown.size() > 10) {
                    answer([files] {
                        if (files)
                            files->reject();
                    });
                    return;
                }
                typing = QString::fromStdString(choices.front());
                choices.erase(choices.begin());
            }
            // The name is set on every tick until the dialog reports it as selected, and only then
            // accepted.
            files->selectFile(typing);
            if (files->selectedFiles().value(0) != typing)
                return;  // again at the next tick
            typing.clear();
            answer([files] {
                if (files)
                    static_cast<QDialog *>(files.data())->accept();  // its own accept(), through the public one
            });
        } else if (QPointer<QMessageBox> question = qobject_cast<QMessageBox *>(modal)) {
            shown.push_back("question");
            // The next queued answer, or No when none is left or after ten dialogs.
            const auto button = answers.empty() || shown.size() > 10 ? QMessageBox::No : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            answer([question, button] {
                if (question)
                    question->button(button)->click();
            });
        }
    });
    // Started before the trigger, since the first dialog opens inside it.
    driver.start();

    // Choosing the recording itself gives only one file dialog, then the refusal.
    choices = {recording_};
    window->actSaveClip->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"file"})) << "no question before the refusal";
    EXPECT_EQ(window->lbState->text(), "Would overwrite recording");
    EXPECT_TRUE(window->lbState->toolTip().contains("recording itself"));
    EXPECT_EQ(hx.Count("HXPlay_GetNextKeyFramePos"), 0) << "the engine is not asked";
    EXPECT_EQ(ReadAll(recording_), original);

    // Another file of that name: "No" asks again for a name (cancelled here).
    shown.clear();
    choices = {older};
    answers = {QMessageBox::No};
    // A marker text. If it survives, the cancelled save showed no message.
    window->lbState->setText("before");
    window->actSaveClip->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"file", "question", "file"})) << "asked again after No";
    EXPECT_EQ(window->lbState->text(), "before") << "cancelled: nothing to say";
    EXPECT_EQ(hx.Count("HXPlay_GetNextKeyFramePos"), 0);

    // "Yes": the engine is asked for the clip.
    shown.clear();
    // Yes lets the clip go ahead, so the engine is asked once for the end key frame.
    choices = {older};
    answers = {QMessageBox::Yes};
    window->actSaveClip->trigger();
    EXPECT_EQ(shown, (std::vector<std::string>{"file", "question"}));
    EXPECT_EQ(hx.Count("HXPlay_GetNextKeyFramePos"), 1);
    // The clip fails, because the recording holds no pictures, so the existing file keeps its
    // contents.
    EXPECT_EQ(ReadAll(older), "an older file") << "no clip was written over it (the recording is no picture)";
    driver.stop();
}

TEST(ClipRangeDialogTest, AsksForStartAndEndWithinTheRecording)
{
    // Answers the dialog once it runs: sets the boxes, reports whether OK
    // is enabled, then presses OK or Cancel.
    const auto answer = [](int start, int end, bool accept, bool *okEnabled) {
        // Queued before AskClipRange opens its modal loop, so it runs once the dialog is showing.
        // An ASSERT failure here returns only from this lambda.
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            const auto boxes = dialog->findChildren<QSpinBox *>();
            ASSERT_EQ(boxes.size(), 2);
            EXPECT_EQ(boxes[0]->value(), 55) << "the proposed range first";
            EXPECT_EQ(boxes[1]->value(), 65);
            EXPECT_EQ(boxes[0]->maximum(), 600) << "held to the recording";
            EXPECT_EQ(boxes[1]->maximum(), 600);
            boxes[0]->setValue(start);
            boxes[1]->setValue(end);
            *okEnabled = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isEnabled();
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    bool okEnabled = false;
    answer(100, 130, true, &okEnabled);
    // The proposal is 55–65 and the length 600. The boxes were changed to 100–130, which is
    // returned.
    EXPECT_EQ(AskClipRange(nullptr, {55, 65}, 600), (std::optional<ClipSeconds>(ClipSeconds{100, 130})));
    EXPECT_TRUE(okEnabled);
    answer(100, 130, false, &okEnabled);
    EXPECT_EQ(AskClipRange(nullptr, {55, 65}, 600), std::nullopt) << "cancelled";
    // OK is disabled for 70–60, so the dialog is rejected and the result is ignored. Only
    // okEnabled is checked.
    answer(70, 60, false, &okEnabled);
    AskClipRange(nullptr, {55, 65}, 600);
    EXPECT_FALSE(okEnabled) << "an end before the start cannot be confirmed";
}

// ---- minimum size ---------------------------------------------------------------------

TEST_F(WindowControlsTest, AtItsMinimumSizeTheWholeStripShows)
{
    window->show();
    ProcessEvents();
    const QSize minimum = window->minimumSize();
    // The window's minimum size.
    EXPECT_EQ(minimum, QSize(593, 219));
    // A smaller resize is held to the minimum.
    window->resize(300, 150);  // held at the minimum
    ProcessEvents();
    EXPECT_EQ(window->size(), minimum);
    const auto inside = [&](QWidget *widget) {
        // Maps the widget's corner into the window's coordinates and checks that its whole
        // rectangle lies inside the window.
        return window->rect().contains(QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()));
    };
    EXPECT_TRUE(inside(window->pnState));
    EXPECT_TRUE(inside(window->pnPlayControl));
    EXPECT_TRUE(inside(window->tbVolume));
    EXPECT_TRUE(inside(window->btnAudio));
    EXPECT_TRUE(inside(window->tbProcess));
    EXPECT_FALSE(window->tbProcess->geometry().intersects(window->pnState->geometry()));
    EXPECT_GE(window->pnShow->height(), window->imgICO->height()) << "the logo still fits";
    // One pixel narrower, the transport panel would be cut.
    window->setMinimumSize(0, 0);
    window->resize(minimum.width() - 1, minimum.height());
    ProcessEvents();
    // ASSERT so the last check runs only when the narrower width really took effect.
    ASSERT_EQ(window->width(), minimum.width() - 1);
    EXPECT_FALSE(inside(window->pnPlayControl));
}

// The suites are run by RunFakeHxWindowSuites instead of gtest's own main.
int main(int argc, char **argv) { return RunFakeHxWindowSuites(argc, argv); }

// "Export…" in the window: an HX engine on the fake library (with a fake
// extension table for the cameras) and the fake player-export program
// (FakePlayerExport.cpp), which ends as each test asks through its
// environment. Every wait is bounded only to catch a hang.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ClipRangeDialog.h"
#include "FakeLibrary.h"
#include "HXPLAYBinding.h"
#include "Main.h"
#include "QtTestPrinters.h"
#include "WindowTestSupport.h"
#include "playback/include/playext.h"

namespace fs = std::filesystem;

namespace {

// A hang, not a slow machine: every wait below ends long before this.
constexpr int kHangMs = 20000;

// The cameras the fake extension table reports.
struct FakeCameras {
    int32_t count = 1;
    int32_t current = 0;
} cameras;

int32_t PLAYAPI GetCameraCount(int32_t, int32_t *count)
{
    *count = cameras.count;
    return 1;
}

int32_t PLAYAPI GetCamera(int32_t, int32_t *camera)
{
    *camera = cameras.current;
    return 1;
}

int32_t PLAYAPI SelectCamera(int32_t, int32_t camera)
{
    cameras.current = camera;
    return 1;
}

const PLAYEXT_TABLE kTable = {PLAYEXT_VERSION, sizeof(PLAYEXT_TABLE), nullptr,      nullptr,
                              nullptr,         GetCameraCount,        GetCamera,    SelectCamera,
                              nullptr};

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// True once no process of that id is left, not even one waiting to be reaped.
bool ProcessGone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH;
}

bool WaitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, kHangMs);
}

class ExportWindowTest : public FakeHxWindowTest {
protected:
    // The name given to the base fixture is used as given; the fixture's `dir_`, `window`, `hx`
    // and `ProcessEvents` come from that base.
    ExportWindowTest() : FakeHxWindowTest("export_window") {}
    void SetUp() override
    {
        ASSERT_TRUE(settingsDir_.isValid());
        // User-scope INI settings go to a temporary folder that is new for each test, so a folder
        // remembered by one test's exports is never seen by the next.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        // The folder is emptied first: a leftover "pid", "args" or output file would satisfy a
        // wait at once or fail the checks that a file was never written.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Snapshot");
        fs::create_directories(fake_);
        recording_ = (dir_ / "a.hxv").string();
        WriteHxvRecording(recording_);
        // The camera table is global and the cases change it, so each test starts again from one
        // camera, number 0.
        cameras = FakeCameras{};
        setenv("FAKE_EXPORT_DIR", fake_.c_str(), 1);
        // The environment is read by the fake program when it starts, so this sets how the next
        // program run behaves; "exit" with code 0 is the default.
        Mode("exit");
        // Cleared so that only `exportProgram` names the program, except where a test sets this
        // variable on purpose.
        unsetenv("PLAYER_EXPORT_PROGRAM");
        hx.Reset();
        NewWindow();
    }
    void NewWindow()
    {
        // The old window is destroyed before the new one is made, so no two windows exist at once;
        // the remembered export folder must come through the settings.
        window.reset();
        window = std::make_unique<TfrmMain>();
        // The path of the fake program comes from the build as `FAKE_EXPORT_PATH`.
        window->exportProgram = FAKE_EXPORT_PATH;
        window->snapshotFolders = {(dir_ / "Snapshot").string(), ""};
    }
    void Open()
    {
        ASSERT_TRUE(window->OpenRecording(recording_));
        // Installed after the file is open, so the export's camera queries reach the functions
        // above.
        window->FEngine->FExtensions = &kTable;
        // The status keeps what the export said: no tick replaces it.
        window->tmrPerSecond->stop();
        // Calls recorded while opening are dropped, so counts such as the one for `HXPlay_Pause`
        // start from zero.
        hx.Reset();
        // With 600 s in all and 65 s played, the proposed range is {60, 70}, five seconds either
        // side of 65, and the total passed to the range dialog is 600.
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", 65);
    }
    // How the fake program behaves next (FakePlayerExport.cpp).
    void Mode(const std::string &mode, int code = 0)
    {
        setenv("FAKE_EXPORT_MODE", mode.c_str(), 1);
        setenv("FAKE_EXPORT_CODE", std::to_string(code).c_str(), 1);
        // Removing last run's files matters: an old "pid" would make `StartExport` read a dead
        // process id, and an old "end" or "go" would release the next program at once.
        for (const char *name : {"args", "pid", "terminated", "go", "end", "step2", "step3", "step4", "step5", "step6"})
            fs::remove(fake_ / name);
    }
    // The dialogs answer `range` (the proposal when none) and `target`.
    void Answer(std::optional<ClipSeconds> range, ExportTarget target)
    {
        // The range dialog records what it was offered, then returns `range` when set and
        // otherwise accepts the proposal unchanged.
        window->dlgExportRange = [this, range](const ClipSeconds &proposed, uint32_t total) {
            proposedRange = proposed;
            proposedTotal = total;
            return range ? range : std::optional<ClipSeconds>(proposed);
        };
        // The target dialog records the suggested path and always answers `target`.
        window->dlgExportTarget = [this, target](const std::string &suggested) {
            suggestedTarget = suggested;
            return std::optional<ExportTarget>(target);
        };
    }
    ExportTarget Target(const std::string &name, ExportFormat format = ExportFormat::Mp4, bool overwrite = false)
    {
        // Targets are always placed in the test folder; replacing is off unless asked for.
        return {(dir_ / name).string(), format, overwrite};
    }
    // Starts an export of the proposed range to `name` and waits until the
    // fake program runs.
    pid_t StartExport(const std::string &name = "out.mp4")
    {
        Answer(std::nullopt, Target(name));
        window->actExport->trigger();
        // Checked right after the trigger, so starting the export must happen before `trigger`
        // returns.
        EXPECT_TRUE(window->ExportRunning());
        // The fake program writes "pid" last, after "args", and renames it into place, so once it
        // exists both files are complete.
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(fake_ / "pid"); }));
        // `atoi` of an empty or bad file gives 0, which `ProcessGone` never reports as gone.
        return static_cast<pid_t>(std::atoi(ReadAll(fake_ / "pid").c_str()));
    }
    // The user's Cancel: the progress dialog's button.
    void PressCancel()
    {
        ASSERT_NE(window->dlgExportProgress, nullptr);
        // The first push button found in the progress dialog is taken; the text check makes sure
        // it is the Cancel button.
        auto *cancel = window->dlgExportProgress->findChild<QPushButton *>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        cancel->click();
    }
    bool WaitForEnd()
    {
        // Polls while the event loop runs, since the end of the program is only noticed through
        // events.
        return WaitUntil([&] { return !window->ExportRunning(); });
    }
    std::vector<std::string> Args()
    {
        // The fake program writes one argument per line, so lines map one-to-one to arguments.
        std::vector<std::string> args;
        std::ifstream in(fake_ / "args");
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        return args;
    }
    // Only the file's existence is looked for by the fake program; its content does not matter.
    void Touch(const std::string &name) { std::ofstream(fake_ / name) << "go"; }
    QString Status() const { return window->lbState->text(); }
    std::string Tip() const { return window->lbState->toolTip().toStdString(); }

    QTemporaryDir settingsDir_;
    // `dir_` belongs to the base class, so it is already set when this member is initialised.
    fs::path fake_ = dir_ / "fake";
    std::string recording_;
    // Filled by the dialogs set in `Answer`; they stay empty when a dialog was never shown.
    std::optional<ClipSeconds> proposedRange;
    uint32_t proposedTotal = 0;
    std::string suggestedTarget;
};

}  // namespace

TEST_F(ExportWindowTest, TheMenuOffersExportAfterSaveClipWhileARecordingIsOpenAndNoExportRuns)
{
    // `actExport` must sit right after `actSaveClip`; an index of 0 would leave no item before it,
    // hence the `ASSERT_GT`.
    const QList<QAction *> actions = window->mnuVideo->actions();
    const qsizetype at = actions.indexOf(window->actExport);
    ASSERT_GT(at, 0);
    EXPECT_EQ(actions[at - 1], window->actSaveClip);
    EXPECT_EQ(window->actExport->text(), QString::fromUtf8("Export…"));

    window->UpdateVideoMenu();
    EXPECT_FALSE(window->actExport->isEnabled()) << "no recording";
    int asked = 0;
    window->dlgExportRange = [&](const ClipSeconds &range, uint32_t) {
        ++asked;
        return std::optional<ClipSeconds>(range);
    };
    // The handler is called directly, bypassing the action's enabled state, to show that the
    // handler itself does nothing without a recording.
    window->actExportExecute();
    EXPECT_EQ(asked, 0);

    Open();
    window->UpdateVideoMenu();
    EXPECT_TRUE(window->actExport->isEnabled());

    Mode("steady");
    const pid_t pid = StartExport();
    // Disabled as soon as the export starts, before any menu update; the update must then keep it
    // disabled.
    EXPECT_FALSE(window->actExport->isEnabled()) << "one export at a time";
    window->UpdateVideoMenu();
    EXPECT_FALSE(window->actExport->isEnabled());
    window->dlgExportRange = [&](const ClipSeconds &range, uint32_t) {
        ++asked;
        return std::optional<ClipSeconds>(range);
    };
    // Direct call again: even the handler must refuse a second export while one runs.
    window->actExportExecute();
    EXPECT_EQ(asked, 0) << "no second export is asked for while one runs";

    PressCancel();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_TRUE(window->actExport->isEnabled());
    // Closing the file must disable Export on the next menu update, although nothing runs.
    window->FEngine->CloseFile(true);
    window->UpdateVideoMenu();
    EXPECT_FALSE(window->actExport->isEnabled()) << "closed";
}

// The program is asked for the chosen range (played times, only the bounds
// that cut the recording), the camera on display, the format and -y.
TEST_F(ExportWindowTest, TheProgramIsAskedForTheChosenRangeCameraFormatAndReplace)
{
    Open();
    // Every run starts with these arguments; the case's arguments follow, then the recording, "-o"
    // and the target.
    const std::vector<std::string> head = {"--progress", "json", "--format"};
    const struct {
        const char *what;
        // Worked bounds: {0, 600} covers the whole file, so neither `--from` nor `--to` is given;
        // {0, 30} gives only `--to 00:00:30.000`; {589, 600} gives only `--from 00:09:49.000`,
        // since 589 s is 9 min 49 s.
        std::optional<ClipSeconds> range;  // none: the proposal
        // `--camera` appears only when more than one camera is reported, counted from 1: camera
        // index 1 of 3 becomes "--camera 2", index 0 of 2 becomes "--camera 1"; `-y` appears only
        // when replacing.
        int32_t cameraCount, camera;
        ExportTarget target;
        std::vector<std::string> expected;  // after "--progress json --format", before the paths
    } cases[] = {
        {"the proposal", std::nullopt, 1, 0, Target("p.mp4"),
         {"mp4", "--from", "00:01:00.000", "--to", "00:01:10.000"}},
        {"the whole recording, Matroska", ClipSeconds{0, 600}, 1, 0, Target("w.mkv", ExportFormat::Mkv), {"mkv"}},
        {"from the start, camera 2 of 3, replacing", ClipSeconds{0, 30}, 3, 1, Target("c.mp4", ExportFormat::Mp4, true),
         {"mp4", "--camera", "2", "--to", "00:00:30.000", "-y"}},
        {"to the end, camera 1 of 2", ClipSeconds{589, 600}, 2, 0, Target("e.mkv", ExportFormat::Mkv),
         {"mkv", "--camera", "1", "--from", "00:09:49.000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cameras = {c.cameraCount, c.camera};
        // Mode also removes the previous "args", so `Args` reads only this run's arguments.
        Mode("exit", 0);
        Answer(c.range, c.target);
        window->actExport->trigger();
        ASSERT_TRUE(WaitForEnd());
        // The proposal does not depend on the range finally chosen, because the played time stays
        // at 65.
        EXPECT_EQ(proposedRange, (ClipSeconds{60, 70})) << "ten seconds around 65, as Save clip proposes";
        EXPECT_EQ(proposedTotal, 600u);
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.insert(expected.end(), {recording_, "-o", c.target.path});
        EXPECT_EQ(Args(), expected);
        EXPECT_EQ(Status(), "Exported");
    }
}

TEST_F(ExportWindowTest, TheTargetIsProposedInTheLastExportFolderElseBesideTheRecording)
{
    Open();
    Answer(std::nullopt, Target("sub/x.mkv", ExportFormat::Mkv));
    // The target folder is made after the answers are set but before the trigger, so it exists
    // when the program runs.
    fs::create_directories(dir_ / "sub");
    window->actExport->trigger();
    ASSERT_TRUE(WaitForEnd());
    // The first suggestion keeps the recording's folder and name but takes the .mp4 extension.
    EXPECT_EQ(suggestedTarget, (dir_ / "a.mp4").string()) << "the recording's name and folder at first";
    EXPECT_EQ(Status(), "Exported");

    // The next run of the window proposes the folder used last.
    NewWindow();
    Open();
    Answer(std::nullopt, Target("y.mp4"));
    window->actExport->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(suggestedTarget, (dir_ / "sub" / "a.mp4").string());

    // A remembered folder that has gone is not proposed.
    Answer(std::nullopt, Target("sub/z.mp4"));
    window->actExport->trigger();
    ASSERT_TRUE(WaitForEnd());
    fs::remove_all(dir_ / "sub");
    // Only the suggestion matters here; the answer still names the removed folder.
    window->actExport->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(suggestedTarget, (dir_ / "a.mp4").string());
}

TEST_F(ExportWindowTest, TheDialogFollowsTheProgressAndTheStatusSaysWhereTheFileWent)
{
    Open();
    Mode("stepped");
    // In "stepped" mode the dialog value is the fraction times 1000: 0.1 gives 100, and each
    // "step<k>" file gives k times 100.
    StartExport("film.mp4");
    QProgressDialog *progress = window->dlgExportProgress;
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowModality(), Qt::NonModal) << "the rest of the window answers";
    EXPECT_TRUE(progress->labelText().contains(QString::fromUtf8("Exporting…")));
    EXPECT_TRUE(progress->labelText().contains("film.mp4"));
    // The program's first line is 0.1, so the next gate file is only given once that value has
    // arrived.
    ASSERT_TRUE(WaitUntil([&] { return progress->value() == 100; })) << progress->value();
    Touch("step2");
    ASSERT_TRUE(WaitUntil([&] { return progress->value() == 200; })) << progress->value();
    Touch("step3");
    ASSERT_TRUE(WaitUntil([&] { return progress->value() == 300; })) << progress->value();
    Touch("end");
    ASSERT_TRUE(WaitForEnd());

    const std::string path = (dir_ / "film.mp4").string();
    // "exported" is what the fake program writes into its output on success, so this proves the
    // file came from the program.
    EXPECT_EQ(ReadAll(path), "exported");
    EXPECT_EQ(Status(), "Exported");
    EXPECT_TRUE(TextFits(window->lbState));
    EXPECT_EQ(Tip(), "Exported to " + path);
    EXPECT_EQ(window->actExport->statusTip().toStdString(), "Last export: " + path);
    EXPECT_EQ(window->dlgExportProgress, nullptr) << "the dialog has gone";
}

TEST_F(ExportWindowTest, ProgressKeepsTheWatchdogAwayAndSilenceDoesNot)
{
    Open();
    // Four steps a second apart: more than the watchdog's interval in all,
    // less between two of them.
    window->SetExportTimes(3000, 3000);
    Mode("stepped");
    StartExport();
    // Steps 2 to 5 come a second apart: about four seconds in all, above the three-second limit,
    // with no gap longer than one second.
    for (int step = 2; step <= 5; ++step) {
        // The event loop keeps running through each pause, so progress read in that time can still
        // reset the watchdog.
        ProcessEvents(1000);
        Touch("step" + std::to_string(step));
        ASSERT_TRUE(WaitUntil([&] { return window->dlgExportProgress && window->dlgExportProgress->value() == step * 100; }))
            << "step " << step << ": " << Status().toStdString();
    }
    Touch("end");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Exported");

    // A program that falls silent is stopped.
    window->SetExportTimes(300, 3000);
    Mode("hang");
    const pid_t pid = StartExport();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Export failed: no answer");
    EXPECT_TRUE(TextFits(window->lbState));
    EXPECT_NE(Tip().find("no sign of progress"), std::string::npos) << Tip();
    // The "hang" mode installs no handler, so stopping it ends it.
    EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(ExportWindowTest, CancelStopsTheProgramAndSaysSo)
{
    Open();
    Mode("steady");
    pid_t pid = StartExport();
    // Steady mode's first line is fraction 0.000, value 0; waiting for a positive value means its
    // second line, 0.010 or value 10, has been read.
    ASSERT_TRUE(WaitUntil([&] { return window->dlgExportProgress->value() > 0; }));
    PressCancel();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Export cancelled");
    EXPECT_TRUE(TextFits(window->lbState));
    // Only steady mode's SIGTERM handler writes "terminated", so this shows the program was asked
    // to stop rather than killed.
    EXPECT_EQ(ReadAll(fake_ / "terminated"), "SIGTERM") << "asked to stop, so that it removes its partial file";
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_EQ(window->dlgExportProgress, nullptr);

    // A program that does not stop when asked is killed after the grace
    // period; its progress meanwhile does not bring the dialog back.
    window->SetExportTimes(30000, 1000);
    Mode("stubborn");
    pid = StartExport();
    // `QPointer` turns null if the dialog is deleted after Cancel, so it can be checked safely
    // later.
    QPointer<QProgressDialog> progress = window->dlgExportProgress;
    PressCancel();
    // Stubborn mode sends progress every 50 ms during these 300 ms; the dialog must stay hidden or
    // gone.
    ProcessEvents(300);
    EXPECT_TRUE(!progress || !progress->isVisible());
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Export cancelled");
    EXPECT_TRUE(ProcessGone(pid));
}

// However the program ends, the status says how, the tooltip why.
TEST_F(ExportWindowTest, EveryEndOfTheProgramSaysWhyInTheStatusLine)
{
    Open();
    // Short times let the "hang" case end within a fraction of a second.
    window->SetExportTimes(300, 300);
    const struct {
        const char *mode;
        int code;
        const char *text;
        const char *tipHas;
    } cases[] = {
        {"exit", 1, "Export failed", "fake reason 1"},
        {"exit", 2, "Export refused", "fake reason 2"},
        {"exit", 3, "Export failed: unreadable", "fake reason 3"},
        {"exit", 4, "Export failed: not playable", "fake reason 4"},
        {"exit", 5, "Export failed: cannot write", "fake reason 5"},
        {"exit", 6, "Export cancelled", "out.mp4"},
        {"exit", 9, "Export failed", "fake reason 9"},
        {"nofile", 0, "Export failed", "without writing"},
        {"crash", 0, "Export failed", "out.mp4"},
        {"hang", 0, "Export failed: no answer", "no sign of progress"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.code));
        Mode(c.mode, c.code);
        const pid_t pid = StartExport();
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Status(), c.text);
        EXPECT_TRUE(TextFits(window->lbState));
        EXPECT_NE(Tip().find(c.tipHas), std::string::npos) << Tip();
        EXPECT_TRUE(ProcessGone(pid));
        // No case may leave an output: non-zero exits never write it, and "nofile" and "crash"
        // never do.
        EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));
        EXPECT_TRUE(window->actExport->isEnabled()) << "the next export may start";
    }
}

TEST_F(ExportWindowTest, GarbageFromTheProgramIsPassedOver)
{
    Open();
    Mode("garbage", 1);
    StartExport();
    // The bar inside the progress dialog is watched directly, so every value change is seen, not
    // only the last.
    auto *bar = window->dlgExportProgress->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    // The spy is set up before "go", and garbage mode writes nothing before it, so every value
    // recorded comes from the lines that follow.
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    Touch("go");
    ASSERT_TRUE(WaitUntil([&] { return bar->value() == 600; }));
    // Only the two good progress lines moved the dialog, none of the junk between them.
    std::vector<int> seen;
    for (const QList<QVariant> &arguments : values)
        seen.push_back(arguments.at(0).toInt());
    // The padded 0.9 line and the fractions 7, -1, 1e999 and "abc" are all in the junk; none of
    // them may move the bar.
    EXPECT_EQ(seen, (std::vector<int>{500, 600}));
    // On "end" the program writes an unended error line and exits with code 1.
    Touch("end");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Export failed");
    // The tooltip stays short even after a 200 KB line and an unended one.
    EXPECT_LT(Tip().size(), 1000u) << "a short reason, whatever came";

    // With code 0 but no "done" line and no file, the export must still count as failed.
    Mode("garbage", 0);
    StartExport();
    Touch("go");
    Touch("end");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Export failed") << "success needs the file";
}

TEST_F(ExportWindowTest, ThePlayerAnswersWhileAnExportRuns)
{
    Open();
    Mode("steady");
    const pid_t pid = StartExport();
    ASSERT_TRUE(WaitUntil([&] { return window->dlgExportProgress->value() >= 10; }));
    // A key pauses, the menu opens, a timer fires: the event loop runs.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(hx.Count("HXPlay_Pause"), 1);
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    ASSERT_TRUE(WaitUntil([&] { return fired; }));
    const int before = window->dlgExportProgress->value();
    // Steady mode's fraction changes with every line, so a different value shows that progress is
    // still being read.
    ASSERT_TRUE(WaitUntil([&] { return window->dlgExportProgress->value() != before; })) << "and the export goes on";
    EXPECT_TRUE(window->ExportRunning());
    PressCancel();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(ExportWindowTest, ClosingTheWindowLeavesNoProgramBehind)
{
    Open();
    Mode("steady");
    pid_t pid = StartExport();
    // `ProcessGone` is checked without waiting, so closing must end and reap the program before
    // `close` returns.
    window->close();
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_FALSE(window->ExportRunning());
    EXPECT_EQ(window->dlgExportProgress, nullptr);

    // Destroyed with a program that ignores SIGTERM.
    NewWindow();
    Open();
    Mode("stubborn");
    pid = StartExport();
    // Destroying the window must end even a program that ignores SIGTERM, and reap it, before the
    // destructor returns.
    window.reset();
    EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(ExportWindowTest, WithoutTheProgramTheStatusSaysExportUnavailable)
{
    Open();
    int asked = 0;
    window->dlgExportRange = [&](const ClipSeconds &range, uint32_t) {
        ++asked;
        return std::optional<ClipSeconds>(range);
    };
    const std::string missing = (dir_ / "no-such-program").string();
    // The missing program is noticed before any dialog: the status is set at once, with no wait.
    window->exportProgram = missing;
    window->actExport->trigger();
    EXPECT_EQ(Status(), "Export unavailable");
    EXPECT_TRUE(TextFits(window->lbState));
    EXPECT_NE(Tip().find(missing), std::string::npos) << Tip();
    EXPECT_EQ(asked, 0) << "nothing asked for";
    EXPECT_FALSE(window->ExportRunning());

    // A file that is marked as a program but cannot run.
    const std::string broken = (dir_ / "broken-program").string();
    // An executable text file with no script header: it passes the existence check, and only
    // starting it fails, so the end is waited for.
    std::ofstream(broken) << "not a program";
    chmod(broken.c_str(), 0755);
    window->exportProgram = broken;
    Answer(std::nullopt, Target("out.mp4"));
    window->actExport->trigger();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Status(), "Export unavailable");
    EXPECT_NE(Tip().find("did not start"), std::string::npos) << Tip();
    EXPECT_EQ(window->dlgExportProgress, nullptr);
    EXPECT_TRUE(window->actExport->isEnabled());

    // The environment may name the program instead.
    window->exportProgram.clear();
    setenv("PLAYER_EXPORT_PROGRAM", FAKE_EXPORT_PATH, 1);
    Mode("exit", 0);
    window->actExport->trigger();
    ASSERT_TRUE(WaitForEnd());
    unsetenv("PLAYER_EXPORT_PROGRAM");
    EXPECT_EQ(Status(), "Exported");
}

TEST_F(ExportWindowTest, ABadRangeOrTheRecordingAsTargetIsRefusedBeforeTheProgramRuns)
{
    Open();
    const std::string original = ReadAll(recording_);
    // A start after the end, 70 s to 60 s, is refused before the target dialog.
    Answer(ClipSeconds{70, 60}, Target("out.mp4"));
    window->actExport->trigger();
    EXPECT_EQ(Status(), "Export refused: bad range");
    EXPECT_TRUE(TextFits(window->lbState));
    EXPECT_TRUE(suggestedTarget.empty()) << "no target asked for";

    fs::create_symlink(recording_, dir_ / "link.hxv");
    fs::create_directories(dir_ / "sub");
    // The same file spelt three ways: directly, through "sub/..", and through a symlink. All must
    // be recognised, so paths are compared after resolving; replacing is on in each case.
    for (const fs::path &spelling : {fs::path(recording_), dir_ / "sub" / ".." / "a.hxv", dir_ / "link.hxv"}) {
        Answer(std::nullopt, {spelling.string(), ExportFormat::Mp4, true});
        window->actExport->trigger();
        EXPECT_EQ(Status(), "Export refused") << spelling;
        EXPECT_NE(Tip().find("recording itself"), std::string::npos) << Tip();
        EXPECT_FALSE(window->ExportRunning());
    }
    // "args" was removed in `SetUp`, and only a program run writes it again.
    EXPECT_FALSE(fs::exists(fake_ / "args")) << "the program never ran";
    EXPECT_EQ(ReadAll(recording_), original);

    // Cancelled dialogs: nothing runs, nothing is said.
    window->lbState->setText("before");
    // First the range dialog is cancelled, then the range is accepted and the target dialog
    // cancelled.
    window->dlgExportRange = [](const ClipSeconds &, uint32_t) { return std::optional<ClipSeconds>(); };
    window->actExport->trigger();
    Answer(std::nullopt, Target("out.mp4"));
    window->dlgExportTarget = [](const std::string &) { return std::optional<ExportTarget>(); };
    window->actExport->trigger();
    EXPECT_EQ(Status(), "before");
    EXPECT_FALSE(fs::exists(fake_ / "args"));
}

// The window's own target dialog: MP4 and Matroska offered, the format from
// the filter or the extension, "replace?" asked after the recording is
// ruled out, and only "Yes" gives -y.
TEST_F(ExportWindowTest, TheTargetDialogOffersMp4AndMatroskaAndAsksBeforeReplacing)
{
    std::ofstream(dir_ / "old.mkv") << "an older file";
    // Answers each file dialog by `choose` once it shows the name, each
    // question with `yes`.
    std::function<void(QFileDialog *)> choose;
    bool yes = false;
    std::vector<std::string> shown;
    QStringList filters;
    QString typing;
    QTimer driver;
    // The file dialog and the question are modal and block `AskExportTarget`, so this timer
    // answers them from inside their own event loops, every 5 ms.
    driver.setInterval(5);
    // Set while an answer waits to run, so the same dialog is not acted on twice.
    bool answering = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (answering || !modal)
            return;
        if (QPointer<QFileDialog> files = qobject_cast<QFileDialog *>(modal)) {
            if (typing.isEmpty()) {
                shown.push_back("file");
                filters = files->nameFilters();
                // With no chooser, or after more than five file dialogs, the dialog is rejected,
                // so a dialog that keeps coming back cannot block the test.
                if (!choose || shown.size() > 5) {
                    answering = true;
                    // The answer is deferred to a zero-delay timer so it runs outside this slot;
                    // the `QPointer` skips it if the dialog has gone.
                    QTimer::singleShot(0, [&answering, files] {
                        answering = false;
                        if (files)
                            files->reject();
                    });
                    return;
                }
                choose(files);
                // The chosen name is kept, and the dialog is accepted only once it reports that
                // name as selected.
                typing = files->selectedFiles().value(0);
                return;
            }
            // The selection is set again until the dialog reports it, with one try per tick.
            if (files->selectedFiles().value(0) != typing) {
                files->selectFile(typing);
                return;
            }
            // Clearing the name makes the next file dialog count as newly shown.
            typing.clear();
            answering = true;
            QTimer::singleShot(0, [&answering, files] {
                answering = false;
                if (files)
                    static_cast<QDialog *>(files.data())->accept();
            });
        } else if (QPointer<QMessageBox> question = qobject_cast<QMessageBox *>(modal)) {
            shown.push_back("question");
            answering = true;
            // Each question gets Yes or No from `yes` at the moment the click runs.
            QTimer::singleShot(0, [&answering, &yes, question] {
                answering = false;
                if (question)
                    question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        }
    });
    driver.start();

    const std::string suggested = (dir_ / "a.mp4").string();
    // The proposal, as it stands: MP4.
    choose = [](QFileDialog *) {};
    // The chooser changes nothing, so the suggested a.mp4 comes back as MP4; it does not exist, so
    // replacing stays off.
    std::optional<ExportTarget> target = AskExportTarget(nullptr, suggested, recording_);
    EXPECT_EQ(filters, (QStringList{"MP4 video (*.mp4)", "Matroska video (*.mkv)"}));
    EXPECT_EQ(target, (ExportTarget{suggested, ExportFormat::Mp4, false}));

    // A name without extension and the Matroska filter: a .mkv file.
    choose = [&](QFileDialog *files) {
        files->selectNameFilter("Matroska video (*.mkv)");
        // The filter change is also signalled by hand, as a user's choice would signal it, so the
        // default extension follows the filter.
        emit files->filterSelected("Matroska video (*.mkv)");
        files->selectFile((dir_ / "b").string().c_str());
    };
    target = AskExportTarget(nullptr, suggested, recording_);
    // "b" has no extension, so it gets ".mkv" from the Matroska filter.
    EXPECT_EQ(target, (ExportTarget{(dir_ / "b.mkv").string(), ExportFormat::Mkv, false}));

    // An existing file: asked, and "Yes" replaces it.
    shown.clear();
    yes = true;
    // The format comes from the ".mkv" extension; the file exists, so a question follows, and Yes
    // turns replacing on.
    choose = [&](QFileDialog *files) { files->selectFile((dir_ / "old.mkv").string().c_str()); };
    target = AskExportTarget(nullptr, suggested, recording_);
    EXPECT_EQ(shown, (std::vector<std::string>{"file", "question"}));
    EXPECT_EQ(target, (ExportTarget{(dir_ / "old.mkv").string(), ExportFormat::Mkv, true}));

    // The recording itself: answered without a question (the window refuses it).
    shown.clear();
    // The recording exists but gets no question; replacing stays off, and the window refuses it
    // later.
    choose = [&](QFileDialog *files) { files->selectFile(recording_.c_str()); };
    target = AskExportTarget(nullptr, suggested, recording_);
    EXPECT_EQ(shown, (std::vector<std::string>{"file"}));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->path, recording_);
    EXPECT_FALSE(target->overwrite);
    // Stopped before the locals captured by its slot go out of scope.
    driver.stop();
}

int main(int argc, char **argv) { return RunFakeHxWindowSuites(argc, argv); }

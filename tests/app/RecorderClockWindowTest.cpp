// The recorder's clock and the cameras in the window: an HX engine on the
// fake library, given a fake extension table of this file's own functions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FakeLibrary.h"
#include "HXPLAYBinding.h"
#include "Main.h"
#include "RecorderClock.h"
#include "WindowTestSupport.h"
#include "playback/include/playext.h"

namespace fs = std::filesystem;

namespace {

// What the fake table answers, and what it was asked.
struct FakeExtensions {
    // False makes both clock functions return 0 without touching their outputs.
    bool hasClock = true;
    int64_t pictureClock = 0;
    int64_t first = 0, last = 0;
    bool seekAnswer = true;
    // Every seek asked for, refused ones included, since it is recorded before the answer.
    std::vector<int64_t> seeks;
    int32_t cameras = 1;
    int32_t camera = 0;
    // Only accepted selections, in order.
    std::vector<int32_t> selected;
    // Set only by the clock and seek functions; the camera functions do not record it.
    int32_t port = -1;  // the port the last call came on
} fake;

int32_t PLAYAPI GetPictureClock(int32_t port, int64_t *clockMs)
{
    fake.port = port;
    if (!fake.hasClock)
        return 0;
    *clockMs = fake.pictureClock;
    return 1;
}

int32_t PLAYAPI GetClockRange(int32_t port, int64_t *first, int64_t *last)
{
    fake.port = port;
    if (!fake.hasClock)
        return 0;
    *first = fake.first;
    *last = fake.last;
    return 1;
}

int32_t PLAYAPI SeekToClock(int32_t port, int64_t clockMs)
{
    fake.port = port;
    fake.seeks.push_back(clockMs);
    return fake.seekAnswer ? 1 : 0;
}

int32_t PLAYAPI GetCameraCount(int32_t, int32_t *count)
{
    *count = fake.cameras;
    return 1;
}

int32_t PLAYAPI GetCamera(int32_t, int32_t *camera)
{
    *camera = fake.camera;
    return 1;
}

// For example camera 5 of 3 returns 0 and is not recorded, which the last camera test relies on.
int32_t PLAYAPI SelectCamera(int32_t, int32_t camera)
{
    if (camera < 0 || camera >= fake.cameras)
        return 0;
    fake.selected.push_back(camera);
    fake.camera = camera;
    return 1;
}

// The pointers follow the field order of PLAYEXT_TABLE, with its size filled in so the version and
// size fields describe this table.
const PLAYEXT_TABLE kTable = {PLAYEXT_VERSION, sizeof(PLAYEXT_TABLE), GetPictureClock, GetClockRange,
                              SeekToClock,     GetCameraCount,        GetCamera,       SelectCamera,
                              nullptr};

int64_t Clock(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return CivilToClock({y, mo, d, h, mi, s, ms});
}

class RecorderClockWindowTest : public FakeHxWindowTest {
protected:
    RecorderClockWindowTest() : FakeHxWindowTest("recorder_clock") {}
    void SetUp() override
    {
        // The settings path below must point at a directory that exists.
        ASSERT_TRUE(settingsDir_.isValid());
        // The settings of this test only: a temporary scope.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        fs::create_directories(dir_ / "Snapshot");
        // Reset so calls and answers of an earlier test do not carry over; the range runs over
        // midnight, from 23:58:00.000 to 00:03:00.500 the next day.
        fake = FakeExtensions{};
        fake.pictureClock = Clock(2023, 7, 14, 23, 59, 58, 42);
        fake.first = Clock(2023, 7, 14, 23, 58, 0);
        fake.last = Clock(2023, 7, 15, 0, 3, 0, 500);
        hx.Reset();
        NewWindow();
        const fs::path path = dir_ / "a.hxv";
        std::ofstream(path, std::ios::binary) << "HXVS\x01\x02 some bytes";
        recording_ = path.string();
    }
    void NewWindow()
    {
        // The old window is gone before the new one is built, which stands in for the next run of
        // the player.
        window.reset();
        window = std::make_unique<TfrmMain>();
        // Snapshots go to dir_/Snapshot under a fixed name.
        window->snapshotFolders = {(dir_ / "Snapshot").string(), ""};
        window->snapshotName = [] { return std::string("2026-12-15 10-00-00.jpg"); };
    }
    // Opens the recording; `withTable`: the engine's library offers the fake table.
    void Open(bool withTable = true)
    {
        ASSERT_TRUE(window->OpenRecording(recording_));
        if (withTable)
            window->FEngine->FExtensions = &kTable;
        // Cleared so Calls and hx.Count see only what the test itself caused; 600 s of file is ten
        // minutes and 65 s played.
        hx.Reset();
        hx.SetResult("HXPlay_GetFileTime", 600);
        hx.SetResult("HXPlay_GetPlayedTime", 65);
    }
    std::vector<int64_t> Calls(const char *name, size_t arg)
    {
        std::vector<int64_t> values;
        // Collects the argument at index `arg` from each recorded call of that name, in call
        // order; args.at throws if the call had fewer arguments.
        for (const FakeCall &call : hx.Calls())
            if (call.name == name)
                values.push_back(call.args.at(arg));
        return values;
    }

    QTemporaryDir settingsDir_;
    std::string recording_;
};

}  // namespace

TEST_F(RecorderClockWindowTest, OverlayIsOffByDefaultSwitchedByTAndTheMenuAndRemembered)
{
    Open();
    EXPECT_FALSE(window->ShowsRecorderTime());
    EXPECT_FALSE(window->actRecorderTime->isChecked());
    EXPECT_EQ(window->RecorderTimeText(), "") << "off by default";
    const QImage plain = window->pnShow->grab().toImage();

    QTest::keyClick(window.get(), Qt::Key_T);
    EXPECT_TRUE(window->ShowsRecorderTime());
    EXPECT_TRUE(window->actRecorderTime->isChecked());
    EXPECT_EQ(window->RecorderTimeText(), "2023-07-14 23:59:58.042");
    // The clock was asked on the engine's own port.
    EXPECT_EQ(fake.port, window->FEngine->FPort);
    EXPECT_NE(window->pnShow->grab().toImage(), plain) << "the time is drawn over the video";

    // The picture changes: so does the text.
    fake.pictureClock += 40;
    // The text is read anew on each call: 58.042 plus 40 ms gives 58.082.
    EXPECT_EQ(window->RecorderTimeText(), "2023-07-14 23:59:58.082");

    // Remembered by a new window (the next run).
    NewWindow();
    EXPECT_TRUE(window->ShowsRecorderTime());
    EXPECT_TRUE(window->actRecorderTime->isChecked());

    // The menu's entry switches it off, and that is remembered too.
    window->actRecorderTime->trigger();
    EXPECT_FALSE(window->ShowsRecorderTime());
    NewWindow();
    EXPECT_FALSE(window->ShowsRecorderTime());
}

TEST_F(RecorderClockWindowTest, NothingIsShownWithoutAClockOrWithoutATable)
{
    // Switched on before the open, so only the missing clock or table keeps the text empty.
    window->SetShowRecorderTime(true);
    Open();
    fake.hasClock = false;
    EXPECT_EQ(window->RecorderTimeText(), "");
    window->tmrPerSecondTimer();
    // With no clock the label keeps its usual tooltip instead of the recorder range.
    EXPECT_EQ(window->lbPlayTime->toolTip(), QString::fromUtf8("点击切换显示"));

    // A library without the table (every fake, an older build): as before.
    NewWindow();
    Open(false);
    EXPECT_EQ(window->FEngine->Extensions(), nullptr);
    fake.hasClock = true;
    EXPECT_EQ(window->RecorderTimeText(), "");
    window->tmrPerSecondTimer();
    EXPECT_EQ(window->lbPlayTime->toolTip(), QString::fromUtf8("点击切换显示"));
    window->UpdateVideoMenu();
    EXPECT_TRUE(window->cameraActions.empty());
    // A date cannot be parsed without a recorder range, so it is reported as not a time and no
    // seek is asked.
    EXPECT_FALSE(window->GoTo("2023-07-14 23:59:30"));
    EXPECT_TRUE(fake.seeks.empty());
    EXPECT_EQ(window->lbState->text(), "Not a time");
}

TEST_F(RecorderClockWindowTest, TheTimeLabelsTooltipGivesTheRecordersStartAndEnd)
{
    Open();
    window->tmrPerSecondTimer();
    EXPECT_EQ(window->lbPlayTime->toolTip(),
              "Recorder time: 2023-07-14 23:58:00.000 to 2023-07-15 00:03:00.500");
}

TEST_F(RecorderClockWindowTest, GoToLandsOnPlayedAndRecorderTimes)
{
    Open();
    hx.SetResult("HXPlay_GetCurrentFrameRate", 25);
    // 15000 frames is 600 s at 25 frames a second.
    hx.SetResult("HXPlay_GetFileTotalFrames", 15000);
    // Whole seconds: the seek of the seek bar and the arrow keys.
    EXPECT_TRUE(window->GoTo("1:05"));
    EXPECT_EQ(Calls("HXPlay_SetPlayedTimeEx", 1), (std::vector<int64_t>{65000}));
    // Within a second: the frame at or before it (25 frames a second).
    EXPECT_TRUE(window->GoTo("+0:01:05.250"));
    // 65.250 s × 25 = 1631.25, so the frame at or before it is 1631.
    EXPECT_EQ(Calls("HXPlay_SetCurrentFrameNum", 1), (std::vector<int64_t>{1631}));
    // A recorder time, with a date and as a time of day on the second date.
    EXPECT_TRUE(window->GoTo("2023-07-14 23:59:30.5"));
    EXPECT_TRUE(window->GoTo("@00:01:00"));
    // "@00:01:00" lands on 15 July because 14 July 00:01 lies outside the range.
    EXPECT_EQ(fake.seeks, (std::vector<int64_t>{Clock(2023, 7, 14, 23, 59, 30, 500), Clock(2023, 7, 15, 0, 1, 0)}));
    EXPECT_EQ(fake.port, window->FEngine->FPort);

    // Refusals and errors: said in the status, nothing else asked.
    fake.seekAnswer = false;
    EXPECT_FALSE(window->GoTo("@23:59:00"));
    EXPECT_EQ(window->lbState->text(), "Go to refused");
    EXPECT_TRUE(window->lbState->toolTip().contains("2023-07-14 23:59:00.000"));
    // Reset clears the answers as well as the calls, so the file time is set again.
    hx.Reset();
    hx.SetResult("HXPlay_GetFileTime", 600);
    // 12 minutes is 720 s, past the 600 s file.
    EXPECT_FALSE(window->GoTo("12:00"));  // beyond the 10 minutes
    EXPECT_EQ(window->lbState->text(), "Go to refused");
    EXPECT_FALSE(window->GoTo("soon"));
    EXPECT_EQ(window->lbState->text(), "Not a time");
    EXPECT_EQ(hx.Count("HXPlay_SetPlayedTimeEx") + hx.Count("HXPlay_SetCurrentFrameNum"), 0);

    // Ctrl+G asks the dialog, telling it that a recorder time may be given.
    std::optional<bool> askedForClock;
    // Stands in for the dialog; it gets true because the engine offers a recorder range.
    window->dlgGoTo = [&](bool recorderTime) -> std::optional<std::string> {
        askedForClock = recorderTime;
        return std::string("0:30");
    };
    QTest::keyClick(window.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(askedForClock, true);
    // "0:30" is 30 s, sent as 30000 ms.
    EXPECT_EQ(Calls("HXPlay_SetPlayedTimeEx", 1), (std::vector<int64_t>{30000}));
    // And the menu's entry does the same.
    askedForClock.reset();
    window->actGoTo->trigger();
    EXPECT_EQ(askedForClock, true);
}

TEST_F(RecorderClockWindowTest, CamerasAreListedCheckedAndSelected)
{
    Open();
    window->UpdateVideoMenu();
    EXPECT_TRUE(window->cameraActions.empty()) << "one camera: no list";

    fake.cameras = 3;
    window->UpdateVideoMenu();
    QStringList texts;
    QAction *checked = nullptr;
    for (QAction *action : window->cameraActions) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        if (action->isChecked())
            checked = action;
        EXPECT_TRUE(window->mnuVideo->actions().contains(action));
    }
    EXPECT_EQ(texts, (QStringList{"Camera 1", "Camera 2", "Camera 3"}));
    ASSERT_NE(checked, nullptr);
    // The check follows fake.camera, which starts at 0.
    EXPECT_EQ(checked->text(), "Camera 1");

    ASSERT_EQ(window->actPlay->Tag, 1);
    hx.SetResult("HXPlay_GetPlayedTime", 0);
    // Index 2 is "Camera 2", so the fake receives camera number 1.
    window->cameraActions[2]->trigger();  // [0] is the separator
    EXPECT_EQ(fake.selected, (std::vector<int32_t>{1}));
    EXPECT_EQ(window->actPlay->Tag, 2) << "the camera's first picture shows, paused";
    // Played time 0 of 600 s file time gives this text.
    EXPECT_EQ(window->lbPlayTime->text(), "Time: 00:00:00/00:10:00") << "the time follows the new camera";

    window->UpdateVideoMenu();
    int checkedCount = 0;
    for (QAction *action : window->cameraActions)
        if (action->isChecked()) {
            ++checkedCount;
            EXPECT_EQ(action->text(), "Camera 2");
        }
    EXPECT_EQ(checkedCount, 1);
    EXPECT_FALSE(window->SelectCamera(5));
    EXPECT_EQ(window->lbState->text(), "Camera refused");
}

TEST_F(RecorderClockWindowTest, SnapshotsCarryTheMoment)
{
    Open();
    hx.SetResult("HXPlay_GetCurrentFrameNum", 1631);
    // What a library wrote: a JPEG of its own.
    const std::string path = (dir_ / "Snapshot" / "x.jpg").string();
    // SOI, an SOS of length 2 with two data bytes, then EOI: 10 bytes.
    const std::string picture = std::string("\xFF\xD8\xFF\xDA\x00\x02\x01\x02\xFF\xD9", 10);
    std::ofstream(path, std::ios::binary) << picture;
    ASSERT_TRUE(window->StampSnapshot(path));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(bytes.find(std::string("2023:07:14 23:59:58\0", 20)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("042\0", 4)), std::string::npos);
    EXPECT_NE(bytes.find("a.hxv, frame 1631, played 00:01:05.000"), std::string::npos);
    // The 8 bytes after SOI must end the stamped file unchanged.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), picture.substr(2));

    // Without a recorder time only the comment.
    fake.hasClock = false;
    // trunc rewrites the original picture before the second stamp.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << picture;
    ASSERT_TRUE(window->StampSnapshot(path));
    std::ifstream again(path, std::ios::binary);
    const std::string plain((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(plain.find("2023:07:14"), std::string::npos);
    EXPECT_NE(plain.find("a.hxv, frame 1631, played 00:01:05.000"), std::string::npos);
}

int main(int argc, char **argv) { return RunFakeHxWindowSuites(argc, argv); }

// The recorder's clock in the window: its time over the video ("t" and the
// menu's "Show recorder time", remembered between runs), the first and last
// time in the time label's tooltip, "Go to…" (Ctrl+G), the moment written
// into snapshots, and the cameras of a multi-camera recording in the menu.
// All of it comes from the library's extension table; without one the
// window is as it always was.
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "playback/include/playext.h"
#include "Main.h"
#include "MainRoutines.h"
#include "RecorderClock.h"
#include "SnapshotExif.h"

namespace {

// The settings key for the recorder-time overlay's on/off choice. CreateClockControls reads it
// once, and SetShowRecorderTime writes it on each change.
const char kShowRecorderTimeKey[] = "window/showRecorderTime";
// The time label's own tooltip, kept while no recorder time is known.
const char kPlayTimeHint[] = "点击切换显示";

// A member is usable when it lies within the table the library built and is set.
template <typename Member>
bool Has(const PLAYEXT_TABLE *table, Member PLAYEXT_TABLE::*member)
{
    // No engine, or an engine without an extension table, makes every member unusable.
    if (!table)
        return false;
    // The member's byte offset is checked against the size the library reports, so a member beyond
    // that size counts as absent and is never read.
    const auto offset = reinterpret_cast<const char *>(&(table->*member)) - reinterpret_cast<const char *>(table);
    return static_cast<size_t>(offset) + sizeof(Member) <= table->size && table->*member != nullptr;
}

// Only the first two bytes are checked, for FF D8. A file that cannot be opened or is shorter than
// two bytes fails the read and gives false.
bool IsJpegFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char start[2] = {};
    return in.read(start, 2) && static_cast<unsigned char>(start[0]) == 0xFF &&
           static_cast<unsigned char>(start[1]) == 0xD8;
}

}  // namespace

// CreateVideoMenu calls this after it creates mnuVideo, so these actions follow the menu's
// existing entries.
void TfrmMain::CreateClockControls()
{
    // A member factory that opens a fresh INI-format QSettings on each call. SetShowRecorderTime
    // skips saving while it is empty.
    openSettings = [] {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Player", "Player");
    };
    // With no stored value the overlay starts off.
    showRecorderTime_ = openSettings()->value(kShowRecorderTimeKey, false).toBool();

    mnuVideo->addSeparator();
    actRecorderTime = mnuVideo->addAction("Show recorder time\tt", this, [this] { actRecorderTimeExecute(); });
    actRecorderTime->setCheckable(true);
    actRecorderTime->setChecked(showRecorderTime_);
    actGoTo = mnuVideo->addAction(QString::fromUtf8("Go to…\tCtrl+G"), this, [this] { actGoToExecute(); });

    // The panel asks for its overlay text through this. The text is empty while the overlay is off
    // or no clock is known for the picture.
    pnShow->OverlayText = [this] { return RecorderTimeText(); };
    // Returns nullopt when the dialog is cancelled, otherwise the text as typed, even if empty.
    // The argument only changes the prompt; GoTo does the parsing.
    dlgGoTo = [this](bool recorderTime) -> std::optional<std::string> {
        const QString prompt = recorderTime ? "Played time (mm:ss or hh:mm:ss[.mmm]) or recorder time\n"
                                              "(yyyy-MM-dd HH:mm:ss[.zzz], or @HH:mm:ss on its date):"
                                            : "Played time (mm:ss or hh:mm:ss[.mmm]):";
        bool ok = false;
        const QString text = QInputDialog::getText(this, "Go to", prompt, QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text.toStdString();
    };
}

const PLAYEXT_TABLE *TfrmMain::Extensions() const
{
    return FEngine ? FEngine->Extensions() : nullptr;
}

// The clock of the picture now shown. It is nullopt when nothing is open, the library lacks
// GetPictureClock, or the call reports failure.
std::optional<int64_t> TfrmMain::PictureClock() const
{
    const PLAYEXT_TABLE *table = Extensions();
    if (!FEngine || !FEngine->FOpened || !Has(table, &PLAYEXT_TABLE::GetPictureClock))
        return std::nullopt;
    int64_t clock = 0;
    if (!table->GetPictureClock(FEngine->FPort, &clock))
        return std::nullopt;
    return clock;
}

std::optional<std::pair<int64_t, int64_t>> TfrmMain::RecordingClockRange() const
{
    const PLAYEXT_TABLE *table = Extensions();
    if (!FEngine || !FEngine->FOpened || !Has(table, &PLAYEXT_TABLE::GetClockRange))
        return std::nullopt;
    int64_t first = 0, last = 0;
    // A range whose last value lies before its first is treated as unknown, so neither the tooltip
    // nor the parser sees an inverted range.
    if (!table->GetClockRange(FEngine->FPort, &first, &last) || last < first)
        return std::nullopt;
    return std::make_pair(first, last);
}

QString TfrmMain::RecorderTimeText() const
{
    // When the overlay is off the library is not asked at all.
    if (!showRecorderTime_)
        return {};
    const std::optional<int64_t> clock = PictureClock();
    return clock ? QString::fromStdString(ClockText(*clock)) : QString();
}

// Keeps the flag, the menu's check mark and the stored setting in step. It then repaints pnShow so
// the overlay appears or vanishes at once.
void TfrmMain::SetShowRecorderTime(bool on)
{
    showRecorderTime_ = on;
    actRecorderTime->setChecked(on);
    if (openSettings)
        openSettings()->setValue(kShowRecorderTimeKey, on);
    pnShow->update();
}

void TfrmMain::actRecorderTimeExecute()
{
    // Toggling flips the flag; the status explanation below only comes when the overlay is being
    // turned on.
    SetShowRecorderTime(!showRecorderTime_);
    // Asked for on a recording without a clock: say why nothing shows.
    if (showRecorderTime_ && FEngine && FEngine->FOpened && !PictureClock())
        ShowStatusMessage("No recorder time", "This recording carries no recorder time, or none is known yet");
}

void TfrmMain::UpdateClockTooltip()
{
    const auto range = RecordingClockRange();
    const QString tip = range ? QString::fromStdString("Recorder time: " + ClockText(range->first) + " to " +
                                                       ClockText(range->second))
                              : QString::fromUtf8(kPlayTimeHint);
    // Compared first, so repeated calls with an unchanged range leave the tooltip as it is.
    if (lbPlayTime->toolTip() != tip)
        lbPlayTime->setToolTip(tip);
}

void TfrmMain::actGoToExecute()
{
    if (!FEngine || !FEngine->FOpened) {
        ShowStatusMessage("Go to refused", "No recording is open");
        return;
    }
    // Empty when CreateClockControls has not run.
    if (!dlgGoTo)
        return;
    // The prompt offers recorder-time forms only when the recording has a clock range.
    const std::optional<std::string> text = dlgGoTo(RecordingClockRange().has_value());
    if (text)
        GoTo(*text);
}

bool TfrmMain::GoTo(const std::string &text)
{
    if (!FEngine || !FEngine->FOpened) {
        ShowStatusMessage("Go to refused", "No recording is open");
        return false;
    }
    // The range is read again here because GoTo can be called without the dialog. With no range,
    // the parser refuses the recorder-time forms.
    const auto range = RecordingClockRange();
    const GoToParse parsed =
        ParseGoToTarget(text, range ? std::optional<ClockRange>(ClockRange{range->first, range->second})
                                    : std::nullopt);
    if (!parsed.target) {
        ShowStatusMessage("Not a time", QString::fromStdString(parsed.error));
        return false;
    }
    const GoToTarget target = *parsed.target;
    bool landed = false;
    QString why;
    if (target.kind == GoToTarget::Kind::Clock) {
        const PLAYEXT_TABLE *table = Extensions();
        // Has short-circuits, so SeekToClock is only called when the table provides it.
        landed = Has(table, &PLAYEXT_TABLE::SeekToClock) && table->SeekToClock(FEngine->FPort, target.ms);
        if (!landed)
            why = "The recording could not be positioned at " + QString::fromStdString(ClockText(target.ms)) +
                  (FEngine->GetLastError() == PLAYAPI_ERR_NOT_READY ? " yet: it is still being read; try again"
                                                                     : "");
    } else {
        // Length in whole seconds; 0 means unknown, and the length check is then skipped. With a
        // length of 65, a target of 65.500 passes (65 is not above 65), while 66.000 is refused.
        const uint32_t total = FEngine->GetFileTime();
        const int64_t seconds = target.ms / 1000;
        if (total > 0 && seconds > static_cast<int64_t>(total)) {
            why = "The recording is only " + QString::fromStdString(SecondsToText(total, 1)) + " long";
        } else if (target.ms % 1000 == 0) {
            // Whole seconds: the seek the seek bar and the arrow keys make.
            landed = FEngine->SetPlayedTime(static_cast<int32_t>(seconds));
        } else {
            // Within a second: the frame at or before that time, by number.
            const uint32_t rate = FEngine->GetFrameRate();
            const uint32_t frames = FEngine->GetFileTotalFrames();
            if (rate > 0) {
                // Integer division rounds down, giving the frame at or before the time. For
                // example, 1500 ms at 25 fps gives 1500*25/1000 = 37. When the frame count is
                // known, the result is capped at the last frame.
                int64_t frame = target.ms * rate / 1000;
                if (frames > 0)
                    frame = std::min<int64_t>(frame, frames - 1);
                // A frame number that does not fit in int32 is refused rather than cast.
                landed = frame <= std::numeric_limits<int32_t>::max() &&
                         FEngine->SetCurrentFrameNum(static_cast<int32_t>(frame));
            } else {
                // With no frame rate the fraction is dropped and the seek goes to the whole
                // second.
                landed = FEngine->SetPlayedTime(static_cast<int32_t>(seconds));
            }
        }
        // A reason already set by the length check is kept.
        if (!landed && why.isEmpty())
            why = "The recording could not be positioned at " + QString::fromStdString(PlayedText(target.ms));
    }
    if (!landed) {
        ShowStatusMessage("Go to refused", why);
        return false;
    }
    // Updates the time display now instead of at the next timer tick.
    RefreshTimeDisplay();
    pnShow->update();
    return true;
}

void TfrmMain::RefreshTimeDisplay()
{
    if (!FEngine || !FEngine->FOpened)
        return;
    // The tick restarts the timer: keep it as it was.
    const bool running = tmrPerSecond->isActive();
    // Runs the per-second tick once. If the timer was stopped before, it is stopped again, so this
    // refresh does not start the ticks.
    tmrPerSecondTimer();
    if (!running)
        tmrPerSecond->stop();
}

// Called from UpdateVideoMenu before each popup, it rebuilds the camera entries from scratch.
void TfrmMain::UpdateCameraMenu()
{
    // cameraActions also holds the separator added below, so it is removed and deleted with the
    // entries.
    for (QAction *action : cameraActions) {
        mnuVideo->removeAction(action);
        delete action;
    }
    cameraActions.clear();
    const PLAYEXT_TABLE *table = Extensions();
    if (!FEngine || !FEngine->FOpened || !Has(table, &PLAYEXT_TABLE::GetCameraCount) ||
        !Has(table, &PLAYEXT_TABLE::SelectCamera))
        return;
    int32_t count = 0;
    // Recordings with fewer than two cameras get no camera entries.
    if (!table->GetCameraCount(FEngine->FPort, &count) || count < 2)
        return;
    int32_t current = 0;
    // An unknown current camera becomes -1, so no entry is checked.
    if (!Has(table, &PLAYEXT_TABLE::GetCamera) || !table->GetCamera(FEngine->FPort, &current))
        current = -1;
    cameraActions.push_back(mnuVideo->addSeparator());
    // At most 64 cameras are listed; any beyond that cannot be chosen from the menu.
    constexpr int32_t kMostCamerasListed = 64;
    for (int32_t camera = 0; camera < std::min(count, kMostCamerasListed); ++camera) {
        QAction *action =
            mnuVideo->addAction("Camera " + QString::number(camera + 1), this, [this, camera] { SelectCamera(camera); });
        action->setCheckable(true);
        action->setChecked(camera == current);
        cameraActions.push_back(action);
    }
}

// The 1-based number of the camera on display. It is nullopt for single-camera recordings or when
// the library's answer lies outside 0..count-1.
std::optional<int> TfrmMain::CameraOnDisplay() const
{
    const PLAYEXT_TABLE *table = Extensions();
    if (!FEngine || !FEngine->FOpened || !Has(table, &PLAYEXT_TABLE::GetCameraCount) ||
        !Has(table, &PLAYEXT_TABLE::GetCamera))
        return std::nullopt;
    int32_t count = 0;
    int32_t current = 0;
    if (!table->GetCameraCount(FEngine->FPort, &count) || count < 2 || !table->GetCamera(FEngine->FPort, &current) ||
        current < 0 || current >= count)
        return std::nullopt;
    return current + 1;
}

// `camera` is 0-based. On refusal the status names it 1-based.
bool TfrmMain::SelectCamera(int camera)
{
    const PLAYEXT_TABLE *table = Extensions();
    if (!FEngine || !FEngine->FOpened || !Has(table, &PLAYEXT_TABLE::SelectCamera))
        return false;
    // The library shows the camera's first picture, paused: pause through the
    // play button first, so that the button and the status agree.
    if (actPlay->Tag == 1)
        btnPlayClick();
    if (!table->SelectCamera(FEngine->FPort, camera)) {
        ShowStatusMessage("Camera refused", "Camera " + QString::number(camera + 1) + " could not be shown");
        return false;
    }
    RefreshTimeDisplay();
    pnShow->update();
    return true;
}

bool TfrmMain::StampSnapshot(const std::string &path)
{
    // Only a JPEG the library wrote takes the moment; nothing is asked otherwise.
    if (!FEngine || !IsJpegFile(path))
        return false;
    SnapshotMoment moment;
    // nullopt leaves DateTimeOriginal and SubSecTimeOriginal out of the EXIF segment.
    moment.clockMs = PictureClock();
    moment.recording = std::filesystem::path(FEngine->FFileName).filename().string();
    moment.frame = FEngine->GetCurrentFrameNum();
    // GetPlayedTime is taken as whole seconds and scaled to milliseconds, so the stamped played
    // time always ends in .000.
    moment.playedMs = static_cast<int64_t>(static_cast<int32_t>(FEngine->GetPlayedTime())) * 1000;
    // Rewrites the file through a temporary beside it. It returns false when the file cannot be
    // read or replaced.
    return AddSnapshotMomentToFile(path, moment);
}

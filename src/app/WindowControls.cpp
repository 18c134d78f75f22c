// The window's keyboard and wheel, and the frame steps' paused state.
//
// Every key runs the handler of the button it stands for (the buttons'
// own click path), so the engine sees exactly what a click would make it
// do. Keys reach the window's keyPressEvent when the focused child leaves
// them unhandled. While the seek bar or the volume bar has the focus, the
// arrows and the page keys move it (it handles them itself) and Home and End
// take it to its ends; every other key works as anywhere else.
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "KeyCommands.h"
#include "Main.h"
#include "MainRoutines.h"

namespace {

// How long a status message stays before the one-second update may replace it.
constexpr qint64 kStatusMessageMs = 3000;

}  // namespace

void TfrmMain::CreateKeyboardAndMouse()
{
    // A click anywhere outside the bars gives the keys back to the window.
    setFocusPolicy(Qt::ClickFocus);
    pnShow->OnWheelNotches = [this](int notches) { StepVolume(notches * kVolumeStep); };
}

void TfrmMain::keyPressEvent(QKeyEvent *event)
{
    if (!KeyPressed(event))
        QWidget::keyPressEvent(event);
}

bool TfrmMain::KeyPressed(QKeyEvent *event)
{
    QWidget *focus = focusWidget();
    TMvTrackBar *bar = focus == tbProcess ? tbProcess : focus == tbVolume ? tbVolume : nullptr;
    if (bar && BarKey(event->key())) {
        if (event->key() != Qt::Key_Home && event->key() != Qt::Key_End)
            return false;  // the bar's own, left to it
        // Through the position setter, so that the bar's change handler
        // seeks or sets the volume.
        event->accept();
        bar->SetPosition(event->key() == Qt::Key_Home ? bar->Min() : bar->Max());
        return true;
    }
    const std::optional<KeyCommand> command = CommandForKey(event->key(), event->modifiers());
    if (!command)
        return false;
    event->accept();
    RunKeyCommand(*command);
    return true;
}

void TfrmMain::RunKeyCommand(KeyCommand command)
{
    switch (command) {
    case KeyCommand::PlayPause: btnPlay->Click(); break;
    case KeyCommand::SeekBack: SeekBySeconds(-kSeekKeySeconds); break;
    case KeyCommand::SeekForward: SeekBySeconds(kSeekKeySeconds); break;
    case KeyCommand::FrameForward: btnFramePrev->Click(); break;
    case KeyCommand::FrameBack: btnFrameBack->Click(); break;
    case KeyCommand::Faster: btnFast->Click(); break;
    case KeyCommand::Slower: btnSlow->Click(); break;
    case KeyCommand::FullScreen: pnShowDblClick(); break;
    case KeyCommand::LeaveFullScreen:
        // Only a full screen the toggle entered: a window the window manager
        // maximised has nothing saved to go back to.
        if (IsFullScreen() && !FSavedBounds.IsEmpty())
            pnShowDblClick();
        break;
    case KeyCommand::Sound: btnAudio->Click(); break;
    case KeyCommand::VolumeUp: StepVolume(kVolumeStep); break;
    case KeyCommand::VolumeDown: StepVolume(-kVolumeStep); break;
    case KeyCommand::Snapshot: ImgBtn1->Click(); break;
    case KeyCommand::Open: btnStopAll->Click(); break;
    case KeyCommand::RecorderTime: actRecorderTimeExecute(); break;
    case KeyCommand::GoTo: actGoToExecute(); break;
    case KeyCommand::Quit: close(); break;
    }
}

void TfrmMain::SeekBySeconds(int seconds)
{
    if (!FEngine || !FEngine->FOpened)
        return;
    const uint32_t total = FEngine->GetFileTime();
    if (total == 0) {
        // No length known: nothing to clamp to, as for the seek bar.
        ShowStatusMessage("Seek refused", "The recording's length is not known (yet)");
        return;
    }
    const int64_t played = static_cast<int32_t>(FEngine->GetPlayedTime());
    SeekTo(static_cast<uint32_t>(std::clamp<int64_t>(played + seconds, 0, total)));
}

void TfrmMain::SeekTo(uint32_t seconds)
{
    // A refusal, or a library that gave up waiting for its index: the
    // picture stays where it was, and the status says so.
    if (!FEngine->SetPlayedTime(static_cast<int32_t>(seconds)))
        ShowStatusMessage("Seek refused", "The recording could not be positioned at " +
                                              QString::fromStdString(SecondsToText(seconds, 1)));
}

void TfrmMain::StepVolume(int percent)
{
    // Through the bar's position, so that its change handler sets the volume
    // and the bar shows it; the bar clamps to its range.
    tbVolume->SetPosition(tbVolume->Position() + percent);
}

void TfrmMain::StepFrame(bool forward)
{
    // A step leaves the library paused on the new picture. Pause first
    // through the play button while playing, so that the engine's state, the
    // status and the button agree and one click resumes.
    if (actPlay->Tag == 1)
        btnPlayClick();
    bool stepped = forward ? FEngine->FrameStep() : FEngine->FrameBack();
    if (!stepped && !forward)
        stepped = StepBackByFrameNumber();
    if (!stepped) {
        if (FEngine->FOpened)
            ShowStatusMessage("Step refused", forward ? "No next frame could be shown"
                                                      : "No earlier frame could be shown");
        return;
    }
    if (!FEngine->FOpened || actPlay->Tag == 2)
        return;
    // Stepped from a stop or the end: the picture shows, paused.
    FEngine->Pause(true);
    actPlay->Tag = 2;
    ShowPlaySet();
    imgFlag->hide();
    imgICO->hide();
    tmrPerSecond->start();
}

bool TfrmMain::StepBackByFrameNumber()
{
    // The dah and xmv engines refuse a back step without asking their
    // library; a seek to a frame number lands on that very frame, paused
    // when the library was paused.
    if (!FEngine->FOpened)
        return false;
    const uint32_t shown = FEngine->GetCurrentFrameNum();
    // 0: the first frame, or none shown yet; beyond the signed range: no frame.
    if (shown == 0 || shown > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;
    return FEngine->SetCurrentFrameNum(static_cast<int32_t>(shown - 1));
}

void TfrmMain::ShowStatusMessage(const QString &text, const QString &detail)
{
    lbState->setText(text);
    lbState->setToolTip(detail);
    statusMessageAge_.start();
}

void TfrmMain::ShowPlayState(const std::string &text)
{
    statusMessageAge_.invalidate();
    lbState->setText(QString::fromStdString(text));
    lbState->setToolTip(QString());
}

bool TfrmMain::StatusMessageShowing() const
{
    return statusMessageAge_.isValid() && statusMessageAge_.elapsed() < kStatusMessageMs;
}

// The window's keyboard and wheel, and the frame steps' paused state.
//
// Every key runs the handler of the button it stands for (the buttons'
// own click path), so the engine sees exactly what a click would make it
// do. Keys reach the window's keyPressEvent when the focused child leaves
// them unhandled, and while the seek bar or the volume bar has the focus
// they keep every key to themselves.
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

#include "KeyCommands.h"
#include "Main.h"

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
    if (focus == tbProcess || focus == tbVolume)
        return false;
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
    case KeyCommand::Quit: close(); break;
    }
}

void TfrmMain::SeekBySeconds(int seconds)
{
    if (!FEngine || !FEngine->FOpened)
        return;
    const uint32_t total = FEngine->GetFileTime();
    if (total == 0)
        return;  // no length known: nothing to clamp to, as for the seek bar
    const int64_t played = static_cast<int32_t>(FEngine->GetPlayedTime());
    const int64_t target = std::clamp<int64_t>(played + seconds, 0, total);
    FEngine->SetPlayedTime(static_cast<int32_t>(target));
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
    const bool stepped = forward ? FEngine->FrameStep() : FEngine->FrameBack();
    if (!stepped || !FEngine->FOpened || actPlay->Tag == 2)
        return;
    // Stepped from a stop or the end: the picture shows, paused.
    FEngine->Pause(true);
    actPlay->Tag = 2;
    ShowPlaySet();
    imgFlag->hide();
    imgICO->hide();
    tmrPerSecond->start();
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

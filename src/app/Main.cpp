#include "Main.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstdlib>

#include "DropFiles.h"
#include "DynamicLibrary.h"
#include "EngineConversions.h"
#include "EngineFactory.h"
#include "Files.h"
#include "FullScreenBounds.h"
#include "MainRoutines.h"
#include "OpenFailure.h"
#include "Pictures.h"
#include "SystemColors.h"
#include "SysTime.h"
#include "WindowMinimumSize.h"

namespace {

// The window's designed client size and its colour (16240798, RGB 158, 208, 247).
constexpr int kDesignWidth = 613;
constexpr int kDesignHeight = 468;
const QColor kWindowColour(158, 208, 247);

// Anchors of the components that follow the window's size: distance of
// their right and bottom edges from the window's at the designed size.
constexpr int kShowRightGap = kDesignWidth - 2 - 608;
constexpr int kShowBottomGap = kDesignHeight - 2 - 377;
constexpr int kProcessRightGap = kDesignWidth - 7 - 597;
constexpr int kProcessBottomGap = kDesignHeight - 383 - 18;
constexpr int kStateBottomGap = kDesignHeight - 406 - 49;
constexpr int kPlayControlBottomGap = kDesignHeight - 408 - 47;

TPicture Picture(std::string_view role)
{
    return TPicture::LoadFromFile(PicturePath(role));
}

void SetButtonPictures(TImgBtn *button, const std::string &role)
{
    button->SetPic(Picture(role + ".normal"));
    button->SetPicOver(Picture(role + ".hover"));
    button->SetPicDown(Picture(role + ".pressed"));
}

TImgBtn *NewButton(QWidget *parent, const std::string &role, int left, int top, int width, int height)
{
    auto *button = new TImgBtn(parent);
    button->setGeometry(left, top, width, height);
    button->SetTransparent(true);
    button->SetAutoSize(true);
    SetButtonPictures(button, role);
    button->SetShowHint(true);
    button->Loaded();
    return button;
}

// A button that runs `action` when clicked and shows its hint.
TImgBtn *NewButton(QWidget *parent, const std::string &role, int left, int top, int width, int height,
                   TAction *action)
{
    TImgBtn *button = NewButton(parent, role, left, top, width, height);
    button->SetAction(action);
    return button;
}

QLabel *NewLabel(QWidget *parent, const QString &caption, int left, int top, int width, int height)
{
    auto *label = new QLabel(caption, parent);
    label->setGeometry(left, top, width, height);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The status and transport panels' font: "宋体", 12 pixels, black. The
// program maps the family onto an installed CJK font.
QFont PanelFont()
{
    QFont font(QString::fromUtf8("宋体"));
    font.setPixelSize(12);
    return font;
}

QWidget *NewPanel(QWidget *parent, int left, int top, int width, int height)
{
    auto *panel = new QWidget(parent);
    panel->setGeometry(left, top, width, height);
    panel->setFont(PanelFont());
    QPalette palette = panel->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(palette);
    return panel;
}

void SetupTrackBar(TMvTrackBar *bar, const QColor &thumbColour)
{
    bar->SetIncrement(1);
    bar->SetFrequency(1);
    bar->SetThumbColor(thumbColour);
    bar->SetTrackPartialFillColor(QColor(0, 255, 0));  // lime
    bar->SetThumbLength(15);
    bar->SetThumbOffset(2);
    bar->SetSpacingLeftTop(0);
    bar->SetSpacingRightBottom(0);
    bar->SetSpacingEdgeTrackbar(0);
    bar->SetTickStyle(tsfcNone);
    bar->SetDisableThemes(true);
    bar->SetTabStop(false);
    bar->SetTrackThumbIcon(LoadPicture("trackThumb"));
}

TAction *NewAction(QObject *parent, const char *hint, std::function<void()> handler)
{
    auto *action = new TAction(parent);
    action->SetHint(QString::fromUtf8(hint));
    action->OnExecute = [handler = std::move(handler)](QObject *) { handler(); };
    return action;
}

}  // namespace

std::string NowSnapshotFileName()
{
    const LocalDateTime now = Now();
    return SnapshotFileName(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent)
{
    handle_ = std::make_unique<QtWindowHandle>(
        this, [this](UINT msg, WPARAM w, LPARAM l) { return HandleMessage(msg, w, l); });
    setWindowTitle(kCaption);
    resize(kDesignWidth, kDesignHeight);
    CreateComponents();
    CreateKeyboardAndMouse();
    CreateVideoMenu();
    snapshotName = NowSnapshotFileName;
    // The status panel, the transport panel and the seek bar stay whole; the
    // video keeps room for the logo.
    setMinimumSize(
        MinimumWindowSize({pnState->width(), pnPlayControl->width(), 4, 2, kShowBottomGap, imgICO->height()}));
    dlgOpenFile = [this] {
        const QStringList files = QFileDialog::getOpenFileNames(this, QString(), QString(), OpenDialogFilter());
        std::vector<std::string> names;
        for (const QString &file : files)
            names.push_back(file.toStdString());
        return names;
    };
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

QString TfrmMain::OpenDialogFilter()
{
    // The record files entry lists the containers of every series we open.
    return "record files (*.MPG *.AVI *.mpg *.avi *.dav *.DAV *.264 *.265 *.h264 *.h265 *.hevc "
           "*.mp4 *.MP4 *.mkv *.mov *.ps *.ts *.hxv *.xmv *.tan *.asf);;all files (*)";
}

void TfrmMain::CreateComponents()
{
    pnShow = new VideoPanel(this);
    pnShow->setGeometry(2, 2, 608, 377);
    pnShow->OnDblClick = [this](QObject *) { pnShowDblClick(); };

    imgFlag = new TImage(pnShow);
    imgFlag->setGeometry(64, 88, 193, 169);
    imgFlag->SetStretch(true);
    imgFlag->SetPicture(Picture("imgFlag"));
    imgFlag->OnDblClick = [this](QObject *) { pnShowDblClick(); };

    imgICO = new TImage(pnShow);
    imgICO->setGeometry(192, 56, 128, 128);
    imgICO->SetAutoSize(true);
    imgICO->SetPicture(Picture("imgICO"));
    imgICO->OnDblClick = [this](QObject *) { pnShowDblClick(); };

    tbProcess = new TMvTrackBar(this);
    tbProcess->setGeometry(7, 383, 597, 18);
    tbProcess->setCursor(Qt::PointingHandCursor);
    tbProcess->SetMax(100);
    SetupTrackBar(tbProcess, SystemColors::clBtnFace);
    tbProcess->SetPosition(10);  // the designed position; FormCreate sets 0
    tbProcess->OnChange = [this](QObject *) { tbProcessChange(); };

    pnState = NewPanel(this, 6, 406, 183, 49);
    img2 = new TImage(pnState);
    img2->setGeometry(0, 0, 183, 49);
    img2->SetStretch(true);
    img2->SetPicture(Picture("img2"));
    const QString designed = QString::fromUtf8("状态: 正在播放");
    // As wide as the status box allows, so that a clip refused or failed
    // says why in it.
    lbState = NewLabel(pnState, designed, 13, 10, 165, 12);
    lbSpeed = NewLabel(pnState, designed, 101, 2, 84, 12);
    lbSpeed->hide();
    lbPlayTime = NewLabel(pnState, "0/0", 13, 29, 18, 12);
    lbPlayTime->setToolTip(QString::fromUtf8("点击切换显示"));
    lbPlayTime->adjustSize();
    lbNetSpeed = NewLabel(pnState, "    ", 113, 4, 24, 12);
    imgTrackbar = new TImage(pnState);
    imgTrackbar->setGeometry(183, 16, 18, 13);
    imgTrackbar->SetTransparent(true);
    imgTrackbar->hide();
    img1 = new TImage(pnState);
    img1->setGeometry(153, 25, 18, 13);
    img1->SetTransparent(true);
    img1->hide();

    pnPlayControl = NewPanel(this, 200, 408, 403, 47);
    imgPlayControl = new TImage(pnPlayControl);
    imgPlayControl->setGeometry(0, 0, 403, 47);
    imgPlayControl->SetStretch(true);
    imgPlayControl->SetPicture(Picture("imgPlayControl"));

    actPlay = new TAction(this);
    actFast = NewAction(this, "Fast", [this] { actFastExecute(); });
    actSlow = NewAction(this, "Slow", [this] { actSlowExecute(); });
    actFramePrev = NewAction(this, "Frame Prev", [this] { actFramePrevExecute(); });
    actFrameBack = NewAction(this, "Frame Back", [this] { actFrameBackExecute(); });
    actStop = NewAction(this, "Stop", [this] { actStopExecute(); });
    actAudio = NewAction(this, "Audio", [this] { actAudioExecute(); });
    actOpenFile = NewAction(this, "Open File", [this] { actOpenFileExecute(); });
    actCapture = NewAction(this, "Snapshot", [this] { actCaptureExecute(); });

    btnStopAll = NewButton(pnPlayControl, "btnOpen", 16, 8, 32, 31, actOpenFile);
    btnSlow = NewButton(pnPlayControl, "btnSlow", 52, 8, 32, 31, actSlow);
    btnPlay = NewButton(pnPlayControl, "btnPlay", 70, 0, 48, 46);
    btnPlay->SetHint("Play");
    btnPlay->OnClick = [this](QObject *) { btnPlayClick(); };
    btnFast = NewButton(pnPlayControl, "btnFast", 104, 8, 32, 31, actFast);
    btnStop = NewButton(pnPlayControl, "btnStop", 141, 8, 32, 31, actStop);
    btnFrameBack = NewButton(pnPlayControl, "btnFrameBack", 172, 8, 32, 31, actFrameBack);
    btnFramePrev = NewButton(pnPlayControl, "btnFrameForward", 204, 8, 32, 31, actFramePrev);
    ImgBtn1 = NewButton(pnPlayControl, "btnSnapshot", 235, 8, 32, 31, actCapture);
    btnAudio = NewButton(pnPlayControl, "btnSoundOn", 266, 8, 32, 31);
    btnAudio->SetStyle(bsCheck);
    btnAudio->SetAction(actAudio);
    // The play button overlaps its neighbours: keep it on top of them.
    btnPlay->raise();

    tbVolume = new TMvTrackBar(pnPlayControl);
    tbVolume->setGeometry(304, 17, 81, 18);
    tbVolume->SetMax(100);
    SetupTrackBar(tbVolume, QColor(166, 202, 240));  // sky blue
    tbVolume->SetPosition(50);
    tbVolume->OnChange = [this](QObject *) { tbVolumeChange(); };

    btnPause = NewButton(this, "btnPause", 38, 158, 48, 46);
    btnPause->hide();
    btnPlayNormal = NewButton(this, "btnPlay", 92, 158, 48, 46);
    btnPlayNormal->hide();
    btnMute = NewButton(this, "btnSoundOff", 153, 173, 32, 31);
    btnMute->hide();
    btnAudioNormal = NewButton(this, "btnSoundOn", 191, 173, 32, 31);
    btnAudioNormal->hide();

    tmrPerSecond = new QTimer(this);
    tmrPerSecond->setInterval(1000);
    connect(tmrPerSecond, &QTimer::timeout, this, [this] { tmrPerSecondTimer(); });
}

// ---------------------------------------------------------------------------
// Start-up, layout, shutdown

void TfrmMain::FormCreate()
{
    // 1. The toolkit's pointing-hand cursor is the system's hand cursor already.
    // 2. Accept dropped files: they arrive as WM_DROPFILES.
    handle_->AcceptFiles(true);
    // 3. Colour and font.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(QFont("Arial", 9));
    pnState->setFont(PanelFont());
    pnPlayControl->setFont(PanelFont());
    // 4, 5. The default engine, bound to the video panel.
    FEngine = NewEngineForSeries(kSeriesHxv);
    BindEngine();
    // 6. The idle picture fills the video panel.
    imgFlag->setGeometry(pnShow->rect());
    // 7.
    lbState->setText("...");
    lbSpeed->setText("...");
    // 8. The snapshot folder beside the program.
    const std::string folder = snapshotFolders.besideProgram;
    if (!DirectoryExists(folder))
        MakeDirPath(folder);
    // 9. Through the setter, so that the change handler runs (it finds no file).
    tbProcess->SetPosition(0);
    // 10. The video panel paints without flicker (Qt widgets are double-buffered).
}

void TfrmMain::BindEngine()
{
    FEngine->FVideoWnd = pnShow->Handle();
    FEngine->SetPort(0);
    FEngine->SetNotifyMessage(Handle(), WM_PLAYEND);
    FEngine->FOnStateChange = [this](TRPCBase *sender, TPlayState state) { EngineStateChanged(sender, state); };
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Anchored components follow the window first, then the handler runs.
    pnShow->setGeometry(2, 2, std::max(0, w - 2 - kShowRightGap), std::max(0, h - 2 - kShowBottomGap));
    imgFlag->setGeometry(pnShow->rect());
    tbProcess->setGeometry(7, h - kProcessBottomGap - 18, std::max(0, w - 7 - kProcessRightGap), 18);
    pnState->move(pnState->x(), h - kStateBottomGap - pnState->height());
    pnPlayControl->move(pnPlayControl->x(), h - kPlayControlBottomGap - pnPlayControl->height());
    FormResize();
}

void TfrmMain::FormResize()
{
    // Integer divisions truncate toward zero, as C++'s do.
    pnState->move((width() - pnPlayControl->width() - pnState->width()) / 2, pnState->y());
    pnPlayControl->move(pnState->x() + pnState->width() + 4, pnPlayControl->y());
    imgICO->move((pnShow->width() - imgICO->width()) / 2, (pnShow->height() - imgICO->height()) / 2);
}

void TfrmMain::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    tmrPerSecond->stop();
    StopExport();
    FEngine.reset();
}

void TfrmMain::pnShowDblClick()
{
    QScreen *monitor = Monitor();
    if (!monitor)
        return;
    const FullScreenChange change = ToggleFullScreen(frameGeometry(), geometry(), monitor->geometry(), FSavedBounds,
                                                     QSize(kDesignWidth, kDesignHeight));
    FSavedBounds = change.savedBounds;
    setGeometry(change.client);
}

bool TfrmMain::IsFullScreen() const
{
    const QScreen *monitor = Monitor();
    return monitor && SpansMonitorWidth(frameGeometry().width(), monitor->geometry().width());
}

QScreen *TfrmMain::Monitor() const
{
    // The monitor under the window's centre; the one Qt places it on otherwise.
    if (QScreen *under = QGuiApplication::screenAt(frameGeometry().center()))
        return under;
    return screen();
}

std::string TfrmMain::SnapshotFolder()
{
    return ChooseSnapshotFolder(DefaultSnapshotFolders());
}

// ---------------------------------------------------------------------------
// State display

void TfrmMain::EngineStateChanged(TRPCBase *sender, TPlayState state)
{
    ShowPlayState(GetStateText(ShownPlayState(state, sender ? sender->FSpeed : 0)));
    // A close (psStop) or an open (psOpen, then psPlay) changes what is open.
    UpdateTitle();
}

std::string TfrmMain::GetStateText(uint8_t state)
{
    if (state == psStop)
        ShowIdlePictures();
    return StateText(state);
}

void TfrmMain::UpdateTitle()
{
    const bool open = FEngine && FEngine->FOpened;
    QString title = QString::fromStdString(WindowTitle(open ? FEngine->FFileName : std::string()));
    // "[*]" in a title is Qt's place for the modified mark; doubled, it shows as written.
    title.replace("[*]", "[*][*]");
    setWindowTitle(title);
}

void TfrmMain::ShowIdlePictures()
{
    imgFlag->show();
    imgICO->show();
    imgICO->raise();
}

// ---------------------------------------------------------------------------
// Messages

bool TfrmMain::HandleMessage(UINT msg, WPARAM wparam, LPARAM)
{
    switch (msg) {
    case WM_DROPFILES:
        WMDropFiles(wparam);
        return true;
    case WM_PLAYEND:
        WMPlayEnd();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Opening a recording

void TfrmMain::actOpenFileExecute()
{
    const std::vector<std::string> files = dlgOpenFile ? dlgOpenFile() : std::vector<std::string>();
    if (!files.empty())
        OpenRecording(files.front());
}

void TfrmMain::WMDropFiles(WPARAM wparam)
{
    auto drop = reinterpret_cast<HDROP>(wparam);
    if (DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0) > 0) {
        const UINT length = DragQueryFile(drop, 0, nullptr, 0);
        std::string name(length + 1, '\0');
        name.resize(DragQueryFile(drop, 0, name.data(), length + 1));
        OpenRecording(name);
    }
    DragFinish(drop);
}

bool TfrmMain::OpenRecording(const std::string &fileName)
{
    if (FEngine)
        FEngine->CloseFile(true);
    // A pipe or a device reaches neither the sniffer nor a library: their
    // first read would wait for a writer, or never come to an end. Its
    // engine is the one for files that nothing identifies, left unopened.
    const bool neverOpened = NeverOpened(fileName);
    const TDeviceSeries series = neverOpened ? kSeriesHik : DetectSeries(fileName, 0, 0);
    CreateEngine(series);
    if (neverOpened || !FEngine->OpenFile(fileName)) {
        ShowOpenFailure(fileName);
        return false;
    }
    UpdateTitle();
    imgFlag->hide();
    imgICO->hide();
    actPlay->Tag = 0;
    btnPlayClick();
    FEngine->SetSound(true);
    return true;
}

void TfrmMain::ShowOpenFailure(const std::string &fileName)
{
    // Nothing is open any more: the transport and the time say so, and the
    // status tells why (the detail, with the path, in its tooltip).
    tmrPerSecond->stop();
    actPlay->Tag = 0;
    ShowPlaySet();
    ShowIdlePictures();
    lbPlayTime->setText("-:-:-");
    lbPlayTime->adjustSize();
    UpdateTitle();
    // What the path shows, and what the library that refused the file knows
    // of it, when it tells (a pipe or a device never reached it).
    const PathFacts facts = InspectPath(fileName);
    const std::optional<LibraryFailure> library =
        FEngine && !NeverOpened(fileName) ? AskLibraryFailure(Extensions(), FEngine->FPort) : std::nullopt;
    const OpenFailureText reason = DescribeOpenFailure(facts, library, fileName);
    ShowStatusMessage(QString::fromStdString(reason.text), QString::fromStdString(reason.detail));
}

void TfrmMain::CreateEngine(TDeviceSeries series)
{
    if (FEngine) {
        FEngine->CloseFile(true);
        FEngine.reset();
    }
    FEngine = NewEngineForSeries(series);
    BindEngine();
}

// ---------------------------------------------------------------------------
// Transport

void TfrmMain::ShowPlaySet()
{
    btnPlay->SetPicBtn(btnPlayNormal);
    btnPlay->SetHint("Play");
}

void TfrmMain::ShowPauseSet()
{
    btnPlay->SetPicBtn(btnPause);
    btnPlay->SetHint("Pause");
}

void TfrmMain::btnPlayClick()
{
    if (!FEngine || FEngine->FFileName.empty())
        return;
    switch (actPlay->Tag) {
    case 0:
        FEngine->Play();
        actPlay->Tag = 1;
        ShowPauseSet();
        tmrPerSecond->start();
        imgFlag->hide();
        imgICO->hide();
        break;
    case 1:
        FEngine->Pause(true);
        actPlay->Tag = 2;
        ShowPlaySet();
        break;
    case 2:
        FEngine->Pause(false);
        FEngine->Play();
        actPlay->Tag = 1;
        ShowPauseSet();
        tmrPerSecond->start();
        break;
    default:
        break;
    }
}

void TfrmMain::actStopExecute()
{
    tmrPerSecond->stop();
    FEngine->Stop();
    actPlay->Tag = 0;
    ShowPlaySet();
}

void TfrmMain::actFastExecute() { FEngine->Fast(); }

void TfrmMain::actSlowExecute() { FEngine->Slow(); }

void TfrmMain::actFramePrevExecute() { StepFrame(true); }

void TfrmMain::actFrameBackExecute() { StepFrame(false); }

void TfrmMain::actAudioExecute()
{
    btnAudio->SetDown(!btnAudio->Down());
    btnAudio->SetPicBtn(btnAudio->Down() ? btnMute : btnAudioNormal);
    FEngine->SetSound(!btnAudio->Down());
}

void TfrmMain::actCaptureExecute()
{
    if (!FEngine->FOpened)
        return;
    // Never over an earlier snapshot; the button's hint tells where it went.
    const std::string folder = SnapshotFolderInUse();
    const std::string name = folder.empty() ? std::string() : UniqueSnapshotPath(folder, snapshotName());
    const bool saved = !name.empty() && FEngine->CatchPic(name);
    if (saved)
        StampSnapshot(name);
    actCapture->SetHint(QString::fromStdString(SnapshotHint(saved, name)));
    if (!saved)
        ShowStatusMessage("No snapshot", QString::fromStdString(SnapshotFailureDetail(name)));
}

void TfrmMain::tbVolumeChange()
{
    if (!FEngine || !FEngine->FOpened)
        return;
    FEngine->SetVolume(static_cast<uint16_t>(RoundHalfEven(tbVolume->Position())));
    tbVolume->setToolTip(QString::number(FEngine->GetVolume()));
}

void TfrmMain::tbProcessChange()
{
    if (!FEngine)
        return;  // the designed position is set before the first engine exists
    const uint32_t total = FEngine->GetFileTime();
    if (total == 0) {
        // The thumb moved, the recording cannot follow: say so.
        if (FEngine->FOpened)
            ShowStatusMessage("Seek refused", "The recording's length is not known (yet)");
        return;
    }
    const auto played = static_cast<int32_t>(FEngine->GetPlayedTime());
    double max = tbProcess->Max();
    const double pos = tbProcess->Position();
    const auto expected = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(played * max)) /
                                                static_cast<int64_t>(total));
    if (std::fabs(pos - expected) < 1)
        return;
    if (max == 0)
        max = 100;
    const int64_t divisor = static_cast<int64_t>(std::trunc(max));
    if (divisor == 0)
        return;  // a maximum below 1: no position maps to a time
    const int64_t target = RoundHalfEven(pos) * static_cast<int64_t>(total) / divisor;
    SeekTo(static_cast<uint32_t>(target));
}

void TfrmMain::tmrPerSecondTimer()
{
    if (!FEngine || !FEngine->FOpened)
        return;
    tmrPerSecond->stop();
    // One answer of each per tick: the length may be refined while the
    // library indexes the file, and the bar and the time text show the same one.
    const uint32_t total = FEngine->GetFileTime();
    const uint32_t played = FEngine->GetPlayedTime();
    if (total > 0) {
        const double position = std::trunc(static_cast<int32_t>(played) * tbProcess->Max() / total);
        const auto low32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(position)));
        pf_post_message(tbProcess->Handle(), WM_TRACKBAR_SETPOS, 1, low32);
    }
    const std::string state = GetStateText(ShownPlayState(FEngine->FPlayState, FEngine->FSpeed));
    if (!StatusMessageShowing())
        ShowPlayState(state);
    lbSpeed->setText(QString::fromStdString(FEngine->GetSpeedText()));
    const QString time = "Time: " + QString::fromStdString(SecondsToText(played, 1)) + "/" +
                         QString::fromStdString(SecondsToText(total, 1));
    if (lbPlayTime->text() != time) {
        lbPlayTime->setText(time);
        lbPlayTime->adjustSize();
    }
    UpdateClockTooltip();
    if (showRecorderTime_)
        pnShow->update();  // a paused picture's time after a seek
    tmrPerSecond->start();
}

void TfrmMain::WMPlayEnd()
{
    pnShow->update();
    tmrPerSecond->stop();
    ShowIdlePictures();
    tbProcess->SetPosition(0);
    ShowPlayState("Stop");
    lbPlayTime->setText("-:-:-");
    lbPlayTime->adjustSize();
    actPlay->Tag = 0;
    ShowPlaySet();
}

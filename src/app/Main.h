// TfrmMain: the player's one window.
//
// A black video panel that the current engine renders into, the seek bar
// under it, and a bottom strip of a status panel and a transport panel with
// picture buttons and the volume bar. The window owns exactly one engine at
// a time (a new one per opened file), drives it through the TRPCBase
// operations only, and shows its state as text. Messages that reach the
// window by number: WM_PLAYEND (3024, end of a recording, possibly raised on
// a library thread and posted here) and WM_DROPFILES (563, dropped files).
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Action.h"
#include "ClipRequest.h"
#include "ExportRun.h"
#include "KeyCommands.h"
#include "MvStdCtrls.h"
#include "QtWindowHandle.h"
#include "Rect.h"
#include "RealPlayCore.h"
#include "SnapshotFiles.h"
#include "VideoPanel.h"
#include "mvtrackbar.h"

class QAction;
class QKeyEvent;
class QSettings;
struct PLAYEXT_TABLE;
class QMenu;
class QProgressDialog;
class QScreen;
class QUrl;

class TfrmMain : public QWidget {
public:
    // Creates the components, then runs FormCreate.
    explicit TfrmMain(QWidget *parent = nullptr);
    // FormDestroy: releases the engine (its destructor closes its library port).
    ~TfrmMain() override;

    HWND Handle() { return handle_->Handle(); }

    // ---- fields -----------------------------------------------------------
    std::unique_ptr<TRPCBase> FEngine;
    TRect FSavedBounds;

    // ---- components (owned by the window through Qt's parent chain) --------
    VideoPanel *pnShow = nullptr;
    TImage *imgFlag = nullptr;
    TImage *imgICO = nullptr;
    TMvTrackBar *tbProcess = nullptr;
    QWidget *pnState = nullptr;
    TImage *img2 = nullptr;
    QLabel *lbState = nullptr;
    QLabel *lbSpeed = nullptr;
    QLabel *lbPlayTime = nullptr;
    QLabel *lbNetSpeed = nullptr;
    TImage *imgTrackbar = nullptr;
    TImage *img1 = nullptr;
    QWidget *pnPlayControl = nullptr;
    TImage *imgPlayControl = nullptr;
    TImgBtn *btnStopAll = nullptr;
    TImgBtn *btnSlow = nullptr;
    TImgBtn *btnPlay = nullptr;
    TImgBtn *btnFast = nullptr;
    TImgBtn *btnStop = nullptr;
    TImgBtn *btnFrameBack = nullptr;
    TImgBtn *btnFramePrev = nullptr;
    TImgBtn *ImgBtn1 = nullptr;
    TImgBtn *btnAudio = nullptr;
    TMvTrackBar *tbVolume = nullptr;
    TImgBtn *btnPause = nullptr;
    TImgBtn *btnPlayNormal = nullptr;
    TImgBtn *btnMute = nullptr;
    TImgBtn *btnAudioNormal = nullptr;

    TAction *actPlay = nullptr;
    TAction *actFast = nullptr;
    TAction *actSlow = nullptr;
    TAction *actFramePrev = nullptr;
    TAction *actFrameBack = nullptr;
    TAction *actStop = nullptr;
    TAction *actAudio = nullptr;
    TAction *actOpenFile = nullptr;
    TAction *actCapture = nullptr;
    QTimer *tmrPerSecond = nullptr;

    // The open-file dialog: answers the chosen files, empty when cancelled.
    // Replaceable so that tests can answer for the user.
    std::function<std::vector<std::string>()> dlgOpenFile;
    // The filter of the open dialog.
    static QString OpenDialogFilter();

    // ---- handlers -----------------------------------------------------------
    void FormCreate();
    void FormResize();
    void FormDestroy();
    void pnShowDblClick();
    // True while the window spans its monitor's width, the same rule by which
    // pnShowDblClick decides whether to leave full screen.
    bool IsFullScreen() const;
    void EngineStateChanged(TRPCBase *sender, TPlayState state);
    std::string GetStateText(uint8_t state);
    // The title: the program's caption, followed by the recording's file
    // name while one is open ("Player - name.dav").
    void UpdateTitle();

    void actOpenFileExecute();
    void WMDropFiles(WPARAM drop);
    bool OpenRecording(const std::string &fileName);
    void CreateEngine(TDeviceSeries series);
    // After a refused open: the transport idle and the reason in the status.
    void ShowOpenFailure(const std::string &fileName);

    void btnPlayClick();
    void actStopExecute();
    void actFastExecute();
    void actSlowExecute();
    void actFramePrevExecute();
    void actFrameBackExecute();
    void actAudioExecute();
    void actCaptureExecute();
    void tbVolumeChange();
    void tbProcessChange();
    void tmrPerSecondTimer();
    void WMPlayEnd();

    // The snapshot folder: the program's folder followed by "Snapshot", or
    // the fallback in the user's pictures folder when that cannot be written.
    static std::string SnapshotFolder();

    // ---- keys, wheel and the video's menu (WindowControls.cpp, VideoMenu.cpp) ----
    QMenu *mnuVideo = nullptr;
    QAction *actSaveClip = nullptr;
    QAction *actOpenSnapshotFolder = nullptr;
    QAction *actFullScreen = nullptr;
    // The dialogs of "Save clip…" and the desktop's folder opener; replaceable
    // so that tests answer for the user. The range dialog answers nothing when
    // cancelled, the save dialog an empty name.
    std::function<std::optional<ClipSeconds>(const ClipSeconds &proposed, uint32_t total)> dlgClipRange;
    std::function<std::string(const std::string &suggested)> dlgSaveClip;
    std::function<bool(const QUrl &)> openUrl;
    // Where snapshots go and how they are named (the local date and time).
    SnapshotFolders snapshotFolders = DefaultSnapshotFolders();
    std::function<std::string()> snapshotName;

    bool KeyPressed(QKeyEvent *event);
    void RunKeyCommand(KeyCommand command);
    void SeekBySeconds(int seconds);
    void StepVolume(int percent);
    void StepFrame(bool forward);
    // A back step by frame number, for engines that refuse one of their own:
    // the frame before the one shown, landed on exactly as a seek lands.
    bool StepBackByFrameNumber();
    // SetPlayedTime, with the status saying so when it is refused.
    void SeekTo(uint32_t seconds);
    void PopupVideoMenu(const QPoint &globalPos);
    void UpdateVideoMenu();
    void actSaveClipExecute();
    void actOpenSnapshotFolderExecute();
    std::string SnapshotFolderInUse();
    // A short text in the status line (its detail as the tooltip), kept for
    // a few seconds before the play state shows again.
    void ShowStatusMessage(const QString &text, const QString &detail);
    void ShowPlayState(const std::string &text);
    bool StatusMessageShowing() const;

    // ---- the recorder's clock and the cameras (RecorderClockWindow.cpp) ----
    QAction *actRecorderTime = nullptr;  // "Show recorder time", checkable
    QAction *actGoTo = nullptr;          // "Go to…"
    std::vector<QAction *> cameraActions;  // "Camera 1", "Camera 2", … while the recording has several
    // The settings the window remembers between runs; replaceable for tests.
    std::function<std::unique_ptr<QSettings>()> openSettings;
    // The "Go to…" dialog: the text the user gave, nothing when cancelled.
    std::function<std::optional<std::string>(bool recorderTime)> dlgGoTo;

    // The current engine's extension table; null when its library offers none.
    const PLAYEXT_TABLE *Extensions() const;
    // The recorder's clock of the picture on display, and the recording's
    // first and last clock, when the library knows them.
    std::optional<int64_t> PictureClock() const;
    std::optional<std::pair<int64_t, int64_t>> RecordingClockRange() const;
    // The text drawn over the video: the picture's recorder time while the
    // overlay is on and the time is known, empty otherwise.
    QString RecorderTimeText() const;
    bool ShowsRecorderTime() const { return showRecorderTime_; }
    void SetShowRecorderTime(bool on);
    void actRecorderTimeExecute();
    void actGoToExecute();
    // Goes to a played time or a recorder time given as text; a text that
    // is no time, or a position the recording refuses, is said in the status.
    bool GoTo(const std::string &text);
    // The time label's tooltip: the recorder's first and last time, when known.
    void UpdateClockTooltip();
    void UpdateCameraMenu();
    // Plays camera `camera` (0-based) of the recording.
    bool SelectCamera(int camera);
    // Writes the moment into a saved snapshot (the recorder's clock, the
    // recording, frame and played time).
    bool StampSnapshot(const std::string &path);
    // The seek bar and the time label, once, as the one-second tick does.
    void RefreshTimeDisplay();
    // The camera on display (1-based, as the menu names it) while the
    // recording has several; nothing otherwise.
    std::optional<int> CameraOnDisplay() const;

    // ---- "Export…" through the player-export program (ExportWindow.cpp) ----
    QAction *actExport = nullptr;
    // The range and target dialogs, replaceable so that tests answer for the
    // user: the range as "Save clip…" asks it, then the file and its format.
    std::function<std::optional<ClipSeconds>(const ClipSeconds &proposed, uint32_t total)> dlgExportRange;
    std::function<std::optional<ExportTarget>(const std::string &suggested)> dlgExportTarget;
    // The export program to run: this path when set, else the one the
    // environment's PLAYER_EXPORT_PROGRAM names, else player-export beside
    // the player's program, else on PATH.
    std::string exportProgram;
    // The export's progress, while one runs (owned by the window).
    QProgressDialog *dlgExportProgress = nullptr;
    void actExportExecute();
    bool ExportRunning() const;
    // The silence after which the export program is stopped as not
    // answering, and the time a cancelled one is given to end.
    void SetExportTimes(int watchdogMs, int graceMs);
    // Ends a running export at once, saying nothing (the window closes).
    void StopExport();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateComponents();
    QScreen *Monitor() const;
    void BindEngine();
    bool HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
    void ShowIdlePictures();
    void ShowPlaySet();
    void ShowPauseSet();
    void CreateKeyboardAndMouse();
    void CreateVideoMenu();
    void CreateClockControls();
    void CreateExportCommand();
    void StartExport(const std::string &program, const ExportJob &job);
    void ExportEnded(const ExportOutcome &outcome);
    void CloseExportProgress();

    std::unique_ptr<QtWindowHandle> handle_;
    bool destroyed_ = false;
    QElapsedTimer statusMessageAge_;
    bool showRecorderTime_ = false;
    std::unique_ptr<ExportRun> exportRun_;
};

// "YYYY-MM-DD HH-MM-SS" of now, for snapshot names.
std::string NowSnapshotFileName();

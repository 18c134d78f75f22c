// The program entry: the application object titled "Player", the hik-series
// library bound before the window exists, the one main window, the message
// loop. A recording named on the command line is opened once the window shows.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AllRealPlayApi.h"
#include "CloseOnSignals.h"
#include "CommandLine.h"
#include "Main.h"

namespace {

bool HasDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// The window's Chinese texts ask for "宋体"; map it onto an installed CJK family.
void MapChineseFont()
{
    const QStringList families = QFontDatabase::families();
    for (const char *candidate : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "AR PL UMing CN"}) {
        if (families.contains(candidate)) {
            QFont::insertSubstitution(QString::fromUtf8("宋体"), candidate);
            return;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // --help and --version answer without a display.
    const CommandLine command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (command.action == CommandLine::Help || command.action == CommandLine::Version) {
        std::fputs((command.action == CommandLine::Help ? Usage() : VersionText() + "\n").c_str(), stdout);
        return ExitCode(command.action);
    }
    if (command.action == CommandLine::Invalid) {
        std::fprintf(stderr, "%s\n%s", command.error.c_str(), Usage().c_str());
        return ExitCode(command.action);
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "player: no display found (DISPLAY is not set). Start it from a desktop session, "
                     "or under a virtual display: xvfb-run -a player [RECORDING]\n");
        return 2;
    }
    QApplication app(argc, argv);
    // The display name is the application name. Set on its own, Qt would
    // add it to every window title on X11 ("Player - rec.dav — Player"),
    // and the window's title starts with the caption already.
    QApplication::setApplicationName("Player");
    MapChineseFont();

    AllRealPlayApi::LoadRealPlayApi();
    int result = 0;
    {
        TfrmMain frmMain;
        // Ctrl+C and kill close the window as the user would; quit() also ends
        // any dialog's loop. The engine is released with the window below.
        CloseOnSignals signalClose([&frmMain](int) {
            frmMain.close();
            QCoreApplication::quit();
        });
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            frmMain.move(area.center() - frmMain.rect().center());
        }
        frmMain.show();
        if (!command.recording.empty()) {
            const std::string recording = command.recording;
            QTimer::singleShot(0, &frmMain, [&frmMain, recording] { frmMain.OpenRecording(recording); });
        }
        result = app.exec();
    }
    AllRealPlayApi::FreeRealPlayApi();
    return result;
}

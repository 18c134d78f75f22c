// Renders the player window in its three everyday states (idle, playing,
// paused) to PNG files, for the documentation:
//   window-screenshots RECORDING OUTDIR
// It runs the real window with the real playback libraries; no display is
// needed (Qt's offscreen platform is used when none is set).
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AllRealPlayApi.h"
#include "Main.h"

namespace {

void Run(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Save(TfrmMain &window, const std::string &path)
{
    const bool ok = window.grab().save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-screenshots RECORDING OUTDIR\n");
        return 2;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    QApplication app(argc, argv);
    AllRealPlayApi::LoadRealPlayApi();
    const std::string out = argv[2];
    bool ok = true;
    {
        TfrmMain window;
        window.show();
        Run(300);
        ok &= Save(window, out + "/window-idle.png");
        if (!window.OpenRecording(argv[1])) {
            std::fprintf(stderr, "window-screenshots: cannot open %s\n", argv[1]);
            return 1;
        }
        Run(2300);  // the timer has updated the status and the seek bar
        ok &= Save(window, out + "/window-playing.png");
        window.btnPlay->Click();
        Run(1200);
        ok &= Save(window, out + "/window-paused.png");
    }
    AllRealPlayApi::FreeRealPlayApi();
    return ok ? 0 : 1;
}

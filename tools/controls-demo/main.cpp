// controls_demo [--screenshot FILE]
//
// Shows the skinned controls. With --screenshot it saves a picture of its
// window to FILE (PNG) once the window is on screen, and exits.
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "DemoWindow.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const char *screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: controls_demo [--screenshot FILE]\n");
            return 2;
        }
    }
    DemoWindow window;
    window.show();
    if (!screenshot)
        return app.exec();

    int result = 1;
    QTimer::singleShot(400, [&] {
        if (window.grab().save(QString::fromLocal8Bit(screenshot), "PNG"))
            result = 0;
        else
            std::fprintf(stderr, "controls_demo: cannot write %s\n", screenshot);
        app.quit();
    });
    app.exec();
    return result;
}

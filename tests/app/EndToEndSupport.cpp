#include "EndToEndSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "AllRealPlayApi.h"
#include "FrameStamp.h"

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int StampOf(const QImage &picture)
{
    if (picture.isNull())
        return -1;
    const QImage bgra = picture.convertToFormat(QImage::Format_RGB32);
    return ReadFrameStamp(bgra.constBits(), bgra.width(), bgra.height(), static_cast<int>(bgra.bytesPerLine()));
}

std::string NewestSnapshot()
{
    namespace fs = std::filesystem;
    const std::string folder = TfrmMain::SnapshotFolder();
    std::string snapshot;
    if (fs::exists(folder))
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".jpg" &&
                fs::last_write_time(entry) > fs::file_time_type::clock::now() - std::chrono::seconds(10))
                snapshot = entry.path().string();
    return snapshot;
}

std::string TakeSnapshot(TfrmMain &window)
{
    window.ImgBtn1->Click();
    return NewestSnapshot();
}

int ShownStamp(TfrmMain &window)
{
    int last = -2, same = 0;
    WaitFor([&] {
        const int stamp = StampOf(window.pnShow->WindowHandle().Picture());
        same = stamp == last ? same + 1 : 0;
        last = stamp;
        return same >= 10;
    }, 3000);
    return last;
}

// In the sanitizer build: SDL, the sound libraries it loads and fontconfig
// keep a few allocations of their own for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL2\nleak:libasound\nleak:libfontconfig\n";
}
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("SDL_AUDIODRIVER"))
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    AllRealPlayApi::LoadRealPlayApi();  // the real library, from the program's library folder
    const int result = RUN_ALL_TESTS();
    // Check for leaks while the playback library is still loaded, so that
    // what it and SDL hold is attributed to them (after unloading, their
    // blocks would come from an unknown module).
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
    AllRealPlayApi::FreeRealPlayApi();
    return result;
}

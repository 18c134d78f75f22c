// The measurements that run inside a child process of the benchmark, one
// library and one recording per process, so that every figure starts from a
// fresh process (first calls included) and the process's own accounting
// (CPU, peak memory, whole-process time) belongs to one library alone.
// Each prints "key=value" lines on stdout for the parent to read.
#include "BenchChild.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "BenchFaults.h"
#include "BenchLibrary.h"
#include "QtWindowHandle.h"
#include "RecordingWindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::atomic<bool> g_ended{false};
void PLAYAPI OnFileEnd(int32_t, void *) { g_ended = true; }

void PrintList(const char *key, const std::vector<double> &values)
{
    std::printf("%s=", key);
    for (size_t i = 0; i < values.size(); ++i)
        std::printf("%s%.3f", i ? "," : "", values[i]);
    std::printf("\n");
}

// Plays the whole file at 16x (Play, then Fast four times) until the
// file-end callback, counting the pictures handed to the display callback.
int Fast16(BenchLibrary &lib, const std::string &path)
{
    RecordingWindow window(704, 576);
    lib.SetFileEndCallback(lib.port, &OnFileEnd, nullptr);
    DisplayLog::Instance().Clear();
    lib.LogDisplay(true);
    if (!lib.OpenFile(lib.port, path.c_str()))
        return 3;
    const uint32_t total = lib.GetFileTotalFrames(lib.port);
    const uint32_t fps = lib.GetCurrentFrameRate(lib.port);
    const auto start = Clock::now();
    lib.Play(lib.port, window.Handle());
    for (int i = 0; i < 4; ++i)
        lib.Fast(lib.port);
    while (!g_ended && Clock::now() - start < 300s)
        std::this_thread::sleep_for(1ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lib.LogDisplay(false);
    const std::vector<int32_t> stamps = DisplayLog::Instance().TimeStamps();
    const auto arrivals = DisplayLog::Instance().Arrivals();
    lib.CloseFile(lib.port);

    // Frame numbers from the time stamps; the largest step between pictures
    // shown one after the other, counting from before the first frame to
    // past the last one.
    long previous = -1, maxGap = 0, backwards = 0;
    for (int32_t stamp : stamps) {
        const long frame = std::lround(stamp * static_cast<double>(fps) / 1000.0);
        if (frame < previous)
            ++backwards;
        maxGap = std::max(maxGap, frame - previous);
        previous = frame;
    }
    maxGap = std::max(maxGap, static_cast<long>(total) - previous);
    double maxStallMs = 0;
    for (size_t i = 1; i < arrivals.size(); ++i)
        maxStallMs = std::max(maxStallMs, Ms(arrivals[i] - arrivals[i - 1]));
    std::printf("ended=%d\nwall=%.4f\nshown=%zu\ntotal=%u\nfps=%u\nmaxgap=%ld\nbackwards=%ld\nmaxstall_ms=%.1f\n",
                g_ended.load() ? 1 : 0, seconds, stamps.size(), total, fps, maxGap, backwards, maxStallMs);
    return 0;
}

// Paused stepping: 100 steps forward from a third of the file, then 100
// steps back from two thirds, right after a seek there, so that nothing
// before it is decoded yet; the first back step is the first of the process.
// Then exact seeks all over the file.
int Steps(BenchLibrary &lib, const std::string &path, int count)
{
    RecordingWindow window(704, 576);
    if (!lib.OpenFile(lib.port, path.c_str()))
        return 3;
    const uint32_t total = lib.GetFileTotalFrames(lib.port);
    lib.Play(lib.port, window.Handle());
    lib.Pause(lib.port, 1);
    const uint32_t forwardFrom = total / 3, backFrom = 2 * total / 3;
    lib.SetCurrentFrameNum(lib.port, forwardFrom);
    std::vector<double> forward, back, seeks;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        lib.OneByOne(lib.port);
        forward.push_back(Ms(Clock::now() - start));
    }
    const uint32_t forwardLanded = lib.GetCurrentFrameNum(lib.port);
    lib.SetCurrentFrameNum(lib.port, backFrom);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        lib.OneByOneBack(lib.port);
        back.push_back(Ms(Clock::now() - start));
    }
    const uint32_t backLanded = lib.GetCurrentFrameNum(lib.port);
    std::mt19937 random(1);
    int missed = 0;
    for (int i = 0; i < 20; ++i) {
        const uint32_t target = random() % total;
        const auto start = Clock::now();
        lib.SetCurrentFrameNum(lib.port, target);
        seeks.push_back(Ms(Clock::now() - start));
        if (lib.GetCurrentFrameNum(lib.port) != target)
            ++missed;
    }
    lib.CloseFile(lib.port);
    PrintList("forward_ms", forward);
    PrintList("back_ms", back);
    PrintList("seek_ms", seeks);
    std::printf("forward_landed=%u\nforward_expected=%u\nback_landed=%u\nback_expected=%u\nseek_missed=%d\n",
                forwardLanded, forwardFrom + count, backLanded, backFrom - count, missed);
    return 0;
}

// The whole process: load the library, open, play and wait for the first
// picture presented, close.
int FirstPicture(BenchLibrary &lib, const std::string &path)
{
    RecordingWindow window(704, 576);
    if (!lib.OpenFile(lib.port, path.c_str()))
        return 3;
    lib.Play(lib.port, window.Handle());
    const bool shown = window.WaitForPresent(0, 10s);
    lib.CloseFile(lib.port);
    return shown ? 0 : 4;
}

// Each call right after OpenFile + Play on a long recording.
int Respond(BenchLibrary &lib, const std::string &path, int repeats)
{
    RecordingWindow window(704, 576);
    std::vector<double> open;
    const char *names[] = {"stop_ms", "pause_ms", "playedtime_ms", "close_ms"};
    std::vector<double> figures[4];
    for (int r = 0; r < repeats; ++r) {
        for (int op = 0; op < 4; ++op) {
            auto start = Clock::now();
            if (!lib.OpenFile(lib.port, path.c_str()))
                return 3;
            open.push_back(Ms(Clock::now() - start));
            lib.Play(lib.port, window.Handle());
            start = Clock::now();
            switch (op) {
            case 0: lib.Stop(lib.port); break;
            case 1: lib.Pause(lib.port, 1); break;
            case 2: lib.GetPlayedTimeEx(lib.port); break;
            case 3: lib.CloseFile(lib.port); break;
            }
            figures[op].push_back(Ms(Clock::now() - start));
            if (op != 3)
                lib.CloseFile(lib.port);
        }
    }
    PrintList("open_ms", open);
    for (int op = 0; op < 4; ++op)
        PrintList(names[op], figures[op]);
    return 0;
}

class VideoWidget : public QWidget {
public:
    QtWindowHandle *handle = nullptr;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (handle)
            handle->DrawPicture(painter, rect());
        ++paints;
    }
};

// Plays at 1x for `seconds` into a window of width x height: a real Qt
// window when there is a display, else an in-memory one.
int Window(BenchLibrary &lib, const std::string &path, double seconds, int width, int height)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        RecordingWindow window(width, height);
        if (!lib.OpenFile(lib.port, path.c_str()))
            return 3;
        lib.Play(lib.port, window.Handle());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const uint32_t played = lib.GetPlayedTimeEx(lib.port);
        lib.Stop(lib.port);
        lib.CloseFile(lib.port);
        std::printf("window=memory\npresents=%d\nplayed_ms=%u\n", window.PresentCount(), played);
        return 0;
    }
    int argc = 1;
    char name[] = "playm4_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    VideoWidget widget;
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    widget.resize(width, height);
    QtWindowHandle handle(&widget);
    widget.handle = &handle;
    widget.show();
    for (int i = 0; i < 20 && widget.width() != width; ++i)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!lib.OpenFile(lib.port, path.c_str()))
        return 3;
    uint32_t played = 0;
    lib.Play(lib.port, handle.Handle());
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
        played = lib.GetPlayedTimeEx(lib.port);
        lib.Stop(lib.port);
        lib.CloseFile(lib.port);
        app.quit();
    });
    app.exec();
    std::printf("window=qt %dx%d\npresents=%d\npaints=%d\nplayed_ms=%u\n", widget.width(), widget.height(),
                handle.PresentCount(), widget.paints, played);
    return 0;
}

}  // namespace

int RunChild(const std::vector<std::string> &args)
{
    // args: MODE LIBRARY FILE [more]
    if (args.size() < 3)
        return 2;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    BenchLibrary lib;
    if (!lib.Load(args[1])) {
        std::fprintf(stderr, "cannot load %s from %s\n", args[1].c_str(), PlaybackLibraryFolder());
        return 2;
    }
    const std::string &mode = args[0];
    const std::string &path = args[2];
    int rc = 2;
    if (mode == "fast")
        rc = Fast16(lib, path);
    else if (mode == "steps")
        rc = Steps(lib, path, args.size() > 3 ? std::atoi(args[3].c_str()) : 100);
    else if (mode == "first")
        rc = FirstPicture(lib, path);
    else if (mode == "respond")
        rc = Respond(lib, path, args.size() > 3 ? std::atoi(args[3].c_str()) : 5);
    else if (mode == "faults")
        rc = FaultsPerPlayedSecond(lib, args);
    else if (mode == "window" && args.size() > 5)
        rc = Window(lib, path, std::atof(args[3].c_str()), std::atoi(args[4].c_str()), std::atoi(args[5].c_str()));
    lib.ReleasePort();
    std::fflush(stdout);
    return rc;
}

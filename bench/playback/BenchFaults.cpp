// `playm4_bench --child faults LIBRARY FILE LEVEL [WARMUP_S MEASURE_S]`: what
// steady playing costs in memory traffic. Plays FILE at 2^LEVEL (0: 1x, 4:
// 16x) into a Qt window (QtWindowHandle, as the player's video panel; Qt's
// offscreen platform when there is no display) with the display callback
// set, so that every per-picture path runs: the decoder's buffers, the
// display callback's I420 copy, the scaling for the window and the window's
// own copy. After WARMUP_S seconds (start-up: opening, the first pools, the
// first group) it counts for MEASURE_S seconds the process's minor page
// faults (getrusage ru_minflt) and divides them by the seconds of recording
// played meanwhile. Large allocations have no counter inside glibc 2.36
// without interposing malloc, so the window's bounds are printed as
// CLOCK_MONOTONIC nanoseconds: count the calls of perf probes within them,
//
//   perf probe -x /lib/x86_64-linux-gnu/libavutil.so.57 --add av_buffer_allocz
//   perf probe -x /lib/x86_64-linux-gnu/libc.so.6 --add 'malloc_big=malloc bytes=%di:u64'
//   perf record -k CLOCK_MONOTONIC -e probe_libavutil:av_buffer_allocz
//       -e probe_libc:malloc_big --filter 'bytes >= 65536'
//       -- build/bin/playm4_bench --child faults PlayM4 FILE 4
//   perf script -F time,event   (and keep the events between window_start_ns
//                                and window_end_ns)
//
// Prints key=value lines like every child mode.
#include <sys/resource.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "BenchFaults.h"
#include "BenchLibrary.h"
#include "QtWindowHandle.h"

namespace {

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

class PanelWidget : public QWidget {
public:
    QtWindowHandle *handle = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (handle)
            handle->DrawPicture(painter, rect());
    }
};

struct Sample {
    long faults = 0;
    long long ns = 0;
    uint32_t playedMs = 0;
    size_t pictures = 0;
    int presents = 0;
};

Sample Take(BenchLibrary &lib, const QtWindowHandle &handle)
{
    Sample s;
    s.ns = MonotonicNs();
    s.faults = MinorFaults();
    s.playedMs = lib.GetPlayedTimeEx(lib.port);
    s.pictures = DisplayLog::Instance().TimeStamps().size();
    s.presents = handle.PresentCount();
    return s;
}

void Print(const Sample &a, const Sample &b, int level)
{
    const double playedS = (b.playedMs - a.playedMs) / 1000.0;
    const double wallS = (b.ns - a.ns) / 1e9;
    const long faults = b.faults - a.faults;
    std::printf("level=%d\nwindow_start_ns=%lld\nwindow_end_ns=%lld\nwall_s=%.3f\nplayed_s=%.3f\n"
                "pictures=%zu\npresents=%d\nminflt=%ld\nminflt_per_played_s=%.1f\nminflt_per_picture=%.2f\n",
                level, a.ns, b.ns, wallS, playedS, b.pictures - a.pictures, b.presents - a.presents, faults,
                playedS > 0 ? faults / playedS : 0.0,
                b.pictures > a.pictures ? static_cast<double>(faults) / static_cast<double>(b.pictures - a.pictures)
                                        : 0.0);
}

}  // namespace

int FaultsPerPlayedSecond(BenchLibrary &lib, const std::vector<std::string> &args)
{
    // args: MODE LIBRARY FILE LEVEL [WARMUP_S MEASURE_S]
    if (args.size() < 4)
        return 2;
    const int level = std::atoi(args[3].c_str());
    const bool fast = level > 0;
    const double warmup = args.size() > 4 ? std::atof(args[4].c_str()) : (fast ? 0.75 : 2.0);
    const double measure = args.size() > 5 ? std::atof(args[5].c_str()) : (fast ? 2.5 : 10.0);
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "playm4_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    PanelWidget widget;
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    widget.resize(608, 342);
    QtWindowHandle handle(&widget);
    widget.handle = &handle;
    widget.show();
    app.processEvents();
    DisplayLog::Instance().Clear();
    lib.LogDisplay(true);
    if (!lib.OpenFile(lib.port, args[2].c_str()))
        return 3;
    lib.Play(lib.port, handle.Handle());
    for (int i = 0; i < level; ++i)
        lib.Fast(lib.port);
    Sample start;
    QTimer::singleShot(static_cast<int>(warmup * 1000), [&] { start = Take(lib, handle); });
    QTimer::singleShot(static_cast<int>((warmup + measure) * 1000), [&] {
        const Sample end = Take(lib, handle);
        lib.Stop(lib.port);
        lib.LogDisplay(false);
        lib.CloseFile(lib.port);
        Print(start, end, level);
        app.quit();
    });
    app.exec();
    return 0;
}

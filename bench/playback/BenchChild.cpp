// The measurements that run inside a child process of the benchmark, one
// library and one recording per process, so that every figure starts from a
// fresh process (first calls included) and the process's own accounting
// (CPU, peak memory, whole-process time) belongs to one library alone.
// Each prints "key=value" lines on stdout for the parent to read. The
// decoding figure (`decode core FILE`) loads no library: it runs our reader
// and decoder (playback_core) alone.
#include "BenchChild.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "BenchFaults.h"
#include "BenchLibrary.h"
#include "Decoder.h"
#include "QtWindowHandle.h"
#include "ReaderRegistry.h"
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

// Where the pictures of the stepping figures go: a real Qt window when there
// is a display (each figure then runs from the call until the widget has
// painted the new picture into the window), else an in-memory window (until
// the picture is presented to it).
class StepScreen {
public:
    virtual ~StepScreen() = default;
    virtual HWND Handle() = 0;
    virtual int Presents() const = 0;
    // Waits until a picture newer than `before` (and at least picture
    // `atLeast`) is presented and drawn.
    virtual bool WaitDrawn(int before, int atLeast, std::chrono::milliseconds timeout) = 0;
    virtual std::string Describe() const = 0;
};

class MemoryScreen : public StepScreen {
public:
    MemoryScreen(int width, int height) : window_(width, height) {}
    HWND Handle() override { return window_.Handle(); }
    int Presents() const override { return window_.PresentCount(); }
    bool WaitDrawn(int before, int atLeast, std::chrono::milliseconds timeout) override
    {
        return window_.WaitForPresent(std::max(before, atLeast - 1), timeout);
    }
    std::string Describe() const override { return "memory"; }

private:
    RecordingWindow window_;
};

class PaintedWidget : public QWidget {
public:
    QtWindowHandle *handle = nullptr;
    int drawn = 0;  // the newest picture number a paint has drawn

protected:
    void paintEvent(QPaintEvent *) override
    {
        const int number = handle ? handle->PresentCount() : 0;
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (handle)
            handle->DrawPicture(painter, rect());
        drawn = number;
    }
};

class QtScreen : public StepScreen {
public:
    QtScreen(int width, int height) : app_(argc_, argv_), handle_(&widget_)
    {
        widget_.setAttribute(Qt::WA_OpaquePaintEvent);
        widget_.resize(width, height);
        widget_.handle = &handle_;
        widget_.show();
        // Wakes the event loop now and then, so that a wait always sees its deadline.
        tick_.setInterval(20);
        tick_.start();
        const auto deadline = Clock::now() + 5s;
        auto shown = [&] {
            return widget_.isVisible() && widget_.width() == width && widget_.windowHandle() &&
                   widget_.windowHandle()->isExposed();
        };
        while (Clock::now() < deadline && !shown())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    HWND Handle() override { return handle_.Handle(); }
    int Presents() const override { return handle_.PresentCount(); }
    bool WaitDrawn(int before, int atLeast, std::chrono::milliseconds timeout) override
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const int presents = handle_.PresentCount();
            if (presents > before && presents >= atLeast && widget_.drawn >= std::max(before + 1, atLeast))
                return true;
            if (Clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    std::string Describe() const override
    {
        return "qt " + std::to_string(widget_.width()) + "x" + std::to_string(widget_.height());
    }

private:
    int argc_ = 1;
    char name_[16] = "playm4_bench";
    char *argv_[2] = {name_, nullptr};
    QApplication app_;
    PaintedWidget widget_;
    QtWindowHandle handle_;
    QTimer tick_;
};

std::vector<long> ParseLongs(const std::string &text)
{
    std::vector<long> values;
    size_t from = 0;
    while (from < text.size()) {
        const size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!item.empty())
            values.push_back(std::atol(item.c_str()));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return values;
}

// Paused stepping into a window of width x height. For each position: an
// exact seek there (SetCurrentFrameNum), then `backSteps` back steps
// (OneByOneBack); then `forwardSteps` forward steps (OneByOne) from
// `forwardFrom`. Each is timed from the call until its picture is drawn.
int Steps(BenchLibrary &lib, const std::string &path, const std::vector<long> &positions, int backSteps,
          long forwardFrom, int forwardSteps, int width, int height)
{
    const char *display = std::getenv("DISPLAY");
    std::unique_ptr<StepScreen> screen;
    if (display && *display)
        screen = std::make_unique<QtScreen>(width, height);
    else
        screen = std::make_unique<MemoryScreen>(width, height);
    if (!lib.OpenFile(lib.port, path.c_str()))
        return 3;
    lib.Play(lib.port, screen->Handle());
    if (!screen->WaitDrawn(0, 1, 10s))
        return 4;
    lib.Pause(lib.port, 1);
    // Let what the play had under way settle.
    screen->WaitDrawn(screen->Presents(), 0, 300ms);

    int failed = 0;
    // One call, timed until its picture is drawn; -1 when none came.
    auto timed = [&](auto call) {
        const int before = screen->Presents();
        const auto start = Clock::now();
        call();
        const int after = screen->Presents();
        if (!screen->WaitDrawn(before, after, 20s)) {
            ++failed;
            return -1.0;
        }
        return Ms(Clock::now() - start);
    };
    std::vector<double> seeks, back, forward;
    std::vector<double> seekLanded, backLanded;
    for (long position : positions) {
        seeks.push_back(timed([&] { lib.SetCurrentFrameNum(lib.port, static_cast<uint32_t>(position)); }));
        seekLanded.push_back(lib.GetCurrentFrameNum(lib.port));
        for (int i = 0; i < backSteps; ++i)
            back.push_back(timed([&] { lib.OneByOneBack(lib.port); }));
        backLanded.push_back(lib.GetCurrentFrameNum(lib.port));
    }
    timed([&] { lib.SetCurrentFrameNum(lib.port, static_cast<uint32_t>(forwardFrom)); });
    for (int i = 0; i < forwardSteps; ++i)
        forward.push_back(timed([&] { lib.OneByOne(lib.port); }));
    const uint32_t forwardLanded = lib.GetCurrentFrameNum(lib.port);
    lib.Stop(lib.port);
    lib.CloseFile(lib.port);
    std::printf("window=%s\n", screen->Describe().c_str());
    PrintList("seek_ms", seeks);
    PrintList("back_ms", back);
    PrintList("forward_ms", forward);
    PrintList("seek_landed", seekLanded);
    PrintList("back_landed", backLanded);
    std::printf("forward_landed=%u\nforward_expected=%ld\nnot_drawn=%d\n", forwardLanded, forwardFrom + forwardSteps,
                failed);
    return 0;
}

// Our reader and decoder flat out, no pipeline: frames per second from the
// decoder's opening to the last frame.
int DecodeFlatOut(const std::string &path)
{
    auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 0);
    if (!opened)
        return 3;
    const auto start = Clock::now();
    playback::Decoder decoder;
    if (!decoder.Open(*opened.reader->Info().video, opened.reader->Info().videoTimeBase, 0))
        return 3;
    playback::AVFramePtr frame = playback::MakeFrame();
    int64_t frames = 0;
    playback::MediaPacket packet;
    while (opened.reader->Read(packet) == playback::ReadStatus::Packet) {
        if (packet.kind != playback::StreamKind::Video)
            continue;
        decoder.Send(packet.packet.get());
        while (decoder.Receive(frame.get()) == 0)
            ++frames;
    }
    decoder.Send(nullptr);
    while (decoder.Receive(frame.get()) == 0)
        ++frames;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("frames=%lld\nseconds=%.4f\nfps=%.2f\n", static_cast<long long>(frames), seconds,
                static_cast<double>(frames) / seconds);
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

}  // namespace

int RunChild(const std::vector<std::string> &args)
{
    // args: MODE LIBRARY FILE [more]
    if (args.size() < 3)
        return 2;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (args[0] == "decode") {  // no library: args[1] is "core"
        const int rc = DecodeFlatOut(args[2]);
        std::fflush(stdout);
        return rc;
    }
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
    else if (mode == "steps" && args.size() > 8)
        rc = Steps(lib, path, ParseLongs(args[3]), std::atoi(args[4].c_str()), std::atol(args[5].c_str()),
                   std::atoi(args[6].c_str()), std::atoi(args[7].c_str()), std::atoi(args[8].c_str()));
    else if (mode == "first")
        rc = FirstPicture(lib, path);
    else if (mode == "respond")
        rc = Respond(lib, path, args.size() > 3 ? std::atoi(args[3].c_str()) : 5);
    else if (mode == "faults")
        rc = FaultsPerPlayedSecond(lib, args);
    lib.ReleasePort();
    std::fflush(stdout);
    return rc;
}

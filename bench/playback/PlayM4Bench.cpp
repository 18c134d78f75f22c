// Measures libPlayM4.so, loaded as the player loads it, side by side with the
// ffmpeg command line on the same recordings:
//   - decode throughput: ffmpeg -benchmark; our reader + decoder at full
//     speed; and what the pipeline decodes while playing at 16x
//   - open to first picture presented
//   - one step forward, one step back (averaged over groups of pictures)
//   - seek to an exact frame
//   - peak memory of this process
// Without arguments it generates a 704x576 and a 1920x1080 25 fps H.264
// recording (GOP 25, B-frames) with the ffmpeg command line.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Decoder.h"
#include "DynamicLibrary.h"
#include "PlayM4.h"
#include "ReaderRegistry.h"
#include "RecordingWindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Api {
#define BENCH_MEMBER(name) decltype(&::name) name = nullptr;
    PLAYM4_EXPORTS(BENCH_MEMBER)
#undef BENCH_MEMBER
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Capture(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Frames per second of `ffmpeg -benchmark -i F -f null -` (video only).
double FfmpegFps(const std::string &path, int64_t *frames)
{
    const std::string out =
        Capture(std::string(FFMPEG_EXECUTABLE) + " -nostdin -benchmark -i '" + path + "' -an -f null - 2>&1");
    std::smatch m;
    double rtime = 0;
    if (std::regex_search(out, m, std::regex("rtime=([0-9.]+)s")))
        rtime = std::stod(m[1]);
    *frames = 0;
    std::string::const_iterator from = out.begin();
    while (std::regex_search(from, out.end(), m, std::regex("frame= *([0-9]+)"))) {
        *frames = std::stoll(m[1]);
        from = m.suffix().first;
    }
    return rtime > 0 ? static_cast<double>(*frames) / rtime : 0;
}

// Our reader and decoder, flat out: what the pipeline can decode per second.
double CoreDecodeFps(const std::string &path)
{
    auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 0);
    if (!opened)
        return 0;
    playback::Decoder decoder;
    if (!decoder.Open(*opened.reader->Info().video, opened.reader->Info().videoTimeBase, 0))
        return 0;
    playback::AVFramePtr frame = playback::MakeFrame();
    int64_t frames = 0;
    const auto start = Clock::now();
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
    return static_cast<double>(frames) / std::chrono::duration<double>(Clock::now() - start).count();
}

std::atomic<int> g_shown{0};
void PLAYAPI CountShown(int32_t, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { ++g_shown; }
std::atomic<bool> g_ended{false};
void PLAYAPI OnEnd(int32_t, void *) { g_ended = true; }

long PeakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void Measure(Api &api, const std::string &path)
{
    std::printf("\n== %s\n", path.c_str());
    int64_t ffFrames = 0;
    const double ffFps = FfmpegFps(path, &ffFrames);
    const double coreFps = CoreDecodeFps(path);
    int32_t port = -1;
    api.PlayM4_GetPort(&port);

    // Open to first picture presented (median of 5).
    std::vector<double> firstPicture;
    int32_t width = 0, height = 0;
    for (int i = 0; i < 5; ++i) {
        RecordingWindow window(704, 576);
        const auto start = Clock::now();
        if (!api.PlayM4_OpenFile(port, path.c_str())) {
            std::printf("cannot open\n");
            return;
        }
        api.PlayM4_Play(port, window.Handle());
        window.WaitForPresent(0, 10s);
        firstPicture.push_back(Ms(Clock::now() - start));
        api.PlayM4_GetPictureSize(port, &width, &height);
        api.PlayM4_CloseFile(port);
    }
    std::sort(firstPicture.begin(), firstPicture.end());

    // Playing at 16x: frames decoded and shown per second.
    RecordingWindow window(704, 576);
    api.PlayM4_SetFileEndCallback(port, &OnEnd, nullptr);
    api.PlayM4_SetDisplayCallBack(port, &CountShown);
    api.PlayM4_OpenFile(port, path.c_str());
    const uint32_t frames = api.PlayM4_GetFileTotalFrames(port);
    const uint32_t fps = api.PlayM4_GetCurrentFrameRate(port);
    g_shown = 0;
    g_ended = false;
    api.PlayM4_Play(port, window.Handle());
    for (int i = 0; i < 4; ++i)
        api.PlayM4_Fast(port);
    const auto playStart = Clock::now();
    while (!g_ended && Clock::now() - playStart < 120s)
        std::this_thread::sleep_for(1ms);
    const double playSeconds = std::chrono::duration<double>(Clock::now() - playStart).count();
    const double fastFps = g_shown / playSeconds;
    api.PlayM4_SetDisplayCallBack(port, nullptr);

    // Stepping, paused: forward over two groups of pictures from a third of
    // the file; back over two groups from two thirds, right after a seek
    // there, so that nothing before it is decoded yet.
    api.PlayM4_Pause(port, 1);
    const int steps = 50;
    const uint32_t forwardFrom = frames / 3, backFrom = 2 * frames / 3;
    api.PlayM4_SetCurrentFrameNum(port, forwardFrom);
    auto start = Clock::now();
    for (int i = 0; i < steps; ++i)
        api.PlayM4_OneByOne(port);
    const double stepForward = Ms(Clock::now() - start) / steps;
    api.PlayM4_SetCurrentFrameNum(port, backFrom);
    start = Clock::now();
    for (int i = 0; i < steps; ++i)
        api.PlayM4_OneByOneBack(port);
    const double stepBack = Ms(Clock::now() - start) / steps;
    const uint32_t landed = api.PlayM4_GetCurrentFrameNum(port);
    const uint32_t expectedLanding = backFrom - steps;

    // Seeks to exact frames all over the file.
    std::mt19937 random(1);
    std::vector<double> seeks;
    for (int i = 0; i < 20; ++i) {
        const uint32_t target = random() % frames;
        start = Clock::now();
        api.PlayM4_SetCurrentFrameNum(port, target);
        seeks.push_back(Ms(Clock::now() - start));
        if (api.PlayM4_GetCurrentFrameNum(port) != target)
            std::printf("seek to %u landed on %u\n", target, api.PlayM4_GetCurrentFrameNum(port));
    }
    std::sort(seeks.begin(), seeks.end());
    double seekMean = 0;
    for (double s : seeks)
        seekMean += s / static_cast<double>(seeks.size());
    api.PlayM4_CloseFile(port);
    api.PlayM4_FreePort(port);

    std::printf("picture %dx%d, %u frames at %u fps\n", width, height, frames, fps);
    std::printf("decode  ffmpeg -benchmark        %8.0f frames/s (%lld frames)\n", ffFps,
                static_cast<long long>(ffFrames));
    std::printf("decode  our reader+decoder       %8.0f frames/s (%.2f of ffmpeg)\n", coreFps,
                ffFps > 0 ? coreFps / ffFps : 0);
    std::printf("play at 16x: %.2f s for %.2f s of media (%.2f s ideal), %d of %u frames shown, %.0f frames/s"
                " (%.2f of ffmpeg; 16x needs %u)\n",
                playSeconds, frames / static_cast<double>(fps), frames / static_cast<double>(fps) / 16, g_shown.load(),
                frames, fastFps, ffFps > 0 ? fastFps / ffFps : 0, fps * 16);
    std::printf("open to first picture            %8.1f ms (median of 5; min %.1f, max %.1f)\n", firstPicture[2],
                firstPicture.front(), firstPicture.back());
    std::printf("step forward                     %8.2f ms\n", stepForward);
    std::printf("step back                        %8.2f ms (%.2f step-forwards; landed on %u, expected %u)\n",
                stepBack, stepForward > 0 ? stepBack / stepForward : 0, landed, expectedLanding);
    std::printf("seek to exact frame              %8.1f ms mean, %.1f median, %.1f max\n", seekMean, seeks[seeks.size() / 2],
                seeks.back());
    std::printf("peak memory of this process      %8ld MB\n", PeakMemoryMb());
}

}  // namespace

int main(int argc, char **argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetLibraryFolder(PLAYBACK_LIBRARY_FOLDER);
    const HMODULE module = LoadLibrary("PlayM4.dll");
    if (!module) {
        std::fprintf(stderr, "libPlayM4.so not found\n");
        return 1;
    }
    Api api;
#define BENCH_BIND(name) api.name = reinterpret_cast<decltype(api.name)>(GetProcAddress(module, #name));
    PLAYM4_EXPORTS(BENCH_BIND)
#undef BENCH_BIND
    api.PlayM4_SetJpegQuality(100);

    std::vector<std::string> files(argv + 1, argv + argc);
    std::string folder;
    if (files.empty()) {
        char pattern[] = "/tmp/playm4-bench-XXXXXX";
        folder = mkdtemp(pattern);
        for (const auto &[size, seconds] : {std::pair{"704x576", 30}, std::pair{"1920x1080", 12}}) {
            const std::string path = folder + "/bench-" + size + ".mp4";
            const std::string command = std::string(FFMPEG_EXECUTABLE) +
                                        " -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                                        ":rate=25 -t " + std::to_string(seconds) +
                                        " -c:v libx264 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p '" + path + "'";
            std::printf("generating %s ...\n", path.c_str());
            if (std::system(command.c_str()) != 0)
                return 1;
            files.push_back(path);
        }
    }
    for (const std::string &file : files)
        Measure(api, file);
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    return 0;
}

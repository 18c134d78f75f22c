// Measures libPlayM4.so and libHXPLAY.so, loaded as the player loads them,
// side by side with ffmpeg, ffplay and mpv on the same recordings, and prints
// one table of ratios. Every library figure comes from a child process of
// this program (`--child ...`, one library and one recording each); the
// reference programs run as child processes the same way, in turn with ours
// (ours, ours, reference, ours, ours, reference, ...), so that a drift of the
// machine's speed hits both sides. Each figure is the median of the runs.
//
//   16x          whole file at 16x (Play, Fast x4, until the file-end
//                callback) vs duration/16; pictures per second vs
//                `ffmpeg -benchmark`; the largest gap in frame numbers shown
//   1x window    CPU (user+sys) and peak memory of playing N s at 1x into a
//                608x342 window vs mpv (--vo=x11) and ffplay
//   steps        100 back steps vs 100 forward steps; the worst and the first
//                back step vs decoding one group of pictures (ffmpeg)
//   open         whole process: open and show the first picture vs
//                `ffmpeg -i F -frames:v 1 -f null -`
//   respond      Stop, Pause, GetPlayedTimeEx, CloseFile right after
//                OpenFile + Play on a 30-minute recording
//   decode       our reader + decoder flat out vs ffmpeg (in this process)
//
// Recordings are generated with the ffmpeg command line once and kept in the
// cache folder (--cache, default /tmp/player-bench).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchProcess.h"
#include "Decoder.h"
#include "ReaderRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string cache = "/tmp/player-bench";
    int runs = 3;
    double windowSeconds = 12;
    std::set<std::string> figures = {"16x", "window", "steps", "open", "respond", "decode"};
    std::vector<std::string> libraries = {"PlayM4", "HXPLAY"};
    bool windowBothCodecs = false;
    bool mpvBackStep = true;
};

struct Stats {
    double min = 0, median = 0, max = 0, mean = 0;
    size_t count = 0;
};

Stats Summarise(std::vector<double> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.min = values.front();
    s.max = values.back();
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    for (double v : values)
        s.mean += v / static_cast<double>(n);
    return s;
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string Spread(const Stats &s, const char *unit, int decimals = 1)
{
    return Format("min %.*f / median %.*f / max %.*f %s (n=%zu)", decimals, s.min, decimals, s.median, decimals,
                  s.max, unit, s.count);
}

// One row of the final table.
struct Row {
    std::string figure, library, ours, reference;
    std::optional<double> ratio;
    std::string target;
    std::string verdict;  // pass, FAIL, or - when there is no target
};
std::vector<Row> g_rows;

void AddRow(std::string figure, std::string library, std::string ours, std::string reference,
            std::optional<double> ratio, std::string target, std::optional<bool> pass)
{
    g_rows.push_back({std::move(figure), std::move(library), std::move(ours), std::move(reference), ratio,
                      std::move(target), pass ? (*pass ? "pass" : "FAIL") : "-"});
}

using Values = std::map<std::string, std::string>;

Values ParseValues(const std::string &text)
{
    Values values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && line.find(' ') > eq)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

double Number(const Values &values, const std::string &key)
{
    const auto it = values.find(key);
    return it == values.end() ? std::nan("") : std::atof(it->second.c_str());
}

std::vector<double> List(const Values &values, const std::string &key)
{
    std::vector<double> list;
    const auto it = values.find(key);
    if (it == values.end())
        return list;
    std::stringstream in(it->second);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            list.push_back(std::atof(item.c_str()));
    return list;
}

std::string g_self;
std::string g_ffmpeg;

ProcessResult Child(const std::vector<std::string> &args, double timeout)
{
    std::vector<std::string> full = {g_self, "--child"};
    full.insert(full.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(full, timeout, true);
    if (r.exitCode != 0)
        std::printf("  ! child %s %s exited %d%s: %s\n", args[0].c_str(), args[1].c_str(), r.exitCode,
                    r.timedOut ? " (timed out)" : "", r.output.substr(0, 300).c_str());
    return r;
}

std::string Load()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---- recordings -------------------------------------------------------

struct Recording {
    std::string path;
    std::string label;  // "704x576 H.264"
    std::string size;
    std::string codec;  // h264 or hevc
};

bool Exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

bool Generate(const std::string &path, const std::string &size, const std::string &codec, int seconds, int gop)
{
    if (Exists(path))
        return true;
    const std::string partial = path + ".partial.mp4";
    std::vector<std::string> args = {g_ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=25", "-t", std::to_string(seconds),
                                     "-pix_fmt", "yuv420p"};
    if (codec == "h264") {
        for (const char *a : {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-sc_threshold", "0"})
            args.push_back(a);
        args.insert(args.end(), {"-g", std::to_string(gop), "-keyint_min", std::to_string(gop)});
    } else {
        for (const char *a : {"-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1"})
            args.push_back(a);
        args.insert(args.end(), {"-x265-params", "log-level=error:bframes=0:scenecut=0:keyint=" +
                                                     std::to_string(gop) + ":min-keyint=" + std::to_string(gop)});
    }
    args.push_back(partial);
    std::printf("generating %s ...\n", path.c_str());
    std::fflush(stdout);
    const ProcessResult r = RunProcess(args, 1800, true);
    if (r.exitCode != 0) {
        std::printf("  ! ffmpeg failed: %s\n", r.output.c_str());
        return false;
    }
    std::filesystem::rename(partial, path);
    return true;
}

// The same pictures in DHAV frames (series 1): the H.264 stream copied by
// our recording writer, so that the DHAV reader is measured on the same
// pictures as the MP4.
bool GenerateDhav(const std::string &source, const std::string &path)
{
    if (Exists(path))
        return true;
    const std::string partial = path + ".partial";
    std::printf("generating %s ...\n", path.c_str());
    std::fflush(stdout);
    const ProcessResult r = RunProcess({MKRECORDING_EXECUTABLE, "--series", "dah", "--audio", "none", source, partial},
                                       600, true);
    if (r.exitCode != 0) {
        std::printf("  ! mkrecording failed: %s\n", r.output.c_str());
        return false;
    }
    std::filesystem::rename(partial, path);
    return true;
}

// 30 minutes: one small minute, stream-copied 30 times.
bool GenerateLong(const std::string &folder, std::string &path)
{
    path = folder + "/long-352x288-h264-30min-g50.mp4";
    if (Exists(path))
        return true;
    const std::string minute = folder + "/minute-352x288-h264-60s-g50.mp4";
    if (!Generate(minute, "352x288", "h264", 60, 50))
        return false;
    const std::string list = folder + "/long.txt";
    {
        std::ofstream out(list);
        for (int i = 0; i < 30; ++i)
            out << "file '" << minute << "'\n";
    }
    std::printf("generating %s ...\n", path.c_str());
    std::fflush(stdout);
    const std::string partial = path + ".partial.mp4";
    const ProcessResult r = RunProcess(
        {g_ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", partial},
        600, true);
    if (r.exitCode != 0) {
        std::printf("  ! ffmpeg failed: %s\n", r.output.c_str());
        return false;
    }
    std::filesystem::rename(partial, path);
    return true;
}

// ---- ffmpeg references ------------------------------------------------

struct FfmpegDecode {
    Stats fps;
    int64_t frames = 0;
};

FfmpegDecode FfmpegFps(const std::string &path, int runs)
{
    FfmpegDecode result;
    std::vector<double> fps;
    for (int i = 0; i < runs; ++i) {
        const ProcessResult r =
            RunProcess({g_ffmpeg, "-nostdin", "-benchmark", "-i", path, "-an", "-f", "null", "-"}, 600, true);
        std::smatch m;
        double rtime = 0;
        if (std::regex_search(r.output, m, std::regex("rtime=([0-9.]+)s")))
            rtime = std::stod(m[1]);
        int64_t frames = 0;
        std::string::const_iterator from = r.output.begin();
        while (std::regex_search(from, r.output.end(), m, std::regex("frame= *([0-9]+)"))) {
            frames = std::stoll(m[1]);
            from = m.suffix().first;
        }
        result.frames = frames;
        if (rtime > 0)
            fps.push_back(static_cast<double>(frames) / rtime);
    }
    result.fps = Summarise(fps);
    return result;
}

// Our reader and decoder, flat out, in this process.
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

// ---- figures ------------------------------------------------------------

constexpr int kGop = 50;

void Measure16x(const Options &o, const Recording &rec, const FfmpegDecode &ff)
{
    std::printf("\n-- 16x: %s\n", rec.label.c_str());
    std::map<std::string, std::vector<double>> wall, rate, gap, stall, shown;
    uint32_t total = 0, fps = 25;
    for (int run = 0; run < o.runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"fast", lib, rec.path}, 400);
            const Values v = ParseValues(r.output);
            if (r.exitCode != 0 || Number(v, "ended") != 1) {
                std::printf("  %s run %d: did not reach the file end\n", lib.c_str(), run + 1);
                continue;
            }
            total = static_cast<uint32_t>(Number(v, "total"));
            fps = static_cast<uint32_t>(Number(v, "fps"));
            wall[lib].push_back(Number(v, "wall"));
            shown[lib].push_back(Number(v, "shown"));
            rate[lib].push_back(Number(v, "shown") / Number(v, "wall"));
            gap[lib].push_back(Number(v, "maxgap"));
            stall[lib].push_back(Number(v, "maxstall_ms"));
            std::printf("  %s run %d: %.2f s, %.0f of %u pictures (%.0f/s), largest gap %.0f frames, longest"
                        " wait between pictures %.0f ms, %.0f out of order\n",
                        lib.c_str(), run + 1, Number(v, "wall"), Number(v, "shown"), total, rate[lib].back(),
                        Number(v, "maxgap"), Number(v, "maxstall_ms"), Number(v, "backwards"));
        }
    }
    if (fps == 0)
        fps = 25;
    const double duration = total / static_cast<double>(fps);
    const double ideal = duration / 16;
    const double needed = 16.0 * fps;
    const double ffFps = ff.fps.median;
    // In these recordings every frame refers to the one before it, so a
    // frame can only be left out with the rest of its group. At ffmpeg's
    // pace the best spread drops the same tail from every group: the
    // largest step between pictures shown is that tail plus one (1: every
    // picture).
    const double evenGap = ffFps >= needed ? 1.0 : 1.0 + std::ceil(kGop * (1.0 - ffFps / needed));
    for (const std::string &lib : o.libraries) {
        if (wall[lib].empty()) {
            AddRow("16x wall time, " + rec.label, lib, "no end", Format("%.2f s", ideal), std::nullopt, "<= 1.05",
                   false);
            continue;
        }
        const Stats w = Summarise(wall[lib]), p = Summarise(rate[lib]), g = Summarise(gap[lib]),
                    s = Summarise(shown[lib]);
        std::printf("  %s wall %s; pictures/s %s; largest gap %s\n", lib.c_str(), Spread(w, "s", 2).c_str(),
                    Spread(p, "/s", 0).c_str(), Spread(g, "frames", 0).c_str());
        AddRow("16x wall time, " + rec.label, lib, Format("%.2f s", w.median),
               Format("%.2f s (%.0f s / 16)", ideal, duration), w.median / ideal, "<= 1.05", w.median / ideal <= 1.05);
        if (ffFps * 0.9 > needed) {
            // 16x needs fewer pictures than ffmpeg's pace: all of them.
            AddRow("16x pictures shown/s, " + rec.label, lib,
                   Format("%.0f/s (%.0f of %u)", p.median, s.median, total), Format("%.0f/s ffmpeg", ffFps),
                   p.median / ffFps, Format("all %u (16x: %.0f/s)", total, needed), s.median >= total);
        } else {
            AddRow("16x pictures shown/s, " + rec.label, lib,
                   Format("%.0f/s (%.0f of %u)", p.median, s.median, total), Format("%.0f/s ffmpeg", ffFps),
                   p.median / ffFps, ">= 0.90", p.median / ffFps >= 0.9);
        }
        AddRow("16x largest frame gap, " + rec.label, lib, Format("%.0f frame(s)", g.median),
               Format("%.0f (same tail per group at ffmpeg pace)", evenGap), g.median / evenGap, "<= 1.50 (ours)",
               g.median / evenGap <= 1.5);
    }
}

void MeasureWindow(const Options &o, const Recording &rec, const std::string &mpv, const std::string &ffplay)
{
    const char *display = std::getenv("DISPLAY");
    const bool real = display && *display;
    const std::string seconds = Format("%g", o.windowSeconds);
    std::printf("\n-- 1x for %s s in a 608x342 window: %s (%s)\n", seconds.c_str(), rec.label.c_str(),
                real ? "X display, Qt window" : "no display: in-memory window, references skipped");
    std::map<std::string, std::vector<double>> cpu, rss, wallTimes;
    const double timeout = o.windowSeconds * 4 + 60;
    for (int run = 0; run < o.runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"window", lib, rec.path, seconds, "608", "342"}, timeout);
            const Values v = ParseValues(r.output);
            if (r.exitCode != 0)
                continue;
            cpu[lib].push_back(r.cpuSeconds);
            rss[lib].push_back(r.maxRssKb / 1024.0);
            wallTimes[lib].push_back(r.wallSeconds);
            std::printf("  %s run %d: cpu %.2f s, wall %.2f s, peak %.0f MB, %s, %.0f pictures presented, %.0f"
                        " painted, played %.0f ms\n",
                        lib.c_str(), run + 1, r.cpuSeconds, r.wallSeconds, r.maxRssKb / 1024.0,
                        v.count("window") ? v.at("window").c_str() : "?", Number(v, "presents"), Number(v, "paints"),
                        Number(v, "played_ms"));
        }
        if (real && !mpv.empty()) {
            const ProcessResult r =
                RunProcess({mpv, "--no-config", "--really-quiet", "--vo=x11", "--hwdec=no", "--no-audio", "--ao=null",
                            "--osc=no", "--length=" + seconds, "--geometry=608x342", rec.path},
                           timeout);
            if (r.exitCode == 0) {
                cpu["mpv"].push_back(r.cpuSeconds);
                rss["mpv"].push_back(r.maxRssKb / 1024.0);
                std::printf("  mpv run %d: cpu %.2f s, wall %.2f s, peak %.0f MB\n", run + 1, r.cpuSeconds,
                            r.wallSeconds, r.maxRssKb / 1024.0);
            } else {
                std::printf("  mpv run %d exited %d\n", run + 1, r.exitCode);
            }
        }
        if (real && !ffplay.empty()) {
            const ProcessResult r = RunProcess({ffplay, "-nostats", "-loglevel", "error", "-an", "-autoexit", "-t",
                                                seconds, "-x", "608", "-y", "342", rec.path},
                                               timeout, false, {{"SDL_AUDIODRIVER", "dummy"}});
            if (r.exitCode == 0) {
                cpu["ffplay"].push_back(r.cpuSeconds);
                rss["ffplay"].push_back(r.maxRssKb / 1024.0);
                std::printf("  ffplay run %d: cpu %.2f s, wall %.2f s, peak %.0f MB\n", run + 1, r.cpuSeconds,
                            r.wallSeconds, r.maxRssKb / 1024.0);
            } else {
                std::printf("  ffplay run %d exited %d\n", run + 1, r.exitCode);
            }
        }
    }
    const std::string where = real ? "" : " [in-memory window]";
    for (const std::string &lib : o.libraries) {
        if (cpu[lib].empty())
            continue;
        const Stats c = Summarise(cpu[lib]), m = Summarise(rss[lib]);
        std::printf("  %s cpu %s; peak %s\n", lib.c_str(), Spread(c, "s", 2).c_str(), Spread(m, "MB", 0).c_str());
        const std::string figure = "1x " + seconds + " s window CPU, " + rec.label + where;
        if (!cpu["mpv"].empty()) {
            const Stats r = Summarise(cpu["mpv"]);
            AddRow(figure, lib, Format("%.2f s", c.median), Format("%.2f s mpv", r.median), c.median / r.median, "-",
                   std::nullopt);
        } else {
            AddRow(figure, lib, Format("%.2f s", c.median), mpv.empty() ? "mpv: not installed" : "mpv: no figure",
                   std::nullopt, "-", std::nullopt);
        }
        const std::string memory = "1x window peak memory, " + rec.label + where;
        for (const char *ref : {"ffplay", "mpv"}) {
            if (rss[ref].empty())
                continue;
            const Stats r = Summarise(rss[ref]);
            AddRow(memory, lib, Format("%.0f MB", m.median), Format("%.0f MB %s", r.median, ref), m.median / r.median,
                   "-", std::nullopt);
        }
        if (rss["mpv"].empty() && mpv.empty())
            AddRow(memory, lib, Format("%.0f MB", m.median), "mpv: not installed", std::nullopt, "-", std::nullopt);
    }
    for (const char *ref : {"mpv", "ffplay"})
        if (!cpu[ref].empty())
            std::printf("  %s cpu %s; peak %s\n", ref, Spread(Summarise(cpu[ref]), "s", 2).c_str(),
                        Spread(Summarise(rss[ref]), "MB", 0).c_str());
}

// mpv's own back step: frame-back-step over its JSON IPC socket, timed from
// the command to the reply (mpv answers once the step is done).
std::vector<double> MpvBackSteps(const std::string &mpv, const std::string &path, uint32_t fromFrame, int steps,
                                 long *landed);

void MeasureSteps(const Options &o, const Recording &rec, const FfmpegDecode &ff, const std::string &mpv)
{
    std::printf("\n-- steps: %s\n", rec.label.c_str());
    const double gopMs = kGop / ff.fps.median * 1000.0;
    std::printf("  one group of pictures (%d frames) at ffmpeg's pace: %.1f ms\n", kGop, gopMs);
    std::map<std::string, std::vector<double>> forwardMean, backMean, backWorst, backFirst, seekMean;
    const int runs = std::max(1, std::min(o.runs, 3));
    for (int run = 0; run < runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"steps", lib, rec.path, "100"}, 600);
            const Values v = ParseValues(r.output);
            if (r.exitCode != 0)
                continue;
            const Stats f = Summarise(List(v, "forward_ms")), b = Summarise(List(v, "back_ms")),
                        s = Summarise(List(v, "seek_ms"));
            const std::vector<double> back = List(v, "back_ms");
            forwardMean[lib].push_back(f.mean);
            backMean[lib].push_back(b.mean);
            backWorst[lib].push_back(b.max);
            backFirst[lib].push_back(back.empty() ? 0 : back.front());
            seekMean[lib].push_back(s.mean);
            std::printf("  %s run %d: forward mean %.2f ms (max %.2f), back mean %.2f ms (median %.2f, max %.2f,"
                        " first %.2f); landed %.0f/%.0f forward, %.0f/%.0f back; exact seek mean %.1f ms (max"
                        " %.1f, %.0f missed)\n",
                        lib.c_str(), run + 1, f.mean, f.max, b.mean, b.median, b.max, backFirst[lib].back(),
                        Number(v, "forward_landed"), Number(v, "forward_expected"), Number(v, "back_landed"),
                        Number(v, "back_expected"), s.mean, s.max, Number(v, "seek_missed"));
        }
    }
    std::optional<Stats> mpvBack;
    if (o.mpvBackStep && !mpv.empty()) {
        const uint32_t from = static_cast<uint32_t>(2 * ff.frames / 3);
        long landed = -1;
        const std::vector<double> steps = MpvBackSteps(mpv, rec.path, from, 20, &landed);
        if (!steps.empty()) {
            mpvBack = Summarise(steps);
            std::printf("  mpv frame-back-step (20 from frame %u, landed on %ld, expected %u): %s\n", from, landed,
                        from - static_cast<uint32_t>(steps.size()), Spread(*mpvBack, "ms", 1).c_str());
        } else {
            std::printf("  mpv frame-back-step: no figure\n");
        }
    }
    for (const std::string &lib : o.libraries) {
        if (backMean[lib].empty())
            continue;
        const double f = Summarise(forwardMean[lib]).median, b = Summarise(backMean[lib]).median,
                     worst = Summarise(backWorst[lib]).median, first = Summarise(backFirst[lib]).median,
                     seek = Summarise(seekMean[lib]).median;
        AddRow("back step mean (100) vs forward, " + rec.label, lib, Format("%.2f ms", b),
               Format("%.2f ms forward", f), b / f, "-", std::nullopt);
        AddRow("worst back step vs 1 GOP decode, " + rec.label, lib, Format("%.1f ms", worst),
               Format("%.1f ms ffmpeg", gopMs), worst / gopMs, "-", std::nullopt);
        AddRow("first back step vs 1 GOP decode, " + rec.label, lib, Format("%.1f ms", first),
               Format("%.1f ms ffmpeg", gopMs), first / gopMs, "-", std::nullopt);
        if (mpvBack)
            AddRow("back step mean vs mpv median, " + rec.label, lib, Format("%.2f ms", b),
                   Format("%.1f ms mpv", mpvBack->median), b / mpvBack->median, "-", std::nullopt);
        AddRow("exact seek mean (20) vs 1 GOP decode, " + rec.label, lib, Format("%.1f ms", seek),
               Format("%.1f ms ffmpeg", gopMs), seek / gopMs, "-", std::nullopt);
    }
}

void MeasureOpen(const Options &o, const Recording &rec)
{
    std::printf("\n-- open to first picture (whole process): %s\n", rec.label.c_str());
    std::map<std::string, std::vector<double>> ms;
    const int runs = std::max(o.runs, 5);
    for (int run = 0; run < runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"first", lib, rec.path}, 60);
            if (r.exitCode == 0)
                ms[lib].push_back(r.wallSeconds * 1000);
        }
        const ProcessResult r = RunProcess(
            {g_ffmpeg, "-nostdin", "-v", "error", "-i", rec.path, "-frames:v", "1", "-f", "null", "-"}, 60);
        if (r.exitCode == 0)
            ms["ffmpeg"].push_back(r.wallSeconds * 1000);
    }
    const Stats ref = Summarise(ms["ffmpeg"]);
    std::printf("  ffmpeg -frames:v 1: %s\n", Spread(ref, "ms").c_str());
    for (const std::string &lib : o.libraries) {
        if (ms[lib].empty())
            continue;
        const Stats s = Summarise(ms[lib]);
        std::printf("  %s: %s\n", lib.c_str(), Spread(s, "ms").c_str());
        AddRow("open to first picture (process), " + rec.label, lib, Format("%.0f ms", s.median),
               Format("%.0f ms ffmpeg", ref.median), s.median / ref.median, "<= 1.00", s.median / ref.median <= 1.0);
    }
}

void MeasureRespond(const Options &o, const std::string &path)
{
    std::printf("\n-- right after OpenFile + Play on a 30-minute recording (352x288 H.264): %s\n", path.c_str());
    const char *keys[] = {"stop_ms", "pause_ms", "playedtime_ms", "close_ms"};
    const char *names[] = {"Stop", "Pause", "GetPlayedTimeEx", "CloseFile"};
    std::map<std::string, std::vector<double>> values;
    for (int run = 0; run < o.runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"respond", lib, path, "3"}, 600);
            const Values v = ParseValues(r.output);
            if (r.exitCode != 0)
                continue;
            for (const char *key : keys)
                for (double x : List(v, key))
                    values[lib + key].push_back(x);
            for (double x : List(v, "open_ms"))
                values[lib + "open"].push_back(x);
        }
    }
    for (const std::string &lib : o.libraries) {
        if (!values.count(lib + "open"))
            continue;
        std::printf("  %s OpenFile: %s\n", lib.c_str(), Spread(Summarise(values[lib + "open"]), "ms").c_str());
        for (int i = 0; i < 4; ++i) {
            const Stats s = Summarise(values[lib + keys[i]]);
            std::printf("  %s %s: %s\n", lib.c_str(), names[i], Spread(s, "ms", 2).c_str());
            AddRow(std::string(names[i]) + " after Open+Play, 30 min (worst of " + std::to_string(s.count) + ")",
                   lib, Format("%.1f ms", s.max), "-", std::nullopt, "<= 20 ms", s.max <= 20.0);
        }
    }
}

void MeasureCoreDecode(const Options &o, const Recording &rec, const FfmpegDecode &ff)
{
    std::vector<double> fps;
    for (int run = 0; run < o.runs; ++run)
        fps.push_back(CoreDecodeFps(rec.path));
    const Stats s = Summarise(fps);
    std::printf("\n-- decode flat out, our reader + decoder in this process: %s: %s\n", rec.label.c_str(),
                Spread(s, "frames/s", 0).c_str());
    AddRow("decode flat out (reader+decoder), " + rec.label, "core", Format("%.0f/s", s.median),
           Format("%.0f/s ffmpeg", ff.fps.median), s.median / ff.fps.median, "-", std::nullopt);
}

void PrintTable()
{
    std::vector<std::vector<std::string>> cells = {
        {"figure", "library", "ours", "reference", "ratio", "target", "pass/fail"}};
    for (const Row &r : g_rows)
        cells.push_back({r.figure, r.library, r.ours, r.reference, r.ratio ? Format("%.2f", *r.ratio) : "-",
                         r.target, r.verdict});
    std::vector<size_t> width(cells[0].size(), 0);
    for (const auto &row : cells)
        for (size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    for (size_t n = 0; n < cells.size(); ++n) {
        std::string line;
        for (size_t i = 0; i < cells[n].size(); ++i) {
            std::string cell = cells[n][i];
            cell.resize(width[i], ' ');
            line += (i ? " | " : "| ") + cell;
        }
        std::printf("%s |\n", line.c_str());
        if (n == 0) {
            std::string rule;
            for (size_t i = 0; i < width.size(); ++i)
                rule += "|" + std::string(width[i] + 2, '-');
            std::printf("%s|\n", rule.c_str());
        }
    }
}

void Usage()
{
    std::printf(
        "usage: playm4_bench [--cache DIR] [--runs N] [--window-seconds S] [--figures LIST]\n"
        "                    [--libraries LIST] [--window-both-codecs] [--no-mpv-back-step]\n"
        "  --cache DIR          where generated recordings are kept (default /tmp/player-bench)\n"
        "  --runs N             runs of each measurement (default 3; open to first picture: at least 5)\n"
        "  --window-seconds S   seconds played at 1x into the window (default 12)\n"
        "  --figures LIST       comma-separated: 16x,window,steps,open,respond,decode (default all)\n"
        "  --libraries LIST     comma-separated: PlayM4,HXPLAY,DHPLAY (default PlayM4,HXPLAY)\n"
        "  --window-both-codecs 1x window figures for 1080p H.265 too (default H.264 only)\n"
        "Run it under a display (xvfb-run -a) for the window figures; bench/run-playback.sh does.\n");
}

std::set<std::string> SplitSet(const std::string &text)
{
    std::set<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            items.insert(item);
    return items;
}

// ---- mpv back step over JSON IPC ------------------------------------------

bool WaitForLine(int fd, const std::string &needle, std::string &buffer, int timeoutMs, std::string *found = nullptr)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.find(needle) != std::string::npos) {
                if (found)
                    *found = line;
                return true;
            }
        }
        pollfd p{fd, POLLIN, 0};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (poll(&p, 1, std::max(left, 1)) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return false;
}

std::vector<double> MpvBackSteps(const std::string &mpv, const std::string &path, uint32_t fromFrame, int steps,
                                 long *landed)
{
    *landed = -1;
    std::vector<double> result;
    const std::string socketPath = Format("/tmp/player-bench-mpv-%d.sock", getpid());
    unlink(socketPath.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string ipc = "--input-ipc-server=" + socketPath;
        const char *display = std::getenv("DISPLAY");
        const char *vo = display && *display ? "--vo=x11" : "--vo=null";
        execl(mpv.c_str(), mpv.c_str(), "--no-config", "--really-quiet", vo, "--hwdec=no", "--no-audio",
              "--ao=null", "--osc=no", "--pause", "--keep-open=yes", "--geometry=608x342", ipc.c_str(), path.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return result;
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
        usleep(25000);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            fd = s;
        else
            close(s);
    }
    std::string buffer;
    std::string reply;
    auto command = [&](const std::string &json, int id, int timeoutMs) {
        const std::string line = json.substr(0, json.size() - 1) + Format(", \"request_id\": %d}\n", id);
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return false;
        return WaitForLine(fd, Format("\"request_id\":%d", id), buffer, timeoutMs, &reply);
    };
    if (fd >= 0) {
        // Let the file load, seek exactly to the frame, then step back.
        bool ok = command("{\"command\": [\"get_property\", \"duration\"]}", 1, 10000);
        usleep(300000);
        ok = ok && command(Format("{\"command\": [\"seek\", \"%.3f\", \"absolute\", \"exact\"]}", fromFrame / 25.0),
                           2, 10000);
        ok = ok && WaitForLine(fd, "\"event\":\"playback-restart\"", buffer, 10000);
        usleep(300000);
        for (int i = 0; ok && i < steps; ++i) {
            const auto start = Clock::now();
            ok = command("{\"command\": [\"frame-back-step\"]}", 10 + i, 10000);
            // The reply comes when the command is queued; the step is done
            // once the playback restarts on the earlier frame.
            ok = ok && WaitForLine(fd, "\"event\":\"playback-restart\"", buffer, 10000);
            if (ok)
                result.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        // Where it landed, to check that every step went back one frame.
        if (ok && command("{\"command\": [\"get_property\", \"estimated-frame-number\"]}", 9, 10000)) {
            std::smatch m;
            if (std::regex_search(reply, m, std::regex("\"data\":([0-9]+)")))
                *landed = std::stol(m[1]);
        }
        close(fd);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    unlink(socketPath.c_str());
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--child")
        return RunChild(std::vector<std::string>(args.begin() + 1, args.end()));

    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--cache" && hasValue)
            o.cache = args[++i];
        else if (a == "--runs" && hasValue)
            o.runs = std::max(1, std::atoi(args[++i].c_str()));
        else if (a == "--window-seconds" && hasValue)
            o.windowSeconds = std::atof(args[++i].c_str());
        else if (a == "--figures" && hasValue)
            o.figures = SplitSet(args[++i]);
        else if (a == "--libraries" && hasValue) {
            o.libraries.clear();
            for (const std::string &l : SplitSet(args[++i]))
                o.libraries.push_back(l);
            std::sort(o.libraries.begin(), o.libraries.end(), std::greater<>());  // PlayM4 first
        } else if (a == "--window-both-codecs")
            o.windowBothCodecs = true;
        else if (a == "--no-mpv-back-step")
            o.mpvBackStep = false;
        else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    g_ffmpeg = FindProgram("ffmpeg");
    if (g_ffmpeg.empty())
        g_ffmpeg = FFMPEG_EXECUTABLE;
    const std::string mpv = FindProgram("mpv"), ffplay = FindProgram("ffplay");
    std::filesystem::create_directories(o.cache);

    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    const std::string loadBefore = Load();
    std::printf("playm4_bench: %s, %ld processors, load average %s at start\n", date, sysconf(_SC_NPROCESSORS_ONLN),
                loadBefore.c_str());
    const ProcessResult commit = RunProcess({"git", "-C", BENCH_SOURCE_DIR, "describe", "--always", "--dirty"}, 10, true);
    std::string revision = commit.exitCode == 0 ? commit.output : "unknown\n";
    revision.erase(revision.find_last_not_of("\n") + 1);
    std::printf("build: %s of source %s, libraries from %s\n", BENCH_BUILD_TYPE, revision.c_str(),
                PLAYBACK_LIBRARY_FOLDER);
    std::printf("ffmpeg: %s; ffplay: %s; mpv: %s; display: %s\n", g_ffmpeg.c_str(),
                ffplay.empty() ? "not installed" : ffplay.c_str(), mpv.empty() ? "not installed" : mpv.c_str(),
                std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none");
    std::printf("runs per figure: %d (median reported)\n", o.runs);
    std::fflush(stdout);

    std::vector<Recording> recordings;
    for (const char *size : {"704x576", "1920x1080"})
        for (const char *codec : {"h264", "hevc"}) {
            Recording r;
            r.size = size;
            r.codec = codec;
            r.label = std::string(size) + (r.codec == "h264" ? " H.264" : " H.265");
            r.path = o.cache + "/bench-" + size + "-" + codec + "-60s-g50.mp4";
            if (!Generate(r.path, size, codec, 60, kGop))
                return 1;
            recordings.push_back(r);
        }
    {
        Recording dhav = recordings.front();  // 704x576 H.264
        dhav.label += " DHAV";
        dhav.path = o.cache + "/bench-704x576-h264-60s-g50.dav";
        if (!GenerateDhav(recordings.front().path, dhav.path))
            return 1;
        recordings.push_back(dhav);
    }
    std::string longPath;
    if (o.figures.count("respond") && !GenerateLong(o.cache, longPath))
        return 1;

    std::map<std::string, FfmpegDecode> ff;
    for (const Recording &r : recordings) {
        ff[r.path] = FfmpegFps(r.path, o.runs);
        std::printf("ffmpeg -benchmark decode, %s: %s (%lld frames)\n", r.label.c_str(),
                    Spread(ff[r.path].fps, "frames/s", 0).c_str(), static_cast<long long>(ff[r.path].frames));
    }
    std::fflush(stdout);

    const auto started = Clock::now();
    if (o.figures.count("16x"))
        for (const Recording &r : recordings) {
            Measure16x(o, r, ff[r.path]);
            std::fflush(stdout);
        }
    if (o.figures.count("window")) {
        if (mpv.empty())
            std::printf("\nmpv: not installed\n");
        for (const Recording &r : recordings)
            if (r.size == "1920x1080" && (r.codec == "h264" || o.windowBothCodecs)) {
                MeasureWindow(o, r, mpv, ffplay);
                std::fflush(stdout);
            }
    }
    if (o.figures.count("steps"))
        for (const Recording &r : recordings) {
            MeasureSteps(o, r, ff[r.path], mpv);
            std::fflush(stdout);
        }
    if (o.figures.count("open"))
        for (const Recording &r : recordings) {
            MeasureOpen(o, r);
            std::fflush(stdout);
        }
    if (o.figures.count("respond")) {
        MeasureRespond(o, longPath);
        std::fflush(stdout);
    }
    if (o.figures.count("decode"))
        for (const Recording &r : recordings)
            MeasureCoreDecode(o, r, ff[r.path]);

    std::printf("\n== %s build; load average %s at start, %s at end; %.0f s of measuring\n", BENCH_BUILD_TYPE,
                loadBefore.c_str(), Load().c_str(),
                std::chrono::duration<double>(Clock::now() - started).count());
    PrintTable();
    return 0;
}

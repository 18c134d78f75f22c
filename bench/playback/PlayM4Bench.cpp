// Measures libPlayM4.so and libHXPLAY.so, loaded as the player loads them,
// and the player program itself, side by side with ffmpeg, ffplay and mpv on
// the same recordings, and prints one table of ratios. Every figure comes
// from child processes (ours: `--child ...`, one library and one recording
// each; the player; the reference programs), run in turn round by round
// (PlayM4, HXPLAY, reference, PlayM4, HXPLAY, reference, ...): each round
// has its own reference figure next to ours, each ratio is taken within its
// round, and the table shows the ratios' min/median/max over the rounds, so
// that a drift of the machine's speed hits both sides of every ratio alike.
//
//   16x          whole file at 16x (Play, Fast x4, until the file-end
//                callback) vs duration/16; pictures per second vs
//                min(`ffmpeg -benchmark` pace, 16x's need); the largest gap
//                in frame numbers shown vs the even spread ffmpeg's pace allows
//   window       the player program (build/bin/player FILE) playing N s at 1x
//                in its own window vs mpv (--vo=x11) and ffplay with their
//                window the size of the player's video panel: CPU and peak
//                memory of each process, read just before it is ended
//   steps        paused, into a window: exact seeks to a few frames and back
//                steps from each, timed until the picture is drawn, vs mpv's
//                seek and frame-back-step over its JSON IPC at the same frames
//   open         whole process: open and show the first picture vs
//                `ffmpeg -i F -frames:v 1 -f null -`
//   respond      Stop, Pause, GetPlayedTimeEx, CloseFile right after
//                OpenFile + Play on a 30-minute recording
//   decode       our reader + decoder flat out (a child process) vs
//                `ffmpeg -benchmark`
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
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// The run's settings, filled from the command line by main.
struct Options {
    std::string cache = "/tmp/player-bench";
    // Rounds of each figure; main never sets fewer than 1.
    int runs = 3;
    // Wall seconds each program plays in the window figure; its CPU time is also read at a third
    // of this time.
    double windowSeconds = 12;
    std::set<std::string> figures = {"16x", "window", "steps", "open", "respond", "decode"};
    std::vector<std::string> libraries = {"PlayM4", "HXPLAY"};
    // Also runs the window figure on the 1920x1080 H.265 recording, not only the H.264 one.
    bool windowBothCodecs = false;
    // When false, MeasureSteps takes no mpv rounds and its rows say "mpv: skipped".
    bool mpvSteps = true;
};

// The recordings: 25 frames a second, 60 s, a key frame every 50 frames.
constexpr int kFps = 25;
// 25 frames a second for 60 s makes 1500 frames, which StepPositions and MeasureSteps take as the
// length of every recording.
constexpr int kSeconds = 60;
// Key frames come every 50 frames, so 1500 frames form 30 groups; EvenGap and SortBackSteps rely
// on this spacing.
constexpr int kGop = 50;

// The player's video panel at the window's designed size (pnShow in
// src/app/Main.cpp): mpv and ffplay get a window of this size.
constexpr int kPanelWidth = 608;
constexpr int kPanelHeight = 377;

// Summary of the finite values only; all fields stay 0 when there are none.
struct Stats {
    double min = 0, median = 0, max = 0, mean = 0;
    size_t count = 0;
};

// Non-finite values are dropped first, so a failed round, recorded as NaN, moves neither the
// median nor the count. For {1, 3, 8, 10} the median is (3 + 8) / 2 = 5.5; for an odd count it is
// the middle value. The mean adds v / n for each value.
Stats Summarise(std::vector<double> values)
{
    Stats s;
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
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

// Gives 0 when no value is finite.
double Median(const std::vector<double> &values) { return Summarise(values).median; }

// The format attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...)
{
    // Longer text is cut to 511 characters by vsnprintf.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Stats {1.2, 1.5, 2.0, n 3} with "s" and 2 decimals gives "min 1.20 / median 1.50 / max 2.00 s
// (n=3)".
std::string Spread(const Stats &s, const char *unit, int decimals = 1)
{
    return Format("min %.*f / median %.*f / max %.*f %s (n=%zu)", decimals, s.min, decimals, s.median, decimals,
                  s.max, unit, s.count);
}

// One row of the final table: the medians of both sides over the rounds,
// and the ratio taken in each round, summarised.
struct Row {
    // `ours` and `reference` are preformatted text, such as "3.80 s" or "400/s ffmpeg".
    std::string figure, library, ours, reference;
    Stats ratio;  // count 0: no ratio
    std::string target;
    std::string verdict;  // pass, FAIL, or - when there is no target
};
// Rows in the order the Measure functions add them; PrintTable prints them in that order.
std::vector<Row> g_rows;

// `pass` tells whether a median ratio (or, without ratios, the figure) meets
// the target; without it the row has no verdict.
void AddRow(std::string figure, std::string library, std::string ours, std::string reference,
            const std::vector<double> &ratios, std::string target,
            const std::function<bool(double)> &pass = {}, std::optional<bool> verdict = std::nullopt)
{
    // The pass test is used only when there are ratios; otherwise an explicit verdict decides;
    // otherwise the verdict stays "-". A wall-time median ratio of 1.03 under r <= 1.05 gives
    // "pass".
    Row row{std::move(figure), std::move(library), std::move(ours), std::move(reference), Summarise(ratios),
            std::move(target), "-"};
    if (pass && row.ratio.count > 0)
        row.verdict = pass(row.ratio.median) ? "pass" : "FAIL";
    else if (verdict)
        row.verdict = *verdict ? "pass" : "FAIL";
    g_rows.push_back(std::move(row));
}

// Each round's ratio is printed as it is, NaN included, while the summary after the arrow counts
// only the finite ones.
void PrintRatios(const std::string &name, const std::vector<double> &ratios)
{
    const Stats s = Summarise(ratios);
    std::printf("  %s: ratio per round", name.c_str());
    for (double r : ratios)
        std::printf(" %.2f", r);
    std::printf(" -> %s\n", s.count ? Spread(s, "", 2).c_str() : "none");
}

using Values = std::map<std::string, std::string>;

// Reads the key=value lines a child prints. A line counts only if '=' is not its first character
// and no space comes before it, so prose like "run 1: a=b" is skipped; a line without any space
// passes, since find returns npos. A key that appears again takes the later value.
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

// A missing key gives NaN, so the value drops out of Summarise; text that is not a number gives 0
// through atof.
double Number(const Values &values, const std::string &key)
{
    const auto it = values.find(key);
    return it == values.end() ? std::nan("") : std::atof(it->second.c_str());
}

// Comma-separated numbers; empty items are skipped, so "1.5,,2" gives {1.5, 2}.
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

// This program's own path, from /proc/self/exe, used by Child to start its measuring children.
std::string g_self;
// Found on PATH, or else the path fixed at build time.
std::string g_ffmpeg;

// Runs this program again with "--child" and `args`, its output captured. The failure message
// reads args[0] and args[1], so every call passes at least two arguments; only the first 300
// characters of the output are printed.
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

// The first three fields of /proc/loadavg: the 1-, 5- and 15-minute load averages.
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

// A file of size 0 counts as absent, so an empty leftover is generated again.
bool Exists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

// ffmpeg writes to a ".partial.mp4" name that is renamed only after success, so an interrupted run
// never leaves a file at `path` that Exists would accept; the ".mp4" ending lets ffmpeg choose its
// output format from the name.
bool Generate(const std::string &path, const std::string &size, const std::string &codec, int seconds, int gop)
{
    if (Exists(path))
        return true;
    const std::string partial = path + ".partial.mp4";
    // The test source runs at 25 frames a second, to match kFps.
    std::vector<std::string> args = {g_ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=25", "-t", std::to_string(seconds),
                                     "-pix_fmt", "yuv420p"};
    if (codec == "h264") {
        // No B-frames and no scene-cut key frames, with -g and -keyint_min both set to `gop`: key
        // frames fall exactly every `gop` frames and each other frame refers to the one before it,
        // as EvenGap and SortBackSteps assume.
        for (const char *a : {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-sc_threshold", "0"})
            args.push_back(a);
        args.insert(args.end(), {"-g", std::to_string(gop), "-keyint_min", std::to_string(gop)});
    } else {
        // The same structure for H.265, passed through x265's own parameters; hvc1 is the sample
        // entry tag written into the MP4.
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
    // Written under a ".partial" name and renamed after success, as in Generate.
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
    // The out-parameter is set first, so the caller gets the path whether the file already existed
    // or is made here.
    path = folder + "/long-352x288-h264-30min-g50.mp4";
    if (Exists(path))
        return true;
    const std::string minute = folder + "/minute-352x288-h264-60s-g50.mp4";
    if (!Generate(minute, "352x288", "h264", 60, 50))
        return false;
    // The concat list names the same minute 30 times; -safe 0 accepts absolute paths in it, and -c
    // copy joins the streams without encoding, so the 30-minute file keeps the minute's key-frame
    // spacing.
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

// One `ffmpeg -benchmark` decode of the whole video: frames / rtime.
struct FfmpegRate {
    double fps = std::nan("");
    int64_t frames = 0;
};

// The rate is frames / rtime from the -benchmark report. Progress lines repeat "frame=", so every
// match is scanned and the last one, the final count, is kept: frame=1500 and rtime=2.5s give 600
// frames/s. On failure fps stays NaN, so the round drops out of every ratio.
FfmpegRate FfmpegBenchmark(const std::string &path)
{
    FfmpegRate result;
    const ProcessResult r =
        RunProcess({g_ffmpeg, "-nostdin", "-benchmark", "-i", path, "-an", "-f", "null", "-"}, 900, true);
    std::smatch m;
    double rtime = 0;
    if (std::regex_search(r.output, m, std::regex("rtime=([0-9.]+)s")))
        rtime = std::stod(m[1]);
    std::string::const_iterator from = r.output.begin();
    while (std::regex_search(from, r.output.end(), m, std::regex("frame= *([0-9]+)"))) {
        result.frames = std::stoll(m[1]);
        from = m.suffix().first;
    }
    if (r.exitCode == 0 && rtime > 0)
        result.fps = static_cast<double>(result.frames) / rtime;
    else
        std::printf("  ! ffmpeg -benchmark exited %d\n", r.exitCode);
    return result;
}

// ---- mpv over its JSON IPC ----------------------------------------------

// mpv paused in a window of the player's panel size, driven over its JSON
// IPC socket.
class MpvSession {
public:
    MpvSession(const std::string &mpv, const std::string &path)
    {
        // One socket path per benchmark process, removed first so that a connection never reaches
        // a stale socket left by an earlier run.
        socketPath_ = Format("/tmp/player-bench-mpv-%d.sock", getpid());
        unlink(socketPath_.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string ipc = "--input-ipc-server=" + socketPath_;
            const std::string geometry = Format("--geometry=%dx%d", kPanelWidth, kPanelHeight);
            const char *display = std::getenv("DISPLAY");
            // An X11 window only when DISPLAY is set and not empty; otherwise the video goes
            // nowhere and only the IPC works.
            const char *vo = display && *display ? "--vo=x11" : "--vo=null";
            execl(mpv.c_str(), mpv.c_str(), "--no-config", "--really-quiet", vo, "--hwdec=no", "--no-audio",
                  "--ao=null", "--osc=no", "--pause", "--keep-open=yes", geometry.c_str(), ipc.c_str(), path.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid_ < 0)
            return;
        // Up to 400 attempts 25 ms apart, about 10 s, for mpv to create its socket; each attempt
        // uses a fresh socket, and one whose connect failed is closed.
        for (int i = 0; i < 400 && fd_ < 0; ++i) {
            usleep(25000);
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath_.c_str());
            if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                fd_ = s;
            else
                close(s);
        }
        // Until the first picture is out, "vo-configured" is false; then the
        // start's own playback-restart event is let pass, so that no later
        // command takes it for its own.
        for (int i = 0; fd_ >= 0 && i < 200; ++i) {
            std::string reply;
            if (Command("[\"get_property\", \"vo-configured\"]", nullptr, 10000, &reply) >= 0 &&
                reply.find("\"data\":true") != std::string::npos)
                break;
            usleep(50000);
        }
        // A fixed pause gives the start's remaining events time to arrive, so Drain throws them
        // away rather than a later Command taking them for its own.
        usleep(300000);
        Drain();
    }
    // The whole group is killed and the child reaped before the socket file is removed.
    ~MpvSession()
    {
        if (fd_ >= 0)
            close(fd_);
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(socketPath_.c_str());
    }
    bool Connected() const { return fd_ >= 0; }

    // Sends a command and waits for its reply and, when `event` is given,
    // for that event as well (in either order): milliseconds from sending to
    // the later of the two, -1 on an error or a timeout.
    double Command(const std::string &arguments, const char *event, int timeoutMs, std::string *reply = nullptr)
    {
        if (fd_ < 0)
            return -1;
        const int id = ++requestId_;
        const std::string line = Format("{\"command\": %s, \"request_id\": %d}\n", arguments.c_str(), id);
        const std::string idText = Format("\"request_id\":%d", id);
        const std::string eventText = event ? Format("\"event\":\"%s\"", event) : std::string();
        // Anything already pending is dropped before the send, so only what mpv sends after this
        // command can count as its reply or event.
        Drain();
        const auto start = Clock::now();
        if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            error_ = "write failed";
            return -1;
        }
        const auto deadline = start + std::chrono::milliseconds(timeoutMs);
        bool replied = false, happened = event == nullptr;
        while (!(replied && happened)) {
            size_t nl;
            // Only complete lines are taken; a partial line stays in buffer_ until the rest of it
            // arrives.
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                const std::string text = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (text.find(idText) != std::string::npos) {
                    replied = true;
                    if (reply)
                        *reply = text;
                    // A reply that carries anything but success ends the command at once, with the
                    // reply's text kept for Error.
                    if (text.find("\"error\":\"success\"") == std::string::npos) {
                        error_ = arguments + ": " + text;
                        return -1;
                    }
                } else if (!happened && text.find(eventText) != std::string::npos) {
                    happened = true;
                }
            }
            if (replied && happened)
                break;
            const auto now = Clock::now();
            if (now >= deadline) {
                error_ = arguments + (replied ? ": no event " + eventText : ": no reply");
                return -1;
            }
            pollfd p{fd_, POLLIN, 0};
            const int left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            // At least 1 ms, so that with under a millisecond left poll still waits rather than
            // returning at once; a timeout or an interrupted poll goes back to the deadline check.
            if (poll(&p, 1, std::max(left, 1)) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            // A read of 0 means mpv closed the socket.
            if (n <= 0) {
                error_ = arguments + ": connection closed";
                return -1;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    const std::string &Error() const { return error_; }

    // Drops whatever mpv sent and nobody waited for (events of earlier commands).
    void Drain()
    {
        buffer_.clear();
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                return;
            char chunk[4096];
            if (read(fd_, chunk, sizeof chunk) <= 0)
                return;
        }
    }

    // The frame shown, from its time (time-pos x the frame rate).
    long FrameNumber()
    {
        // The frame is time-pos times 25, rounded: 20.08 s gives 502. -1 when the command fails or
        // the reply holds no number.
        std::string reply;
        if (Command("[\"get_property\", \"time-pos\"]", nullptr, 10000, &reply) < 0)
            return -1;
        std::smatch m;
        if (std::regex_search(reply, m, std::regex("\"data\":([0-9.eE+-]+)")))
            return std::lround(std::stod(m[1]) * kFps);
        return -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int requestId_ = 0;
    std::string socketPath_;
    std::string buffer_;
    std::string error_;
};

// ---- figures ------------------------------------------------------------

std::string Basename(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// The even spread at a decoding pace of `ffFps`: in these recordings every
// frame refers to the one before it, so a frame can only be left out with
// the rest of its group. At that pace the best spread drops the same tail
// from every group: the largest step between pictures shown is that tail
// plus one (1: every picture).
double EvenGap(double ffFps, double needed)
{
    // At a pace below the need, every group drops its last frames: ffFps 300 against a need of 400
    // leaves 1 - 300/400 = 0.25 of 50 frames, 12.5, rounded up to 13, so the largest gap is 14. At
    // or above the need the gap is 1.
    return ffFps >= needed ? 1.0 : 1.0 + std::ceil(kGop * (1.0 - ffFps / needed));
}

void Measure16x(const Options &o, const Recording &rec)
{
    std::printf("\n-- 16x: %s\n", rec.label.c_str());
    struct Run {
        bool ok = false;
        double wall = 0, shown = 0, rate = 0, gap = 0;
    };
    // Every round adds exactly one Run per library, failed or not, and one ffmpeg rate, so index i
    // of runs[lib] and of ffRates is the same round.
    std::map<std::string, std::vector<Run>> runs;
    std::vector<double> ffRates;
    // Default length and rate, replaced by what each successful child reports.
    uint32_t total = kFps * kSeconds, fps = kFps;
    for (int run = 0; run < o.runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"fast", lib, rec.path}, 400);
            const Values v = ParseValues(r.output);
            Run x;
            // A round counts only if the child exited 0 and reported that the file-end callback
            // came ("ended=1").
            if (r.exitCode != 0 || Number(v, "ended") != 1) {
                std::printf("  %s run %d: did not reach the file end\n", lib.c_str(), run + 1);
            } else {
                total = static_cast<uint32_t>(Number(v, "total"));
                fps = static_cast<uint32_t>(Number(v, "fps"));
                x = {true, Number(v, "wall"), Number(v, "shown"), Number(v, "shown") / Number(v, "wall"),
                     Number(v, "maxgap")};
                std::printf("  %s run %d: %.2f s, %.0f of %u pictures (%.0f/s), largest gap %.0f frames, longest"
                            " wait between pictures %.0f ms, %.0f out of order\n",
                            lib.c_str(), run + 1, x.wall, x.shown, total, x.rate, x.gap, Number(v, "maxstall_ms"),
                            Number(v, "backwards"));
            }
            runs[lib].push_back(x);
        }
        const FfmpegRate ff = FfmpegBenchmark(rec.path);
        ffRates.push_back(ff.fps);
        std::printf("  ffmpeg -benchmark run %d: %.0f frames/s (%lld frames)\n", run + 1, ff.fps,
                    static_cast<long long>(ff.frames));
        std::fflush(stdout);
    }
    // A child that reported a rate of 0 would make the duration infinite, so the recording's own
    // rate is used instead.
    if (fps == 0)
        fps = kFps;
    // 1500 frames at 25 give 60 s, so the ideal time at 16x is 3.75 s and 16x needs 400 pictures a
    // second.
    const double duration = total / static_cast<double>(fps);
    const double ideal = duration / 16;
    const double needed = 16.0 * fps;
    const double ffMedian = Median(ffRates);
    std::printf("  ffmpeg: %s; 16x needs %.0f/s\n", Spread(Summarise(ffRates), "frames/s", 0).c_str(), needed);
    for (const std::string &lib : o.libraries) {
        std::vector<double> wall, rate, gap, shown, wallRatio, rateRatio, gapRatio, evenGaps;
        for (size_t i = 0; i < runs[lib].size(); ++i) {
            const Run &x = runs[lib][i];
            if (!x.ok)
                continue;
            wall.push_back(x.wall);
            rate.push_back(x.rate);
            gap.push_back(x.gap);
            shown.push_back(x.shown);
            wallRatio.push_back(x.wall / ideal);
            if (std::isfinite(ffRates[i])) {
                // A rate ratio of 1 means as many pictures a second as the smaller of ffmpeg's
                // decode pace and the 16x need; a round with no ffmpeg rate adds no rate or gap
                // ratio.
                rateRatio.push_back(x.rate / std::min(ffRates[i], needed));
                evenGaps.push_back(EvenGap(ffRates[i], needed));
                gapRatio.push_back(x.gap / evenGaps.back());
            }
        }
        if (wall.empty()) {
            // No round reached the file end: the row gets FAIL directly, since there is no ratio
            // to judge.
            AddRow("16x wall time, " + rec.label, lib, "no end", Format("%.2f s", ideal), {}, "<= 1.05", {}, false);
            continue;
        }
        PrintRatios(lib + " wall / (duration/16)", wallRatio);
        PrintRatios(lib + " pictures/s / min(ffmpeg, 16x need)", rateRatio);
        PrintRatios(lib + " largest gap / even gap at ffmpeg's pace", gapRatio);
        AddRow("16x wall time, " + rec.label, lib, Format("%.2f s", Median(wall)),
               Format("%.2f s (%.0f s / 16)", ideal, duration), wallRatio, "<= 1.05",
               [](double r) { return r <= 1.05; });
        AddRow("16x pictures shown/s, " + rec.label, lib,
               Format("%.0f/s (%.0f of %u)", Median(rate), Median(shown), total),
               Format("min(ffmpeg %.0f/s, 16x %.0f/s)", ffMedian, needed), rateRatio, ">= 0.90",
               [](double r) { return r >= 0.9; });
        AddRow("16x largest frame gap, " + rec.label, lib, Format("%.0f frame(s)", Median(gap)),
               Format("%.0f (same tail per group at ffmpeg pace)", Median(evenGaps)), gapRatio, "<= 1.50 (ours)",
               [](double r) { return r <= 1.5; });
    }
}

// The top-level windows whose title names `file`, as xwininfo lists them
// (name, size and position), to check the sizes the programs really got.
std::string WindowsNaming(const std::string &file)
{
    // xwininfo lists every window under the root with its name, size and position; lines naming
    // the file are kept with their leading blanks removed and a four-space indent added.
    const ProcessResult r = RunProcess({"xwininfo", "-root", "-tree"}, 10, true);
    std::istringstream in(r.output);
    std::string line, found;
    while (std::getline(in, line))
        if (line.find(file) != std::string::npos) {
            line.erase(0, line.find_first_not_of(' '));
            found += "    " + line + "\n";
        }
    return found.empty() ? "    (no window naming it)\n" : found;
}

void MeasureWindow(const Options &o, const Recording &rec, const std::string &player, const std::string &mpv,
                   const std::string &ffplay)
{
    const char *display = std::getenv("DISPLAY");
    const std::string seconds = Format("%g", o.windowSeconds);
    std::printf("\n-- 1x for %s s, the player program vs mpv and ffplay in a %dx%d window: %s\n", seconds.c_str(),
                kPanelWidth, kPanelHeight, rec.label.c_str());
    // Without a display the player cannot open its window, so the figure is recorded as skipped.
    if (!display || !*display) {
        std::printf("  no display: the player needs one (bench/run-playback.sh runs under xvfb-run); skipped\n");
        AddRow("1x " + seconds + " s player CPU, " + rec.label, "player", "no display", "-", {}, "-");
        return;
    }
    if (player.empty()) {
        std::printf("  no player program beside playm4_bench: build the target player; skipped\n");
        AddRow("1x " + seconds + " s player CPU, " + rec.label, "player", "not built", "-", {}, "-");
        return;
    }
    const std::string file = Basename(rec.path);
    const std::string geometry = Format("%dx%d", kPanelWidth, kPanelHeight);
    // CPU is also read at a third of the time, when every program plays:
    // the difference is the CPU of steady playing, start-up left out.
    const double warm = o.windowSeconds / 3;
    struct Side {
        std::string name;
        std::vector<std::string> args;
        std::vector<double> cpu, steady, peak;  // per round; NaN when the round failed
    };
    // The player always comes first, so sides[0] is ours; mpv and ffplay are added only when
    // installed.
    std::vector<Side> sides = {{"player", {player, rec.path}, {}, {}, {}}};
    if (!mpv.empty())
        sides.push_back({"mpv",
                         {mpv, "--no-config", "--really-quiet", "--vo=x11", "--hwdec=no", "--no-audio", "--ao=null",
                          "--osc=no", "--geometry=" + geometry, rec.path},
                         {},
                         {},
                         {}});
    if (!ffplay.empty())
        sides.push_back({"ffplay",
                         {ffplay, "-nostats", "-loglevel", "error", "-an", "-x", std::to_string(kPanelWidth), "-y",
                          std::to_string(kPanelHeight), rec.path},
                         {},
                         {},
                         {}});
    for (int run = 0; run < o.runs; ++run) {
        for (Side &side : sides) {
            std::string windows;
            // Fifteen seconds of grace after SIGTERM; windows are listed only in the first round,
            // while the program is still up.
            const SampledProcess r = RunSampled(side.args, o.windowSeconds, 15, warm, [&](int) {
                if (run == 0)
                    windows = WindowsNaming(file);
            });
            // A round counts only if both CPU reads and the memory read worked, and the program
            // was still running at the sample.
            const bool ok = r.started && !r.endedEarly && r.cpuSeconds >= 0 && r.warmCpuSeconds >= 0 && r.peakMb > 0;
            // A failed round is stored as NaN rather than skipped, so index `run` stays the same
            // round on every side; with 12 s and the warm read at 4 s, steady is the CPU used from
            // 4 s to 12 s.
            side.cpu.push_back(ok ? r.cpuSeconds : std::nan(""));
            side.steady.push_back(ok ? r.cpuSeconds - r.warmCpuSeconds : std::nan(""));
            side.peak.push_back(ok ? r.peakMb : std::nan(""));
            if (ok)
                std::printf("  %s run %d: cpu %.2f s in %s s (%.2f s from %.0f s on), peak %.0f MB; closed in %.2f"
                            " s%s (exit %d)\n",
                            side.name.c_str(), run + 1, r.cpuSeconds, seconds.c_str(), side.steady.back(), warm,
                            r.peakMb, r.closeSeconds, r.killed ? ", killed" : "", r.exitCode);
            else
                std::printf("  %s run %d: ended before %s s (exit %d): %s\n", side.name.c_str(), run + 1,
                            seconds.c_str(), r.exitCode, r.output.substr(0, 300).c_str());
            if (!windows.empty())
                std::printf("  %s's windows:\n%s", side.name.c_str(), windows.c_str());
            std::fflush(stdout);
        }
    }
    for (const Side &side : sides)
        std::printf("  %s: cpu %s; from %.0f s on %s; peak %s\n", side.name.c_str(),
                    Spread(Summarise(side.cpu), "s", 2).c_str(), warm, Spread(Summarise(side.steady), "s", 2).c_str(),
                    Spread(Summarise(side.peak), "MB", 0).c_str());
    const Side &ours = sides[0];
    const std::string cpuFigure = "1x CPU, player program, first " + seconds + " s, " + rec.label;
    const std::string steadyFigure =
        Format("1x CPU, player program, %.0f s to %s s, ", warm, seconds.c_str()) + rec.label;
    const std::string peakFigure = "1x peak memory, player program, " + rec.label;
    // Without mpv the CPU rows have no reference; the peak row below is then added only when
    // ffplay is there.
    if (mpv.empty()) {
        AddRow(cpuFigure, "player", Format("%.2f s", Median(ours.cpu)), "mpv: not installed", {}, "-");
        AddRow(peakFigure, "player", Format("%.0f MB", Median(ours.peak)), "mpv: not installed", {}, "-");
    }
    for (size_t s = 1; s < sides.size(); ++s) {
        std::vector<double> cpuRatio, steadyRatio, peakRatio;
        for (int run = 0; run < o.runs; ++run) {
            // Ratios pair the same round on both sides; a NaN on either side makes that ratio NaN,
            // which Summarise drops.
            cpuRatio.push_back(ours.cpu[run] / sides[s].cpu[run]);
            steadyRatio.push_back(ours.steady[run] / sides[s].steady[run]);
            peakRatio.push_back(ours.peak[run] / sides[s].peak[run]);
        }
        const std::string &name = sides[s].name;
        // CPU is compared with mpv only; peak memory with each reference that ran.
        if (name == "mpv") {
            PrintRatios("player cpu / mpv", cpuRatio);
            PrintRatios("player cpu while playing / mpv", steadyRatio);
            AddRow(cpuFigure, "player", Format("%.2f s", Median(ours.cpu)),
                   Format("%.2f s mpv", Median(sides[s].cpu)), cpuRatio, "-");
            AddRow(steadyFigure, "player", Format("%.2f s", Median(ours.steady)),
                   Format("%.2f s mpv", Median(sides[s].steady)), steadyRatio, "-");
        }
        PrintRatios("player peak / " + name, peakRatio);
        AddRow(peakFigure, "player", Format("%.0f MB", Median(ours.peak)),
               Format("%.0f MB %s", Median(sides[s].peak), name.c_str()), peakRatio, "-");
    }
}

// Seek positions spread over the file, each at another place in its group
// (0: the key frame itself), so that back steps from them cross a key frame
// after a different number of steps or not at all.
std::vector<long> StepPositions(long total)
{
    // For 1500 frames, 30 groups: 6×50+0 = 300, round(9.9)=10 gives 502, 15 gives 756,
    // round(20.1)=20 gives 1010, round(25.5)=26 gives 1330. Each is kept below `total`.
    const long groups = total / kGop;
    const double where[] = {0.2, 0.33, 0.5, 0.67, 0.85};
    const long offset[] = {0, 2, 6, 10, 30};
    std::vector<long> positions;
    for (int i = 0; i < 5; ++i)
        positions.push_back(std::min(total - 1, std::lround(groups * where[i]) * kGop + offset[i]));
    return positions;
}

// Sorts back-step times (in the order taken: `steps` from each position)
// into: the first after a seek, later ones within the group, later ones
// across a key frame (from a key frame to the frame before it).
struct BackSteps {
    std::vector<double> first, within, across;
};

// `times` holds `steps` entries for each position in turn. Step k starts from frame positions[p] -
// k; from a multiple of kGop it steps back across a key frame. From 502, k=1 starts at 501
// (within) and k=2 at 500 (across). Missing or negative times, which mark failed steps, are
// skipped.
BackSteps SortBackSteps(const std::vector<double> &times, const std::vector<long> &positions, int steps)
{
    BackSteps sorted;
    for (size_t p = 0; p < positions.size(); ++p)
        for (int k = 0; k < steps; ++k) {
            const size_t i = p * steps + k;
            if (i >= times.size() || times[i] < 0)
                continue;
            const long from = positions[p] - k;
            if (k == 0)
                sorted.first.push_back(times[i]);
            else if (from % kGop == 0)
                sorted.across.push_back(times[i]);
            else
                sorted.within.push_back(times[i]);
        }
    return sorted;
}

// {300, 502, 756} gives "300,502,756", the form the steps child takes its positions in.
std::string JoinLongs(const std::vector<long> &values)
{
    std::string text;
    for (long v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

void MeasureSteps(const Options &o, const Recording &rec, const std::string &mpv)
{
    // Every recording is taken to have 25 × 60 = 1500 frames, so the forward steps start from
    // frame 500.
    const long total = static_cast<long>(kFps) * kSeconds;
    const std::vector<long> positions = StepPositions(total);
    const int backSteps = 12, forwardSteps = 20;
    const long forwardFrom = total / 3;
    std::printf("\n-- steps, paused, in a %dx%d window: %s; seeks to frames %s, %d back steps from each; %d"
                " forward steps from frame %ld\n",
                kPanelWidth, kPanelHeight, rec.label.c_str(), JoinLongs(positions).c_str(), backSteps, forwardSteps,
                forwardFrom);
    struct Round {
        bool ok = false;
        BackSteps back;
        std::vector<double> seek, forward;
    };
    // A round is added for every library and for mpv even when it failed, so index i is the same
    // round everywhere.
    std::map<std::string, std::vector<Round>> rounds;  // by library, and "mpv"
    const bool withMpv = o.mpvSteps && !mpv.empty();
    auto describe = [](const char *who, int run, const Round &x) {
        std::printf("  %s run %d: seek median %.1f ms (max %.1f); back step: first after a seek median %.1f ms (max"
                    " %.1f), within a group median %.2f ms (max %.1f), across a key frame median %.1f ms (max"
                    " %.1f)",
                    who, run + 1, Median(x.seek), Summarise(x.seek).max, Median(x.back.first),
                    Summarise(x.back.first).max, Median(x.back.within), Summarise(x.back.within).max,
                    Median(x.back.across), Summarise(x.back.across).max);
        if (!x.forward.empty())
            std::printf("; forward step median %.2f ms (max %.1f)", Median(x.forward), Summarise(x.forward).max);
        std::printf("\n");
    };
    for (int run = 0; run < o.runs; ++run) {
        for (const std::string &lib : o.libraries) {
            // The child gets the positions, the back steps per position, where and how far to step
            // forward, and the window size.
            const ProcessResult r =
                Child({"steps", lib, rec.path, JoinLongs(positions), std::to_string(backSteps),
                       std::to_string(forwardFrom), std::to_string(forwardSteps), std::to_string(kPanelWidth),
                       std::to_string(kPanelHeight)},
                      900);
            const Values v = ParseValues(r.output);
            Round x;
            if (r.exitCode == 0) {
                x.ok = true;
                x.seek = List(v, "seek_ms");
                x.forward = List(v, "forward_ms");
                x.back = SortBackSteps(List(v, "back_ms"), positions, backSteps);
                describe(lib.c_str(), run, x);
                const std::vector<double> seekLanded = List(v, "seek_landed"), backLanded = List(v, "back_landed");
                int wrong = 0;
                // Each seek should land on its position and each series of back steps 12 frames
                // before it: from 756 the back steps should end on 744.
                for (size_t i = 0; i < positions.size(); ++i)
                    wrong += (i >= seekLanded.size() || seekLanded[i] != positions[i]) +
                             (i >= backLanded.size() || backLanded[i] != positions[i] - backSteps);
                if (wrong || Number(v, "not_drawn") != 0 ||
                    Number(v, "forward_landed") != Number(v, "forward_expected"))
                    std::printf("    ! %s landed: seeks %s, after the back steps %s, forward %.0f of %.0f; %.0f"
                                " pictures not drawn\n",
                                lib.c_str(), v.count("seek_landed") ? v.at("seek_landed").c_str() : "?",
                                v.count("back_landed") ? v.at("back_landed").c_str() : "?",
                                Number(v, "forward_landed"), Number(v, "forward_expected"), Number(v, "not_drawn"));
                if (run == 0)
                    std::printf("    (window: %s)\n", v.count("window") ? v.at("window").c_str() : "?");
            }
            rounds[lib].push_back(x);
        }
        if (withMpv) {
            Round x;
            // A fresh mpv for each round, started paused.
            MpvSession session(mpv, rec.path);
            std::vector<double> back;
            std::string landed;
            bool ok = session.Connected();
            for (long position : positions) {
                if (!ok)
                    break;
                // Seeks in seconds, position / 25: 502 becomes 20.080000 s; timed until mpv
                // reports the playback-restart event that follows the seek.
                const double seek = session.Command(
                    Format("[\"seek\", \"%.6f\", \"absolute\", \"exact\"]", position / static_cast<double>(kFps)),
                    "playback-restart", 20000);
                // Any failed command ends this round's remaining seeks and steps, and the round
                // gives no figure.
                ok = seek >= 0;
                x.seek.push_back(seek);
                const long at = session.FrameNumber();
                for (int k = 0; ok && k < backSteps; ++k) {
                    const double ms = session.Command("[\"frame-back-step\"]", "playback-restart", 20000);
                    ok = ms >= 0;
                    back.push_back(ms);
                }
                // Records the frame after the seek and after the back steps, as "at->after" pairs.
                landed += Format("%s%ld->%ld", landed.empty() ? "" : ", ", at, session.FrameNumber());
            }
            if (ok) {
                x.ok = true;
                x.back = SortBackSteps(back, positions, backSteps);
                describe("mpv", run, x);
                std::printf("    mpv landed (after the seek -> after the back steps): %s\n", landed.c_str());
            } else {
                std::printf("  mpv run %d: no figure (%s)\n", run + 1,
                            session.Connected() ? session.Error().c_str() : "no IPC connection");
            }
            // mpv's rounds leave `forward` empty, so describe prints no forward step for them.
            rounds["mpv"].push_back(x);
        }
        std::fflush(stdout);
    }
    // When mpv was not run this creates an empty list, and the size check below then gives no
    // ratios.
    const std::vector<Round> &ref = rounds["mpv"];
    using Pick = std::function<const std::vector<double> &(const Round &)>;
    const std::pair<std::string, Pick> kinds[] = {
        {"back step, first after a seek", [](const Round &x) -> const std::vector<double> & { return x.back.first; }},
        {"back step within a group", [](const Round &x) -> const std::vector<double> & { return x.back.within; }},
        {"back step across a key frame", [](const Round &x) -> const std::vector<double> & { return x.back.across; }},
        {"exact seek", [](const Round &x) -> const std::vector<double> & { return x.seek; }},
    };
    for (const std::string &lib : o.libraries) {
        const std::vector<Round> &ours = rounds[lib];
        for (const auto &[name, pick] : kinds) {
            std::vector<double> oursMedian, refMedian, ratio;
            for (size_t i = 0; i < ours.size(); ++i) {
                if (!ours[i].ok)
                    continue;
                oursMedian.push_back(Median(pick(ours[i])));
                // A ratio is taken only when mpv's round of the same index also worked; our
                // medians are kept either way.
                if (i < ref.size() && ref[i].ok) {
                    refMedian.push_back(Median(pick(ref[i])));
                    ratio.push_back(oursMedian.back() / refMedian.back());
                }
            }
            if (oursMedian.empty())
                continue;
            const std::string figure = name + ", median, " + rec.label;
            if (!ratio.empty())
                PrintRatios(lib + " " + name + " / mpv", ratio);
            AddRow(figure, lib, Format("%.2f ms", Median(oursMedian)),
                   withMpv ? Format("%.1f ms mpv", Median(refMedian))
                           : (mpv.empty() ? "mpv: not installed" : "mpv: skipped"),
                   ratio, "-");
        }
        // Compares our own back steps within a group with our forward steps, round by round, with
        // no outside reference.
        std::vector<double> back, forward, backForward;
        for (const Round &x : ours)
            if (x.ok) {
                back.push_back(Median(x.back.within));
                forward.push_back(Median(x.forward));
                backForward.push_back(back.back() / forward.back());
            }
        if (!backForward.empty()) {
            PrintRatios(lib + " back step within a group / forward step", backForward);
            AddRow("back step within a group vs forward step (ours), " + rec.label, lib,
                   Format("%.2f ms back", Median(back)), Format("%.2f ms forward", Median(forward)), backForward,
                   "-");
        }
    }
}

void MeasureOpen(const Options &o, const Recording &rec)
{
    std::printf("\n-- open to first picture (whole process): %s\n", rec.label.c_str());
    std::map<std::string, std::vector<double>> ms;  // per round; NaN when a round failed
    // At least 5 rounds, whatever --runs says.
    const int runs = std::max(o.runs, 5);
    for (int run = 0; run < runs; ++run) {
        for (const std::string &lib : o.libraries) {
            const ProcessResult r = Child({"first", lib, rec.path}, 60);
            // The wall time of the whole child process, start-up included, in ms; NaN when it
            // failed.
            ms[lib].push_back(r.exitCode == 0 ? r.wallSeconds * 1000 : std::nan(""));
        }
        const ProcessResult r = RunProcess(
            {g_ffmpeg, "-nostdin", "-v", "error", "-i", rec.path, "-frames:v", "1", "-f", "null", "-"}, 60);
        ms["ffmpeg"].push_back(r.exitCode == 0 ? r.wallSeconds * 1000 : std::nan(""));
    }
    std::printf("  ffmpeg -frames:v 1: %s\n", Spread(Summarise(ms["ffmpeg"]), "ms").c_str());
    for (const std::string &lib : o.libraries) {
        const Stats s = Summarise(ms[lib]);
        if (s.count == 0)
            continue;
        std::printf("  %s: %s\n", lib.c_str(), Spread(s, "ms").c_str());
        std::vector<double> ratio;
        // Every round adds one value per library and one for ffmpeg, so index `run` pairs the same
        // round.
        for (int run = 0; run < runs; ++run)
            ratio.push_back(ms[lib][run] / ms["ffmpeg"][run]);
        PrintRatios(lib + " / ffmpeg", ratio);
        AddRow("open to first picture (process), " + rec.label, lib, Format("%.0f ms", s.median),
               Format("%.0f ms ffmpeg", Median(ms["ffmpeg"])), ratio, "<= 1.00", [](double r) { return r <= 1.0; });
    }
}

void MeasureRespond(const Options &o, const std::string &path)
{
    std::printf("\n-- right after OpenFile + Play on a 30-minute recording (352x288 H.264): %s\n", path.c_str());
    const char *keys[] = {"stop_ms", "pause_ms", "playedtime_ms", "close_ms"};
    const char *names[] = {"Stop", "Pause", "GetPlayedTimeEx", "CloseFile"};
    // Keyed by library name plus key, such as "PlayM4stop_ms"; every round's values are pooled,
    // not kept per round.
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
            // Judged on the worst value over all rounds rather than on a ratio: a maximum of 20 ms
            // or less passes.
            AddRow(std::string(names[i]) + " after Open+Play, 30 min (worst of " + std::to_string(s.count) + ")",
                   lib, Format("%.1f ms (median %.1f)", s.max, s.median), "-", {}, "<= 20 ms", {}, s.max <= 20.0);
        }
    }
}

void MeasureDecode(const Options &o, const Recording &rec)
{
    std::printf("\n-- decode flat out, our reader + decoder in a child process vs ffmpeg -benchmark: %s\n",
                rec.label.c_str());
    std::vector<double> ours, ref, ratio;
    for (int run = 0; run < o.runs; ++run) {
        // The "core" argument stands in the library's place; the same ffmpeg run follows within
        // the round.
        const ProcessResult r = Child({"decode", "core", rec.path}, 900);
        const Values v = ParseValues(r.output);
        const double fps = r.exitCode == 0 ? Number(v, "fps") : std::nan("");
        const FfmpegRate ff = FfmpegBenchmark(rec.path);
        std::printf("  run %d: ours %.0f frames/s (%.0f frames), ffmpeg %.0f frames/s (%lld frames)\n", run + 1, fps,
                    Number(v, "frames"), ff.fps, static_cast<long long>(ff.frames));
        ours.push_back(fps);
        ref.push_back(ff.fps);
        // NaN when either side failed, so that round drops out of the summary.
        ratio.push_back(fps / ff.fps);
        std::fflush(stdout);
    }
    PrintRatios("ours / ffmpeg", ratio);
    AddRow("decode flat out (reader+decoder), " + rec.label, "core", Format("%.0f/s", Median(ours)),
           Format("%.0f/s ffmpeg", Median(ref)), ratio, "-");
}

void PrintTable()
{
    std::vector<std::vector<std::string>> cells = {
        {"figure", "library", "ours (median)", "reference (median)", "ratio median", "ratio min-max (rounds)",
         "target", "pass/fail"}};
    for (const Row &r : g_rows)
        cells.push_back({r.figure, r.library, r.ours, r.reference,
                         r.ratio.count ? Format("%.2f", r.ratio.median) : "-",
                         r.ratio.count ? Format("%.2f-%.2f (%zu)", r.ratio.min, r.ratio.max, r.ratio.count) : "-",
                         r.target, r.verdict});
    // Each column is as wide as its widest cell, header included; cells are padded with spaces to
    // that width.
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
        // A rule of dashes goes under the header only, two wider than each column to cover the
        // blanks around it.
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
        "                    [--libraries LIST] [--window-both-codecs] [--no-mpv-steps]\n"
        "  --cache DIR          where generated recordings are kept (default /tmp/player-bench)\n"
        "  --runs N             rounds of each figure (default 3; open to first picture: at least 5)\n"
        "  --window-seconds S   seconds each program plays at 1x in its window (default 12)\n"
        "  --figures LIST       comma-separated: 16x,window,steps,open,respond,decode (default all)\n"
        "  --libraries LIST     comma-separated: PlayM4,HXPLAY,DHPLAY (default PlayM4,HXPLAY)\n"
        "  --window-both-codecs 1x window figures for 1080p H.265 too (default H.264 only)\n"
        "  --no-mpv-steps       skip mpv's seeks and back steps\n"
        "Run it under a display (xvfb-run -a) for the window figures; bench/run-playback.sh does.\n");
}

// A set, so repeated names count once and come back in sorted order.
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

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Checked before any option parsing, so a child does no set-up and prints only what RunChild
    // prints.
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
            // Descending order puts "PlayM4" before "HXPLAY" before "DHPLAY".
            std::sort(o.libraries.begin(), o.libraries.end(), std::greater<>());  // PlayM4 first
        } else if (a == "--window-both-codecs")
            o.windowBothCodecs = true;
        else if (a == "--no-mpv-steps" || a == "--no-mpv-back-step")
            o.mpvSteps = false;
        else {
            Usage();
            // --help and -h exit 0; any unknown option exits 2.
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // The dummy SDL audio driver, set only when none is set, is inherited by every child; 0 keeps
    // a value already in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    g_self = std::filesystem::read_symlink("/proc/self/exe").string();
    g_ffmpeg = FindProgram("ffmpeg");
    if (g_ffmpeg.empty())
        g_ffmpeg = FFMPEG_EXECUTABLE;
    const std::string mpv = FindProgram("mpv"), ffplay = FindProgram("ffplay");
    // The player program is built into the same folder as this benchmark.
    std::string player = (std::filesystem::path(g_self).parent_path() / "player").string();
    // Not executable: the name is cleared, and MeasureWindow then records "not built".
    if (access(player.c_str(), X_OK) != 0)
        player.clear();
    std::filesystem::create_directories(o.cache);

    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    const std::string loadBefore = Load();
    std::printf("playm4_bench: %s, %ld processors, load average %s at start\n", date, sysconf(_SC_NPROCESSORS_ONLN),
                loadBefore.c_str());
    // git describe names the source state; its trailing newline is trimmed, and without git the
    // revision reads "unknown".
    const ProcessResult commit = RunProcess({"git", "-C", BENCH_SOURCE_DIR, "describe", "--always", "--dirty"}, 10, true);
    std::string revision = commit.exitCode == 0 ? commit.output : "unknown\n";
    revision.erase(revision.find_last_not_of("\n") + 1);
    std::printf("build: %s of source %s, libraries from %s\n", BENCH_BUILD_TYPE, revision.c_str(),
                PLAYBACK_LIBRARY_FOLDER);
    std::printf("ffmpeg: %s; ffplay: %s; mpv: %s; player: %s; display: %s\n", g_ffmpeg.c_str(),
                ffplay.empty() ? "not installed" : ffplay.c_str(), mpv.empty() ? "not installed" : mpv.c_str(),
                player.empty() ? "not built" : player.c_str(),
                std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none");
    std::printf("rounds per figure: %d; each round has its own reference figure, ratios are taken per round\n",
                o.runs);
    std::fflush(stdout);

    std::vector<Recording> recordings;
    // Four recordings, 704x576 and 1920x1080 each in H.264 and H.265, in that order, so front() is
    // 704x576 H.264.
    for (const char *size : {"704x576", "1920x1080"})
        for (const char *codec : {"h264", "hevc"}) {
            Recording r;
            r.size = size;
            r.codec = codec;
            r.label = std::string(size) + (r.codec == "h264" ? " H.264" : " H.265");
            r.path = o.cache + "/bench-" + size + "-" + codec + "-60s-g50.mp4";
            if (!Generate(r.path, size, codec, kSeconds, kGop))
                return 1;
            recordings.push_back(r);
        }
    {
        // Copies the 704x576 H.264 entry, size and codec included, so it counts as H.264 wherever
        // the figures select by codec.
        Recording dhav = recordings.front();  // 704x576 H.264
        dhav.label += " DHAV";
        dhav.path = o.cache + "/bench-704x576-h264-60s-g50.dav";
        if (!GenerateDhav(recordings.front().path, dhav.path))
            return 1;
        recordings.push_back(dhav);
    }
    std::string longPath;
    // The 30-minute recording is made only when the respond figure is asked for; any failed
    // generation ends the run with exit code 1.
    if (o.figures.count("respond") && !GenerateLong(o.cache, longPath))
        return 1;

    const auto started = Clock::now();
    if (o.figures.count("16x"))
        for (const Recording &r : recordings) {
            Measure16x(o, r);
            std::fflush(stdout);
        }
    if (o.figures.count("window")) {
        if (mpv.empty())
            std::printf("\nmpv: not installed\n");
        for (const Recording &r : recordings)
            if (r.size == "1920x1080" && (r.codec == "h264" || o.windowBothCodecs)) {
                MeasureWindow(o, r, player, mpv, ffplay);
                std::fflush(stdout);
            }
    }
    if (o.figures.count("steps"))
        for (const Recording &r : recordings) {
            MeasureSteps(o, r, mpv);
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
        for (const Recording &r : recordings) {
            MeasureDecode(o, r);
            std::fflush(stdout);
        }

    // The load averages before and after show whether other work on the machine shared the
    // measuring time.
    std::printf("\n== %s build; load average %s at start, %s at end; %.0f s of measuring\n", BENCH_BUILD_TYPE,
                loadBefore.c_str(), Load().c_str(),
                std::chrono::duration<double>(Clock::now() - started).count());
    PrintTable();
    return 0;
}

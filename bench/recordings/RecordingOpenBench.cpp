// recording_open_bench: how soon a large recording is usable. For a
// recording of about 1 GB in each series' container (made once, at benchmark
// time, from a synthetic 720p clip), read from a cold cache (the file's pages
// are dropped from the page cache before every run):
//   - length and seek: from the start of OpenFile until the library answers
//     a length and a seek by time to the middle has landed;
//   - index: until the library tells that its frame index is complete,
//     against `cat FILE > /dev/null` on the same cold file;
//   - peak memory of the process that opened and indexed it, against
//     `ffprobe -count_packets` on the same file (where FFmpeg reads it).
// Each figure is the median of --runs runs; the table gives the ratios.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "playback/include/PlayM4.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kUnknown = 0xFFFFFFFFu;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Drops the file's pages from the page cache (written pages are flushed
// first), so that the next read comes from the disk.
bool DropFromCache(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// ------------------------------------------------------------------ child

std::atomic<bool> g_indexed{false};
void PLAYAPI OnIndexed(int32_t, void *) { g_indexed = true; }

template <typename F>
F Symbol(void *library, const char *name)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(symbol);
}

// Opens `path` with libPlayM4.so (which opens every series' container) and
// prints LENGTH_SEEK_MS, INDEX_MS and the answers it got.
int RunChild(const std::string &libraryFolder, const std::string &path)
{
    void *library = dlopen((libraryFolder + "/libPlayM4.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto getPort = Symbol<decltype(&PlayM4_GetPort)>(library, "PlayM4_GetPort");
    auto openFile = Symbol<decltype(&PlayM4_OpenFile)>(library, "PlayM4_OpenFile");
    auto closeFile = Symbol<decltype(&PlayM4_CloseFile)>(library, "PlayM4_CloseFile");
    auto fileTime = Symbol<decltype(&PlayM4_GetFileTime)>(library, "PlayM4_GetFileTime");
    auto totalFrames = Symbol<decltype(&PlayM4_GetFileTotalFrames)>(library, "PlayM4_GetFileTotalFrames");
    auto seekMs = Symbol<decltype(&PlayM4_SetPlayedTimeEx)>(library, "PlayM4_SetPlayedTimeEx");
    auto playedMs = Symbol<decltype(&PlayM4_GetPlayedTimeEx)>(library, "PlayM4_GetPlayedTimeEx");
    auto onIndexed = Symbol<decltype(&PlayM4_SetFileRefCallBack)>(library, "PlayM4_SetFileRefCallBack");

    int32_t port = -1;
    if (!getPort(&port))
        return 3;
    onIndexed(port, &OnIndexed, nullptr);
    const auto start = Clock::now();
    if (!openFile(port, path.c_str())) {
        std::printf("OPEN_FAILED=1\n");
        return 4;
    }
    const double openMs = MsSince(start);
    uint32_t seconds = 0;
    while (MsSince(start) < 120'000) {
        seconds = fileTime(port);
        if (seconds != 0 && seconds != kUnknown)
            break;
        std::this_thread::sleep_for(1ms);
    }
    const double lengthMs = MsSince(start);
    const bool sought = seconds != 0 && seconds != kUnknown && seekMs(port, seconds * 500);
    const double lengthSeekMs = MsSince(start);
    const uint32_t landedMs = playedMs(port);
    while (!g_indexed && MsSince(start) < 600'000)
        std::this_thread::sleep_for(1ms);
    const double indexMs = g_indexed ? MsSince(start) : -1;
    std::printf("OPEN_MS=%.1f\nLENGTH_MS=%.1f\nLENGTH_SEEK_MS=%.1f\nINDEX_MS=%.1f\nSECONDS=%u\nFRAMES=%u\n"
                "SEEK_OK=%d\nLANDED_MS=%u\n",
                openMs, lengthMs, sought ? lengthSeekMs : -1.0, indexMs, seconds, totalFrames(port), sought ? 1 : 0,
                landedMs);
    std::fflush(stdout);
    closeFile(port);
    return 0;
}

std::map<std::string, std::string> Fields(const std::string &output)
{
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at < output.size()) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (const size_t eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return fields;
}

double Field(const std::map<std::string, std::string> &fields, const std::string &name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? -1 : std::atof(it->second.c_str());
}

// ----------------------------------------------------------------- parent

struct Options {
    std::string cache = "/tmp/player-bench-recordings";
    int sizeMb = 1024;
    int runs = 3;
    std::vector<std::string> series{"hik", "dah", "hxv", "xmv", "tan", "mkv", "mp4", "264"};
};

// Runs a command that writes `output` (its last argument), into a temporary
// name first, so that an interrupted run leaves nothing that looks made.
bool MakeOnce(std::vector<std::string> args, const std::string &output)
{
    if (fs::exists(output))
        return true;
    const std::string part = output + ".part" + fs::path(output).extension().string();
    args.push_back(part);
    const ProcessResult r = RunProcess(args, 3600, true);
    if (r.exitCode != 0) {
        std::fprintf(stderr, "failed (%d): %s\n%s\n", r.exitCode, args.front().c_str(), r.output.c_str());
        fs::remove(part);
        return false;
    }
    fs::rename(part, output);
    return true;
}

// A 60-second 720p clip with A-law sound, repeated (without re-encoding) to
// about `sizeMb`, then written in each series' container by mkrecording.
std::string MakeRecording(const Options &o, const std::string &series)
{
    fs::create_directories(o.cache);
    const std::string clip = o.cache + "/clip60.mkv";
    if (!MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t",
                   "60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-qp", "18", "-bf", "0", "-c:a",
                   "pcm_alaw", "-ac", "1", "-shortest"},
                  clip))
        return {};
    const std::string joined = o.cache + "/joined-" + std::to_string(o.sizeMb) + ".mkv";
    if (!fs::exists(joined)) {
        const auto repeats = std::max<uintmax_t>(1, (uintmax_t(o.sizeMb) << 20) / fs::file_size(clip));
        const std::string list = o.cache + "/list.txt";
        std::ofstream out(list);
        for (uintmax_t i = 0; i < repeats; ++i)
            out << "file '" << clip << "'\n";
        out.close();
        if (!MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list,
                       "-c", "copy"},
                      joined))
            return {};
    }
    // The containers FFmpeg reads, as they are: the joined clip itself, the
    // same in MP4 (whose sound cannot be A-law), and its video as a raw
    // H.264 stream (no times, no count).
    if (series == "mkv")
        return joined;
    if (series == "264") {
        const std::string path = o.cache + "/joined-" + std::to_string(o.sizeMb) + ".264";
        if (!MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-i", joined, "-c:v", "copy", "-an", "-f",
                       "h264"},
                      path))
            return {};
        return path;
    }
    if (series == "mp4") {
        const std::string path = o.cache + "/joined-" + std::to_string(o.sizeMb) + ".mp4";
        if (!MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-i", joined, "-c:v", "copy", "-c:a", "aac",
                       "-b:a", "32k"},
                      path))
            return {};
        return path;
    }
    const std::string path = o.cache + "/" + series + "-" + std::to_string(o.sizeMb) + ".rec";
    if (!MakeOnce({MKRECORDING_EXECUTABLE, "--series", series, joined}, path))
        return {};
    return path;
}

double CatMs(const std::string &path)
{
    DropFromCache(path);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return MsSince(start);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--child")
        return RunChild(argv[2], argv[3]);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--cache" && more) {
            o.cache = argv[++i];
        } else if (a == "--size-mb" && more) {
            o.sizeMb = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--runs" && more) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--series" && more) {
            o.series.clear();
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at)
                    o.series.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::printf("usage: %s [--cache DIR] [--size-mb N] [--runs N] [--series hik,dah,hxv,xmv,tan,mkv,mp4,264]\n",
                        argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string ffprobe = FindProgram("ffprobe");
    std::printf("%-5s %8s %9s %9s %9s %7s %9s %9s %7s  %s\n", "", "size MB", "len+seek", "index", "cat", "idx/cat",
                "peak MB", "ffprobe", "ratio", "answers");
    for (const std::string &series : o.series) {
        const std::string path = MakeRecording(o, series);
        if (path.empty()) {
            std::printf("%-5s could not be made\n", series.c_str());
            continue;
        }
        std::vector<double> lengthSeek, index, cat, peak, probePeak;
        std::map<std::string, std::string> last;
        for (int run = 0; run < o.runs; ++run) {
            cat.push_back(CatMs(path));
            DropFromCache(path);
            const ProcessResult r = RunProcess({self, "--child", PLAYBACK_LIBRARY_FOLDER, path}, 900, true);
            last = Fields(r.output);
            lengthSeek.push_back(Field(last, "LENGTH_SEEK_MS"));
            index.push_back(Field(last, "INDEX_MS"));
            peak.push_back(double(r.maxRssKb) / 1024);
            if (!ffprobe.empty() && series != "hxv" && series != "xmv" && series != "tan") {
                DropFromCache(path);
                const ProcessResult p = RunProcess({ffprobe, "-v", "error", "-count_packets", "-select_streams", "v:0",
                                                    "-show_entries", "stream=nb_read_packets", path},
                                                   900, true);
                if (p.exitCode == 0)
                    probePeak.push_back(double(p.maxRssKb) / 1024);
            }
        }
        const double mb = double(fs::file_size(path)) / (1 << 20);
        const double idx = Median(index), c = Median(cat), pk = Median(peak), pp = Median(probePeak);
        char answers[160];
        std::snprintf(answers, sizeof answers, "%s s, %s frames, seek landed at %s ms", last["SECONDS"].c_str(),
                      last["FRAMES"].c_str(), last["LANDED_MS"].c_str());
        std::printf("%-5s %8.0f %8.0fms %8.0fms %8.0fms %7.2f %9.1f %9s %7s  %s\n", series.c_str(), mb,
                    Median(lengthSeek), idx, c, idx > 0 && c > 0 ? idx / c : -1.0, pk,
                    pp > 0 ? std::to_string(int(pp)).c_str() : "-",
                    pp > 0 ? std::to_string(pk / pp).substr(0, 4).c_str() : "-", answers);
        std::fflush(stdout);
    }
    std::printf("\nlen+seek: OpenFile start to a length answered and a seek to the middle landed (target <= 300 ms).\n"
                "idx/cat: index complete / reading the cold file (target <= 1.2). ratio: peak memory / ffprobe "
                "-count_packets (target <= 1.2, containers FFmpeg reads).\nMedians of runs; every run from a cold "
                "cache (posix_fadvise DONTNEED).\n");
    return 0;
}

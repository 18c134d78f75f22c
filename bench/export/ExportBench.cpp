// export_bench: how fast player-export copies a large recording into MKV and
// how much memory it takes, against `ffmpeg -c copy` reading the same file
// with FFmpeg's own demuxer (dhav for the DHAV recording, mov for the MP4),
// and how fast its G.711 A-law sound is made AAC (times real time, one core).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "SoundTranscoder.h"

namespace fs = std::filesystem;

namespace {

// Defaults used when no flag is given; main keeps sizeMb and runs at least 1 and soundSeconds at
// least 10.
struct Options {
    // The recordings are built here once and reused by later runs; the timed outputs are written
    // here as well.
    std::string cache = "/tmp/player-bench-export";
    int sizeMb = 1024;
    int runs = 3;
    int soundSeconds = 3600;
    bool cold = false;  // the input's pages dropped before each run
};

// Appends a temporary path as the command's last argument and renames it to `output` only when the
// command exits 0. This means a failed or interrupted build never leaves a file that the existence
// check would later take as finished.
bool MakeOnce(std::vector<std::string> args, const std::string &output)
{
    // Any existing file counts as done; its content is not checked.
    if (fs::exists(output))
        return true;
    // The extension is repeated after ".part", e.g. "clip60.mkv" becomes "clip60.mkv.part.mkv", so
    // a tool that picks the format from the name still sees the real one.
    const std::string part = output + ".part" + fs::path(output).extension().string();
    args.push_back(part);
    const ProcessResult r = RunProcess(args, 7200, true);
    if (r.exitCode != 0) {
        std::fprintf(stderr, "failed (%d): %s\n%s\n", r.exitCode, args.front().c_str(), r.output.c_str());
        // The partial file is removed so that the next call builds it again from scratch.
        fs::remove(part);
        return false;
    }
    fs::rename(part, output);
    return true;
}

// A 60-second 720p clip with A-law sound, repeated without re-encoding to
// about `sizeMb`: as DHAV frames (mkrecording copies the H.264) and as MP4
// (AAC sound).
bool MakeRecordings(const Options &o, std::string &dah, std::string &mp4)
{
    fs::create_directories(o.cache);
    const std::string clip = o.cache + "/clip60.mkv";
    // A 25 fps test pattern in H.264 with a key frame every 50 frames (2 s) and no B-frames, plus
    // an 8 kHz mono A-law tone; -shortest ends it with the shorter input.
    if (!MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t",
                   "60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-qp", "18", "-bf", "0", "-c:a",
                   "pcm_alaw", "-ac", "1", "-shortest"},
                  clip))
        return false;
    // The size is part of the name, so recordings of different sizes coexist in the cache.
    const std::string joined = o.cache + "/joined-" + std::to_string(o.sizeMb) + ".mkv";
    if (!fs::exists(joined)) {
        // Integer division, floored at 1: for sizeMb 1024 and a 40 MiB clip, 1073741824 / 41943040
        // gives 25 repeats, about 1000 MiB, so the result can fall short of the target.
        const auto repeats = std::max<uintmax_t>(1, (uintmax_t(o.sizeMb) << 20) / fs::file_size(clip));
        const std::string list = o.cache + "/list.txt";
        // The concat list is rewritten each time; -safe 0 lets it name absolute paths.
        std::ofstream out(list);
        for (uintmax_t i = 0; i < repeats; ++i)
            out << "file '" << clip << "'\n";
        out.close();
        if (!MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list,
                       "-c", "copy"},
                      joined))
            return false;
    }
    dah = o.cache + "/dah-" + std::to_string(o.sizeMb) + ".dav";
    mp4 = o.cache + "/mp4-" + std::to_string(o.sizeMb) + ".mp4";
    // The MP4 is built only if the DHAV recording succeeded; it copies the video and makes the
    // sound AAC.
    return MakeOnce({MKRECORDING_EXECUTABLE, "--series", "dah", joined}, dah) &&
           MakeOnce({FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-i", joined, "-c:v", "copy", "-c:a", "aac",
                     "-f", "mp4"},
                    mp4);
}

// Takes its argument by value so the sort leaves the caller's vector alone. For an even count it
// returns the upper middle value, e.g. {1,2,3,4} gives 3, and an empty vector gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figure {
    // Medians of wall seconds, CPU seconds and peak resident memory in MiB (maxRssKb / 1024).
    double wall = 0, cpu = 0, rssMb = 0;
};

struct Pair {
    Figure ours, theirs;
    // A value above 1 means ours was faster.
    double speed = 0;  // the median of ffmpeg's wall time / ours, run by run
    // Set to false at the first failed run; later runs are then skipped.
    bool ok = true;
};

// Drops the file's pages from the page cache (a cold read, as after a
// reboot; pages being written back stay).
void DropCache(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Offset 0 and length 0 cover the whole file. If the open fails, nothing is dropped and
        // the run is warm.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// `runs` runs of each program in turn (ours, ffmpeg, ours, ...), so that a
// change in the machine's load reaches both; each output removed before
// its run, outside the time measured.
Pair Measure(const std::vector<std::string> &ours, const std::string &ourOutput, const std::vector<std::string> &theirs,
             const std::string &theirOutput, const std::string &input, bool cold, int runs)
{
    // Index 0 holds player-export's figures, index 1 ffmpeg's.
    std::vector<double> wall[2], cpu[2], rss[2], speed;
    Pair p;
    for (int i = 0; i < runs && p.ok; ++i) {
        for (int who = 0; who < 2 && p.ok; ++who) {
            const std::string &output = who == 0 ? ourOutput : theirOutput;
            // Removed before each run so that neither program finds an existing output file.
            fs::remove(output);
            if (cold)
                DropCache(input);
            const ProcessResult r = RunProcess(who == 0 ? ours : theirs, 3600, true);
            if (r.exitCode != 0) {
                std::fprintf(stderr, "%s failed (%d): %s\n", (who == 0 ? ours : theirs).front().c_str(), r.exitCode,
                             r.output.c_str());
                p.ok = false;
            }
            // A failed run's figures still go into the medians, but that round adds no speed
            // ratio.
            wall[who].push_back(r.wallSeconds);
            cpu[who].push_back(r.cpuSeconds);
            rss[who].push_back(double(r.maxRssKb) / 1024);
        }
        if (p.ok)
            speed.push_back(wall[1].back() / wall[0].back());
    }
    // Removes the outputs so that the cache keeps only the recordings.
    fs::remove(ourOutput);
    fs::remove(theirOutput);
    for (int who = 0; who < 2; ++who)
        (who == 0 ? p.ours : p.theirs) = Figure{Median(wall[who]), Median(cpu[who]), Median(rss[who])};
    p.speed = Median(speed);
    return p;
}

// Reads the whole file in 1 MiB chunks and discards them, so its pages are cached before the warm
// runs.
void WarmUp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // A short final read fails but has gcount > 0, so the loop makes one more pass and stops on
    // the next read, which yields nothing.
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
    }
}

double ThreadCpuSeconds()
{
    timespec t{};
    // Counts only this thread's CPU time.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// G.711 A-law at 8 kHz in 20-ms packets (a tone, encoded by FFmpeg's
// pcm_alaw encoder), made AAC by player-export's transcoder on this thread.
double AacTimesRealTime(int seconds)
{
    const AVCodec *alaw = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
    playback::AVCodecContextPtr enc(avcodec_alloc_context3(alaw));
    enc->sample_rate = 8000;
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->time_base = AVRational{1, 8000};
    if (avcodec_open2(enc.get(), alaw, nullptr) < 0)
        return 0;
    std::vector<playback::AVPacketPtr> packets;
    // 160 samples at 8000 Hz is 20 ms; 3600 s of sound gives 28,800,000 samples and 180,000
    // packets.
    const int perPacket = 160;
    for (int64_t at = 0; at < int64_t(seconds) * 8000; at += perPacket) {
        playback::AVFramePtr frame = playback::MakeFrame();
        frame->format = AV_SAMPLE_FMT_S16;
        frame->nb_samples = perPacket;
        av_channel_layout_default(&frame->ch_layout, 1);
        av_frame_get_buffer(frame.get(), 0);
        auto *s = reinterpret_cast<int16_t *>(frame->data[0]);
        for (int i = 0; i < perPacket; ++i)
            s[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(at + i) / 8000));
        // With a time base of 1/8000, the pts counts samples.
        frame->pts = at;
        avcodec_send_frame(enc.get(), frame.get());
        playback::AVPacketPtr p = playback::MakePacket();
        // Drains every packet the encoder has ready; p is moved out, so a new packet is allocated
        // for the next one.
        while (avcodec_receive_packet(enc.get(), p.get()) >= 0) {
            packets.push_back(std::move(p));
            p = playback::MakePacket();
        }
    }
    AVCodecParameters *par = avcodec_parameters_alloc();
    avcodec_parameters_from_context(par, enc.get());
    std::string why;
    auto t = player_export::SoundTranscoder::Open(*par, AVRational{1, 8000}, true, why);
    avcodec_parameters_free(&par);
    if (!t) {
        std::fprintf(stderr, "transcoder: %s\n", why.c_str());
        return 0;
    }
    std::vector<playback::AVPacketPtr> out;
    // Only Push and Finish are timed; the A-law packets were all made beforehand.
    const double start = ThreadCpuSeconds();
    for (const auto &p : packets) {
        t->Push(*p, out);
        // Output packets are dropped after each push so that `out` does not grow.
        out.clear();
    }
    // Finish flushes whatever the transcoder still holds, inside the timed span.
    t->Finish(out);
    const double cpu = ThreadCpuSeconds() - start;
    // Seconds of sound per CPU second: 3600 s transcoded in 12 s of CPU gives 300x; it returns 0
    // when no CPU time was measured.
    return cpu > 0 ? seconds / cpu : 0;
}

}  // namespace

// If /proc/loadavg cannot be read, the three values stay 0.00.
std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument, or yields "" when there is none; atoi("") is 0, which the
        // clamps then raise.
        const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--size-mb")
            o.sizeMb = std::max(1, std::atoi(next().c_str()));
        else if (a == "--runs")
            o.runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--cache")
            o.cache = next();
        else if (a == "--sound-seconds")
            o.soundSeconds = std::max(10, std::atoi(next().c_str()));
        else if (a == "--cold")
            o.cold = true;
        else {
            std::printf("usage: export_bench [--size-mb N (1024)] [--runs N (3)] [--cache DIR (%s)]\n"
                        "                    [--sound-seconds S (3600)] [--cold]\n"
                        "--cold drops the input's pages from the cache before each run (posix_fadvise DONTNEED)\n",
                        o.cache.c_str());
            // Any unknown option prints usage; --help exits 0 and anything else exits 2.
            return a == "--help" ? 0 : 2;
        }
    }
    std::string dah, mp4;
    std::fprintf(stderr, "making the recordings in %s (once)...\n", o.cache.c_str());
    if (!MakeRecordings(o, dah, mp4))
        return 1;
    std::printf("%-5s %6s | player-export: %6s %6s %6s %8s | ffmpeg -c copy: %6s %6s %6s %8s | %6s %6s %6s\n", "input",
                "MB", "wall s", "MB/s", "cpu s", "peak MB", "wall s", "MB/s", "cpu s", "peak MB", "speed", "cpu", "memory");
    bool ok = true;
    const std::string loadBefore = LoadAverage();
    for (const auto &[name, input] : {std::pair{"dah", dah}, std::pair{"mp4", mp4}}) {
        // In warm mode the input is read once before its runs; in cold mode each run drops its
        // pages instead.
        if (!o.cold)
            WarmUp(input);
        // MiB, used for the MB/s columns.
        const double mb = double(fs::file_size(input)) / (1 << 20);
        const std::string out = o.cache + "/out.mkv", ffOut = o.cache + "/out-ffmpeg.mkv";
        const Pair p = Measure({PLAYER_EXPORT_EXECUTABLE, input, "-y", "--progress", "none", "-o", out}, out,
                               {FFMPEG_EXECUTABLE, "-nostdin", "-v", "error", "-y", "-i", input, "-c", "copy", ffOut},
                               ffOut, input, o.cold, o.runs);
        // A failure marks the exit status but does not stop measuring the other input.
        ok = ok && p.ok;
        const Figure &ours = p.ours, &theirs = p.theirs;
        // The ratios are speed (ffmpeg's wall time over ours, per run), cpu = ffmpeg's CPU over
        // ours, and memory = our peak over ffmpeg's.
        std::printf("%-5s %6.0f | %15s %6.2f %6.0f %6.2f %8.1f | %15s %6.2f %6.0f %6.2f %8.1f | %5.2fx %5.2fx %5.2fx\n",
                    name, mb, "", ours.wall, mb / ours.wall, ours.cpu, ours.rssMb, "", theirs.wall, mb / theirs.wall,
                    theirs.cpu, theirs.rssMb, p.speed, theirs.cpu / ours.cpu, ours.rssMb / theirs.rssMb);
    }
    std::printf("%s cache; load average (1, 5, 15 min) at the start: %s, at the end: %s\n", o.cold ? "cold" : "warm",
                loadBefore.c_str(), LoadAverage().c_str());
    std::printf("speed = median of ffmpeg's wall time / ours, run by run (target >= 0.8; ours includes the fsync\n"
                "before the rename),\n"
                "cpu = ffmpeg's CPU time / ours, memory = our peak / ffmpeg's (target <= 1.2)\n");
    // Runs in this process after the export timings, so it adds no load to them.
    const double aac = AacTimesRealTime(o.soundSeconds);
    std::printf("G.711 A-law 8 kHz -> AAC: %.0fx real time on one core (%d s of sound; target >= 100x)\n", aac,
                o.soundSeconds);
    return ok ? 0 : 1;
}

// player-export: writes recordings the player opens as MP4 or MKV files any
// player plays (see ExportOptions.cpp for the command line and ExitCode.h for
// the exit codes).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#include "Cancel.h"
#include "Diagnostics.h"
#include "ExportJob.h"
#include "RecordingInfo.h"

using namespace player_export;

namespace {

// stat follows symbolic links; a missing path counts as not a folder.
bool IsFolder(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunInfo(const ExportOptions &o)
{
    // Each input is tried even after others fail, and the largest failure code seen is returned.
    int worst = kDone;
    for (const std::string &input : o.inputs) {
        RecordingInfo info;
        const Failure f = ReadRecordingInfo(input, CancelFlag(), info);
        if (f) {
            std::fprintf(stderr, "player-export: %s: %s\n", input.c_str(), f.message.c_str());
            // In JSON mode a failed input still writes one object on its own stdout line, so the
            // output keeps one line per input.
            if (o.json)
                std::printf("{\"input\":%s,\"error\":{\"code\":%d,\"message\":%s}}\n", JsonString(input).c_str(),
                            f.code, JsonString(f.message).c_str());
            worst = std::max(worst, f.code);
            continue;
        }
        std::fputs((o.json ? InfoJson(info) + "\n" : InfoText(info)).c_str(), stdout);
    }
    std::fflush(stdout);
    return worst;
}

int RunExports(const ExportOptions &o)
{
    // Auto shows a bar only when stderr is a terminal, so redirected logs get no bar.
    const ProgressStyle style =
        o.progress == ProgressStyle::Auto ? (isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::None) : o.progress;
    const auto sink = MakeProgressSink(style, stderr);
    // A single input is also written into a folder when the output names an existing one.
    const bool toFolder = o.inputs.size() > 1 || IsFolder(o.output);
    if (o.inputs.size() > 1 && !IsFolder(o.output)) {
        sink->Error(o.inputs.front(), kBadArguments, "Several inputs need an existing folder as output: " + o.output);
        return kBadArguments;
    }
    std::vector<ExportRequest> requests;
    std::set<std::string> targets;
    for (const std::string &input : o.inputs) {
        ExportRequest r;
        r.input = input;
        r.from = o.from;
        r.to = o.to;
        r.camera = o.camera;
        r.overwrite = o.overwrite;
        // The file name only guides the format for a single-file output; inside a folder no name
        // is given.
        r.format = ResolveFormat(o.format, toFolder ? std::string() : o.output);
        if (toFolder)
            r.output = (std::filesystem::path(o.output) /
                        (std::filesystem::path(input).stem().string() + (r.format == OutputFormat::Mkv ? ".mkv" : ".mp4")))
                           .string();
        else
            r.output = o.output;
        // Inputs with the same stem in different folders collide here, and this is caught before
        // any export starts.
        if (!targets.insert(r.output).second) {
            sink->Error(input, kBadArguments, "Two inputs would be written to " + r.output);
            return kBadArguments;
        }
        requests.push_back(std::move(r));
    }
    // Workers share this counter; fetch_add hands each request index to exactly one worker.
    std::atomic<size_t> next{0};
    std::atomic<int> worst{kDone};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < requests.size();) {
            const ExportRequest &r = requests[i];
            const ExportResult result = RunExport(r, CancelFlag(), sink.get());
            int code = result.failure.code;
            if (code == kDone) {
                sink->Done(r.input, r.output, result.frames, result.lengthMs);
            } else {
                sink->Error(r.input, code, result.failure.message);
            }
            // Raises worst to code without a lock: a failed compare_exchange_weak reloads seen,
            // and the loop stops once code is no larger.
            for (int seen = worst.load(); code > seen && !worst.compare_exchange_weak(seen, code);) {
            }
        }
    };
    // The calling thread is itself a worker, so only threads - 1 more are started: jobs 4 with 2
    // inputs starts one extra thread.
    const size_t threads = std::min<size_t>(static_cast<size_t>(o.jobs), requests.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    return worst.load();
}

}  // namespace

int main(int argc, char **argv)
{
    CancelOnSignals();
    playback::ConfigureFFmpegLog();
    // argv[0], the program name, is left out.
    const OptionsParse parsed = ParseExportOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "player-export: %s\n(player-export --help shows the options)\n", parsed.error.c_str());
        return kBadArguments;
    }
    const ExportOptions &o = *parsed.options;
    if (o.help) {
        std::fputs(Usage().c_str(), stdout);
        return kDone;
    }
    if (o.version) {
        std::printf("player-export %s\n", PLAYER_VERSION);
        return kDone;
    }
    try {
        const int code = o.info ? RunInfo(o) : RunExports(o);
        // A run that was cancelled and failed reports at least kCancelled, even when its own
        // failure code is lower.
        return CancelFlag().load() && code != kDone ? std::max(code, static_cast<int>(kCancelled)) : code;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "player-export: internal error: %s\n", e.what());
        return kInternal;
    }
}

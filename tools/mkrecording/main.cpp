// mkrecording: writes recordings of a device series from any video or from a
// synthetic test pattern. See UsageText() for the command line.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "MkRecordingOptions.h"
#include "RecordingJobs.h"

int main(int argc, char **argv)
{
    // Drops argv[0], so the parser sees only the options.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine cmd = ParseCommandLine(args);
    if (cmd.help) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitOk;
    }
    // A parse error prints its message and then the usage text to stderr, and exits with the code
    // the parser chose.
    if (!cmd.error.empty()) {
        std::fprintf(stderr, "mkrecording: %s\n\n%s", cmd.error.c_str(), UsageText().c_str());
        return cmd.exitCode;
    }
    // Only libav errors reach stderr, so its warnings do not mix with the tool's own output.
    av_log_set_level(AV_LOG_ERROR);
    const auto started = std::chrono::steady_clock::now();
    RecordingSummary summary;
    std::string error;
    bool ok = false;
    // Exceptions thrown by either job become an ordinary failure message instead of ending the
    // program.
    try {
        ok = cmd.options.synthetic ? WriteSyntheticRecording(cmd.options, summary, error)
                                   : ConvertRecording(cmd.options, summary, error);
    } catch (const std::exception &e) {
        error = e.what();
    }
    if (!ok) {
        // A job that fails without giving a reason still prints "failed".
        std::fprintf(stderr, "mkrecording: %s\n", error.empty() ? "failed" : error.c_str());
        return kExitFailed;
    }
    // The time counts from after parsing, so it covers the whole job, opening and writing
    // included.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s (written in %.2f s)\n", DescribeRecording(cmd.options.output, summary).c_str(), seconds);
    return kExitOk;
}

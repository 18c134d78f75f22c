// One recording to one file: reads the recording with the player's own
// readers (playback_formats) and writes its packets, unchanged, into an MP4
// or MKV file with libavformat. Pictures keep their own times as recorded
// (counted from the first exported picture); sound is copied, or made AAC
// where MP4 cannot carry it (SoundTranscoder).
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "ExitCode.h"
#include "ExportOptions.h"
#include "Progress.h"

namespace player_export {

struct ExportRequest {
    std::string input;
    std::string output;  // the file to write
    OutputFormat format = OutputFormat::Mp4;
    std::optional<std::string> from, to;
    int camera = 1;
    bool overwrite = false;
    // A played-time --from may seek to its key frame instead of reading up
    // to it (off: read from the start, as a check of the seek).
    bool seek = true;
};

struct ExportResult {
    Failure failure;
    int64_t frames = 0;    // pictures written
    int64_t lengthMs = 0;  // from the first picture written to the end of the last
    int64_t packetsRead = 0;  // from the recording, every attempt counted
    bool seeked = false;      // the output starts where a seek landed
};

// Runs the export; `cancel` is polled between packets (a set flag removes
// the partial output and answers exit code 6). `progress` may be null.
ExportResult RunExport(const ExportRequest &request, const std::atomic<bool> &cancel, ProgressSink *progress);

// The checks on the input made before anything is opened for real: missing,
// a folder, no permission (exit 3).
Failure CheckInput(const std::string &input);

}  // namespace player_export

// The command line of player-export (see Usage()): parsed into options, or
// refused with a message (exit code 2). Nothing here touches a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace player_export {

enum class OutputFormat { FromName, Mp4, Mkv };
enum class ProgressStyle { Auto, Bar, Json, None };

struct ExportOptions {
    std::vector<std::string> inputs;
    std::string output;  // a file (one input) or a folder
    OutputFormat format = OutputFormat::FromName;
    std::optional<std::string> from, to;  // as given; read once the recording's clock is known
    int camera = 1;                       // 1-based, as the window's menu numbers them
    int jobs = 1;
    ProgressStyle progress = ProgressStyle::Auto;
    bool overwrite = false;
    bool info = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

struct OptionsParse {
    std::optional<ExportOptions> options;
    std::string error;
};

OptionsParse ParseExportOptions(const std::vector<std::string> &args);

std::string Usage();

// The container to write for `output`: mp4 unless asked for or named .mkv.
OutputFormat ResolveFormat(OutputFormat asked, const std::string &output);

}  // namespace player_export

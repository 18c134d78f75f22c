#include "ExportOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "TimeRange.h"

namespace player_export {
namespace {

constexpr int kMaxJobs = 64;
constexpr int kMaxCamera = 256;

bool PositiveNumber(const std::string &text, int max, int &value)
{
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 1 && value <= max;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::string Usage()
{
    return "usage: player-export [options] INPUT -o OUTPUT\n"
           "       player-export [options] INPUT... -o FOLDER\n"
           "       player-export --info [--json] INPUT...\n"
           "\n"
           "Writes a recording the player opens as an MP4 or MKV file that any player\n"
           "plays: pictures copied as recorded, sound copied or made AAC for MP4.\n"
           "\n"
           "  -o, --output PATH        output file (one input) or an existing folder\n"
           "  --format mp4|mkv         default: from OUTPUT's extension (.mkv), else mp4\n"
           "  --from T, --to T         range: a played time (65, 1:05, 0:01:05.250), or the\n"
           "                           recorder's time (yyyy-MM-dd HH:mm:ss[.zzz], or\n"
           "                           @HH:mm:ss[.zzz] on the recording's date)\n"
           "  --camera N               camera N (1 = first) of a file with several\n"
           "  --jobs N                 export several inputs at once (default 1)\n"
           "  --progress bar|json|none default: bar on a terminal, else none\n"
           "  -y, --overwrite          replace an existing output file\n"
           "  --info [--json]          what the player knows of each recording\n"
           "  -h, --help, --version\n"
           "\n"
           "Exit codes: 0 done, 1 internal error, 2 bad arguments, 3 unreadable input,\n"
           "4 nothing playable, 5 cannot write, 6 cancelled.\n";
}

OutputFormat ResolveFormat(OutputFormat asked, const std::string &output)
{
    if (asked != OutputFormat::FromName)
        return asked;
    const std::string lower = Lower(output);
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mkv") == 0 ? OutputFormat::Mkv
                                                                                : OutputFormat::Mp4;
}

OptionsParse ParseExportOptions(const std::vector<std::string> &args)
{
    ExportOptions o;
    const auto refuse = [](std::string why) { return OptionsParse{std::nullopt, std::move(why)}; };
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (!endOfOptions && arg.rfind("--", 0) == 0 && arg.size() > 2) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        const auto takeValue = [&](std::string &out) {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(args[i]);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "-y" || arg == "--overwrite") {
            o.overwrite = true;
        } else if (arg == "--info") {
            o.info = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue(o.output) || o.output.empty())
                return refuse(arg + " needs a path");
        } else if (arg == "--format") {
            std::string f;
            if (!takeValue(f))
                return refuse("--format needs mp4 or mkv");
            f = Lower(f);
            if (f == "mp4")
                o.format = OutputFormat::Mp4;
            else if (f == "mkv")
                o.format = OutputFormat::Mkv;
            else
                return refuse("--format is mp4 or mkv, not " + f);
        } else if (arg == "--from" || arg == "--to") {
            std::string t, why;
            if (!takeValue(t))
                return refuse(arg + " needs a time");
            if (!LooksLikeTime(t, why))
                return refuse(arg + ": " + why);
            (arg == "--from" ? o.from : o.to) = t;
        } else if (arg == "--camera") {
            std::string n;
            if (!takeValue(n) || !PositiveNumber(n, kMaxCamera, o.camera))
                return refuse("--camera needs a camera number: 1, 2, ...");
        } else if (arg == "--jobs") {
            std::string n;
            if (!takeValue(n) || !PositiveNumber(n, kMaxJobs, o.jobs))
                return refuse("--jobs needs a number from 1 to " + std::to_string(kMaxJobs));
        } else if (arg == "--progress") {
            std::string p;
            if (!takeValue(p))
                return refuse("--progress needs bar, json or none");
            if (p == "bar")
                o.progress = ProgressStyle::Bar;
            else if (p == "json")
                o.progress = ProgressStyle::Json;
            else if (p == "none")
                o.progress = ProgressStyle::None;
            else
                return refuse("--progress is bar, json or none, not " + p);
        } else {
            return refuse("unknown option " + arg);
        }
    }
    if (o.help || o.version)
        return {o, {}};
    if (o.inputs.empty())
        return refuse("no input given");
    if (o.info) {
        if (!o.output.empty())
            return refuse("--info writes nothing: leave out -o");
        return {o, {}};
    }
    if (o.json)
        return refuse("--json goes with --info (for progress, --progress json)");
    if (o.output.empty())
        return refuse("no output given: -o OUTPUT");
    return {o, {}};
}

}  // namespace player_export

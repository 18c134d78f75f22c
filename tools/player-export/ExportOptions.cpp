/*
 * Turns the argument list into ExportOptions in two passes. ReadArguments walks the arguments
 * once, matching each option against the flag table and then the value-option table, and stops at
 * the first argument it refuses. CheckJob then looks at the filled options as a whole and refuses
 * combinations that name no job. ParseExportOptions answers either the options or a message, never
 * both. Times are only checked for their shape here (LooksLikeTime), and ResolveFormat picks the
 * container from the output name separately.
 */
#include "ExportOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "TimeRange.h"

namespace player_export {
namespace {

constexpr int kMaxJobs = 64;
constexpr int kMaxCamera = 256;

// from_chars must use up the whole text, so "3x", " 3", "+3" and "" all fail. `value` may still be
// written when the answer is false (for "0", or "300" against 256), which is harmless because any
// refusal ends the parse.
bool PositiveNumber(const std::string &text, int max, int &value)
{
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 1 && value <= max;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An argument that names an option: "-x" or "--name", not "-" (an input).
bool IsOption(const std::string &arg) { return !arg.empty() && arg[0] == '-' && arg != "-"; }

// The options without a value (a value given as --name=value is ignored).
struct Flag {
    std::string_view name;
    std::string_view shortName;  // empty: none
    // A pointer to member lets one loop in ReadArguments set any of the flags.
    bool ExportOptions::*field;
};
constexpr Flag kFlags[] = {
    {"--help", "-h", &ExportOptions::help},        {"--version", "", &ExportOptions::version},
    {"--overwrite", "-y", &ExportOptions::overwrite}, {"--info", "", &ExportOptions::info},
    {"--json", "", &ExportOptions::json},
};

// The options with a value, the next argument or given as --name=value.
// `set` puts the value into the options, or answers false: with `why`, or
// with `why` empty when "NAME needs WHAT" says it, as for a missing value.
struct ValueOption {
    std::string_view name;
    std::string_view shortName;  // empty: none
    // The WHAT of the "NAME needs WHAT" message used when `set` leaves `why` empty.
    std::string needs;
    bool (*set)(const std::string &value, ExportOptions &o, std::string &why);
};

// Puts the option's name before LooksLikeTime's reason, as "--from: ...", and leaves `field`
// untouched on a refusal.
bool SetTime(const char *name, const std::string &value, std::optional<std::string> &field, std::string &why)
{
    if (!LooksLikeTime(value, why)) {
        why = std::string(name) + ": " + why;
        return false;
    }
    field = value;
    return true;
}

const ValueOption kValueOptions[] = {
    {"--output", "-o", "a path",
     [](const std::string &v, ExportOptions &o, std::string &) {
         // An empty value, as -o "" or --output=, is refused as "-o needs a path".
         o.output = v;
         return !o.output.empty();
     }},
    {"--format", "", "mp4 or mkv",
     [](const std::string &v, ExportOptions &o, std::string &why) {
         // The format is matched without regard to case, so "MKV" is accepted; --progress below
         // compares its value exactly.
         const std::string f = Lower(v);
         if (f == "mp4")
             o.format = OutputFormat::Mp4;
         else if (f == "mkv")
             o.format = OutputFormat::Mkv;
         else
             why = "--format is mp4 or mkv, not " + f;
         // Success is read from `why` staying empty, which works because ReadArguments passes a
         // fresh empty string to each call.
         return why.empty();
     }},
    {"--from", "", "a time",
     [](const std::string &v, ExportOptions &o, std::string &why) { return SetTime("--from", v, o.from, why); }},
    {"--to", "", "a time",
     [](const std::string &v, ExportOptions &o, std::string &why) { return SetTime("--to", v, o.to, why); }},
    {"--camera", "", "a camera number: 1, 2, ...",
     [](const std::string &v, ExportOptions &o, std::string &) { return PositiveNumber(v, kMaxCamera, o.camera); }},
    {"--jobs", "", "a number from 1 to " + std::to_string(kMaxJobs),
     [](const std::string &v, ExportOptions &o, std::string &) { return PositiveNumber(v, kMaxJobs, o.jobs); }},
    {"--progress", "", "bar, json or none",
     [](const std::string &v, ExportOptions &o, std::string &why) {
         if (v == "bar")
             o.progress = ProgressStyle::Bar;
         else if (v == "json")
             o.progress = ProgressStyle::Json;
         else if (v == "none")
             o.progress = ProgressStyle::None;
         else
             why = "--progress is bar, json or none, not " + v;
         return why.empty();
     }},
};

// Only exact matches count: there are no abbreviations, and a short name such as "-o" matches only
// itself.
template <typename Option, size_t N>
const Option *Find(const Option (&table)[N], const std::string &arg)
{
    for (const Option &option : table)
        if (arg == option.name || (!option.shortName.empty() && arg == option.shortName))
            return &option;
    return nullptr;
}

// Reads the arguments in order into `o`: options (each --name=value split
// at its first '='), and inputs, every argument after "--" among them.
// Answers why the command line is refused at the first argument that is not
// one, empty when none.
std::string ReadArguments(const std::vector<std::string> &args, ExportOptions &o)
{
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // "-" is an input, and after "--" every argument is an input, even one like "-o".
        if (endOfOptions || !IsOption(args[i])) {
            o.inputs.push_back(args[i]);
            continue;
        }
        std::string arg = args[i];
        std::optional<std::string> value;
        // Only the "--name=value" form is split, so "-o=x" stays whole and is refused as an
        // unknown option.
        if (const size_t eq = arg.find('='); arg.starts_with("--") && arg.size() > 2 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        // A flag written as --json=no still sets json, since the split-off value is dropped.
        if (const Flag *flag = Find(kFlags, arg)) {
            o.*(flag->field) = true;
            continue;
        }
        const ValueOption *option = Find(kValueOptions, arg);
        if (!option)
            return "unknown option " + arg;
        // The next argument is taken as the value even when it looks like an option: "-o --json"
        // sets the output to "--json".
        if (!value && i + 1 < args.size())
            value = args[++i];
        std::string why;
        // A value option as the last argument, such as a trailing "--from", has no value and gets
        // "--from needs a time".
        if (!value || !option->set(*value, o, why))
            return why.empty() ? arg + " needs " + option->needs : why;
    }
    return {};
}

// Whether the options ask for one job: an export or the --info listing.
OptionsParse CheckJob(const ExportOptions &o)
{
    // The checks run in order, so help or version is accepted with no input, and "--json" with no
    // input reports "no input given" before the --info rule.
    const auto refuse = [](std::string why) { return OptionsParse{std::nullopt, std::move(why)}; };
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

// An explicit --format wins over the name, so "--format mp4 -o x.mkv" gives Mp4. Otherwise
// "OUT.MKV" gives Mkv because the name is lowercased first, while "a.mkv.mp4" and a name shorter
// than four characters give Mp4.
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
    if (std::string why = ReadArguments(args, o); !why.empty())
        return {std::nullopt, std::move(why)};
    return CheckJob(o);
}

}  // namespace player_export

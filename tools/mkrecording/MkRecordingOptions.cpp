/*
 * Turns the argument list into MkRecordingOptions in two passes. ReadArguments walks the arguments
 * once: a help request stops it at once, a switch sets a bool member through a member pointer, a
 * value option looks up a setter that parses the value and marks the option as given, and anything
 * else is positional. CheckJob then checks that the options fit together and takes the file names.
 * ParseCommandLine runs both and turns any error into kExitUsage. The two option tables and
 * UsageText are kept in step by hand.
 */
#include "MkRecordingOptions.h"

#include <charconv>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "FrameStamp.h"
#include "SeriesWriter.h"

namespace {

// The whole text must be one decimal number in [low, high], so '+', spaces or trailing characters
// fail. On failure, value is left unchanged.
bool ParseInt(const std::string &text, int low, int high, int &value)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
        return false;
    value = v;
    return true;
}

// "25", "30000/1001" or "29.97".
bool ParseFrameRate(const std::string &text, int &num, int &den)
{
    const auto slash = text.find('/');
    // A ratio needs num in 1..240000 and den in 1..100000, with the rate between 0.1 and 240
    // checked without division, e.g. 30000/1001: 30000 <= 240240 and 300000 >= 1001.
    if (slash != std::string::npos)
        return ParseInt(text.substr(0, slash), 1, 240000, num) &&
               ParseInt(text.substr(slash + 1), 1, 100000, den) && num <= 240 * den &&
               num * 10 >= den;
    double fps = 0;
    try {
        size_t used = 0;
        // stod throws when no number can be read, and the catch turns that into false. used must
        // cover the whole text.
        fps = std::stod(text, &used);
        if (used != text.size())
            return false;
    } catch (...) {
        return false;
    }
    // Written as a negated test so that NaN also fails.
    if (!(fps >= 0.1 && fps <= 240))
        return false;
    // A whole rate becomes N/1, and a rate near an NTSC-style rate becomes N*1000/1001 (e.g. 29.97
    // becomes 30000/1001). Any other rate becomes thousandths, e.g. 12.5 becomes 12500/1000.
    if (std::abs(fps - std::round(fps)) < 1e-9) {
        num = int(std::round(fps));
        den = 1;
    } else if (std::abs(fps * 1.001 - std::round(fps * 1.001)) < 0.01) {
        num = int(std::round(fps * 1.001)) * 1000;  // NTSC rates such as 29.97
        den = 1001;
    } else {
        num = int(std::round(fps * 1000));
        den = 1000;
    }
    return true;
}

bool ParseSize(const std::string &text, int &width, int &height)
{
    // Splits at the first 'x' or 'X'. Both sides must be even and in 16..8192.
    const auto x = text.find_first_of("xX");
    return x != std::string::npos && ParseInt(text.substr(0, x), 16, 8192, width) &&
           ParseInt(text.substr(x + 1), 16, 8192, height) && width % 2 == 0 && height % 2 == 0;
}

// "2024-02-29T23:59:58" or "2024-02-29 23:59:58", milliseconds optional
// (".250"): milliseconds since 1970-01-01 of that time read as UTC.
bool ParseClock(const std::string &text, int64_t &ms)
{
    // Only 19 characters, or 23 with '.' as the 20th, pass, so field positions below are fixed.
    if (text.size() != 19 && !(text.size() == 23 && text[19] == '.'))
        return false;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':')
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    if (!ParseInt(text.substr(0, 4), 1970, 2999, year) || !ParseInt(text.substr(5, 2), 1, 12, month) ||
        !ParseInt(text.substr(8, 2), 1, 31, day) || !ParseInt(text.substr(11, 2), 0, 23, hour) ||
        !ParseInt(text.substr(14, 2), 0, 59, minute) || !ParseInt(text.substr(17, 2), 0, 59, second) ||
        (text.size() == 23 && !ParseInt(text.substr(20, 3), 0, 999, milli)))
        return false;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    if (!date.ok())
        return false;  // no such day in that month
    // Counts days since 1970-01-01 on the UTC calendar. For example, 1970-01-02 00:00:01.500 gives
    // 86400000 + 1000 + 500 = 86401500.
    const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    ms = ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + milli;
    return true;
}

// "N:S": picture N, S seconds.
bool ParseGap(const std::string &text, int &frame, int &seconds)
{
    const auto colon = text.find(':');
    // The picture starts at 1, so a gap can never come before the first picture. Seconds may reach
    // 366 days.
    return colon != std::string::npos && ParseInt(text.substr(0, colon), 1, kMaxFrameStamp, frame) &&
           ParseInt(text.substr(colon + 1), 1, 366 * 86400, seconds);
}

// The options without a value.
struct Switch {
    std::string_view name;
    // A pointer to the bool member that the switch sets to true.
    bool MkRecordingOptions::*field;
};
// Names are matched exactly. A switch given twice just sets its field again.
constexpr Switch kSwitches[] = {
    {"--synthetic", &MkRecordingOptions::synthetic},
    {"--reencode", &MkRecordingOptions::reencode},
    {"--no-index", &MkRecordingOptions::noIndex},
};

// The options with a value: each sets the options from it, or answers why it
// cannot (empty when it did).
struct ValueOption {
    std::string_view name;
    std::string (*set)(const std::string &value, MkRecordingOptions &o);
};

// The value's error, or empty after marking the option as given.
std::string Given(bool parsed, bool &given, const std::string &error)
{
    // The given flag changes only on success, so a bad value leaves it as it was.
    if (!parsed)
        return error;
    given = true;
    return {};
}

// Each setter answers an empty string on success. --series takes any text and is checked later in
// CheckJob. --audio, --clock and --gap mark no given flag.
const ValueOption kValueOptions[] = {
    {"--series", [](const std::string &v, MkRecordingOptions &o) { o.series = v; return std::string(); }},
    {"--frames",
     [](const std::string &v, MkRecordingOptions &o) {
         // Allows one more than kMaxFrameStamp, so pictures 0..kMaxFrameStamp can each carry a
         // stamp.
         return Given(ParseInt(v, 1, kMaxFrameStamp + 1, o.frames), o.framesGiven,
                      "--frames needs a number from 1 to " + std::to_string(kMaxFrameStamp + 1));
     }},
    {"--fps",
     [](const std::string &v, MkRecordingOptions &o) {
         return Given(ParseFrameRate(v, o.frameRateNum, o.frameRateDen), o.frameRateGiven,
                      "--fps needs a frame rate from 0.1 to 240, e.g. 25 or 30000/1001");
     }},
    {"--size",
     [](const std::string &v, MkRecordingOptions &o) {
         return Given(ParseSize(v, o.width, o.height), o.sizeGiven,
                      "--size needs WxH with even numbers from 16 to 8192");
     }},
    {"--gop",
     [](const std::string &v, MkRecordingOptions &o) {
         return Given(ParseInt(v, 1, 1000, o.gop), o.gopGiven, "--gop needs a number from 1 to 1000");
     }},
    {"--bframes",
     [](const std::string &v, MkRecordingOptions &o) {
         return Given(ParseInt(v, 0, 16, o.bframes), o.bframesGiven, "--bframes needs a number from 0 to 16");
     }},
    {"--crf",
     [](const std::string &v, MkRecordingOptions &o) {
         return Given(ParseInt(v, 0, 51, o.crf), o.qualityGiven, "--crf needs a number from 0 to 51");
     }},
    {"--preset",
     [](const std::string &v, MkRecordingOptions &o) {
         o.preset = v;
         // --preset and --crf both set qualityGiven.
         o.qualityGiven = true;
         return std::string();
     }},
    {"--codec",
     [](const std::string &v, MkRecordingOptions &o) -> std::string {
         if (v == "h264")
             o.codec = VideoCodecKind::H264;
         else if (v == "hevc" || v == "h265")
             o.codec = VideoCodecKind::H265;
         else if (v == "mpeg4")
             o.codec = VideoCodecKind::Mpeg4;
         else
             return "--codec is h264, hevc or mpeg4, not '" + v + "'";
         o.codecGiven = true;
         return {};
     }},
    {"--audio",
     [](const std::string &v, MkRecordingOptions &o) -> std::string {
         if (v == "alaw")
             o.audio = AudioCodecKind::G711ALaw;
         else if (v == "mulaw")
             o.audio = AudioCodecKind::G711MuLaw;
         else if (v == "aac")
             o.audio = AudioCodecKind::AAC;
         else if (v == "none")
             o.audio = AudioCodecKind::None;
         else
             return "--audio is alaw, mulaw, aac or none, not '" + v + "'";
         return {};
     }},
    {"--clock",
     [](const std::string &v, MkRecordingOptions &o) -> std::string {
         if (!ParseClock(v, o.clockMs))
             return "--clock needs a date and time from 1970 to 2999, e.g. 2024-02-29T23:59:58";
         return {};
     }},
    {"--gap",
     [](const std::string &v, MkRecordingOptions &o) -> std::string {
         if (!ParseGap(v, o.gapFrame, o.gapSeconds))
             return "--gap needs N:S, a picture and seconds, e.g. 50:300";
         return {};
     }},
};

// Reads the arguments in order into `result` (options, help) and
// `positional`; stops at the first help request. Answers the first error.
std::string ReadArguments(const std::vector<std::string> &args, ParsedCommandLine &result,
                          std::vector<std::string> &positional)
{
    MkRecordingOptions &o = result.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            result.help = true;
            return {};
        }
        // Switches are tried first, so a switch never takes the next argument as its value.
        if (const auto s = std::ranges::find(kSwitches, a, &Switch::name); s != std::end(kSwitches)) {
            o.*(s->field) = true;
            continue;
        }
        // "--" alone and single-dash words other than -h fall through to the positional arguments.
        if (a.size() > 2 && a.starts_with("--")) {
            // The next argument is always taken as the value, even when it starts with "--". A
            // name that turns out unknown is reported only after its value is taken.
            if (i + 1 >= args.size())
                return "option " + a + " needs a value";
            const std::string &v = args[++i];
            const auto option = std::ranges::find(kValueOptions, a, &ValueOption::name);
            if (option == std::end(kValueOptions))
                return "unknown option " + a;
            // The first setter that fails ends the reading with its message.
            if (std::string why = option->set(v, o); !why.empty())
                return why;
            continue;
        }
        positional.push_back(a);
    }
    return {};
}

// Whether the options make one job together; takes the file names.
std::string CheckJob(MkRecordingOptions &o, const std::vector<std::string> &positional)
{
    // Checks run in a fixed order, and the first failing one answers.
    if (o.series.empty())
        return "--series is required (e.g. --series hik)";
    switch (SupportOfSeries(o.series)) {
    case SeriesSupport::Supported: break;
    case SeriesSupport::NotYet:
        return "series '" + o.series + "' is not supported yet (supported: hik, hxv, dah, xmv, tan)";
    case SeriesSupport::Unknown:
        return "unknown series '" + o.series + "' (supported: hik, hxv, dah, xmv, tan)";
    }
    // A negative clockMs is taken to mean --clock was not given.
    if (o.clockMs >= 0 && !SeriesCarriesClock(o.series))
        return "--clock: " + o.series + " recordings carry no recorder's clock";
    if (o.gapFrame >= 0) {
        if (!o.synthetic)
            return "--gap is for --synthetic recordings";
        // Uses the current frames and gop, given or not. For example, with gop 25 and 250 frames,
        // 50 passes, while 60 and 250 are refused.
        if (o.gapFrame >= o.frames || o.gapFrame % o.gop != 0)
            return "--gap: picture " + std::to_string(o.gapFrame) +
                   " is not the start of a later group (a multiple of --gop below --frames)";
    }
    if (o.synthetic) {
        if (positional.size() != 1)
            return "--synthetic takes one file name: OUT";
        // input stays untouched for synthetic jobs.
        o.output = positional[0];
    } else {
        if (positional.size() != 2)
            return "give IN and OUT, or --synthetic and OUT";
        o.input = positional[0];
        o.output = positional[1];
    }
    return {};
}

}  // namespace

int DefaultSampleRate(AudioCodecKind codec)
{
    // AAC defaults to 16 kHz, and every other codec to 8 kHz.
    return codec == AudioCodecKind::AAC ? 16000 : 8000;
}

std::string UsageText()
{
    return "usage: mkrecording --series SERIES [options] IN OUT\n"
           "       mkrecording --series SERIES --synthetic [options] OUT\n"
           "\n"
           "Writes a recording in the container of SERIES, either re-encoded from any\n"
           "video FFmpeg reads (IN) or from a synthetic test pattern.\n"
           "\n"
           "  --series SERIES     container to write: hik, hxv, dah, xmv or tan\n"
           "  --synthetic         write the test pattern instead of converting IN\n"
           "  --frames N          pictures to write (synthetic: default 250;\n"
           "                      conversion: at most N, default all)\n"
           "  --fps F             frame rate, e.g. 25, 29.97, 30000/1001 (default 25)\n"
           "  --size WxH          picture size, even numbers (default 704x576)\n"
           "  --gop G             frames per group of pictures (default 25)\n"
           "  --bframes B         B-frames between references (default 0)\n"
           "  --codec h264|hevc|mpeg4  video codec (default h264; hik: h264, hevc;\n"
           "                      tan: h264, mpeg4)\n"
           "  --audio alaw|mulaw|aac|none  sound (default alaw, 8 kHz mono; tan: alaw, none)\n"
           "  --crf Q             constant quality 0..51 (default 23)\n"
           "  --preset P          encoder speed preset (default veryfast)\n"
           "  --reencode          re-encode H.264/H.265 input even when it could be copied\n"
           "  --no-index          leave out the key-frame index at the end (hxv)\n"
           "  --clock DATE        the recorder's clock at the first picture, e.g.\n"
           "                      2024-02-29T23:59:58 or 2024-02-29T23:59:58.250\n"
           "                      (dah, xmv, tan; dah and xmv keep whole seconds)\n"
           "  --gap N:S           synthetic: from picture N (the start of a group, a\n"
           "                      multiple of --gop) on, the recording resumes S seconds\n"
           "                      later, as a motion-triggered recording does\n"
           "  --help              this text\n"
           "\n"
           "Exit codes: 0 written, 1 failed, 2 bad command line or series not supported.\n";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args)
{
    ParsedCommandLine result;
    std::vector<std::string> positional;
    std::string error = ReadArguments(args, result, positional);
    // CheckJob is skipped after a reading error or a help request, so --help succeeds even without
    // the required options.
    if (error.empty() && !result.help)
        error = CheckJob(result.options, positional);
    if (!error.empty()) {
        result.error = error;
        // exitCode is set only on error.
        result.exitCode = kExitUsage;
    }
    return result;
}

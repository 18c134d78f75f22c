// mkcorpus: writes damaged variants of a good recording into a folder, and
// a list of them with what a player may be expected to make of each.
//
//   mkcorpus [--seed N] [--flips N] [--cuts N] [--other FILE] RECORDING FOLDER
//
// Files are named <series>-<kind>-<n><extension of RECORDING>; the list,
// FOLDER/corpus.txt, gets one line per file (appended, so that several
// recordings can share a folder): name, kind, "fail" or "any", and the
// number of video frames that must at least be counted or shown.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Damage.h"

namespace {

constexpr const char *kUsage =
    "usage: mkcorpus [--seed N] [--flips N] [--cuts N] [--other FILE] RECORDING FOLDER\n"
    "\n"
    "Writes damaged variants of RECORDING into FOLDER (created when missing):\n"
    "cut, flipped, with lengths past the end or huge, frames duplicated,\n"
    "reordered and removed, garbage between frames, zeros to the end, time\n"
    "stamps thrown back, forward and wrapped, the head of FILE on the body,\n"
    "an empty and a one-byte file. The same seed gives the same files.\n"
    "FOLDER/corpus.txt lists them: name, kind, fail|any, frames that must at\n"
    "least play.\n";

bool ReadAll(const std::string &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool Number(const std::string &text, uint64_t &value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

struct CommandLine {
    corpus::DamageOptions options;
    std::string other;  // --other FILE
    std::vector<std::string> positional;
};

// Reads the arguments into `line`; answers the exit code when the program
// ends here (help, or a bad option, with its message printed).
std::optional<int> ReadArguments(const std::vector<std::string> &args, CommandLine &line)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takesValue = arg == "--seed" || arg == "--flips" || arg == "--cuts" || arg == "--other";
        if (takesValue && i + 1 >= args.size()) {
            std::fprintf(stderr, "mkcorpus: %s needs a value\n\n%s", arg.c_str(), kUsage);
            return 2;
        }
        uint64_t value = 0;
        if (arg == "--other") {
            line.other = args[++i];
        } else if (takesValue) {
            if (!Number(args[++i], value) || (arg != "--seed" && value > 1000)) {
                std::fprintf(stderr, "mkcorpus: bad value for %s\n\n%s", arg.c_str(), kUsage);
                return 2;
            }
            if (arg == "--seed")
                line.options.seed = value;
            else if (arg == "--flips")
                line.options.flips = static_cast<int>(value);
            else
                line.options.cuts = static_cast<int>(value);
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "mkcorpus: unknown option %s\n\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            line.positional.push_back(arg);
        }
    }
    return std::nullopt;
}

// Takes the file head of the recording `other` for the variant that puts
// it on this recording's body; false when it cannot be read.
bool BorrowHead(const std::string &other, corpus::DamageOptions &options)
{
    std::vector<uint8_t> otherBytes;
    if (!ReadAll(other, otherBytes)) {
        std::fprintf(stderr, "mkcorpus: cannot read %s\n", other.c_str());
        return false;
    }
    const corpus::Layout layout = corpus::ReadLayout(otherBytes);
    // A container without a file head lends its first frame header.
    size_t head = layout.headLength;
    if (head == 0 && !layout.units.empty())
        head = layout.units[0].headerSize;
    if (head == 0)
        head = std::min<size_t>(64, otherBytes.size());
    options.otherHead.assign(otherBytes.begin(), otherBytes.begin() + static_cast<std::ptrdiff_t>(head));
    options.otherSeries = layout.series;
    return true;
}

// Writes the variants of `recording` (read from `recordingPath`) into
// `folder`, made when missing, and appends them to its list. Answers the
// exit code.
int WriteVariants(const std::vector<uint8_t> &recording, const std::string &recordingPath,
                  const std::string &folderPath, const corpus::DamageOptions &options)
{
    namespace fs = std::filesystem;
    const fs::path folder(folderPath);
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "mkcorpus: cannot make the folder %s\n", folder.string().c_str());
        return 1;
    }
    const std::string series = corpus::ReadLayout(recording).series;
    const std::string extension = fs::path(recordingPath).extension().string();
    std::ofstream list(folder / "corpus.txt", std::ios::app);
    int written = 0;
    for (const corpus::Variant &variant : corpus::MakeVariants(recording, options)) {
        const std::string name = series + "-" + variant.name + extension;
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(variant.bytes.data()), static_cast<std::streamsize>(variant.bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "mkcorpus: cannot write %s\n", (folder / name).string().c_str());
            return 1;
        }
        list << name << '\t' << variant.kind << '\t' << (variant.expect == corpus::Expect::Fail ? "fail" : "any")
             << '\t' << variant.minFrames << '\n';
        ++written;
    }
    list.close();
    if (!list) {
        std::fprintf(stderr, "mkcorpus: cannot write %s\n", (folder / "corpus.txt").string().c_str());
        return 1;
    }
    std::printf("%d files (%s)\n", written, series.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    CommandLine line;
    if (const std::optional<int> exitCode = ReadArguments(std::vector<std::string>(argv + 1, argv + argc), line))
        return *exitCode;
    if (line.positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> recording;
    if (!ReadAll(line.positional[0], recording)) {
        std::fprintf(stderr, "mkcorpus: cannot read %s\n", line.positional[0].c_str());
        return 1;
    }
    if (!line.other.empty() && !BorrowHead(line.other, line.options))
        return 1;
    return WriteVariants(recording, line.positional[0], line.positional[1], line.options);
}

/*
 * Builds the test recordings by running ffmpeg or the recording writer through the shell, and
 * reads facts back from ffprobe's text output. Fixture holds a lock, answers an existing file in
 * the shared folder, or has Made write it under a per-process name and renames it into place. Made
 * calls Fixture again for fixtures derived from bframes.mp4, so the lock is recursive.
 * FixtureFolder is a per-process temporary folder that a static FolderRemover deletes at exit, and
 * WriteFixture writes there. Probe and KeyFrameOffsets parse ffprobe output gathered by Capture.
 */
#include "PlaybackFixtures.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace playback_test {
namespace {

// Single quotes make the shell take a path with spaces as one word.
std::string Quote(const std::string &s) { return "'" + s + "'"; }

// Runs the command through the shell and answers its standard output. It answers empty if popen
// fails, and it ignores the exit status.
std::string Capture(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    // fread returns 0 at end of output or on error, which ends the loop.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Its destructor runs at program exit for the static instance in FixtureFolder. The error_code
// overload keeps a failed removal from throwing then. An empty path, left when mkdtemp failed,
// removes nothing.
struct FolderRemover {
    std::string path;
    ~FolderRemover()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// The named fixtures are the same for every test program of a build, and
// each test runs as a process of its own: they are made once per build into
// a folder of the build tree, in a subfolder keyed by the recording writer's
// file (a rebuilt writer gets fresh fixtures). Each is written under a name
// of its own process and renamed into place, so that programs running at the
// same time never see half a file.
std::string SharedFixtureFolder()
{
#ifdef PLAYER_FIXTURE_CACHE
    // The lambda runs once per process. Its key changes when the writer's size or modification
    // time changes; on an error both numbers become 0.
    static const std::string folder = [] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(MKRECORDING_EXECUTABLE, ec);
        const auto stamp = std::filesystem::last_write_time(MKRECORDING_EXECUTABLE, ec);
        const std::string path = std::string(PLAYER_FIXTURE_CACHE) + "/writer-" +
                                 std::to_string(ec ? 0 : size) + "-" +
                                 std::to_string(ec ? 0 : stamp.time_since_epoch().count());
        std::filesystem::create_directories(path, ec);
        // If the shared folder cannot be created, fixtures go to this process's own temporary
        // folder.
        return ec ? FixtureFolder() : path;
    }();
    return folder;
#else
    return FixtureFolder();
#endif
}

// -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite. The lavfi sources
// give a 320x240 test picture at 25 fps and a 1 kHz tone at 8 kHz.
const char *const kFfmpeg = FFMPEG_EXECUTABLE " -nostdin -v error -y ";
const char *const kVideo320 = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
const char *const kSine = "-f lavfi -i sine=frequency=1000:sample_rate=8000 ";

}  // namespace

const std::string &FixtureFolder()
{
    static FolderRemover folder;
    static std::once_flag once;
    std::call_once(once, [] {
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array. On
        // failure the path stays empty.
        char pattern[] = "/tmp/playback-fixtures-XXXXXX";
        if (const char *made = mkdtemp(pattern))
            folder.path = made;
    });
    return folder.path;
}

int RunCommand(const std::string &command) { return std::system(command.c_str()); }

static std::string Made(const std::string &name, const std::string &path);

std::string Fixture(const std::string &name)
{
    // Made calls Fixture("bframes.mp4") while this thread already holds the lock. The lock only
    // covers threads of one process; the rename covers other processes.
    static std::recursive_mutex mutex;  // one fixture may be made from another
    std::lock_guard lock(mutex);
    const std::string path = SharedFixtureFolder() + "/" + name;
    // A file already in place, made by this or an earlier program, is answered as is.
    if (std::filesystem::exists(path))
        return path;
    // The extension stays last: ffmpeg picks the container from it.
    const std::string made = Made(name, SharedFixtureFolder() + "/part-" + std::to_string(getpid()) + "-" + name);
    if (made.empty())
        return {};
    std::error_code ec;
    // The rename puts a whole file under the final name in one step.
    std::filesystem::rename(made, path, ec);
    // If the rename fails, the part file is dropped, and a copy another process placed meanwhile
    // is used.
    if (ec) {
        std::filesystem::remove(made, ec);
        return std::filesystem::exists(path) ? path : std::string();
    }
    return path;
}

// Makes the named fixture at `path`; answers `path`, or empty on failure.
static std::string Made(const std::string &name, const std::string &path)
{
    std::string command;
    // The spaces on both sides let it sit between other flags, as in "-t 3 -c:v libx264 ... -g
    // 25".
    const std::string x264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
    if (name == "bframes.mp4")
        command = std::string(kFfmpeg) + kVideo320 + kSine + "-t 3" + x264 +
                  "-g 25 -keyint_min 25 -sc_threshold 0 -bf 2 -c:a aac -b:a 32k " + Quote(path);
    else if (name == "plain.mp4")
        command = std::string(kFfmpeg) + kVideo320 + "-t 2" + x264 + "-g 25 -keyint_min 25 -sc_threshold 0 -bf 0 " +
                  Quote(path);
    else if (name == "bframes.264") {
        const std::string source = Fixture("bframes.mp4");
        if (source.empty())
            return {};
        // The bitstream filter turns the MP4's length-prefixed NAL units into start-code form; -an
        // drops the sound.
        command = std::string(kFfmpeg) + "-i " + Quote(source) + " -an -c:v copy -bsf:v h264_mp4toannexb -f h264 " +
                  Quote(path);
    } else if (name == "program.mpg")
        command = std::string(kFfmpeg) + kVideo320 + kSine + "-t 3" + x264 +
                  "-g 25 -keyint_min 25 -sc_threshold 0 -bf 2 -c:a mp2 -b:a 64k -f mpeg " + Quote(path);
    else if (name == "series0.mpg")
        command = std::string(MKRECORDING_EXECUTABLE) +
                  " --series hik --synthetic --frames 75 --fps 25 --size 320x240 --gop 25 " + Quote(path) +
                  " >/dev/null 2>&1";
    else if (name == "series0-long.mpg")
        command = std::string(MKRECORDING_EXECUTABLE) +
                  " --series hik --synthetic --frames 250 --fps 25 --size 320x240 --gop 25 " + Quote(path) +
                  " >/dev/null 2>&1";
    else if (name == "series1.dav")
        command = std::string(MKRECORDING_EXECUTABLE) +
                  " --series dah --synthetic --frames 75 --fps 25 --size 320x240 --gop 25 " + Quote(path) +
                  " >/dev/null 2>&1";
    else if (name == "series10.hxv" || name == "series18.xmv" || name == "series28.tan") {
        const std::string series = name == "series10.hxv" ? "hxv" : name == "series18.xmv" ? "xmv" : "tan";
        command = std::string(MKRECORDING_EXECUTABLE) + " --series " + series +
                  " --synthetic --frames 75 --fps 25 --size 320x240 --gop 25 " + Quote(path) + " >/dev/null 2>&1";
    } else if (name == "bframes.mkv" || name == "bframes.ts") {
        const std::string source = Fixture("bframes.mp4");
        if (source.empty())
            return {};
        // Streams are copied unchanged, and ffmpeg picks Matroska or MPEG-TS from the path's
        // extension.
        command = std::string(kFfmpeg) + "-i " + Quote(source) + " -c copy " + Quote(path);
    } else if (name == "mpeg4.avi")
        command = std::string(kFfmpeg) + kVideo320 + kSine + "-t 3 -c:v mpeg4 -q:v 3 -g 25 -bf 0 -c:a pcm_alaw " +
                  Quote(path);
    else if (name == "long.mp4")
        command = std::string(kFfmpeg) + "-f lavfi -i testsrc2=size=704x576:rate=25 -t 4" + x264 +
                  "-g 50 -keyint_min 50 -sc_threshold 0 -bf 2 " + Quote(path);
    else
        return {};
    // A zero exit status without a file still counts as failure.
    if (RunCommand(command) != 0 || !std::filesystem::exists(path))
        return {};
    return path;
}

std::string WriteFixture(const std::string &name, const std::vector<uint8_t> &bytes)
{
    // Writes to the per-process folder, not the shared one, and replaces any file of that name. A
    // failed write is not reported.
    const std::string path = FixtureFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProbeFacts Probe(const std::string &path)
{
    // -count_frames decodes the stream so nb_read_frames is a real count. nw=1 drops the section
    // wrappers and leaves key=value lines.
    const std::string out = Capture(std::string(FFPROBE_EXECUTABLE) +
                                    " -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames,r_frame_rate,width,height:format=duration "
                                    "-of default=nw=1 " +
                                    Quote(path));
    ProbeFacts facts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // An N/A value leaves the field at its default, such as -1 frames.
        if (value == "N/A")
            continue;
        if (key == "nb_read_frames")
            facts.frames = std::stoll(value);
        else if (key == "width")
            facts.width = std::stoi(value);
        else if (key == "height")
            facts.height = std::stoi(value);
        else if (key == "duration")
            facts.durationSeconds = std::stod(value);
        else if (key == "r_frame_rate") {
            // "25/1" gives 25.0. A value without a slash is divided by 1, and a zero denominator
            // gives 0.
            const auto slash = value.find('/');
            const double num = std::stod(value.substr(0, slash));
            const double den = slash == std::string::npos ? 1 : std::stod(value.substr(slash + 1));
            facts.frameRate = den > 0 ? num / den : 0;
        }
    }
    return facts;
}

std::vector<int64_t> KeyFrameOffsets(const std::string &path)
{
    // Each packet line reads "pos,flags", for example "48,K__".
    const std::string out = Capture(std::string(FFPROBE_EXECUTABLE) +
                                    " -v error -select_streams v:0 -show_entries packet=pos,flags -of csv=p=0 " +
                                    Quote(path));
    std::vector<int64_t> offsets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        // A packet is a key frame when a K appears after the comma. Lines whose position is N/A
        // are skipped.
        if (comma == std::string::npos || line.find('K', comma) == std::string::npos)
            continue;
        if (line.substr(0, comma) != "N/A")
            offsets.push_back(std::stoll(line.substr(0, comma)));
    }
    return offsets;
}

}  // namespace playback_test

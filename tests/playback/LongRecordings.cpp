/*
 * Builds the long-recording fixtures with external tools, each at most once per process through a
 * function-local static. ffmpeg encodes a clip from a synthetic test source. The clip is joined
 * kLongRepeats times by stream copy, and the recording maker turns the result into a series-0
 * file. The raw stream is copied out of the joined MP4 as H.264. Each step needs the one before it
 * and answers an empty string when it, or any earlier step, fails.
 */
#include "LongRecordings.h"

#include <filesystem>
#include <fstream>

#include "PlaybackFixtures.h"

namespace playback_test {
namespace {

// Wraps a path in single quotes so that spaces in it survive the shell command line.
std::string Q(const std::string &s) { return "'" + s + "'"; }

}  // namespace

const std::string &LongClip()
{
    static const std::string path = [] {
        const std::string out = FixtureFolder() + "/clip20.mp4";
        // -g 50 with -keyint_min 50 and -sc_threshold 0 puts a key frame exactly every 50 frames,
        // and -bf 0 leaves out B-frames. 20 s at 25 fps gives the 500 frames of kLongClipFrames.
        const std::string command = std::string(FFMPEG_EXECUTABLE) +
                                    " -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -t 20"
                                    " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -keyint_min 50"
                                    " -sc_threshold 0 -bf 0 -qp 4 " +
                                    Q(out);
        return RunCommand(command) == 0 ? out : std::string();
    }();
    return path;
}

const std::string &LongRecording()
{
    static const std::string path = [] {
        if (LongClip().empty())
            return std::string();
        const std::string list = FixtureFolder() + "/clip20.txt";
        {
            std::ofstream out(list);
            for (int i = 0; i < kLongRepeats; ++i)
                out << "file " << Q(LongClip()) << "\n";
        }
        const std::string joined = FixtureFolder() + "/long30.mp4";
        const std::string out = FixtureFolder() + "/long30.mpg";
        // The || chain stops at the first failing step, so the recording maker never runs on a
        // joined file that failed to build.
        if (RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -f concat -safe 0 -i " + Q(list) +
                       " -c copy " + Q(joined)) != 0 ||
            RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series hik --audio none " + Q(joined) + " " +
                       Q(out) + " >/dev/null 2>&1") != 0 ||
            !std::filesystem::exists(out))
            return std::string();
        return out;
    }();
    return path;
}

const std::string &RawLongRecording()
{
    static const std::string path = [] {
        if (LongRecording().empty())
            return std::string();
        // Reuses long30.mp4 left behind by LongRecording, which is why that is called first.
        const std::string joined = FixtureFolder() + "/long30.mp4";
        const std::string out = FixtureFolder() + "/long30.264";
        if (RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y -i " + Q(joined) +
                       " -c copy -f h264 " + Q(out)) != 0)
            return std::string();
        return out;
    }();
    return path;
}

}  // namespace playback_test

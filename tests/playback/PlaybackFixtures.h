// Test recordings made at test time with the ffmpeg command line and the
// mkrecording tool, once per test program, in a temporary folder; and the
// FFmpeg-side facts the tests compare the libraries against.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace playback_test {

// The folder of this run's fixtures (created on first use, removed at exit).
const std::string &FixtureFolder();

// Makes (once) and answers the path of a named fixture:
//   "bframes.mp4"  H.264 with B-frames, GOP 25, AAC sound, 320x240, 25 fps, 3 s
//   "plain.mp4"    H.264 without B-frames, GOP 25, 320x240, 25 fps, 2 s
//   "bframes.264"  the video of bframes.mp4 as a raw Annex B stream
//   "program.mpg"  MPEG program stream, H.264 with B-frames + MP2 sound, 3 s
//   "series0.mpg"  a series-0 recording by mkrecording (IMKH head), 75 frames
//   "series0-long.mpg"  the same with 250 frames
//   "series1.dav"  a series-1 recording by mkrecording (DHAV), 75 frames, A-law
//   "series10.hxv", "series18.xmv", "series28.tan"  the same in the series-10
//                  (with its key-frame index at the end), 18 and 28 containers
//   "bframes.mkv", "bframes.ts"  bframes.mp4 in Matroska and MPEG-TS
//   "mpeg4.avi"    MPEG-4 part 2 and A-law sound in AVI, GOP 25, 3 s
//   "long.mp4"     H.264, GOP 50, B-frames, 704x576, 25 fps, 4 s
// Answers an empty string when the tool that makes it failed.
std::string Fixture(const std::string &name);

// Writes `bytes` as a new file in the fixture folder and answers its path.
std::string WriteFixture(const std::string &name, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadAll(const std::string &path);

// What ffprobe reports: frames counted by decoding, frame rate, duration.
struct ProbeFacts {
    int64_t frames = -1;
    double frameRate = 0;
    double durationSeconds = -1;  // -1: none reported
    int width = 0;
    int height = 0;
};
ProbeFacts Probe(const std::string &path);

// Byte offsets of the video key frames as ffprobe lists the packets.
std::vector<int64_t> KeyFrameOffsets(const std::string &path);

int RunCommand(const std::string &command);

}  // namespace playback_test

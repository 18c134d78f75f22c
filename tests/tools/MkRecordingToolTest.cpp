// The mkrecording program: exit codes, messages, and conversion of files that
// the ffmpeg program makes at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FrameStamp.h"
#include "HikHead.h"
#include "ToolTestSupport.h"

using namespace tooltest;

namespace {

// Runs the built mkrecording with the argument string and returns its exit code and output.
CommandResult Tool(const std::string &args) { return tooltest::Run(std::string(MKRECORDING_PATH) + " " + args); }

class MkRecordingTool : public ::testing::Test {
protected:
    TempFolder folder_{"mkrecording_tool"};

    // A short test video made by the ffmpeg program.
    std::string MakeInput(const std::string &name, const std::string &encoding, bool withSound)
    {
        // Builds the file in the test folder from the lavfi test pattern, 320x240 at 25 fps for 2
        // s (50 frames), plus a 440 Hz sine at 44.1 kHz when withSound, encoded with the given
        // ffmpeg options.
        const std::string path = folder_.File(name);
        std::string cmd = std::string(FFMPEG_PATH) +
                          " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2";
        if (withSound)
            cmd += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2";
        cmd += " " + encoding + " " + Quote(path);
        const CommandResult r = tooltest::Run(cmd);
        // EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
        // void.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return path;
    }

    void ExpectPlays(const std::string &file, int frames, const std::string &codec,
                     const std::string &audioCodec, int width = 320)
    {
        // Checks the written file twice: the frame count in the hik head, then what the probe
        // reports for its video and audio streams; an empty audioCodec means there must be no
        // audio stream.
        const auto bytes = FileBytes(file);
        ASSERT_GE(bytes.size(), hik::kHikHeadLength);
        const auto head = hik::ParseHikHead(bytes.data(), bytes.size());
        ASSERT_TRUE(head) << file;
        EXPECT_EQ(head->frameCount, uint32_t(frames));
        // Keys used here are "exit" and "streamN.field", with N the index StreamOfType finds.
        auto probe = Probe(file);
        ASSERT_EQ(probe["exit"], "0");
        const int video = StreamOfType(probe, "video");
        ASSERT_GE(video, 0);
        const std::string vs = "stream" + std::to_string(video) + ".";
        EXPECT_EQ(probe[vs + "codec_name"], codec);
        EXPECT_EQ(probe[vs + "nb_read_frames"], std::to_string(frames));
        EXPECT_EQ(probe[vs + "r_frame_rate"], "25/1");
        EXPECT_EQ(probe[vs + "width"], std::to_string(width));
        // frames / 25.0 is the length at 25 fps: 50 frames last 2 s, to within 1 ms.
        EXPECT_NEAR(std::atof(probe[vs + "duration"].c_str()), frames / 25.0, 0.001);
        const int audio = StreamOfType(probe, "audio");
        if (audioCodec.empty()) {
            EXPECT_LT(audio, 0);
        } else {
            ASSERT_GE(audio, 0);
            EXPECT_EQ(probe["stream" + std::to_string(audio) + ".codec_name"], audioCodec);
        }
    }
};

TEST_F(MkRecordingTool, WritesTheSyntheticPatternAndSaysWhat)
{
    const std::string out = folder_.File("s.mpg");
    // 25 frames with a key frame every 10, at 320x240 so it matches the default width ExpectPlays
    // checks.
    const auto r = Tool("--series hik --synthetic --frames 25 --size 320x240 --gop 10 " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("25 frames, 320x240"), std::string::npos) << r.output;
    ExpectPlays(out, 25, "h264", "pcm_alaw");
    int expected = 0;
    // Each decoded picture must carry the next stamp, 0 to 24 in order; the counter reaches 25
    // only if every picture decoded.
    DecodePictures(out, 0, 0, [&](const uint8_t *p, int w, int h, int s) {
        EXPECT_EQ(ReadFrameStamp(p, w, h, s), expected++);
    });
    EXPECT_EQ(expected, 25);
}

TEST_F(MkRecordingTool, AnUnknownSeriesIsRefusedByName)
{
    const std::string out = folder_.File("x.mpg");
    const auto r = Tool("--series nonsense --synthetic " + Quote(out));
    // Exit code 2 is a usage error; the message repeats the unknown name.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("nonsense"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(MkRecordingTool, BadInputGivesAMessageAndNoFile)
{
    const std::string out = folder_.File("bad.mpg");
    const std::string garbage = folder_.File("garbage.mp4");
    std::ofstream(garbage) << "this is not a video file at all";
    const std::string empty = folder_.File("empty.mp4");
    // A temporary ofstream creates the file empty and closes it at once.
    std::ofstream{empty};
    const std::string soundOnly = folder_.File("sound.wav");
    ASSERT_EQ(tooltest::Run(std::string(FFMPEG_PATH) + " -v error -y -f lavfi -i sine=duration=1 " +
                  Quote(soundOnly)).exitCode, 0);
    // Faults found while reading the input exit 1 and faults in the command line exit 2; neither
    // may leave the output file behind.
    struct Case {
        std::string args;
        int exitCode;
        const char *says;
    } cases[] = {
        {"--series hik " + Quote(folder_.File("missing.mp4")) + " " + Quote(out), 1, "cannot open"},
        {"--series hik " + Quote(garbage) + " " + Quote(out), 1, "cannot"},
        {"--series hik " + Quote(empty) + " " + Quote(out), 1, "cannot"},
        {"--series hik " + Quote(soundOnly) + " " + Quote(out), 1, "no video stream"},
        {"--series hik --synthetic --size 33x33 " + Quote(out), 2, "--size"},
        {"--series hik --synthetic --frames nine " + Quote(out), 2, "--frames"},
        {"--series hik", 2, "usage"},
        {"", 2, "--series"},
    };
    for (const Case &c : cases) {
        const auto r = Tool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
    EXPECT_EQ(Tool("--help").exitCode, 0);
}

TEST_F(MkRecordingTool, CopiesH264FromMp4)
{
    // H.264 with no size or codec option is copied, not encoded; the AAC sound still becomes
    // A-law, the default.
    const std::string in = MakeInput("in.mp4", "-c:v libx264 -preset ultrafast -g 10 -c:a aac -shortest", true);
    const std::string out = folder_.File("copy.mpg");
    const auto r = Tool("--series hik " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("(copied)"), std::string::npos) << r.output;
    ExpectPlays(out, 50, "h264", "pcm_alaw");
}

TEST_F(MkRecordingTool, ReencodesOtherCodecsAndOnRequest)
{
    const std::string avi = MakeInput("in.avi", "-c:v mpeg4 -q:v 3 -c:a pcm_s16le -shortest", true);
    const std::string mp4 = MakeInput("h264.mp4", "-c:v libx264 -preset ultrafast -an", false);
    struct Case {
        std::string in, options, codec, audio;
        int width;
    } cases[] = {
        {avi, "", "h264", "pcm_alaw", 320},
        {avi, "--audio mulaw --codec hevc", "hevc", "pcm_mulaw", 320},
        {avi, "--audio aac --bframes 2", "h264", "aac", 320},
        {avi, "--audio none", "h264", "", 320},
        {mp4, "--size 176x144", "h264", "", 176},
        {mp4, "--codec hevc", "hevc", "", 320},
    };
    // All cases write to one path, removed after each pass. MPEG-4 video must be encoded; the
    // H.264 input is encoded again because --size or --codec changes it, or for no stated option
    // at all in none of these rows.
    for (const Case &c : cases) {
        const std::string out = folder_.File("reencoded.mpg");
        const auto r = Tool("--series hik " + c.options + " " + Quote(c.in) + " " + Quote(out));
        ASSERT_EQ(r.exitCode, 0) << c.options << "\n" << r.output;
        EXPECT_EQ(r.output.find("(copied)"), std::string::npos) << r.output;
        ExpectPlays(out, 50, c.codec, c.audio, c.width);
        std::filesystem::remove(out);
    }
}

TEST_F(MkRecordingTool, FramesLimitsAConversion)
{
    const std::string in = MakeInput("limit.mp4", "-c:v libx264 -preset ultrafast -an", false);
    const std::string out = folder_.File("limit.mpg");
    // --frames 20 keeps the first 20 of the 50 input frames, and the head's frame count says 20.
    ASSERT_EQ(Tool("--series hik --frames 20 " + Quote(in) + " " + Quote(out)).exitCode, 0);
    ExpectPlays(out, 20, "h264", "");
}

}  // namespace

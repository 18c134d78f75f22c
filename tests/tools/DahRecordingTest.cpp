// mkrecording --series dah, checked with FFmpeg's own dhav demuxer (an
// implementation we did not write): the frame count, the codecs and the
// numbered pictures of what we write.
#include <gtest/gtest.h>

#include <string>

#include "FrameStamp.h"
#include "ToolTestSupport.h"

using namespace tooltest;

namespace {

// Runs mkrecording with `args` after its path; the result holds the exit code and the captured
// output.
CommandResult Tool(const std::string &args) { return tooltest::Run(std::string(MKRECORDING_PATH) + " " + args); }

// One parameter set: the extra tool arguments, the codec names ffprobe should report, and the
// expected frame count.
struct DahCase {
    const char *args;
    const char *videoCodec;
    const char *audioCodec;
    int frames;
};

class DahRecording : public ::testing::TestWithParam<DahCase> {
protected:
    // Each test instance gets its own temporary folder for the output file.
    TempFolder folder_{"mkrecording_dah"};
};

TEST_P(DahRecording, FfmpegReadsWhatWeWrite)
{
    const DahCase &c = GetParam();
    const std::string out = folder_.File("rec.dav");
    // The fixed arguments set the 320x240 size and a key frame every 10 pictures; each case adds
    // its frame count, video codec and audio law.
    const CommandResult r = Tool(std::string("--series dah --synthetic --size 320x240 --gop 10 ") + c.args + " " +
                                 Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto probe = Probe(out);
    // Probe keys are flat strings such as "exit", "format.format_name" or "stream1.codec_name";
    // at() throws on a missing key, which fails the test.
    ASSERT_EQ(probe.at("exit"), "0");
    EXPECT_EQ(probe.at("format.format_name"), "dhav");
    const int video = StreamOfType(probe, "video");
    const int audio = StreamOfType(probe, "audio");
    ASSERT_GE(video, 0);
    ASSERT_GE(audio, 0);
    const std::string v = "stream" + std::to_string(video) + ".";
    const std::string a = "stream" + std::to_string(audio) + ".";
    EXPECT_EQ(probe.at(v + "codec_name"), c.videoCodec);
    EXPECT_EQ(probe.at(v + "nb_read_frames"), std::to_string(c.frames));
    EXPECT_EQ(probe.at(v + "width"), "320");
    EXPECT_EQ(probe.at(v + "height"), "240");
    EXPECT_EQ(probe.at(a + "codec_name"), c.audioCodec);
    // Both A-law and mu-law cases are expected at 8000 Hz.
    EXPECT_EQ(probe.at(a + "sample_rate"), "8000");

    // Every picture, decoded by FFmpeg, carries its own number in order.
    int expected = 0;
    // Stamps must come out as 0, 1, 2, … in decode order; expected reaches c.frames only if every
    // picture was decoded.
    ASSERT_TRUE(DecodePictures(out, 0, 0, [&](const uint8_t *p, int w, int h, int s) {
        EXPECT_EQ(ReadFrameStamp(p, w, h, s), expected++);
    }));
    EXPECT_EQ(expected, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DahRecording,
                         ::testing::Values(DahCase{"--frames 30", "h264", "pcm_alaw", 30},
                                           DahCase{"--frames 20 --codec hevc --audio mulaw", "hevc", "pcm_mulaw", 20}),
                         [](const auto &info) { return std::string(info.param.videoCodec); });

TEST(DahRecordingTool, ConvertsAnyVideoAndRefusesWhatDhavCannotHold)
{
    TempFolder folder{"mkrecording_dah_convert"};
    const std::string input = folder.File("in.mp4");
    // A 2 s test pattern at 25 fps gives 50 frames; -bf 0 keeps B-frames out of the input.
    const CommandResult made = tooltest::Run(std::string(FFMPEG_PATH) +
                                             " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2"
                                             " -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 " + Quote(input));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string out = folder.File("out.dav");
    const CommandResult r = Tool("--series dah --audio none " + Quote(input) + " " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto probe = Probe(out);
    const int video = StreamOfType(probe, "video");
    ASSERT_GE(video, 0);
    // 2 s × 25 fps = 50 frames survive the conversion.
    EXPECT_EQ(probe.at("stream" + std::to_string(video) + ".nb_read_frames"), "50");
    EXPECT_EQ(StreamOfType(probe, "audio"), -1);

    // One time per frame: B-frames are refused with a reason, no file is left.
    const std::string bframes = folder.File("b.dav");
    const CommandResult refused = Tool("--series dah --synthetic --frames 10 --bframes 2 " + Quote(bframes));
    // The refusal must exit with 1, name B-frames in its output, and leave no output file behind.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("B-frames"), std::string::npos) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(bframes));
}

}  // namespace

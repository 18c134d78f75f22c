/*
 * Drives ParseCommandLine with argument lists and checks the options it fills in, the error text
 * and exit code it returns, and the usage text. The tests cover defaults, each option, the frame
 * rate spellings, a table of refused command lines that must all give kExitUsage, the series
 * names, the hxv index switch, the recorder's clock with a gap in recording, and --help. A failed
 * parse is seen as a non-empty error; a good one leaves error empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MkRecordingOptions.h"

namespace {

// Takes the arguments by value so tests can pass brace lists; they hold no program name, only
// options and files.
ParsedCommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(MkRecordingOptions, SyntheticDefaults)
{
    // --synthetic with one file name makes it the output; what is not given falls back to 704x576
    // at 25/1 fps, 250 frames, a key frame every 25, no B-frames, H.264 and G.711 A-law at 8000
    // Hz.
    const auto r = Parse({"--series", "hik", "--synthetic", "out.mpg"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    const auto &o = r.options;
    EXPECT_TRUE(o.synthetic);
    EXPECT_EQ(o.output, "out.mpg");
    EXPECT_EQ(o.width, 704);
    EXPECT_EQ(o.height, 576);
    EXPECT_EQ(o.frameRateNum, 25);
    EXPECT_EQ(o.frameRateDen, 1);
    EXPECT_EQ(o.frames, 250);
    EXPECT_EQ(o.gop, 25);
    EXPECT_EQ(o.bframes, 0);
    EXPECT_EQ(o.codec, VideoCodecKind::H264);
    EXPECT_EQ(o.audio, AudioCodecKind::G711ALaw);
    EXPECT_EQ(DefaultSampleRate(o.audio), 8000);
}

TEST(MkRecordingOptions, ReadsEveryOption)
{
    const auto r = Parse({"--series", "hik", "--synthetic", "--frames", "50", "--fps", "29.97",
                          "--size", "352x288", "--gop", "12", "--bframes", "2", "--codec",
                          "hevc", "--audio", "aac", "--crf", "30", "--preset", "ultrafast",
                          "o.mpg"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    const auto &o = r.options;
    EXPECT_EQ(o.frames, 50);
    // "29.97" becomes the exact ratio 30000/1001.
    EXPECT_EQ(o.frameRateNum, 30000);
    EXPECT_EQ(o.frameRateDen, 1001);
    EXPECT_EQ(o.width, 352);
    EXPECT_EQ(o.height, 288);
    EXPECT_EQ(o.gop, 12);
    EXPECT_EQ(o.bframes, 2);
    EXPECT_EQ(o.codec, VideoCodecKind::H265);
    EXPECT_EQ(o.audio, AudioCodecKind::AAC);
    EXPECT_EQ(o.crf, 30);
    EXPECT_EQ(o.preset, "ultrafast");
    // The Given flags record that an option was typed, apart from its value, which may equal the
    // default.
    EXPECT_TRUE(o.sizeGiven && o.frameRateGiven && o.gopGiven && o.bframesGiven && o.codecGiven);
}

TEST(MkRecordingOptions, ConversionTakesInAndOut)
{
    // Without --synthetic the first file is the input and the second the output; options may
    // follow the files.
    const auto r = Parse({"--series", "hik", "in.mp4", "out.mpg", "--audio", "mulaw"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.options.synthetic);
    EXPECT_EQ(r.options.input, "in.mp4");
    EXPECT_EQ(r.options.output, "out.mpg");
    EXPECT_EQ(r.options.audio, AudioCodecKind::G711MuLaw);
    // A plain conversion names no size or codec and asks for no re-encoding.
    EXPECT_FALSE(r.options.sizeGiven || r.options.codecGiven || r.options.reencode);
}

TEST(MkRecordingOptions, FrameRateForms)
{
    struct Case {
        const char *text;
        int num, den;
    } cases[] = {{"25", 25, 1}, {"30000/1001", 30000, 1001}, {"59.94", 60000, 1001},
                 {"12.5", 12500, 1000}, {"1", 1, 1}};
    for (const Case &c : cases) {
        const auto r = Parse({"--series", "hik", "--synthetic", "--fps", c.text, "o"});
        ASSERT_TRUE(r.error.empty()) << c.text << ": " << r.error;
        EXPECT_EQ(r.options.frameRateNum, c.num) << c.text;
        EXPECT_EQ(r.options.frameRateDen, c.den) << c.text;
    }
}

TEST(MkRecordingOptions, RejectsBadCommandLines)
{
    // With the default 25 frames per group and 250 frames, 40:10 is refused since 40 is not a
    // multiple of 25, and 250:10 since the last picture is 249; --fps 1 is accepted but 1000 is
    // not.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--synthetic", "o.mpg"},                                   // no series
        {"--series", "hik"},                                        // no files
        {"--series", "hik", "--synthetic"},
        {"--series", "hik", "--synthetic", "a", "b"},
        {"--series", "hik", "onlyone.mp4"},
        {"--series", "hik", "--synthetic", "--frames", "0", "o"},
        {"--series", "hik", "--synthetic", "--frames", "-3", "o"},
        {"--series", "hik", "--synthetic", "--frames", "12x", "o"},
        {"--series", "hik", "--synthetic", "--frames", "99999999999", "o"},
        {"--series", "hik", "--synthetic", "--fps", "0", "o"},
        {"--series", "hik", "--synthetic", "--fps", "1000", "o"},
        {"--series", "hik", "--synthetic", "--fps", "abc", "o"},
        {"--series", "hik", "--synthetic", "--fps", "25/0", "o"},
        {"--series", "hik", "--synthetic", "--size", "351x288", "o"},
        {"--series", "hik", "--synthetic", "--size", "352", "o"},
        {"--series", "hik", "--synthetic", "--size", "0x0", "o"},
        {"--series", "hik", "--synthetic", "--size", "99999x288", "o"},
        {"--series", "hik", "--synthetic", "--gop", "0", "o"},
        {"--series", "hik", "--synthetic", "--bframes", "17", "o"},
        {"--series", "hik", "--synthetic", "--codec", "vp9", "o"},
        {"--series", "hik", "--synthetic", "--audio", "mp3", "o"},
        {"--series", "hik", "--synthetic", "--crf", "52", "o"},
        {"--series", "hik", "--synthetic", "--bogus", "1", "o"},
        {"--series", "hik", "--synthetic", "o", "--gop"},            // value missing
        {"--series", "xmv", "--synthetic", "--clock", "2023-02-29T00:00:00", "o"},  // no such day
        {"--series", "xmv", "--synthetic", "--clock", "2024-13-01T00:00:00", "o"},
        {"--series", "xmv", "--synthetic", "--clock", "2024-01-01T24:00:00", "o"},
        {"--series", "xmv", "--synthetic", "--clock", "2024-01-01", "o"},
        {"--series", "xmv", "--synthetic", "--clock", "1969-12-31T23:59:59", "o"},
        {"--series", "hxv", "--synthetic", "--clock", "2024-01-01T00:00:00", "o"},  // no clock to set
        {"--series", "hik", "--synthetic", "--clock", "2024-01-01T00:00:00", "o"},
        {"--series", "xmv", "--synthetic", "--gap", "50", "o"},
        {"--series", "xmv", "--synthetic", "--gap", "50:0", "o"},
        {"--series", "xmv", "--synthetic", "--gap", "40:10", "o"},        // not the start of a group
        {"--series", "xmv", "--synthetic", "--gap", "250:10", "o"},       // past the last picture
        {"--series", "xmv", "--gap", "50:10", "in.mp4", "o"},             // synthetic only
    };
    for (const auto &args : bad) {
        const auto r = Parse(args);
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        EXPECT_FALSE(r.error.empty()) << joined;
        EXPECT_EQ(r.exitCode, kExitUsage) << joined;
    }
}

TEST(MkRecordingOptions, EverySeriesIsWrittenAndAnUnknownOneIsRefused)
{
    // Each listed series parses with only --synthetic and an output, and is kept by name.
    for (const char *series : {"hik", "hxv", "dah", "xmv", "tan"}) {
        const auto r = Parse({"--series", series, "--synthetic", "o"});
        EXPECT_TRUE(r.error.empty()) << series << ": " << r.error;
        EXPECT_EQ(r.options.series, series);
    }
    // An unknown name fails with the usage exit code and a message listing the known series.
    const auto r = Parse({"--series", "abc", "--synthetic", "o"});
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_NE(r.error.find("unknown series"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("hik, hxv, dah, xmv, tan"), std::string::npos) << r.error;
}

TEST(MkRecordingOptions, HxvIsWrittenWithItsIndexUnlessToldNot)
{
    const auto plain = Parse({"--series", "hxv", "--synthetic", "o.264"});
    ASSERT_TRUE(plain.error.empty()) << plain.error;
    EXPECT_FALSE(plain.options.noIndex);
    const auto noIndex = Parse({"--series", "hxv", "--no-index", "--synthetic", "o.264"});
    ASSERT_TRUE(noIndex.error.empty()) << noIndex.error;
    EXPECT_TRUE(noIndex.options.noIndex);
    EXPECT_EQ(noIndex.options.output, "o.264");
    EXPECT_NE(UsageText().find("--no-index"), std::string::npos);
    EXPECT_NE(UsageText().find("hxv"), std::string::npos);
}

TEST(MkRecordingOptions, TheRecordersClockAndAGapInRecording)
{
    struct Case {
        const char *clock;
        int64_t ms;
    };
    // The clock is read as milliseconds since 1970-01-01T00:00:00: 2024-02-29T23:59:58 is
    // 1709251198 s, times 1000. A space may stand for T, and a fraction adds milliseconds, .250
    // giving 250.
    for (const Case c : {Case{"2024-02-29T23:59:58", 1709251198000}, Case{"2024-02-29 23:59:58.250", 1709251198250},
                         Case{"1970-01-01T00:00:00", 0}, Case{"2063-12-31T23:59:59.999", 2966371199999}}) {
        const auto r = Parse({"--series", "xmv", "--synthetic", "--clock", c.clock, "o"});
        ASSERT_TRUE(r.error.empty()) << c.clock << ": " << r.error;
        EXPECT_EQ(r.options.clockMs, c.ms) << c.clock;
    }
    // -1 leaves the clock to the writer.
    EXPECT_EQ(Parse({"--series", "tan", "--synthetic", "o"}).options.clockMs, -1) << "the writer's own by default";
    // With --gop 25, frame 50 opens a group and lies before the last of 100 frames; the number
    // after the colon is read into gapSeconds.
    const auto gap = Parse({"--series", "dah", "--synthetic", "--gop", "25", "--frames", "100", "--gap", "50:300", "o"});
    ASSERT_TRUE(gap.error.empty()) << gap.error;
    EXPECT_EQ(gap.options.gapFrame, 50);
    EXPECT_EQ(gap.options.gapSeconds, 300);
    // -1 means no gap.
    EXPECT_EQ(Parse({"--series", "dah", "--synthetic", "o"}).options.gapFrame, -1);
    EXPECT_NE(UsageText().find("--clock"), std::string::npos);
    EXPECT_NE(UsageText().find("--gap"), std::string::npos);
}

TEST(MkRecordingOptions, HelpWins)
{
    // --help alone, with no series or files, still sets help.
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_NE(UsageText().find("--synthetic"), std::string::npos);
}

}  // namespace

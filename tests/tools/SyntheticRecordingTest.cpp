// Synthetic recordings written in-process, checked with ffprobe and with
// pictures decoded by libavcodec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FrameStamp.h"
#include "HikHead.h"
#include "RecordingJobs.h"
#include "ToolTestSupport.h"

using namespace tooltest;

namespace {

// At 25 fps, 50 frames last the 2.0 s checked below. The head must report 25/1 even though Options
// sets no rate.
constexpr int kFrames = 50;

// One parameter set: the encoder settings passed to the writer, and the codec names ffprobe is
// expected to report for them.
struct Variant {
    const char *name;
    VideoCodecKind codec;
    int bframes;
    AudioCodecKind audio;
    const char *videoName;
    const char *audioName;  // nullptr: no audio stream
};

// Lets gtest name a failing parameter by its variant name instead of printing its raw bytes.
void PrintTo(const Variant &v, std::ostream *os) { *os << v.name; }

const Variant kVariants[] = {
    {"H264_ALaw", VideoCodecKind::H264, 0, AudioCodecKind::G711ALaw, "h264", "pcm_alaw"},
    {"H264_BFrames_MuLaw", VideoCodecKind::H264, 2, AudioCodecKind::G711MuLaw, "h264", "pcm_mulaw"},
    {"H264_AAC", VideoCodecKind::H264, 0, AudioCodecKind::AAC, "h264", "aac"},
    {"H264_NoAudio", VideoCodecKind::H264, 0, AudioCodecKind::None, "h264", nullptr},
    {"H265_ALaw", VideoCodecKind::H265, 0, AudioCodecKind::G711ALaw, "hevc", "pcm_alaw"},
    {"H265_BFrames_AAC", VideoCodecKind::H265, 3, AudioCodecKind::AAC, "hevc", "aac"},
};

class SyntheticRecording : public ::testing::TestWithParam<Variant> {
protected:
    // Builds the writer options for a variant. Only codec, B-frames and audio differ from one
    // variant to another.
    static MkRecordingOptions Options(const Variant &v, const std::string &out)
    {
        MkRecordingOptions o;
        o.series = "hik";
        o.synthetic = true;
        o.output = out;
        o.frames = kFrames;
        o.width = 352;
        o.height = 288;
        o.codec = v.codec;
        o.bframes = v.bframes;
        o.audio = v.audio;
        o.preset = "ultrafast";
        return o;
    }
    // The folder and its files are removed when each test's fixture is destroyed.
    TempFolder folder_{"synthetic_recording"};
};

TEST_P(SyntheticRecording, PlaysInFfmpegWithTheRightTimingAndStamps)
{
    const Variant &v = GetParam();
    const std::string out = folder_.File(std::string(v.name) + ".mpg");
    RecordingSummary summary;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRecording(Options(v, out), summary, error)) << error;
    EXPECT_EQ(summary.videoFrames, kFrames);

    // The head: magic first, and the fields that describe the stream.
    const auto bytes = FileBytes(out);
    ASSERT_GE(bytes.size(), hik::kHikHeadLength);
    // The head must begin with these six magic bytes before any of its fields are parsed.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), std::string("IMKH\x01\x00", 6));
    const auto head = hik::ParseHikHead(bytes.data(), bytes.size());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->width, 352);
    EXPECT_EQ(head->height, 288);
    EXPECT_EQ(head->frameRateNum, 25u);
    EXPECT_EQ(head->frameRateDen, 1u);
    EXPECT_EQ(head->frameCount, uint32_t(kFrames));
    EXPECT_EQ(head->videoCodec == hik::VideoCodec::H265, v.codec == VideoCodecKind::H265);
    // The reordered flag must be set exactly when the encoder uses B-frames.
    EXPECT_EQ((head->flags & hik::kFlagReordered) != 0, v.bframes > 0);

    // ffprobe: duration, frame count and frame rate agree.
    auto probe = Probe(out);
    ASSERT_EQ(probe["exit"], "0");
    EXPECT_EQ(probe["format.format_name"], "mpeg");
    const int video = StreamOfType(probe, "video");
    ASSERT_GE(video, 0);
    const std::string vs = "stream" + std::to_string(video) + ".";
    EXPECT_EQ(probe[vs + "codec_name"], v.videoName);
    // nb_read_frames is present because Probe passes -count_frames, so it counts frames ffprobe
    // actually read, not a declared number.
    EXPECT_EQ(probe[vs + "nb_read_frames"], std::to_string(kFrames));
    EXPECT_EQ(probe[vs + "r_frame_rate"], "25/1");
    EXPECT_EQ(probe[vs + "avg_frame_rate"], "25/1");
    EXPECT_EQ(probe[vs + "width"], "352");
    EXPECT_NEAR(std::atof(probe[vs + "duration"].c_str()), 2.0, 0.001);
    const int audio = StreamOfType(probe, "audio");
    if (v.audioName) {
        ASSERT_GE(audio, 0);
        const std::string as = "stream" + std::to_string(audio) + ".";
        EXPECT_EQ(probe[as + "codec_name"], v.audioName);
        EXPECT_EQ(probe[as + "channels"], "1");
        // AAC is expected at 16 kHz, and both G.711 laws at 8 kHz.
        EXPECT_EQ(probe[as + "sample_rate"], v.audio == AudioCodecKind::AAC ? "16000" : "8000");
        // G.711 ends with the pictures; AAC adds its priming and a padded frame.
        const double slack = v.audio == AudioCodecKind::AAC ? 0.15 : 0.001;
        // The accepted window is 2.0 to 2.0 + slack, widened by 0.001. For AAC that is 2.075 ±
        // 0.076, so 1.999 to 2.151. For G.711 it is 2.0005 ± 0.0015, so 1.999 to 2.002.
        EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), 2.0 + slack / 2, slack / 2 + 0.001);
    } else {
        EXPECT_LT(audio, 0);
        EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), 2.0, 0.001);
    }

    // Every picture FFmpeg decodes carries its own number, in order, at its
    // size and scaled into a 608x377 window with the aspect kept.
    int expected = 0;
    // At the pictures' own size, each decoded picture must show a stamp equal to its position in
    // display order.
    ASSERT_TRUE(DecodePictures(out, 0, 0, [&](const uint8_t *p, int w, int h, int stride) {
        EXPECT_EQ(ReadFrameStamp(p, w, h, stride), expected) << "picture " << expected;
        ++expected;
    }));
    EXPECT_EQ(expected, kFrames);
    expected = 0;
    // 460x377 keeps the 352:288 shape at a height of 377, since 377 × 352 / 288 ≈ 460.8, rounded
    // down.
    ASSERT_TRUE(DecodePictures(out, 460, 377, [&](const uint8_t *p, int w, int h, int stride) {
        std::vector<uint8_t> window(size_t(608) * 377 * 4, 0);
        // Each row is copied into the middle of a zeroed window 608 pixels wide. That leaves (608
        // − 460) / 2 = 74 pixels, or 296 bytes, of zeros on each side, so the stamp reader sees
        // the picture in a wider window.
        for (int y = 0; y < h; ++y)
            std::copy_n(p + size_t(y) * size_t(stride), size_t(w) * 4,
                        window.data() + size_t(y) * 608 * 4 + size_t((608 - w) / 2) * 4);
        EXPECT_EQ(ReadFrameStamp(window.data(), 608, 377, 608 * 4), expected)
            << "scaled picture " << expected;
        ++expected;
    }));
    EXPECT_EQ(expected, kFrames);
}

// Runs the test once per variant and names each run after the variant.
INSTANTIATE_TEST_SUITE_P(Variants, SyntheticRecording, ::testing::ValuesIn(kVariants),
                         [](const auto &info) { return std::string(info.param.name); });

// 60 frames at 30000/1001 fps must last 60 × 1001 / 30000 = 2.002 s, within 0.002. The rate must
// be reported as 30000/1001 exactly, not rounded.
TEST(SyntheticRecordingFrameRate, NtscRateKeepsItsTiming)
{
    TempFolder folder("synthetic_ntsc");
    MkRecordingOptions o;
    o.series = "hik";
    o.synthetic = true;
    o.output = folder.File("ntsc.mpg");
    o.frames = 60;
    o.width = 320;
    o.height = 240;
    o.frameRateNum = 30000;
    o.frameRateDen = 1001;
    o.gop = 30;
    o.preset = "ultrafast";
    RecordingSummary summary;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRecording(o, summary, error)) << error;
    auto probe = Probe(o.output);
    const std::string vs = "stream" + std::to_string(StreamOfType(probe, "video")) + ".";
    EXPECT_EQ(probe[vs + "r_frame_rate"], "30000/1001");
    EXPECT_EQ(probe[vs + "nb_read_frames"], "60");
    EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), 60 * 1001 / 30000.0, 0.002);
}

// The output folder does not exist, so writing must fail. The error text must say the file cannot
// be created.
TEST(SyntheticRecordingErrors, UnwritableOutputFailsCleanly)
{
    MkRecordingOptions o;
    o.series = "hik";
    o.synthetic = true;
    o.output = "/nonexistent-folder/out.mpg";
    o.frames = 2;
    o.width = 64;
    o.height = 64;
    RecordingSummary summary;
    std::string error;
    EXPECT_FALSE(WriteSyntheticRecording(o, summary, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace

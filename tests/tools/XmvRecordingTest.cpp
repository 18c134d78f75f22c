// mkrecording --series xmv: the head and records it writes, the pictures
// and sound inside them (the video records put together again as a raw
// stream that ffmpeg decodes), conversion of a file the ffmpeg program
// makes, and what the container cannot hold refused with a reason.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FrameStamp.h"
#include "ToolTestSupport.h"
#include "XmvLayout.h"

using namespace tooltest;

namespace {

// Runs mkrecording through a shell with the given arguments and collects its exit code and merged
// output.
CommandResult Tool(const std::string &args) { return tooltest::Run(std::string(MKRECORDING_PATH) + " " + args); }

// What Read collects from an xmv file. head is empty when the file head does not parse.
struct Contents {
    std::optional<xmv::Head> head;
    std::vector<bool> keys;         // per picture
    std::vector<uint8_t> video;     // the picture payloads, one after the other
    size_t audioBytes = 0;
    int audioRecords = 0;
    bool wellFormed = false;        // the records run exactly to the end of the file
    std::vector<uint32_t> keyTimes;  // packed date and time of each key frame
};

// Parses the head, then each record in turn. Video records add their key flag and payload. Audio
// records must be A-law at the head's sample rate and add to the byte and record counts. Records
// of any other kind are skipped. A record that does not parse or runs past the end stops the walk
// with wellFormed false.
Contents Read(const std::string &path)
{
    Contents c;
    const auto bytes = FileBytes(path);
    c.head = xmv::ParseHead(bytes.data(), bytes.size());
    if (!c.head)
        return c;
    size_t at = xmv::kHeadLength;
    while (at < bytes.size()) {
        const auto h = xmv::ParseRecordHeader(bytes.data() + at, bytes.size() - at);
        if (!h || at + h->RecordSize() > bytes.size())
            return c;
        const uint8_t *payload = bytes.data() + at + h->HeaderSize();
        if (h->IsVideo()) {
            c.keys.push_back(h->kind == xmv::RecordKind::KeyFrame);
            c.video.insert(c.video.end(), payload, payload + h->payloadSize);
            if (h->kind == xmv::RecordKind::KeyFrame)
                c.keyTimes.push_back(h->dateTime);
        } else if (h->kind == xmv::RecordKind::Audio) {
            EXPECT_EQ(h->codec, xmv::kAudioALaw);
            EXPECT_EQ(h->sampleRateCode, c.head->sampleRateCode);
            c.audioBytes += h->payloadSize;
            ++c.audioRecords;
        }
        at += h->RecordSize();
    }
    // Every record ends inside the file, so leaving the loop means the last record ended exactly
    // at the end.
    c.wellFormed = true;
    return c;
}

class XmvRecording : public ::testing::Test {
protected:
    // The stamps of the pictures of the video records, decoded by FFmpeg from
    // the records' payloads put one after the other.
    std::vector<int> Stamps(const Contents &c, const char *extension)
    {
        // The payloads written one after another make a raw stream that DecodePictures opens like
        // any file. The stamps come back in display order.
        const std::string raw = folder_.File(std::string("video.") + extension);
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char *>(c.video.data()), std::streamsize(c.video.size()));
        std::vector<int> stamps;
        EXPECT_TRUE(DecodePictures(raw, 0, 0, [&](const uint8_t *p, int w, int h, int s) {
            stamps.push_back(ReadFrameStamp(p, w, h, s));
        }));
        return stamps;
    }

    TempFolder folder_{"xmv_recording"};
};

TEST_F(XmvRecording, WritesTheSyntheticPatternInTheDocumentedLayout)
{
    const std::string out = folder_.File("s.xmv");
    // Taken before the run so the start time in the head can be checked against it.
    const auto before = std::chrono::system_clock::now();
    const auto r = Tool("--series xmv --synthetic --frames 30 --size 320x240 --gop 10 " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("30 frames, 320x240"), std::string::npos) << r.output;
    const Contents c = Read(out);
    ASSERT_TRUE(c.head);
    ASSERT_TRUE(c.wellFormed);
    EXPECT_EQ(c.head->videoCodec, xmv::VideoCodec::H264);
    EXPECT_EQ(c.head->width, 320);
    EXPECT_EQ(c.head->height, 240);
    EXPECT_EQ(c.head->frameRate, 25);
    EXPECT_EQ(c.head->audioCodec, xmv::kAudioALaw);
    EXPECT_EQ(xmv::SampleRateOfCode(c.head->sampleRateCode), 8000);
    EXPECT_EQ(c.head->frameCount, 30u);
    // The start time is the clock when the file was written (to the second).
    const int64_t startMs = xmv::ToEpochMs(*xmv::UnpackDateTime(c.head->startTime));
    const int64_t beforeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
    // The head keeps whole seconds, so the start may be up to a second before the run began: a
    // start of 12.345 s is allowed to read 12.000 s. The upper bound allows a minute for the run.
    EXPECT_GE(startMs, beforeMs / 1000 * 1000);
    EXPECT_LE(startMs, beforeMs + 60000);

    ASSERT_EQ(c.keys.size(), 30u);
    // With --gop 10, pictures 0, 10 and 20 are key frames.
    for (size_t n = 0; n < c.keys.size(); ++n)
        EXPECT_EQ(c.keys[n], n % 10 == 0) << n;
    // Key times hold whole seconds, so key k's offset of 400k ms is rounded down to seconds before
    // the comparison.
    ASSERT_EQ(c.keyTimes.size(), 3u);
    for (size_t k = 0; k < c.keyTimes.size(); ++k)  // frames 0, 10, 20 at 25 fps: seconds 0, 0, 0
        EXPECT_EQ(xmv::ToEpochMs(*xmv::UnpackDateTime(c.keyTimes[k])), startMs + int64_t(k) * 400 / 1000 * 1000);
    // 1.2 s of sound at 8 kHz, one byte per sample.
    EXPECT_NEAR(double(c.audioBytes), 9600.0, 320.0);

    // The 30 pictures must decode with stamps 0 to 29, in order.
    const auto stamps = Stamps(c, "264");
    ASSERT_EQ(stamps.size(), 30u);
    for (int n = 0; n < 30; ++n)
        EXPECT_EQ(stamps[size_t(n)], n);
}

TEST_F(XmvRecording, WritesHevcWithoutSound)
{
    const std::string out = folder_.File("h.xmv");
    // HEVC with no sound: the head's audio codec must be 0, there must be no audio records, and
    // the payloads must decode as a raw H.265 stream.
    const auto r = Tool("--series xmv --synthetic --frames 12 --size 176x144 --gop 6 --codec hevc --audio none "
                        "--preset ultrafast " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Contents c = Read(out);
    ASSERT_TRUE(c.head);
    ASSERT_TRUE(c.wellFormed);
    EXPECT_EQ(c.head->videoCodec, xmv::VideoCodec::H265);
    EXPECT_EQ(c.head->audioCodec, 0);
    EXPECT_EQ(c.audioRecords, 0);
    const auto stamps = Stamps(c, "265");
    ASSERT_EQ(stamps.size(), 12u);
    EXPECT_EQ(stamps.front(), 0);
    EXPECT_EQ(stamps.back(), 11);
}

TEST_F(XmvRecording, ConvertsAVideoThatFfmpegReads)
{
    const std::string in = folder_.File("in.mp4");
    // The input is 2 s at 25 fps with AAC sound at 44.1 kHz; -shortest ends the file with the
    // shorter stream.
    ASSERT_EQ(tooltest::Run(std::string(FFMPEG_PATH) +
                            " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2"
                            " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
                            " -c:v libx264 -preset ultrafast -g 10 -c:a aac -shortest " + Quote(in))
                  .exitCode,
              0);
    const std::string out = folder_.File("c.xmv");
    const auto r = Tool("--series xmv " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Contents c = Read(out);
    ASSERT_TRUE(c.wellFormed);
    // 2 s at 25 fps gives 50 pictures, and the first must be a key frame.
    EXPECT_EQ(c.keys.size(), 50u);
    EXPECT_TRUE(c.keys.front());
    EXPECT_EQ(c.head->frameCount, 50u);
    // The 400-byte tolerance is 50 ms of sound at eight bytes per millisecond.
    EXPECT_NEAR(double(c.audioBytes), 16000.0, 400.0);  // 2 s resampled to 8 kHz A-law
    const std::string raw = folder_.File("c.264");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char *>(c.video.data()), std::streamsize(c.video.size()));
    // ffprobe reads the raw .264 file back. Its first stream must hold all 50 pictures, 320 pixels
    // wide.
    auto probe = Probe(raw);
    EXPECT_EQ(probe["stream0.nb_read_frames"], "50");
    EXPECT_EQ(probe["stream0.width"], "320");
}

TEST_F(XmvRecording, WhatTheContainerCannotHoldIsRefusedWithoutAFile)
{
    // A 1-second input with two B-frames per group and no sound, so the input itself, not the
    // options, is what gets refused.
    const std::string bframes = folder_.File("bframes.mp4");
    ASSERT_EQ(tooltest::Run(std::string(FFMPEG_PATH) +
                            " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1"
                            " -c:v libx264 -bf 2 -g 10 -an " + Quote(bframes))
                  .exitCode,
              0);
    const std::string out = folder_.File("refused.xmv");
    // Each case pairs arguments with words the refusal must contain: a 29.97 rate, B-frames, μ-law
    // or AAC sound, two picture sizes, and an input with B-frames.
    struct Case {
        std::string args;
        const char *says;
    } cases[] = {
        {"--synthetic --frames 5 --fps 29.97", "whole frame rates"},
        {"--synthetic --frames 5 --bframes 2", "display order"},
        {"--synthetic --frames 5 --audio mulaw", "A-law"},
        {"--synthetic --frames 5 --audio aac", "A-law"},
        {"--synthetic --frames 5 --size 324x240", "multiples of 8"},
        {"--synthetic --frames 5 --size 2048x1088", "multiples of 8"},
        {Quote(bframes), "display order"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = Tool("--series xmv " + c.args + " " + Quote(out));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // All cases share the output path, so each must leave no file behind for this check to
        // mean anything for the next one.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Re-encoded without B-frames, the same input is written.
    const auto r = Tool("--series xmv --reencode " + Quote(bframes) + " " + Quote(out));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Read(out).keys.size(), 25u);
}

}  // namespace

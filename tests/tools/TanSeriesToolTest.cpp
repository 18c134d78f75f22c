// mkrecording --series tan: the synthetic pattern and converted videos as
// tan recordings (H.264 or MPEG-4 part 2, A-law sound), walked record by
// record and decoded with libavcodec; what the container cannot carry is
// refused without leaving a file. The sniffer sends the files to series 28.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "FrameStamp.h"
#include "MkRecordingOptions.h"
#include "RealPlayCore.h"
#include "SeriesWriter.h"
#include "TanRecord.h"
#include "ToolTestSupport.h"

using namespace tooltest;

namespace {

// Runs the mkrecording program with the given arguments through a shell. The result carries the
// exit code and the merged output.
CommandResult Tool(const std::string &args) { return tooltest::Run(std::string(MKRECORDING_PATH) + " " + args); }

// What Walk recovers from a tan file. head is empty when the file head does not parse, and then
// nothing else is filled in.
struct Walked {
    std::optional<tanseries::FileHead> head;
    bool whole = false;  // every record checks and the last ends with the file
    // Record headers in file order, split by tag. Audio-tagged records go to audio, and every
    // other tag goes to video.
    std::vector<tanseries::RecordHeader> video, audio;
    std::vector<std::vector<uint8_t>> payloads;  // of the video records
};

// Reads the file head, then record after record; each record is a fixed-size header followed by
// h->length payload bytes. The walk stops early, leaving whole false, at the first header that
// does not parse or whose payload would run past the end.
Walked Walk(const std::vector<uint8_t> &bytes)
{
    Walked w;
    w.head = tanseries::ParseFileHead(bytes.data(), bytes.size());
    if (!w.head)
        return w;
    size_t at = tanseries::kFileHeadLength;
    while (at + tanseries::kHeaderLength <= bytes.size()) {
        const auto h = tanseries::ParseHeader(bytes.data() + at, bytes.size() - at);
        if (!h || at + tanseries::kHeaderLength + h->length > bytes.size())
            return w;
        const uint8_t *payload = bytes.data() + at + tanseries::kHeaderLength;
        if (h->tag == tanseries::Tag::Audio) {
            w.audio.push_back(*h);
        } else {
            w.video.push_back(*h);
            w.payloads.emplace_back(payload, payload + h->length);
        }
        at += tanseries::kHeaderLength + h->length;
    }
    // The loop also ends when fewer bytes than a header remain, so whole is true only when no byte
    // is left over.
    w.whole = at == bytes.size();
    return w;
}

// The frame stamps of the decoded pictures, in display order.
std::vector<int> Stamps(const Walked &w)
{
    std::vector<int> stamps;
    // The decoder is chosen from the head, which must be present. Any setup failure skips decoding
    // and returns no stamps, which then fails the comparison with Counting.
    const AVCodec *codec =
        avcodec_find_decoder(w.head->video == tanseries::VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (codec && context && frame && packet && avcodec_open2(context, codec, nullptr) == 0) {
        // Takes every picture the decoder has ready, converts it to BGRA at its own size and reads
        // the stamp drawn into it. The decoder hands pictures back in display order, so the stamps
        // come out in that order.
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                std::vector<uint8_t> bgra(static_cast<size_t>(frame->width) * frame->height * 4);
                SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                                 frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                                 nullptr, nullptr);
                uint8_t *planes[1] = {bgra.data()};
                const int strides[1] = {frame->width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                sws_freeContext(sws);
                stamps.push_back(ReadFrameStamp(bgra.data(), frame->width, frame->height, frame->width * 4));
            }
        };
        for (size_t i = 0; i < w.video.size(); ++i) {
            // The payload of each video record becomes one packet.
            av_new_packet(packet, static_cast<int>(w.payloads[i].size()));
            std::copy(w.payloads[i].begin(), w.payloads[i].end(), packet->data);
            packet->pts = w.video[i].timeMs;
            // A record stores its display time and how far decoding runs ahead of it, so the DTS
            // is the time minus that delay. For example, a record at 80 ms with a 40 ms delay
            // decodes at 40 ms. B-frames need this to be handed back in order.
            packet->dts = int64_t(w.video[i].timeMs) - w.video[i].decodeDelayMs;
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            drain();
        }
        // An empty packet flushes the decoder, so pictures held back for reordering come out too.
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return stamps;
}

// 0, 1, …, n − 1: the stamps expected when every picture is decoded once, in order.
std::vector<int> Counting(int n)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = i;
    return v;
}

class TanSeriesTool : public ::testing::Test {
protected:
    TempFolder folder_{"mkrecording_tan"};
};

TEST_F(TanSeriesTool, WritesTheSyntheticPatternInBothCodecs)
{
    // Each codec gets its own file. The run must report 30 frames at 320x240 and 25/1 fps with
    // that codec.
    for (const char *codec : {"h264", "mpeg4"}) {
        SCOPED_TRACE(codec);
        const std::string out = folder_.File(std::string("s-") + codec + ".tan");
        const auto r = Tool(std::string("--series tan --synthetic --frames 30 --size 320x240 --gop 10 --codec ") +
                            codec + " " + Quote(out));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("30 frames, 320x240, 25/1 fps, ") + codec), std::string::npos)
            << r.output;
        const auto bytes = FileBytes(out);
        ASSERT_GE(bytes.size(), 5u);
        const uint8_t sniffed[] = {0x00, 0x00, 0x01, 0xB6, 0x48};
        // The file head starts with these five bytes, and the sniffer relies on them to pick
        // series 28.
        EXPECT_TRUE(std::equal(std::begin(sniffed), std::end(sniffed), bytes.begin())) << "series 28 by its head";
        EXPECT_EQ(DetectSeries(out, 0, 0), 28) << "the sniffer sends it to the TA engine";
        const Walked w = Walk(bytes);
        ASSERT_TRUE(w.head);
        EXPECT_TRUE(w.whole);
        EXPECT_EQ(w.head->width, 320);
        EXPECT_EQ(w.head->height, 240);
        EXPECT_EQ(w.head->frameRateNum, 25u);
        EXPECT_EQ(w.head->frameRateDen, 1u);
        EXPECT_EQ(w.head->audio, tanseries::AudioCodec::G711ALaw);
        EXPECT_EQ(w.head->start.year, 2026);
        ASSERT_EQ(w.video.size(), 30u);
        for (size_t i = 0; i < w.video.size(); ++i) {
            // With --gop 10, records 0, 10 and 20 are key frames. At 25 fps each record is 40 ms
            // after the one before, so record 29 is at 1160 ms.
            EXPECT_EQ(w.video[i].tag, i % 10 == 0 ? tanseries::Tag::KeyFrame : tanseries::Tag::Frame) << i;
            EXPECT_EQ(w.video[i].timeMs, i * 40);
        }
        // A-law at 8 kHz is one byte per sample, or eight bytes per millisecond, so length / 8 is
        // a record's duration: a 320-byte record lasts 40 ms. Each audio record must start where
        // the previous one ended, and the total must be 30 × 40 = 1200 ms.
        uint32_t soundMs = 0;
        for (const auto &a : w.audio) {
            EXPECT_EQ(a.timeMs, soundMs);
            soundMs += a.length / 8;
        }
        EXPECT_EQ(soundMs, 1200u) << "the sound lasts as long as the pictures";
        EXPECT_EQ(Stamps(w), Counting(30));
    }
}

TEST_F(TanSeriesTool, BFramesCarryTheirDecodeDelay)
{
    const std::string out = folder_.File("b.tan");
    // Two B-frames per group and no sound. At least one record must carry a nonzero decode delay,
    // and decoding with those delays must still give the stamps in order.
    const auto r = Tool("--series tan --synthetic --frames 20 --size 320x240 --gop 10 --bframes 2 --audio none " +
                        Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Walked w = Walk(FileBytes(out));
    ASSERT_TRUE(w.head);
    EXPECT_TRUE(w.audio.empty());
    EXPECT_EQ(w.head->audio, tanseries::AudioCodec::None);
    ASSERT_EQ(w.video.size(), 20u);
    bool delayed = false;
    for (const auto &v : w.video)
        delayed = delayed || v.decodeDelayMs > 0;
    EXPECT_TRUE(delayed);
    EXPECT_EQ(Stamps(w), Counting(20));
}

TEST_F(TanSeriesTool, ConvertsVideosFfmpegReads)
{
    const std::string input = folder_.File("in.mp4");
    // ffmpeg makes the input: a 2-second, 25 fps H.265 video with AAC sound.
    const CommandResult made =
        tooltest::Run(std::string(FFMPEG_PATH) +
                      " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2"
                      " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx265 -x265-params"
                      " log-level=error -c:a aac " + Quote(input));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct Case {
        const char *options;
        tanseries::VideoCodec codec;
    };
    // H.265 cannot go into a tan file: it is encoded again, as H.264 unless asked.
    for (const Case c : {Case{"", tanseries::VideoCodec::H264}, Case{"--codec mpeg4", tanseries::VideoCodec::Mpeg4}}) {
        SCOPED_TRACE(c.options);
        const std::string out = folder_.File("converted.tan");
        const auto r = Tool(std::string("--series tan ") + c.options + " " + Quote(input) + " " + Quote(out));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const Walked w = Walk(FileBytes(out));
        ASSERT_TRUE(w.head);
        EXPECT_TRUE(w.whole);
        EXPECT_EQ(w.head->video, c.codec);
        EXPECT_EQ(w.video.size(), 50u);
        EXPECT_EQ(w.head->audio, tanseries::AudioCodec::G711ALaw);
        EXPECT_FALSE(w.audio.empty());
        EXPECT_EQ(w.video.front().tag, tanseries::Tag::KeyFrame);
    }
}

TEST_F(TanSeriesTool, WhatTheContainerCannotCarryIsRefusedWithoutAFile)
{
    const std::string out = folder_.File("refused.tan");
    // Each option asks for something the tan container does not take. The run must exit with 1,
    // say what tan recordings carry, and leave no file. Because the output path is shared, it also
    // stays absent for the next case.
    for (const char *options : {"--codec hevc", "--audio aac", "--audio mulaw"}) {
        const auto r = Tool(std::string("--series tan --synthetic --frames 5 ") + options + " " + Quote(out));
        EXPECT_EQ(r.exitCode, 1) << options;
        EXPECT_NE(r.output.find("tan recordings carry"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << options;
    }
    const std::string hik = folder_.File("refused.mpg");
    // The other direction: MPEG-4 part 2 is refused for hik, again with exit code 1, a message and
    // no file.
    const auto r = Tool("--series hik --synthetic --frames 5 --codec mpeg4 " + Quote(hik));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("hik recordings carry"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(hik));
}

}  // namespace

namespace {

// Checks the command-line parser and the series tables directly, without running the program.
TEST(TanSeriesOptions, TanAndMpegFourAreAccepted)
{
    const auto r = ParseCommandLine({"--series", "tan", "--synthetic", "--codec", "mpeg4", "o.tan"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.error;
    EXPECT_EQ(r.options.codec, VideoCodecKind::Mpeg4);
    EXPECT_EQ(SupportOfSeries("tan"), SeriesSupport::Supported);
    EXPECT_FALSE(SeriesCarriesVideo("tan", VideoCodecKind::H265));
    EXPECT_TRUE(SeriesCarriesVideo("tan", VideoCodecKind::Mpeg4));
    EXPECT_FALSE(SeriesCarriesVideo("hik", VideoCodecKind::Mpeg4));
    EXPECT_NE(UsageText().find("tan"), std::string::npos);
}

}  // namespace

// mkrecording --series hxv: the blocks of the files it writes (head, one NAL
// unit per video block, A-law blocks, the key-frame index), read back here
// byte by byte; the video decoded by libavcodec from the blocks' NAL units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FrameStamp.h"
#include "HxvLayout.h"
#include "ToolTestSupport.h"

using namespace tooltest;

namespace {

// Runs the built mkrecording program with the given argument string and returns its exit code and
// output.
CommandResult Tool(const std::string &args) { return tooltest::Run(std::string(MKRECORDING_PATH) + " " + args); }

// What ParseFile learned from one file; the tests compare these fields with what the options asked
// for.
struct ParsedFile {
    bool headOk = false;
    hxv::FileHead head;
    int videoBlocks = 0;
    std::vector<uint32_t> frameTimes;  // one per distinct video time
    // Parallel to frameTimes: one key flag per frame, taken from the frame's first block.
    std::vector<bool> keyFrames;
    std::vector<size_t> keyFrameOffsets;  // first block of each key frame
    int64_t audioSamples = 0;
    std::vector<uint8_t> annexB;  // the video blocks' data in file order
    // Set once a block tagged as the index is found.
    bool index = false;
    uint32_t indexDuration = 0;
    // (offset, time) pairs read from the index table up to the first entry whose offset is zero.
    std::vector<std::pair<uint32_t, uint32_t>> indexEntries;
    bool wellFormed = true;  // every block up to the index fits exactly
};

// Walks the file block by block after the fixed-length head: each block header gives a tag, a
// time, flags and a data length, and the next block starts right after that data. Video blocks are
// grouped into frames by their time, audio blocks are counted as samples, and the index block must
// end the file. An unknown tag, a block running past the end, or bytes left over clear wellFormed.
ParsedFile ParseFile(const std::vector<uint8_t> &f)
{
    ParsedFile p;
    p.headOk = hxv::ParseFileHead(f.data(), f.size(), p.head);
    // Blocks begin after the head even when the head fails to parse, so the block checks still
    // run.
    size_t pos = hxv::kHeadLength;
    // Stops when fewer bytes remain than a block header; such leftover bytes are caught by the
    // final size check.
    while (pos + hxv::kBlockHeaderLength <= f.size()) {
        const hxv::BlockHeader h = hxv::ParseBlockHeader(&f[pos]);
        const size_t data = pos + hxv::kBlockHeaderLength;
        if (data + h.bytes > f.size()) {
            p.wellFormed = false;
            break;
        }
        if (h.tag == hxv::kTagIndex) {
            p.index = true;
            p.indexDuration = h.timeMs;
            EXPECT_EQ(h.bytes, hxv::kIndexTableBytes);
            EXPECT_EQ(data + h.bytes, f.size()) << "the index ends the file";
            // Entries are 8 bytes, offset then time; the table is a fixed kIndexTableBytes long,
            // so a zero first word ends the list early.
            for (size_t e = data; e + 8 <= f.size() && hxv::ReadLE32(&f[e]) != 0; e += 8)
                p.indexEntries.push_back({hxv::ReadLE32(&f[e]), hxv::ReadLE32(&f[e + 4])});
            // Marks the whole file as read so the final check does not flag the index.
            pos = f.size();
            break;
        }
        if (h.tag == hxv::kTagVideo) {
            ++p.videoBlocks;
            EXPECT_GT(hxv::StartCodeLength(&f[data], h.bytes), 0u) << "each block is a NAL unit with its start code";
            // A frame's parameter sets and slices arrive as several blocks with one time; only a
            // change of time starts a new frame, so 30 pictures give 30 times from more than 30
            // blocks.
            if (p.frameTimes.empty() || p.frameTimes.back() != h.timeMs) {
                p.frameTimes.push_back(h.timeMs);
                p.keyFrames.push_back(h.flags == hxv::kFlagKeyFrame);
                // Records the offset of the frame's first block header, the value the index is
                // expected to name for that frame.
                if (h.flags == hxv::kFlagKeyFrame)
                    p.keyFrameOffsets.push_back(pos);
            } else {
                // Later blocks of a frame must carry the same key flag as its first.
                EXPECT_EQ(h.flags == hxv::kFlagKeyFrame, bool(p.keyFrames.back())) << "one flag for a frame's blocks";
            }
            // Each block keeps its start code, so appending the data in file order rebuilds a raw
            // Annex B stream the decoder can read.
            p.annexB.insert(p.annexB.end(), f.begin() + ptrdiff_t(data), f.begin() + ptrdiff_t(data + h.bytes));
        } else if (h.tag == hxv::kTagAudio) {
            EXPECT_GT(h.bytes, hxv::kAudioPrefixBytes);
            // A-law is one byte per sample, so the bytes after the fixed prefix count samples: at
            // 8000 Hz a 40 ms frame's worth is 320.
            p.audioSamples += h.bytes - hxv::kAudioPrefixBytes;
        } else {
            p.wellFormed = false;
            break;
        }
        pos = data + h.bytes;
    }
    // Also catches trailing bytes too short for a block header.
    if (pos != f.size())
        p.wellFormed = false;
    return p;
}

class HxvRecordingTool : public ::testing::Test {
protected:
    TempFolder folder_{"hxv_recording_tool"};

    // Decodes the blocks' NAL units as a raw stream and answers the stamps.
    std::vector<int> Stamps(const ParsedFile &p, const char *extension)
    {
        // The file is named with the codec's raw extension, h264 or hevc, for the decoder; each
        // decoded picture carries a drawn frame number that ReadFrameStamp reads back, so the list
        // gives both the count and the order of pictures.
        const std::string raw = folder_.File(std::string("video.") + extension);
        FILE *f = std::fopen(raw.c_str(), "wb");
        std::fwrite(p.annexB.data(), 1, p.annexB.size(), f);
        std::fclose(f);
        std::vector<int> stamps;
        DecodePictures(raw, 0, 0, [&](const uint8_t *px, int w, int h, int s) {
            stamps.push_back(ReadFrameStamp(px, w, h, s));
        });
        return stamps;
    }
};

// Returns from, from+1, ..., to-1; Numbers(0, 30) is the stamp list of 30 pictures in order.
std::vector<int> Numbers(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

TEST_F(HxvRecordingTool, WritesBothHeadsWithSoundAndTheIndex)
{
    struct Case {
        const char *codecOption;
        const char *file;
        hxv::VideoCodec codec;
        const char *rawExtension;
    } cases[] = {
        {"", "a.264", hxv::VideoCodec::H264, "h264"},
        {"--codec hevc", "a.265", hxv::VideoCodec::H265, "hevc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = folder_.File(c.file);
        // The empty codec option leaves the default H.264; --gop 10 asks for a key frame every 10
        // frames.
        const auto r = Tool(std::string("--series hxv --synthetic --frames 30 --size 176x144 --gop 10 ") +
                            c.codecOption + " " + Quote(out));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("30 frames, 176x144"), std::string::npos) << r.output;
        const ParsedFile p = ParseFile(FileBytes(out));
        ASSERT_TRUE(p.headOk);
        EXPECT_TRUE(p.wellFormed);
        EXPECT_EQ(p.head.codec, c.codec);
        EXPECT_EQ(p.head.width, 176u);
        EXPECT_EQ(p.head.height, 144u);
        ASSERT_EQ(p.frameTimes.size(), 30u);
        for (size_t i = 0; i < 30; ++i) {
            // Frames are 40 ms apart at 25 fps, so frame i is at 40*i ms, 0 to 1160, and frames 0,
            // 10 and 20 are key frames.
            EXPECT_EQ(p.frameTimes[i], 40 * i);
            EXPECT_EQ(p.keyFrames[i], i % 10 == 0) << i;
        }
        // More blocks than frames shows the parameter sets were written as blocks of their own.
        EXPECT_GT(p.videoBlocks, 30) << "parameter sets in blocks of their own";
        EXPECT_EQ(p.audioSamples, 30 * 320) << "A-law at 8 kHz, as long as the pictures";
        EXPECT_EQ(Stamps(p, c.rawExtension), Numbers(0, 30));

        // The index: every block of each key frame, times from the first frame.
        ASSERT_TRUE(p.index);
        // 30 frames of 40 ms each give the 1200 ms duration.
        EXPECT_EQ(p.indexDuration, 1200u);
        std::vector<size_t> firsts;
        // UINT32_MAX differs from the first time, so the first entry always opens a group; later
        // entries open one only when the time changes.
        uint32_t lastTime = UINT32_MAX;
        for (const auto &[offset, time] : p.indexEntries)
            if (time != lastTime) {
                firsts.push_back(offset);
                lastTime = time;
                // Key frames fall every 10 frames of 40 ms, so their times are 0, 400 and 800.
                EXPECT_EQ(time % 400, 0u);
            }
        // The first block named for each key frame must be the offset ParseFile recorded for it.
        EXPECT_EQ(firsts, p.keyFrameOffsets);
        EXPECT_GT(p.indexEntries.size(), firsts.size()) << "each key frame's blocks are named";
    }
}

TEST_F(HxvRecordingTool, NoIndexLeavesTheTableOut)
{
    const std::string out = folder_.File("plain.264");
    // 20 frames give 20 times and 20 x 320 = 6400 A-law samples, with no table at the end.
    const auto r = Tool("--series hxv --synthetic --frames 20 --size 176x144 --no-index " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const ParsedFile p = ParseFile(FileBytes(out));
    EXPECT_TRUE(p.wellFormed);
    EXPECT_FALSE(p.index);
    EXPECT_EQ(p.frameTimes.size(), 20u);
    EXPECT_EQ(p.audioSamples, 20 * 320);
}

TEST_F(HxvRecordingTool, ConvertsAVideoFileWithItsSound)
{
    const std::string input = folder_.File("in.mp4");
    // 2 s at 25 fps gives 50 frames; -bf 0 keeps B-frames out and -g 25 gives two key frames, so
    // the H.264 can be copied as it is.
    const auto made = tooltest::Run(std::string(FFMPEG_PATH) +
                                    " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2"
                                    " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
                                    " -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -c:a aac " + Quote(input));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string out = folder_.File("converted.264");
    const auto r = Tool("--series hxv " + Quote(input) + " " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("(copied)"), std::string::npos) << r.output;
    const ParsedFile p = ParseFile(FileBytes(out));
    EXPECT_TRUE(p.wellFormed);
    EXPECT_EQ(p.head.codec, hxv::VideoCodec::H264);
    EXPECT_EQ(p.head.width, 320u);
    EXPECT_EQ(p.frameTimes.size(), 50u);
    EXPECT_EQ(std::count(p.keyFrames.begin(), p.keyFrames.end(), true), 2);
    EXPECT_TRUE(p.index);
    // The 44.1 kHz sine ends up as A-law at 8 kHz: 2 s is 16000 samples, with 640, two frames'
    // worth, of slack.
    EXPECT_NEAR(double(p.audioSamples), 16000.0, 640.0);
}

TEST_F(HxvRecordingTool, VideoWithBFramesIsEncodedAgainWithoutThem)
{
    const std::string input = folder_.File("bframes.mp4");
    // -bf 2 puts B-frames in the input, which this series refuses, so the tool must encode again
    // rather than copy.
    const auto made = tooltest::Run(std::string(FFMPEG_PATH) +
                                    " -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2"
                                    " -c:v libx264 -bf 2 -g 25 -pix_fmt yuv420p " + Quote(input));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string out = folder_.File("from-bframes.264");
    const auto r = Tool("--series hxv --preset ultrafast " + Quote(input) + " " + Quote(out));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("(copied)"), std::string::npos) << r.output;
    const ParsedFile p = ParseFile(FileBytes(out));
    EXPECT_TRUE(p.wellFormed);
    ASSERT_EQ(p.frameTimes.size(), 50u);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(p.frameTimes[i], 40 * i) << "times rise frame by frame";
    // All 50 pictures decode from the encoded stream.
    EXPECT_EQ(Stamps(p, "h264").size(), 50u);
}

TEST_F(HxvRecordingTool, WhatTheContainerCannotCarryIsRefusedWithoutAFile)
{
    const std::string out = folder_.File("refused.264");
    const struct {
        const char *args;
        const char *says;
    } cases[] = {
        {"--audio aac", "A-law"},
        {"--audio mulaw", "A-law"},
        {"--bframes 2", "B-frames"},
    };
    // Only A-law sound and video without B-frames are accepted here; each refusal must exit 1 with
    // a message naming the limit and leave no output file.
    for (const auto &c : cases) {
        const auto r = Tool(std::string("--series hxv --synthetic --frames 5 --size 176x144 ") + c.args + " " +
                            Quote(out));
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
}

}  // namespace

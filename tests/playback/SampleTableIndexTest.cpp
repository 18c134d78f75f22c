// An MP4's frame index from its sample table: the same frames as reading
// every packet, or no answer (and the index reads every packet).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "ContainerReader.h"
#include "FrameIndex.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"

namespace playback_test {
namespace {

namespace fs = std::filesystem;
using playback::IndexedFrame;

// The video frames reading every packet lists, as the index would.
std::vector<IndexedFrame> ReadEveryFrame(playback::ContainerReader &reader)
{
    std::vector<IndexedFrame> frames;
    playback::MediaPacket packet;
    // Reading stops at the first status other than Packet, and only video packets are kept, in
    // read order.
    while (reader.Read(packet) == playback::ReadStatus::Packet) {
        if (packet.kind == playback::StreamKind::Video)
            frames.push_back({packet.packet->pts, packet.packet->dts, packet.byteOffset, packet.key,
                              packet.wallClockMs});
    }
    return frames;
}

std::string Make(const std::string &name, const std::string &args)
{
    // Fixtures are cached by name. FFmpeg runs only when the file is missing, so a fixture already
    // on disk is used whatever args are given.
    const std::string path = FixtureFolder() + "/table-" + name + ".mp4";
    // The output path is wrapped in single quotes for the shell.
    if (!fs::exists(path) && RunCommand(std::string(FFMPEG_EXECUTABLE) + " -nostdin -v error -y " + args + " '" +
                                        path + "'") != 0)
        return {};
    return path;
}

// A copy of `path` cut to `fraction` of its size.
std::string CutShort(const std::string &path, double fraction)
{
    const std::string cut = path + ".cut.mp4";
    // Any earlier cut of the same fixture is overwritten, so each run starts from the full file.
    fs::copy_file(path, cut, fs::copy_options::overwrite_existing);
    // The new size is the byte count times the fraction, truncated: 100000 bytes at 0.6 gives
    // 60000.
    const auto size = static_cast<off_t>(static_cast<double>(fs::file_size(cut)) * fraction);
    return ::truncate(cut.c_str(), size) == 0 ? cut : std::string();
}

TEST(SampleTableIndexTest, ListsWhatReadingEveryPacketListsOrNothing)
{
    // A key frame every 25 frames. Each case sets B-frames itself with -bf.
    const std::string x264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 ";
    const std::string video = "-f lavfi -i testsrc2=size=160x120:rate=25 ";
    const std::string sound = "-f lavfi -i sine=frequency=1000:sample_rate=8000 ";
    struct Case {
        std::string name, args;
        bool fromTable;  // the table stands for the index
        double cutTo = 1.0;
    };
    // Only B-frames, fragmented moov and a truncated file are expected to make the table listing
    // decline.
    const Case cases[] = {
        {"plain", video + "-t 4" + x264 + "-bf 0", true},
        {"head-first", video + "-t 4" + x264 + "-bf 0 -movflags +faststart", true},
        {"with-sound", video + sound + "-t 4" + x264 + "-bf 0 -c:a aac -metadata creation_time=2023-07-14T23:59:58Z", true},
        // An hour at one picture a second: long in time, small in bytes.
        {"hour", "-f lavfi -i testsrc2=size=64x48:rate=1 -t 3600" + x264 + "-bf 0", true},
        {"bframes", video + "-t 4" + x264 + "-bf 2", false},
        {"fragmented", video + "-t 4" + x264 + "-bf 0 -movflags frag_keyframe+empty_moov", false},
        {"cut-short", video + "-t 4" + x264 + "-bf 0 -movflags +faststart", false, 0.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Make(c.name, c.args);
        // The first assertion checks the fixture was made. The second one checks the cut, after a
        // shortened copy may have replaced the path.
        ASSERT_FALSE(path.empty());
        if (c.cutTo < 1.0)
            path = CutShort(path, c.cutTo);
        ASSERT_FALSE(path.empty());
        // Two readers are opened, so reading every packet on one cannot move the other's position
        // before it lists from the table.
        auto tableReader = playback::ReaderRegistry::Instance().OpenFile(path, 0);
        auto packetReader = playback::ReaderRegistry::Instance().OpenFile(path, 0);
        ASSERT_TRUE(tableReader && packetReader);
        std::atomic<bool> cancel{false};
        std::vector<IndexedFrame> listed;
        const bool fromTable = tableReader.reader->ListVideoFrames(listed, cancel);
        EXPECT_EQ(fromTable, c.fromTable);
        // When the table declines, only that answer is checked for this case.
        if (!fromTable)
            continue;
        const std::vector<IndexedFrame> read = ReadEveryFrame(*packetReader.reader);
        // Counts must agree before the frames are compared by index below.
        ASSERT_EQ(listed.size(), read.size());
        // The index's own reader, opened again from what a playing reader
        // learnt, lists the same frames from the table.
        const playback::ReaderReopen reopen = packetReader.reader->Reopener();
        ASSERT_TRUE(reopen);
        // The reopened reader gets a fresh source for the same file, so its listing does not share
        // state with the reader that produced the reopener.
        auto indexReader = reopen(playback::OpenFileSource(path));
        ASSERT_TRUE(indexReader);
        std::vector<IndexedFrame> relisted;
        EXPECT_TRUE(indexReader->ListVideoFrames(relisted, cancel));
        EXPECT_EQ(relisted.size(), listed.size());
        // Every field is compared frame by frame. The ASSERT on wallClockMs ends the test at the
        // first mismatch.
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            EXPECT_EQ(listed[i].pts, read[i].pts);
            EXPECT_EQ(listed[i].dts, read[i].dts);
            EXPECT_EQ(listed[i].byteOffset, read[i].byteOffset);
            EXPECT_EQ(listed[i].key, read[i].key);
            ASSERT_EQ(listed[i].wallClockMs, read[i].wallClockMs);
        }
    }
}

TEST(SampleTableIndexTest, TheIndexFromTheTableIsTheIndexFromThePackets)
{
    // These args equal the "hour" case above, so whichever test runs first builds the shared file.
    const std::string path = Make("hour", "-f lavfi -i testsrc2=size=64x48:rate=1 -t 3600 -c:v libx264 -preset "
                                          "ultrafast -pix_fmt yuv420p -g 25 -bf 0");
    ASSERT_FALSE(path.empty());
    auto reader = playback::ReaderRegistry::Instance().OpenFile(path, 0);
    ASSERT_TRUE(reader);
    std::atomic<bool> cancel{false};
    const auto index = playback::BuildFrameIndex(*reader.reader, cancel);
    ASSERT_TRUE(index);
    // At 1 fps for 3600 s, there are 3600 frames and 3,600,000,000 us, and time 1800 s is frame
    // 1800.
    EXPECT_EQ(index->FrameCount(), 3600);
    EXPECT_EQ(index->DurationUs(), 3600'000'000);
    const std::vector<int64_t> offsets = KeyFrameOffsets(path);
    // The index's key frames must match KeyFrameOffsets in count and in each byte offset.
    ASSERT_EQ(index->KeyFrames().size(), offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(index->KeyFrames()[i].byteOffset, offsets[i]);
    EXPECT_EQ(index->FrameAtTime(1800'000'000), 1800);
}

TEST(SampleTableIndexTest, ACancelledListingAnswersNothing)
{
    const std::string path =
        Make("plain", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 4 -c:v libx264 -preset ultrafast -pix_fmt "
                      "yuv420p -g 25 -bf 0");
    ASSERT_FALSE(path.empty());
    auto reader = playback::ReaderRegistry::Instance().OpenFile(path, 0);
    ASSERT_TRUE(reader);
    // The flag is set before the call, so the listing must stop at once and report no answer.
    std::atomic<bool> cancel{true};
    std::vector<IndexedFrame> listed;
    EXPECT_FALSE(reader.reader->ListVideoFrames(listed, cancel));
    // A declined listing leaves the output vector empty.
    EXPECT_TRUE(listed.empty());
}

}  // namespace
}  // namespace playback_test

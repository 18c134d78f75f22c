/*
 * Checks the MPEG-2 program stream pieces the writer builds, and HikWriter itself. The
 * free-function tests append a PES packet, a program stream map or a pack header to an empty
 * vector, then read fields back at fixed byte offsets. ReadTimestamp decodes the 33-bit timestamps
 * for these checks. The HikWriter fixture gives each test a temporary output path, and the tests
 * drive Open, WriteVideo and Close in that order. They then read the file back to parse its head
 * and walk the packets that follow it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "HikWriter.h"
#include "ProgramStream.h"

using namespace hik;

namespace {

// Rebuilds a 33-bit PTS or DTS from its five-byte field and drops the marker bits: three bits come
// from byte 0, eight from byte 1, seven from byte 2, eight from byte 3 and seven from byte 4. For
// 3600, bytes 3 and 4 are 0x1C and 0x21: 0x1C << 7 is 3584, 0x21 >> 1 is 16, and together they
// make 3600.
int64_t ReadTimestamp(const uint8_t *p)
{
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) |
           (int64_t(p[3]) << 7) | (int64_t(p[4]) >> 1);
}

TEST(ProgramStream, CrcMatchesTheMpegCheckValue)
{
    const std::string text = "123456789";
    // The nine ASCII digits are the usual CRC check input, so a wrong polynomial, initial value or
    // bit order shows up here as a different result.
    EXPECT_EQ(MpegCrc32(reinterpret_cast<const uint8_t *>(text.data()), text.size()), 0x0376E6E7u);
}

TEST(ProgramStream, PesCarriesPtsAndDtsOnlyWhenTheyDiffer)
{
    const uint8_t payload[3] = {1, 2, 3};
    // Each case gives the flags byte (byte 7) and the header data length (byte 8) the packet must
    // carry: 0x80 with 5 bytes for a PTS alone, 0xC0 with 10 for PTS and DTS, and neither when
    // there is no timestamp. The last case uses the largest 33-bit PTS, so losing the top bit
    // fails.
    struct Case {
        int64_t pts, dts;
        uint8_t flags, headerLength;
    } cases[] = {
        {kNoTimestamp, kNoTimestamp, 0x00, 0},
        {3600, 3600, 0x80, 5},
        {7200, 3600, 0xC0, 10},
        {(int64_t(1) << 33) - 1, 0, 0xC0, 10},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        AppendPesPacket(out, kVideoStreamId, payload, sizeof payload, c.pts, c.dts, true);
        // The packet is 6 bytes of start code, id and length, then 3 bytes of flags and header
        // length, then header data and payload. With a PTS alone that is 9 + 5 + 3 = 17.
        ASSERT_EQ(out.size(), 9u + c.headerLength + sizeof payload);
        EXPECT_EQ(out[3], kVideoStreamId);
        // The length field counts everything after itself. For the PTS-only case that is 3 + 5 + 3
        // = 11, which with the first six bytes makes 17.
        EXPECT_EQ((out[4] << 8) | out[5], int(3 + c.headerLength + sizeof payload));
        EXPECT_EQ(out[7], c.flags);
        EXPECT_EQ(out[8], c.headerLength);
        if (c.headerLength >= 5) {
            EXPECT_EQ(ReadTimestamp(&out[9]), c.pts);
        }
        if (c.headerLength == 10) {
            EXPECT_EQ(ReadTimestamp(&out[14]), c.dts);
        }
        // The payload's last byte ends the packet, so nothing is padded after it.
        EXPECT_EQ(out.back(), 3);
    }
}

TEST(ProgramStream, MapListsStreamTypesAndEndsWithItsCrc)
{
    std::vector<uint8_t> out;
    AppendProgramStreamMap(out, {{kVideoStreamId, kStreamTypeH265}, {kAudioStreamId, kStreamTypeG711MuLaw}}, 0);
    // The map is six bytes of start code and length, ten fixed bytes that include the four-byte
    // CRC, and four bytes for each of the two stream entries. The length field at bytes 4–5
    // therefore reads 24 − 6 = 18.
    ASSERT_EQ(out.size(), 6u + 10u + 8u);
    EXPECT_EQ(out[3], 0xBC);
    EXPECT_EQ((out[4] << 8) | out[5], 18);
    EXPECT_EQ((out[10] << 8) | out[11], 8);  // elementary stream map length
    // Each entry is a stream type, a stream id and a two-byte info length. With no info, the
    // second entry starts four bytes after the first, at byte 16.
    EXPECT_EQ(out[12], kStreamTypeH265);
    EXPECT_EQ(out[13], kVideoStreamId);
    EXPECT_EQ(out[16], kStreamTypeG711MuLaw);
    EXPECT_EQ(out[17], kAudioStreamId);
    // The CRC over the whole map, CRC included, leaves zero.
    EXPECT_EQ(MpegCrc32(out.data(), out.size()), 0u);
}

TEST(ProgramStream, PackHeaderIsMpeg2)
{
    std::vector<uint8_t> out;
    // The pack header is 14 bytes because the stuffing length in the low three bits of byte 13 is
    // zero.
    AppendPackHeader(out, 123456, 2500000);
    ASSERT_EQ(out.size(), 14u);
    EXPECT_EQ(out[3], 0xBA);
    EXPECT_EQ(out[4] & 0xC4, 0x44);  // '01' and a marker bit
    EXPECT_EQ(out[13] & 0x07, 0);    // no stuffing
}

// Gives each test a file in the temporary folder named by the process id. TearDown removes it
// whether or not the test passed.
class HikWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = (std::filesystem::temp_directory_path() /
                 ("hik_writer_" + std::to_string(getpid()) + ".mpg")).string();
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // Reads the whole output back. A file that cannot be opened gives an empty vector.
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string path_;
};

TEST_F(HikWriterTest, SplitsLargeFramesAndCountsFramesInTheHead)
{
    HikHead head;
    head.width = 352;
    head.height = 288;
    HikWriter writer;
    // Open needs a picture size. The head has no audio stream, so WriteAudio below must be
    // refused.
    ASSERT_TRUE(writer.Open(path_, head)) << writer.Error();
    const std::vector<uint8_t> big(200000, 0x42), small(100, 0x43);
    ASSERT_TRUE(writer.WriteVideo(big.data(), big.size(), 0, 0, true));
    ASSERT_TRUE(writer.WriteVideo(small.data(), small.size(), 3600, 3600, false));
    EXPECT_FALSE(writer.WriteAudio(small.data(), small.size(), 0)) << "the head has no audio";
    ASSERT_TRUE(writer.Close()) << writer.Error();

    const auto bytes = FileBytes();
    const auto parsed = ParseHikHead(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->frameCount, 2u);
    int pes = 0;
    size_t payload = 0;
    // Walks the units after the head; each needs at least six bytes to read its start code, id and
    // length. Pack headers are skipped as a fixed 14 bytes, which holds while they carry no
    // stuffing. Every other unit is skipped by its length field.
    for (size_t i = kHikHeadLength; i + 6 <= bytes.size();) {
        // The OR is zero only for the bytes 00 00 01.
        ASSERT_EQ(bytes[i] | bytes[i + 1] | (bytes[i + 2] ^ 1), 0) << "start code at " << i;
        const uint8_t id = bytes[i + 3];
        if (id == 0xBA) {
            i += 14;
            continue;
        }
        const size_t length = size_t(bytes[i + 4] << 8 | bytes[i + 5]);
        if (id == kVideoStreamId) {
            ++pes;
            // The payload is the length minus the three flag bytes and the header data length
            // found at byte 8.
            payload += length - 3 - bytes[i + 8];
        }
        i += 6 + length;
    }
    // The 16-bit length field limits each packet to 65535 bytes after it. Three packets therefore
    // hold under 196,608 payload bytes, so the 200000-byte frame needs a fourth, and the small
    // frame makes five.
    EXPECT_EQ(pes, 5);  // 200000 bytes need four packets
    EXPECT_EQ(payload, big.size() + small.size());
}

// The same writer is reused after every refused call, so a failed Open must leave it able to open
// again later.
TEST_F(HikWriterTest, RefusesBadCallsWithoutCrashing)
{
    HikWriter writer;
    const uint8_t b[4] = {0, 0, 0, 1};
    EXPECT_FALSE(writer.WriteVideo(b, 4, 0, 0, true));
    EXPECT_FALSE(writer.Close());
    HikHead bad;
    EXPECT_FALSE(writer.Open(path_, bad)) << "no picture size";
    EXPECT_FALSE(writer.Open("/nonexistent-folder/x.mpg", HikHead{.width = 64, .height = 64}));
    EXPECT_FALSE(writer.Error().empty());

    ASSERT_TRUE(writer.Open(path_, HikHead{.width = 64, .height = 64}));
    EXPECT_FALSE(writer.WriteVideo(nullptr, 0, 0, 0, true));
    EXPECT_FALSE(writer.WriteVideo(b, 4, -1, -1, true));
    // A DTS later than its PTS is refused.
    EXPECT_FALSE(writer.WriteVideo(b, 4, 0, 3600, true)) << "DTS after PTS";
    ASSERT_TRUE(writer.WriteVideo(b, 4, 3600, 3600, true));
    // The DTS must grow strictly, so a second frame at the same 3600 is refused. Close must still
    // succeed afterwards.
    EXPECT_FALSE(writer.WriteVideo(b, 4, 3600, 3600, false)) << "DTS must grow";
    EXPECT_TRUE(writer.Close());
}

}  // namespace

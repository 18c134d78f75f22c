/*
 * Checks the 40-byte head that SerializeHikHead writes and ParseHikHead reads back: the exact byte
 * layout, round trips over each video and audio codec pair, truncated input, and a table of
 * one-field corruptions the parser must refuse with a message. Each corrupted case starts from
 * GoodHead, serialized, and patches raw bytes with PutU16 or PutU32 at the kOff constants, so the
 * parser sees a head that is valid apart from the patch. The writer refuses what the validator
 * refuses. The last test checks that valid heads holding awkward frame counts contain no bytes
 * that look like a program stream start code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HikHead.h"

using namespace hik;

namespace {

// A head the validator accepts; the cases below start from it and change only what they test.
HikHead GoodHead()
{
    HikHead h;
    h.videoCodec = VideoCodec::H264;
    h.audioCodec = AudioCodec::G711ALaw;
    h.width = 704;
    h.height = 576;
    h.frameRateNum = 25;
    h.frameRateDen = 1;
    h.audioSampleRate = 8000;
    h.audioChannels = 1;
    h.frameCount = 250;
    return h;
}

// Writes v little-endian, low byte first, as the head stores its two-byte fields: 704 (0x02C0)
// becomes C0 02.
void PutU16(HikHeadBytes &b, size_t off, uint16_t v)
{
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}

// Same low-byte-first order over four bytes: 8000 (0x00001F40) becomes 40 1F 00 00.
void PutU32(HikHeadBytes &b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(HikHead, WritesTheDocumentedLayout)
{
    const auto bytes = SerializeHikHead(GoodHead());
    ASSERT_TRUE(bytes);
    // Fields follow each other with no padding, low byte first: 704 is 0x02C0, 576 is 0x0240 and
    // 8000 is 0x1F40, and the last eight bytes are the frame count and four zero reserved bytes.
    const std::vector<uint8_t> expected = {
        'I', 'M', 'K', 'H', 1, 0, 40, 0,          // magic, version, head length
        1, 0, 1, 0,                               // H.264, G.711 A-law
        0xC0, 0x02, 0x40, 0x02,                   // 704 x 576
        25, 0, 0, 0, 1, 0, 0, 0,                  // 25/1 fps
        0x40, 0x1F, 0, 0, 1, 0, 0, 0,             // 8000 Hz, 1 channel, no flags
        250, 0, 0, 0, 0, 0, 0, 0};                // frame count, reserved
    // Compared as vectors so a mismatch prints both byte lists.
    EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->end()), expected);
}

TEST(HikHead, RoundTripsEveryCodecCombination)
{
    for (VideoCodec v : {VideoCodec::H264, VideoCodec::H265}) {
        for (AudioCodec a : {AudioCodec::None, AudioCodec::G711ALaw, AudioCodec::G711MuLaw,
                             AudioCodec::AAC}) {
            HikHead h = GoodHead();
            h.videoCodec = v;
            h.audioCodec = a;
            // Each codec gets a rate and channel count the validator takes: no audio is given
            // zeros, AAC 48000 Hz stereo, and G.711 8000 Hz mono, since the table below refuses
            // G.711 at 16 kHz or with two channels.
            h.audioSampleRate = a == AudioCodec::None ? 0 : (a == AudioCodec::AAC ? 48000 : 8000);
            h.audioChannels = a == AudioCodec::None ? 0 : (a == AudioCodec::AAC ? 2 : 1);
            h.flags = kFlagReordered;
            // 30000/1001 puts a denominator other than 1 through both four-byte rate fields.
            h.frameRateNum = 30000;
            h.frameRateDen = 1001;
            const auto bytes = SerializeHikHead(h);
            ASSERT_TRUE(bytes) << NameOf(v) << " " << NameOf(a);
            std::string error;
            const auto parsed = ParseHikHead(bytes->data(), bytes->size(), &error);
            ASSERT_TRUE(parsed) << error;
            // Comparing the whole struct catches a field that the writer drops or the reader
            // misplaces.
            EXPECT_EQ(*parsed, h);
        }
    }
}

TEST(HikHead, AcceptsTheAlternativeMagic)
{
    auto bytes = *SerializeHikHead(GoodHead());
    // Only the magic changes and the rest of the head stays valid, so a pass shows the second
    // magic is accepted on its own.
    std::memcpy(bytes.data(), "4HKH", 4);
    EXPECT_TRUE(ParseHikHead(bytes.data(), bytes.size()));
    // Four bytes are enough for the magic check; three are refused below.
    EXPECT_TRUE(HasHikMagic(bytes.data(), 4));
}

TEST(HikHead, RejectsEveryTruncatedHead)
{
    const auto bytes = *SerializeHikHead(GoodHead());
    // Every length from 0 to 39 fails with the same message, so the length is judged before the
    // magic or any field.
    for (size_t n = 0; n < kHikHeadLength; ++n) {
        std::string error;
        EXPECT_FALSE(ParseHikHead(bytes.data(), n, &error)) << n;
        EXPECT_EQ(error, "head shorter than 40 bytes");
    }
    // A null pointer with a full length is refused.
    EXPECT_FALSE(ParseHikHead(nullptr, kHikHeadLength));
    EXPECT_FALSE(HasHikMagic(bytes.data(), 3));
    EXPECT_FALSE(HasHikMagic(nullptr, 40));
}

// One row of the rejection table: a label for the test name and output, and a function that
// corrupts a freshly serialized good head.
struct BadHead {
    const char *what;
    void (*spoil)(HikHeadBytes &);
};

// Lets gtest print a failing parameter by its label instead of the struct's raw bytes.
void PrintTo(const BadHead &v, std::ostream *os) { *os << v.what; }

class HikHeadRejects : public ::testing::TestWithParam<BadHead> {};

TEST_P(HikHeadRejects, SpoiledField)
{
    auto bytes = *SerializeHikHead(GoodHead());
    GetParam().spoil(bytes);
    std::string error;
    // Only that the parse fails and leaves some message; the wording is not pinned here.
    EXPECT_FALSE(ParseHikHead(bytes.data(), bytes.size(), &error));
    EXPECT_FALSE(error.empty());
}

// 'A frame every 20 s' keeps numerator 25 and sets denominator 500, 0.05 fps; 'no audio but a
// sample rate' sets codec 0 and keeps GoodHead's 8000 Hz; the frame count 0xB9010000, stored low
// byte first, lays down 00 00 01 B9, the byte run the last test looks for.
const BadHead kBadHeads[] = {
    {"lower-case magic", [](HikHeadBytes &b) { b[0] = 'i'; }},
    {"other magic", [](HikHeadBytes &b) { std::memcpy(b.data(), "DHAV", 4); }},
    {"version 0", [](HikHeadBytes &b) { PutU16(b, kOffVersion, 0); }},
    {"version 2", [](HikHeadBytes &b) { PutU16(b, kOffVersion, 2); }},
    {"head length 32", [](HikHeadBytes &b) { PutU16(b, kOffHeadLength, 32); }},
    {"video codec 0", [](HikHeadBytes &b) { PutU16(b, kOffVideoCodec, 0); }},
    {"video codec 3", [](HikHeadBytes &b) { PutU16(b, kOffVideoCodec, 3); }},
    {"audio codec 4", [](HikHeadBytes &b) { PutU16(b, kOffAudioCodec, 4); }},
    {"width 0", [](HikHeadBytes &b) { PutU16(b, kOffWidth, 0); }},
    {"width 15", [](HikHeadBytes &b) { PutU16(b, kOffWidth, 15); }},
    {"width 8193", [](HikHeadBytes &b) { PutU16(b, kOffWidth, 8193); }},
    {"height 65535", [](HikHeadBytes &b) { PutU16(b, kOffHeight, 65535); }},
    {"frame rate 0", [](HikHeadBytes &b) { PutU32(b, kOffFrameRateNum, 0); }},
    {"denominator 0", [](HikHeadBytes &b) { PutU32(b, kOffFrameRateDen, 0); }},
    {"241 fps", [](HikHeadBytes &b) { PutU32(b, kOffFrameRateNum, 241); }},
    {"huge rate terms", [](HikHeadBytes &b) {
         // Both terms at the top of the unsigned range; their ratio is exactly 1 fps.
         PutU32(b, kOffFrameRateNum, 0xFFFFFFFF);
         PutU32(b, kOffFrameRateDen, 0xFFFFFFFF);
     }},
    {"a frame every 20 s", [](HikHeadBytes &b) { PutU32(b, kOffFrameRateDen, 500); }},
    {"G.711 at 16 kHz", [](HikHeadBytes &b) { PutU32(b, kOffAudioSampleRate, 16000); }},
    {"G.711 stereo", [](HikHeadBytes &b) { PutU16(b, kOffAudioChannels, 2); }},
    {"AAC with 3 channels", [](HikHeadBytes &b) {
         // Code 3 is the codec the row calls AAC; the rate is set to 48000 so the channel count is
         // the field under test.
         PutU16(b, kOffAudioCodec, 3);
         PutU32(b, kOffAudioSampleRate, 48000);
         PutU16(b, kOffAudioChannels, 3);
     }},
    {"AAC at 12345 Hz", [](HikHeadBytes &b) {
         // Switches to code 3 with GoodHead's single channel, leaving 12345 Hz as the field under
         // test.
         PutU16(b, kOffAudioCodec, 3);
         PutU32(b, kOffAudioSampleRate, 12345);
     }},
    {"no audio but a sample rate", [](HikHeadBytes &b) { PutU16(b, kOffAudioCodec, 0); }},
    {"unknown flag", [](HikHeadBytes &b) { PutU16(b, kOffFlags, 0x8000); }},
    {"absurd frame count", [](HikHeadBytes &b) { PutU32(b, kOffFrameCount, 0xB9010000); }},
    {"reserved byte set", [](HikHeadBytes &b) { b[kHikHeadLength - 1] = 1; }},
};

// Test names may hold only letters, digits and underscores, so every other character of the label
// becomes '_': "G.711 at 16 kHz" becomes G_711_at_16_kHz.
INSTANTIATE_TEST_SUITE_P(Table, HikHeadRejects, ::testing::ValuesIn(kBadHeads),
                         [](const auto &info) {
                             std::string name = info.param.what;
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(HikHead, WriterRefusesAnInvalidHead)
{
    HikHead h = GoodHead();
    // 9000 is past 8193, which the table already refuses; the writer returns nothing and the
    // validator names the reason, while a good head gives an empty message.
    h.width = 9000;
    EXPECT_FALSE(SerializeHikHead(h));
    EXPECT_EQ(ValidateHikHead(h), "picture size out of range");
    EXPECT_EQ(ValidateHikHead(GoodHead()), "");
}

TEST(HikHead, NoValidHeadHoldsAProgramStreamStartCode)
{
    // Values whose bytes could form 00 00 01 BA around field borders.
    HikHead h = GoodHead();
    // Zeroing the audio fields puts a run of zero bytes just before the flags and the frame count.
    h.audioCodec = AudioCodec::None;
    h.audioSampleRate = 0;
    h.audioChannels = 0;
    for (uint32_t count : {0u, 1u, 0xBA01u, 0x01BAu, 0xFFFFFFu}) {
        h.frameCount = count;
        // Odd counts also set the reordered flag, so the two bytes just before the count vary too.
        h.flags = count & 1 ? kFlagReordered : 0;
        const auto bytes = SerializeHikHead(h);
        ASSERT_TRUE(bytes);
        // Slides a four-byte window over every start offset; a hit is 00 00 01 followed by a byte
        // of 0xB9 or more.
        for (size_t i = 0; i + 3 < bytes->size(); ++i)
            EXPECT_FALSE((*bytes)[i] == 0 && (*bytes)[i + 1] == 0 && (*bytes)[i + 2] == 1 &&
                         (*bytes)[i + 3] >= 0xB9)
                << "count " << count << " at " << i;
    }
}

}  // namespace

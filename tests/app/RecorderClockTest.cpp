// The recorder's clock as text, the times "Go to…" takes, and the moment
// written into snapshots, read back with a small JPEG/EXIF reader of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "RecorderClock.h"
#include "SnapshotExif.h"

namespace {

// Expected values are built through CivilToClock itself, so the fixed number checked at the end of
// the first test is what ties them to real epoch milliseconds.
int64_t Clock(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return CivilToClock({y, mo, d, h, mi, s, ms});
}

// ---- a reader for what the writer wrote ---------------------------------------

struct JpegFacts {
    // Each marker byte in file order, the SOS marker included because it is recorded before the
    // walk stops.
    std::vector<int> markers;          // segment markers after SOI, up to SOS
    // Only the tags of the Exif sub-IFD, not IFD0; values are kept as raw bytes whatever their
    // TIFF type, and a repeated tag keeps the later value.
    std::map<int, std::string> exif;   // Exif IFD tag -> raw value bytes
    bool exifPointer = false;          // IFD0 points to the Exif IFD
    // Segment content without its length field; stays empty when no COM segment is found, and a
    // later COM replaces an earlier one.
    std::optional<std::string> comment; // COM segment
};

// b.at throws std::out_of_range past the end, so a structure pointing outside the data fails the
// test instead of reading stray bytes; for example bytes 2A 00 read little-endian give 42.
uint32_t Read16(const std::string &b, size_t at, bool little)
{
    const auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b.at(i))); };
    return little ? u(at) | u(at + 1) << 8 : u(at) << 8 | u(at + 1);
}

uint32_t Read32(const std::string &b, size_t at, bool little)
{
    // The half at `at` is the low one in little-endian order and the high one in big-endian.
    return little ? Read16(b, at, true) | Read16(b, at + 2, true) << 16
                  : Read16(b, at, false) << 16 | Read16(b, at + 2, false);
}

// TIFF types 3 (SHORT) and 4 (LONG) are sized; any other type counts one byte per item, which fits
// the ASCII and UNDEFINED values these tests read.
size_t TypeSize(uint32_t type) { return type == 3 ? 2 : type == 4 ? 4 : 1; }

// Offsets are relative to the TIFF header, so `tiff` must start at its byte-order mark; each entry
// is 12 bytes: tag, type, count, then the value itself if it fits in 4 bytes, else its offset.
std::map<int, std::string> ReadIfd(const std::string &tiff, size_t offset, bool little)
{
    std::map<int, std::string> entries;
    const uint32_t count = Read16(tiff, offset, little);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = offset + 2 + 12 * i;
        const uint32_t tag = Read16(tiff, entry, little);
        const uint32_t type = Read16(tiff, entry + 2, little);
        // For example, a date of 20 ASCII items gives 20 bytes, too many to sit inline, so it is
        // read from the offset.
        const size_t size = Read32(tiff, entry + 4, little) * TypeSize(type);
        const size_t at = size <= 4 ? entry + 8 : Read32(tiff, entry + 8, little);
        entries[static_cast<int>(tag)] = tiff.substr(at, size);
        // substr silently shortens a value that runs past the end, so this check catches an entry
        // whose value lies outside the segment.
        EXPECT_EQ(tiff.substr(at, size).size(), size) << "value of tag " << tag << " within the segment";
    }
    return entries;
}

// Segments are walked from just after SOI; the walk stops at SOS, whose entropy-coded data has no
// length, or at a byte that is not 0xFF, or when fewer than four bytes remain.
JpegFacts ReadJpeg(const std::string &jpeg)
{
    JpegFacts facts;
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        // JPEG segment lengths are big-endian whatever the TIFF byte order, and they count their
        // own two bytes but not the marker.
        const size_t length = Read16(jpeg, at + 2, false);
        facts.markers.push_back(marker);
        const std::string content = jpeg.substr(at + 4, length - 2);
        // Other APP1 segments that lack the Exif header are passed over like any other segment.
        if (marker == 0xE1 && content.compare(0, 6, std::string("Exif\0\0", 6)) == 0) {
            const std::string tiff = content.substr(6);
            // Anything other than "II" is read as big-endian.
            const bool little = tiff.compare(0, 2, "II") == 0;
            EXPECT_EQ(Read16(tiff, 2, little), 42u);
            const auto ifd0 = ReadIfd(tiff, Read32(tiff, 4, little), little);
            // Tag 0x8769 points to the Exif sub-IFD; its LONG value sits inline, so its four raw
            // bytes are the offset.
            const auto pointer = ifd0.find(0x8769);
            if (pointer != ifd0.end()) {
                facts.exifPointer = true;
                facts.exif = ReadIfd(tiff, Read32(pointer->second, 0, little), little);
            }
        } else if (marker == 0xFE) {
            facts.comment = content;
        }
        if (marker == 0xDA)
            break;
        // Two marker bytes plus the span the length counts reach the next segment.
        at += 2 + length;
    }
    return facts;
}

// A small JPEG as a library writes one: SOI, JFIF APP0, a table, SOS, data, EOI.
std::string LibraryJpeg()
{
    // APP0 declares length 16, making 18 bytes with its marker; DQT 6 bytes, SOS plus three data
    // bytes 7, EOI 2, so the last 15 bytes are everything after APP0.
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    jpeg += std::string("\xFF\xDB\x00\x04\x00\x01", 6);
    jpeg += std::string("\xFF\xDA\x00\x02\x12\x34\x56", 7);
    jpeg += std::string("\xFF\xD9", 2);
    return jpeg;
}

}  // namespace

TEST(RecorderClockTest, ClockTextIsTheRecordersOwnTime)
{
    const struct {
        int64_t ms;
        const char *text;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {Clock(2023, 7, 14, 23, 59, 59, 999), "2023-07-14 23:59:59.999"},
        {Clock(2024, 2, 29, 12, 0, 0, 5), "2024-02-29 12:00:00.005"},
        {Clock(2000, 12, 31, 0, 0, 1), "2000-12-31 00:00:01.000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClockText(c.ms), c.text);
        const CivilTime t = ClockToCivil(c.ms);
        EXPECT_EQ(CivilToClock(t), c.ms);
    }
    // 1689292800 seconds is 19552 whole days, so clock values are milliseconds since 1970-01-01
    // 00:00 UTC with no zone offset applied.
    EXPECT_EQ(Clock(2023, 7, 14, 0, 0, 0), 1689292800000);  // as `date -u -d 2023-07-14 +%s` says
}

TEST(RecorderClockTest, GoToTable)
{
    // A recording from 2023-07-14 23:58:00 to 2023-07-15 00:03:00: it runs over midnight.
    const ClockRange range{Clock(2023, 7, 14, 23, 58, 0), Clock(2023, 7, 15, 0, 3, 0)};
    using K = GoToTarget::Kind;
    const struct {
        const char *text;
        // Decides whether the range is passed to the parser at all.
        bool clock;  // the recording has a recorder time
        // No kind means the text must be refused, and `ms` is then not checked.
        std::optional<K> kind;
        int64_t ms;
    } cases[] = {
        // Played times.
        {"1:05", false, K::Played, 65000},
        {"01:05", true, K::Played, 65000},
        {"75:10", true, K::Played, 4510000},
        {"0:01:05", false, K::Played, 65000},
        {"1:02:03.5", false, K::Played, 3723500},
        {"1:02:03.05", false, K::Played, 3723050},
        {"0:00:07.123", false, K::Played, 7123},
        {" 90 ", false, K::Played, 90000},
        {"+0:01:05.250", true, K::Played, 65250},
        // Recorder times.
        {"2023-07-14 23:59:30", true, K::Clock, Clock(2023, 7, 14, 23, 59, 30)},
        {"2023-07-15T00:01:02.345", true, K::Clock, Clock(2023, 7, 15, 0, 1, 2, 345)},
        {"@23:59:00", true, K::Clock, Clock(2023, 7, 14, 23, 59, 0)},
        {"@00:02:00.5", true, K::Clock, Clock(2023, 7, 15, 0, 2, 0, 500)},  // the second date
        // Three fields are a played time, with a clock too.
        {"00:02:00.5", true, K::Played, 120500},
        {"23:59:00", true, K::Played, 86340000},
        // Refused.
        {"", true, std::nullopt, 0},
        {"abc", false, std::nullopt, 0},
        {"1:60", false, std::nullopt, 0},
        {"1:02:03.1234", false, std::nullopt, 0},
        {"1:2:3:4", false, std::nullopt, 0},
        {"2023-07-14 23:59:30", false, std::nullopt, 0},  // no recorder time
        {"2023-02-30 10:00:00", true, std::nullopt, 0},
        {"2023-07-14", true, std::nullopt, 0},
        {"2023-07-14 24:00:00", true, std::nullopt, 0},
        {"@12:00:00", true, std::nullopt, 0},  // not within the recording's time
        {"@12:00:00", false, std::nullopt, 0},  // no recorder time
        {"@1:05", true, std::nullopt, 0},        // a time of day has three fields
        {"@2023-07-14 23:59:30", true, std::nullopt, 0},
        {"+2023-07-14 23:59:30", true, std::nullopt, 0},
        {"1:-5", false, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        // For example "75:10" is 75·60+10 = 4510 s, so minutes may exceed 59, while "1:60" is
        // refused; "@00:02:00.5" falls on 15 July because 14 July 00:02 lies outside the range,
        // and "@12:00:00" fits neither date.
        const GoToParse parsed = ParseGoToTarget(c.text, c.clock ? std::optional<ClockRange>(range) : std::nullopt);
        if (!c.kind) {
            EXPECT_FALSE(parsed.target) << c.text;
            // A refusal must also carry a message to show.
            EXPECT_FALSE(parsed.error.empty()) << c.text;
            continue;
        }
        // ASSERT keeps the dereferences below from running on an empty target.
        ASSERT_TRUE(parsed.target) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.target->kind, *c.kind) << c.text;
        EXPECT_EQ(parsed.target->ms, c.ms) << c.text;
    }
    // Without a clock three fields are a played time.
    const GoToParse played = ParseGoToTarget("23:59:00", std::nullopt);
    ASSERT_TRUE(played.target);
    EXPECT_EQ(played.target->kind, K::Played);
    EXPECT_EQ(played.target->ms, 86340000);
}

TEST(SnapshotExifTest, TheMomentIsWrittenAndReadsBack)
{
    std::string jpeg = LibraryJpeg();
    const SnapshotMoment moment{Clock(2023, 7, 14, 23, 59, 58, 42), "front door.dav", 1234, 65000};
    ASSERT_TRUE(AddSnapshotMoment(jpeg, moment));
    const JpegFacts facts = ReadJpeg(jpeg);
    // JFIF first, then our two segments, then the library's own.
    EXPECT_EQ(facts.markers, (std::vector<int>{0xE0, 0xE1, 0xFE, 0xDB, 0xDA}));
    ASSERT_TRUE(facts.exifPointer);
    // The 20 bytes are the 19-character "YYYY:MM:DD HH:MM:SS" date plus its NUL; the 42 ms go
    // separately into tag 0x9291 as "042".
    EXPECT_EQ(facts.exif.at(0x9003), std::string("2023:07:14 23:59:58\0", 20));
    EXPECT_EQ(facts.exif.at(0x9291), std::string("042\0", 4));
    EXPECT_EQ(facts.exif.at(0x9000), "0230");
    const std::string expected = "front door.dav, frame 1234, played 00:01:05.000";
    // The user comment carries the 8-byte "ASCII\0\0\0" character-code prefix before the text.
    EXPECT_EQ(facts.exif.at(0x9286), std::string("ASCII\0\0\0", 8) + expected);
    EXPECT_EQ(facts.comment, expected);
    // The picture itself is untouched.
    EXPECT_EQ(jpeg.substr(jpeg.size() - 15), LibraryJpeg().substr(LibraryJpeg().size() - 15));
}

TEST(SnapshotExifTest, WithoutAClockOnlyTheCommentIsWritten)
{
    // No JFIF segment this time: the segments follow SOI.
    std::string jpeg = LibraryJpeg();
    // Removes the 18-byte APP0 segment that follows SOI.
    jpeg.erase(2, 18);
    const SnapshotMoment moment{std::nullopt, "rec.hxv", 0, 0};
    ASSERT_TRUE(AddSnapshotMoment(jpeg, moment));
    const JpegFacts facts = ReadJpeg(jpeg);
    EXPECT_EQ(facts.markers, (std::vector<int>{0xE1, 0xFE, 0xDB, 0xDA}));
    EXPECT_EQ(facts.exif.count(0x9003), 0u);
    EXPECT_EQ(facts.exif.count(0x9291), 0u);
    EXPECT_EQ(facts.comment, "rec.hxv, frame 0, played 00:00:00.000");
    // at throws if the comment tag is missing, so the Exif segment must still exist without a
    // clock.
    EXPECT_EQ(facts.exif.at(0x9286).substr(8), "rec.hxv, frame 0, played 00:00:00.000");
}

TEST(SnapshotExifTest, NoJpegIsLeftAlone)
{
    // An empty buffer, a BMP head, and a JPEG whose APP0 claims 0x40 bytes while only two follow:
    // each must be refused and left byte for byte as it was.
    for (std::string bytes : {std::string(), std::string("BM\x00\x00", 4), std::string("\xFF\xD8\xFF\xE0\x00\x40", 6)}) {
        const std::string before = bytes;
        EXPECT_FALSE(AddSnapshotMoment(bytes, SnapshotMoment{}));
        EXPECT_EQ(bytes, before);
    }
}

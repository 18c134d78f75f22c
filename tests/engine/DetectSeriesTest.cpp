/*
 * Checks DetectSeries, which answers a series number from a file's first six bytes, against
 * literal heads, heads written by HxvWriter, a fallback for unidentified heads, a series for RIFF
 * heads, and files that are short, missing, a folder or unreadable. Each case writes its bytes to
 * a fresh file in a per-process folder made in SetUp and removed in TearDown. It then compares the
 * answer, so a failure names one head.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HxvWriter.h"
#include "RealPlayCore.h"

namespace fs = std::filesystem;

namespace {

class DetectSeriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs of this binary from sharing or deleting each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("detect_series_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // Owner rights on the folder are restored before removal. Errors land in ec, so teardown
        // never throws even when the folder is already gone.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    std::string Write(const std::string &bytes)
    {
        // counter_ gives every call a new name, so no case reads a file left by another. The
        // temporary ofstream is closed at the end of this statement, so the bytes are on disk
        // before the path is returned.
        const fs::path path = dir_ / ("f" + std::to_string(counter_++));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir_;
    int counter_ = 0;
};

// Builds a head from byte values. A string made from a literal would stop at its first zero byte
// and lose the rest of a head such as B S 0 x y z.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace

TEST_F(DetectSeriesTest, HeadsWithoutFallback)
{
    // Fallback and RIFF series are both 0 here, so an unidentified head answers 0. The RIFF rows
    // show bytes 4 and 5 choosing between two series: RIFF 00 15 gives 21, while RIFF 00 16 or
    // RIFF 24 00 give 17. Lower-case riff still gives 17 but skips that byte test. Lower-case imkh
    // and dhav match, but lower-case ta does not.
    const struct {
        std::string head;
        int expected;
        const char *what;
    } cases[] = {
        {"IMKH\x01\x02 and more", 0, "IMKH"},
        {"4HKH\x01\x02", 0, "4HKH"},
        {"imkh\x01\x02", 0, "lower-case imkh"},
        {"DHAV\x01\x02", 1, "DHAV"},
        {"dhav\x01\x02", 1, "lower-case dhav"},
        {"HBGK\x01\x02", 2, "HBGK"},
        {"LAUN\x01\x02", 3, "LAUN"},
        {"MP4R\x01\x02", 3, "MP4R"},
        {"HHDV\x01\x02", 4, "HHDV"},
        {Bytes({'H', 'X', 'V', 'S', 0x10, 0x00}), 10, "HXVS"},
        {Bytes({'H', 'X', 'V', 'T', 0x10, 0x00}), 0, "HXVT is unidentified"},
        {"WWAA\x01\x02", 13, "WWAA"},
        {"GTSP\x01\x02", 14, "GTSP"},
        {"XMAV\x01\x02", 18, "XMAV"},
        {"264D\x01\x02", 18, "264D"},
        {"VFME\x01\x02", 19, "VFMEDIA short head"},
        {"HDTV\x01\x02", 22, "HDTV"},
        {"GRAN\x01\x02", 23, "GRAND short head"},
        {"HDAV\x01\x02", 26, "HDAV"},
        {"HYAV\x01\x02", 34, "HYAV"},
        {Bytes({'B', 'S', 0, 'x', 'y', 'z'}), 30, "BS then zero"},
        {Bytes({'H', 0, 1, 2, 3, 4}), 0, "H then zero matches 4HKH_IMKH"},
        {Bytes({'1', 0, 1, 2, 3, 4}), 16, "1 matches R1IFF"},
        {Bytes({'2', 0, 1, 2, 3, 4}), 18, "2 matches XMAV_264DV"},
        {Bytes({'6', 0, 1, 2, 3, 4}), 18, "6 matches XMAV_264DV"},
        {Bytes({'3', 0, 1, 2, 3, 4}), 33, "3"},
        {Bytes({'5', 0, 1, 2, 3, 4}), 35, "5"},
        {Bytes({'t', 'a', 0, 0, 0, 0}), 0, "lower-case ta never matches"},
        {Bytes({0x19, 0x00, 1, 2, 3, 4}), 7, "19 00"},
        {Bytes({0x0A, 0x00, 1, 2, 3, 4}), 7, "0A 00"},
        {Bytes({0x0A, 0x01, 1, 2, 3, 4}), 0, "0A 01"},
        {Bytes({0x00, 0x00, 0x01, 0xAA, 0, 0}), 25, "00 00 01 AA"},
        {Bytes({0x00, 0x00, 0x01, 0xB6, 0x48, 0}), 28, "00 00 01 B6 48"},
        {Bytes({0x00, 0x00, 0x01, 0xB6, 0x49, 0}), 0, "00 00 01 B6 49"},
        {Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), 0, "empty head"},
        {Bytes({'R', 'I', 'F', 'F', 0x00, 0x15}), 21, "RIFF 00 15"},
        {Bytes({'R', 'I', 'F', 'F', 0x24, 0x00}), 17, "RIFF otherwise"},
        {Bytes({'R', 'I', 'F', 'F', 0x00, 0x16}), 17, "RIFF 00 16"},
        {Bytes({'r', 'i', 'f', 'f', 0x00, 0x15}), 17, "lower-case riff skips the byte test"},
        {"ZZZZZZ", 0, "nothing matches"},
        {Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}), 0, "high bytes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DetectSeries(Write(c.head), 0, 0), c.expected) << c.what;
}

// An unidentified head answers fallback minus one. Fallback 5 gives 4 and fallback 1 gives 0, and
// a negative fallback gives 0. Fallback 257 gives 0 because 257 minus one is 256, which kept as
// one byte is 0. The RIFF series is kept as one byte the same way: 300 becomes 44.
TEST_F(DetectSeriesTest, FallbackAndRiffSeries)
{
    const struct {
        std::string head;
        int fallback;
        int riff;
        int expected;
        const char *what;
    } cases[] = {
        {"ZZZZZZ", 5, 0, 4, "fallback 5 gives 4"},
        {"ZZZZZZ", 1, 0, 0, "fallback 1 gives 0"},
        {"ZZZZZZ", -3, 0, 0, "negative fallback ignored"},
        {"ZZZZZZ", 257, 0, 0, "fallback stored as one byte: 256 -> 0"},
        {"DHAV\x01\x02", 5, 0, 1, "identified file ignores fallback"},
        {Bytes({'R', 'I', 'F', 'F', 0x24, 0x00}), 0, 20, 20, "riff series used unchanged"},
        {Bytes({'R', 'I', 'F', 'F', 0x00, 0x15}), 0, 20, 21, "byte test wins over riff series"},
        {Bytes({'R', 'I', 'F', 'F', 0x24, 0x00}), 0, -1, 17, "riff 0 or less: no override"},
        {Bytes({'r', 'i', 'f', 'f', 0x24, 0x00}), 0, 20, 17, "riff series needs upper case"},
        {Bytes({'R', 'I', 'F', 'F', 0x24, 0x00}), 0, 300, 44, "riff series stored as one byte"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DetectSeries(Write(c.head), c.fallback, c.riff), c.expected) << c.what;
}

// Fewer than six readable bytes always give 0, even with a fallback. A five-byte DHAV head gets
// neither its series nor fallback 5 minus one.
TEST_F(DetectSeriesTest, ShortMissingAndUnreadableFilesGiveZero)
{
    EXPECT_EQ(DetectSeries(Write("DHAV\x01"), 5, 5), 0) << "5 bytes, even with fallback";
    EXPECT_EQ(DetectSeries(Write(""), 5, 0), 0) << "empty file";
    EXPECT_EQ(DetectSeries((dir_ / "missing").string(), 5, 0), 0) << "missing file";
    EXPECT_EQ(DetectSeries(dir_.string(), 5, 0), 0) << "a folder";
    // Skipped as root, who reads any file whatever its mode. The locked file stays in dir_ until
    // TearDown removes it.
    if (getuid() != 0) {  // root reads any file
        const std::string locked = Write("DHAV\x01\x02");
        chmod(locked.c_str(), 0);
        EXPECT_EQ(DetectSeries(locked, 5, 0), 0) << "unreadable";
    }
}

// A DHAV head starting at byte 6 is not seen. The file's size and write time stay as they were, so
// detection only reads.
TEST_F(DetectSeriesTest, LooksOnlyAtTheFirstSixBytesAndLeavesTheFileAlone)
{
    const std::string content = std::string("ZZZZZZ") + "DHAV";
    const std::string path = Write(content);
    const auto before = fs::last_write_time(path);
    EXPECT_EQ(DetectSeries(path, 0, 0), 0);
    EXPECT_EQ(fs::file_size(path), content.size());
    EXPECT_EQ(fs::last_write_time(path), before);
}

// Files as the hxv-series writer makes them: "HXVS" (H.264) is series 10 and
// goes to the HX engine; "HXVT" (H.265) is not in the catalogue and goes to
// the fallback (0 by default, the hik engine).
TEST_F(DetectSeriesTest, WrittenHxvFilesGoToTheirSeries)
{
    const uint8_t frame[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    const struct {
        hxv::VideoCodec codec;
        int fallback;
        int expected;
        const char *what;
    } cases[] = {
        {hxv::VideoCodec::H264, 0, 10, "HXVS"},
        {hxv::VideoCodec::H264, 5, 10, "HXVS ignores the fallback"},
        {hxv::VideoCodec::H265, 0, 0, "HXVT goes to the fallback"},
        {hxv::VideoCodec::H265, 5, 4, "HXVT with fallback 5"},
    };
    // Each case writes a real file through HxvWriter, with one video frame at 176x144. Close runs
    // before DetectSeries reads the head. HXVT with fallback 5 gives 4, the same
    // fallback-minus-one rule as above.
    for (const auto &c : cases) {
        const std::string path = (dir_ / ("w" + std::to_string(counter_++))).string();
        hxv::HxvWriter writer;
        hxv::WriterSettings settings;
        settings.head = {c.codec, 176, 144};
        ASSERT_TRUE(writer.Open(path, settings));
        ASSERT_TRUE(writer.WriteVideo(frame, sizeof frame, 0, true));
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(DetectSeries(path, c.fallback, 0), c.expected) << c.what;
    }
}

// player-export run on recordings of every series and of FFmpeg's containers,
// made at test time; what it wrote is read back with libavformat and compared
// with what the player itself decodes from the recording.
#include <cstring>

#include "DahFrame.h"
#include "ExportJob.h"
#include "ExportTestSupport.h"
#include "Progress.h"
#include "TimeRange.h"

namespace export_test {
namespace {

// Compared as text with each exported file's creation time, so the fraction digits and the
// trailing Z must match exactly what the export writes.
constexpr const char *kJan1 = "2025-01-01T00:00:00.000000Z";  // mkrecording's clock starts there

// One temporary folder per suite holds every recording and every output; recordings are made only
// when a test first asks for them by name.
class ExportTest : public ::testing::Test {
protected:
    // In and Rec both dereference folder_, so they may only be called between SetUpTestSuite and
    // TearDownTestSuite.
    static void SetUpTestSuite() { folder_ = new tooltest::TempFolder("player_export_test"); }
    // A recording of the test set, made the first time a test asks for it
    // (each test runs in a process of its own under ctest).
    static std::string Rec(const std::string &name)
    {
        // An existing file at this path is returned as it is, without checking its contents, so
        // each name is made at most once per process.
        const std::string path = In(name);
        if (std::filesystem::exists(path))
            return path;
        // Appended to every mkrecording argument list: 160x120 pictures with a key frame every 25,
        // which is one per second at 25 pictures a second.
        const std::string small = " --size 160x120 --gop 25";
        // Two lavfi inputs cut to 2 seconds give 50 pictures at 25 a second, matching the 50
        // frames the cases expect; the trailing space lets codec arguments follow directly.
        const std::string picture =
            "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 ";
        bool made = false;
        // Only the names listed below are known; any other name leaves made false, so the
        // expectation fails but the path is still returned.
        if (name == "dah.dav")
            made = MakeRecording("dah", "--frames 100" + small, path);
        else if (name == "dah265.dav")
            made = MakeRecording("dah", "--frames 50 --codec hevc --audio mulaw" + small, path);
        else if (name == "dahaac.dav")
            made = MakeRecording("dah", "--frames 50 --audio aac" + small, path);
        else if (name == "hik.mpg" || name == "hxv.hxv" || name == "xmv.xmv" || name == "tan.tan")
            made = MakeRecording(name.substr(0, 3), "--frames 50" + small, path);
        else if (name == "range.dav")
            made = MakeRecording("dah", "--frames 250" + small, path);
        else if (name == "src.mp4")
            made = Ffmpeg(picture + "-c:v libx264 -bf 2 -g 25 -c:a aac " + Quote(path));
        else if (name == "src.mkv")
            made = Ffmpeg(picture + "-c:v mpeg4 -g 25 -c:a pcm_alaw " + Quote(path));
        else if (name == "src.avi")
            made = Ffmpeg(picture + "-c:v mpeg4 -g 25 -c:a pcm_s16le " + Quote(path));
        else if (name == "src-b.264")
            made = Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -bf 3 -g 25 " + Quote(path));
        else if (name == "src.264")
            made = Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -bf 0 -g 25 " + Quote(path));
        // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that
        // returns a value; the test goes on and fails later on the export.
        EXPECT_TRUE(made) << "cannot make " << name;
        return path;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        // Reset so a later use after teardown dereferences null instead of freed memory.
        folder_ = nullptr;
    }
    static std::string In(const std::string &name) { return folder_->File(name); }

    static tooltest::TempFolder *folder_;
};

tooltest::TempFolder *ExportTest::folder_ = nullptr;

// One export run, with what reading its output back must show.
struct SeriesCase {
    const char *input;
    const char *output;
    // Only when true are the picture stamps read and compared with 0 to frames-1.
    bool stamped;  // pictures numbered by mkrecording
    // Also gives the expected length: frames divided by 25, for example 100 gives 4.0 seconds.
    int frames;
    const char *videoCodec;
    // An empty string means the output must have no sound stream; the check at the sound length
    // reads its first character.
    const char *audioCodec;  // in the output
    // When true, the creation time must equal kJan1.
    bool recorderClock;      // the dah series' clock from 2025-01-01 00:00:00
};

// Every container the player reads, to MP4 and to MKV: the same pictures as
// the player decodes, in order, with the sound the whole length and the
// recorder's clock as the creation time.
TEST_F(ExportTest, EverySeriesAndContainerKeepsEveryPictureAndTheSound)
{
    // In this table every MP4 output with sound expects aac, and every MKV output keeps the
    // input's sound codec: alaw, mulaw, aac or pcm_s16le.
    const SeriesCase cases[] = {
        {"dah.dav", "dah.mp4", true, 100, "h264", "aac", true},
        {"dah.dav", "dah.mkv", true, 100, "h264", "pcm_alaw", true},
        {"dah265.dav", "dah265.mp4", true, 50, "hevc", "aac", true},
        {"dah265.dav", "dah265.mkv", true, 50, "hevc", "pcm_mulaw", true},
        {"dahaac.dav", "dahaac.mp4", true, 50, "h264", "aac", true},
        {"hik.mpg", "hik.mp4", true, 50, "h264", "aac", false},
        {"hik.mpg", "hik.mkv", true, 50, "h264", "pcm_alaw", false},
        {"hxv.hxv", "hxv.mp4", true, 50, "h264", "aac", false},
        {"xmv.xmv", "xmv.mp4", true, 50, "h264", "aac", false},
        {"xmv.xmv", "xmv.mkv", true, 50, "h264", "pcm_alaw", false},
        {"tan.tan", "tan.mp4", true, 50, "h264", "aac", false},
        {"src.mp4", "from-mp4.mp4", false, 50, "h264", "aac", false},
        {"src.mp4", "from-mp4.mkv", false, 50, "h264", "aac", false},
        {"src.mkv", "from-mkv.mp4", false, 50, "mpeg4", "aac", false},
        {"src.avi", "from-avi.mp4", false, 50, "mpeg4", "aac", false},
        {"src.avi", "from-avi.mkv", false, 50, "mpeg4", "pcm_s16le", false},
        {"src.264", "from-264.mp4", false, 50, "h264", "", false},
        {"src-b.264", "from-264-b.mp4", false, 50, "h264", "", false},
        {"src-b.264", "from-264-b.mkv", false, 50, "h264", "", false},
    };
    for (const SeriesCase &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        // No -y: each output name appears once in the table, so no file is in the way.
        const CommandResult r = Export(Quote(Rec(c.input)) + " -o " + Quote(In(c.output)));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const ReadBack back = ReadFile(In(c.output), c.stamped);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.videoCodec, c.videoCodec);
        EXPECT_EQ(back.audioCodec, c.audioCodec);
        // Stops on a wrong count before the hashes are compared one by one.
        ASSERT_EQ(back.hashes.size(), size_t(c.frames));
        // PlayerPictures decodes the input the way the player does, so a dropped, added, changed
        // or reordered picture makes the lists differ.
        EXPECT_EQ(back.hashes, PlayerPictures(Rec(c.input))) << "not the pictures the player decodes";
        EXPECT_TRUE(back.timesGrow) << "pictures not timed in the order they are shown";
        if (c.stamped) {
            EXPECT_EQ(back.stamps, Sequence(0, c.frames - 1));
        }
        // The 0.05 second margin is just over one picture at 25 a second (40 ms).
        EXPECT_NEAR(back.durationS, c.frames / 25.0, 0.05);
        if (*c.audioCodec) {
            // The sound must cover the video's length within a quarter second, for example 1.75 to
            // 2.25 seconds for 50 pictures.
            EXPECT_NEAR(back.soundS, c.frames / 25.0, 0.25);
        }
        if (c.recorderClock) {
            EXPECT_EQ(back.creationTime, kJan1);
        }
        // Only HEVC written to MP4 checks the sample entry tag; strstr matches ".mp4" anywhere in
        // the output name.
        if (std::strcmp(c.videoCodec, "hevc") == 0 && std::strstr(c.output, ".mp4")) {
            EXPECT_EQ(back.videoTag, "hvc1");
        }
    }
}

// Ranges by played time and by the recorder's clock (250 pictures at 25 per
// second, a key frame every 25): --from lands on the key frame at or before
// it, --to on the last picture at or before it.
TEST_F(ExportTest, RangesLandOnTheRightPictures)
{
    // first and last are the expected picture stamps, both included.
    struct Case {
        const char *from;
        const char *to;
        int first, last;
    };
    // Traced at 40 ms a picture: 2.5 s is picture 62.5, so from lands on key frame 50, and 5 s
    // ends on 125. 0:01 gives 25, and 1.5 s is 37.5, so to ends on 37. A clock of 3.1 s is 77.5,
    // giving 75, and @00:00:06 reads the clock's time of day and gives 150. 8.999 s is 224.975, so
    // the key frame is 200, not 225. 0.039 s keeps picture 0 alone, and 100 s is clipped to the
    // last picture, 249.
    const Case cases[] = {
        {"2.5", "5", 50, 125},
        {"0:01", "0:00:01.5", 25, 37},
        {"2025-01-01 00:00:03.100", "@00:00:06", 75, 150},
        {"1", "@00:00:02", 25, 50},
        {"@00:00:08.999", nullptr, 200, 249},
        {nullptr, "0.039", 0, 0},
        {"9.9", "100", 225, 249},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from ? c.from : "-") + " .. " + (c.to ? c.to : "-"));
        std::string range;
        if (c.from)
            range += " --from " + Quote(c.from);
        if (c.to)
            range += " --to " + Quote(c.to);
        // -y because every case writes the same range.mp4.
        const CommandResult r = Export(Quote(Rec("range.dav")) + " -y -o " + Quote(In("range.mp4")) + range);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const ReadBack back = ReadFile(In("range.mp4"));
        EXPECT_EQ(back.stamps, Sequence(c.first, c.last));
        // Length is the picture count times 40 ms, for example 50 to 125 is 76 pictures, or 3.04
        // s.
        EXPECT_NEAR(back.durationS, (c.last - c.first + 1) / 25.0, 0.05);
        EXPECT_NEAR(back.soundS, (c.last - c.first + 1) / 25.0, 0.25);
        // The creation time is the clock of the first picture kept: the start (clock_start_ms in
        // the info test) plus 40 ms a picture, for example +3000 ms for picture 75.
        EXPECT_EQ(back.creationTime, player_export::CreationTimeText(1735689600000 + c.first * 40));
    }
}

TEST_F(ExportTest, RangesThatHoldNoPictureAreRefused)
{
    struct Case {
        const char *range;
        int code;
    };
    // As these cases show, code 2 is for a text that cannot be read or a from after its to: 1:75
    // has a seconds field past 59, and @24:00:00 is no time of day. Code 4 is for a range that
    // lies wholly outside the recording: before its clock starts, or past its 10 seconds.
    const Case cases[] = {
        {"--from 5 --to 4", 2},
        {"--from '2025-01-01 00:00:05' --to '2025-01-01 00:00:04'", 2},
        {"--to '2024-12-31 23:00:00'", 4},
        {"--from 20", 4},
        {"--from 1:75", 2},
        {"--to '@24:00:00'", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range);
        const CommandResult r = Export(Quote(Rec("range.dav")) + " -o " + Quote(In("empty.mp4")) + " " + c.range);
        EXPECT_EQ(r.exitCode, c.code) << r.output;
        // The same name is used for every case without -y, which works only because no case leaves
        // a file behind.
        EXPECT_FALSE(std::filesystem::exists(In("empty.mp4")));
    }
    // A recording without a clock takes played times only.
    const CommandResult r = Export(Quote(Rec("src.mp4")) + " -o " + Quote(In("empty.mp4")) + " --from @00:00:01");
    // src.mp4 has no recorder clock (its info gives clock_start null), so an @ time is refused as
    // a bad range with code 2.
    EXPECT_EQ(r.exitCode, 2) << r.output;
}

// Two mkrecording DHAV recordings interleaved frame by frame as channels 5
// (60 pictures of 160x120) and 2 (40 of 192x144): camera 1 is the lower
// channel, as the window's menu numbers them.
TEST_F(ExportTest, EachCameraOfATwoCameraFile)
{
    ASSERT_TRUE(MakeRecording("dah", "--frames 60 --size 160x120 --gop 10", In("cam-a.dav")));
    ASSERT_TRUE(MakeRecording("dah", "--frames 40 --size 192x144 --gop 10", In("cam-b.dav")));
    // Splits a DHAV file into its frames by each header's length, and writes a header with the new
    // channel over the first bytes of each copy, leaving the rest of the frame's bytes unchanged.
    const auto frames = [](const std::string &path, uint8_t channel) {
        const std::vector<uint8_t> bytes = tooltest::FileBytes(path);
        std::vector<std::vector<uint8_t>> out;
        // Stops when fewer than a header's bytes remain, when a header does not parse, or when a
        // frame would run past the end; any bytes after that are dropped.
        for (size_t at = 0; at + dah::kHeaderSize <= bytes.size();) {
            auto h = dah::ParseHeader(bytes.data() + at);
            if (!h || at + h->length > bytes.size())
                break;
            std::vector<uint8_t> frame(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + h->length));
            h->channel = channel;
            const auto header = dah::SerializeHeader(*h);
            std::memcpy(frame.data(), header.data(), header.size());
            out.push_back(std::move(frame));
            at += h->length;
        }
        return out;
    };
    // a is channel 5 (60 pictures, 160 wide) and b is channel 2 (40 pictures, 192 wide).
    const auto a = frames(In("cam-a.dav"), 5), b = frames(In("cam-b.dav"), 2);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    {
        std::ofstream both(In("two.dav"), std::ios::binary);
        // Writes a0 b0 a1 b1 and so on; after b's 40 frames run out, a's last 20 follow on their
        // own.
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            if (i < a.size())
                both.write(reinterpret_cast<const char *>(a[i].data()), std::streamsize(a[i].size()));
            if (i < b.size())
                both.write(reinterpret_cast<const char *>(b[i].data()), std::streamsize(b[i].size()));
        }
    }
    struct Case {
        int camera, frames, width;
    };
    // Camera 1 is the lower channel, 2, with 40 pictures 192 wide; camera 2 is channel 5, with 60
    // pictures 160 wide, even though a channel 5 frame comes first in the file.
    for (const Case c : {Case{1, 40, 192}, Case{2, 60, 160}}) {
        SCOPED_TRACE(c.camera);
        const std::string out = In("camera" + std::to_string(c.camera) + ".mkv");
        const CommandResult r = Export(Quote(In("two.dav")) + " --camera " + std::to_string(c.camera) + " -o " + Quote(out));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const ReadBack back = ReadFile(out);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.stamps, Sequence(0, c.frames - 1));
        EXPECT_EQ(back.hashes, PlayerPictures(In("two.dav"), c.camera));
    }
    // Only 2 cameras exist, so camera 3 is refused with code 2 and a message that gives the count.
    const CommandResult third = Export(Quote(In("two.dav")) + " --camera 3 -o " + Quote(In("camera3.mkv")));
    EXPECT_EQ(third.exitCode, 2) << third.output;
    EXPECT_NE(third.output.find("2 cameras"), std::string::npos) << third.output;
    const CommandResult info = Export("--info --json " + Quote(In("two.dav")));
    // The channels are listed in ascending order, not in the order they first appear in the file.
    EXPECT_NE(info.output.find("\"cameras\":2,\"camera_channels\":[2,5]"), std::string::npos) << info.output;
}

// An hour at one picture a second, 64x48: the length, every picture and the
// whole sound.
TEST_F(ExportTest, AnHourLongRecording)
{
    // 3600 pictures at one a second make 3600 s, with a key frame every 60 pictures, which is one
    // a minute.
    ASSERT_TRUE(MakeRecording("dah", "--frames 3600 --fps 1 --size 64x48 --gop 60", In("hour.dav")));
    const CommandResult r = Export(Quote(In("hour.dav")) + " -o " + Quote(In("hour.mkv")) + " --progress json");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The done event must match exactly, with length_ms 3600000, which is 3600 s.
    EXPECT_NE(r.output.find("{\"event\":\"done\",\"input\":" + player_export::JsonString(In("hour.dav")) +
                            ",\"output\":" + player_export::JsonString(In("hour.mkv")) +
                            ",\"frames\":3600,\"length_ms\":3600000}"),
              std::string::npos)
        << r.output;
    const ReadBack back = ReadFile(In("hour.mkv"), false);
    EXPECT_EQ(back.hashes.size(), 3600u);
    EXPECT_NEAR(back.durationS, 3600, 0.5);
    EXPECT_NEAR(back.soundS, 3600, 1);
    EXPECT_EQ(back.creationTime, kJan1);
    // The played time 0:30:00 is picture 1800, a multiple of 60 and so a key frame itself. The
    // clock time 00:40:00 is picture 2400, so 1800 to 2400 inclusive gives the 601 pictures
    // expected below.
    const CommandResult part = Export(Quote(In("hour.dav")) + " -o " + Quote(In("hour-part.mp4")) +
                                      " --from 0:30:00 --to '2025-01-01 00:40:00'");
    ASSERT_EQ(part.exitCode, 0) << part.output;
    const ReadBack p = ReadFile(In("hour-part.mp4"), false);
    EXPECT_EQ(p.hashes.size(), 601u);
    EXPECT_NEAR(p.durationS, 601, 0.5);
    EXPECT_NEAR(p.soundS, 601, 1);
    EXPECT_EQ(p.creationTime, "2025-01-01T00:30:00.000000Z");
}

// A played-time --from far into a long recording (40 minutes at one picture
// a second, 64x48, a key frame every 30) of each series seeks to its key
// frame instead of reading everything before it, and writes what reading
// from the start writes: the same packets with the same times, the same
// first picture and the sound from the same moment.
TEST_F(ExportTest, AFromFarIntoARecordingSeeksAndWritesWhatReadingWrites)
{
    // 2400 pictures at one a second make 40 minutes, with a key frame every 30 pictures.
    const std::string series = " --frames 2400 --fps 1 --size 64x48 --gop 30";
    const std::string lavfi = "-f lavfi -i testsrc2=size=64x48:rate=1 -f lavfi -i sine=frequency=440:sample_rate=8000 "
                              "-t 2400 -g 30 ";
    // make holds either mkrecording's series and any extra arguments, or the whole ffmpeg argument
    // text.
    const struct {
        const char *name;
        std::string make;  // mkrecording's series, or ffmpeg's arguments
        bool ffmpeg;
    } recordings[] = {
        {"long.dav", "dah", false},
        {"long.tan", "tan", false},
        {"long.hxv", "hxv", false},
        {"long-noindex.hxv", "hxv --no-index", false},
        {"long.xmv", "xmv", false},
        {"long.mpg", "hik", false},
        {"long.mp4", lavfi + "-c:v libx264 -bf 2 -c:a aac", true},
        {"long.mkv", lavfi + "-c:v mpeg4 -c:a pcm_alaw", true},
    };
    // With a key frame every 30 s: 38:00.5 is 2280.5 s and lands on 2280; 20:10 lands on 1200;
    // 0:30:00 is itself a key frame.
    const struct {
        const char *from, *to, *output;
    } ranges[] = {
        {"38:00.5", nullptr, "mp4"},
        {"20:10", "0:21:00", "mkv"},
        {"0:30:00", "30:40", "mp4"},
    };
    for (const auto &rec : recordings) {
        const std::string input = In(rec.name);
        // The series is the text before the first space, and substr(3) passes everything after the
        // three-letter name, for example " --no-index", ahead of the common arguments.
        ASSERT_TRUE(rec.ffmpeg ? Ffmpeg(rec.make + " " + Quote(input))
                               : MakeRecording(rec.make.substr(0, rec.make.find(' ')),
                                               rec.make.substr(3) + series, input))
            << rec.name;
        for (const auto &range : ranges) {
            SCOPED_TRACE(std::string(rec.name) + " " + range.from + " .. " + (range.to ? range.to : "-"));
            // RunExport is called directly, not through the program, so the result's seeked flag
            // and packet count can be read.
            player_export::ExportRequest request;
            request.input = input;
            request.from = range.from;
            if (range.to)
                request.to = range.to;
            request.format = std::strcmp(range.output, "mkv") == 0 ? player_export::OutputFormat::Mkv
                                                                    : player_export::OutputFormat::Mp4;
            request.overwrite = true;
            // Never set, so both runs go to completion.
            const std::atomic<bool> cancel{false};
            request.output = In(std::string("read.") + range.output);
            // The two runs differ only in their output path and in seek.
            request.seek = false;
            const player_export::ExportResult read = player_export::RunExport(request, cancel, nullptr);
            request.output = In(std::string("seek.") + range.output);
            request.seek = true;
            const player_export::ExportResult sought = player_export::RunExport(request, cancel, nullptr);
            ASSERT_EQ(read.failure.code, 0) << read.failure.message;
            ASSERT_EQ(sought.failure.code, 0) << sought.failure.message;
            EXPECT_FALSE(read.seeked);
            EXPECT_TRUE(sought.seeked) << "read from the start";
            // Seeking must read fewer than a quarter of the packets that reading from the start
            // reads.
            EXPECT_LT(sought.packetsRead * 4, read.packetsRead)
                << sought.packetsRead << " packets read seeking, " << read.packetsRead << " reading";
            EXPECT_EQ(sought.frames, read.frames);
            EXPECT_EQ(sought.lengthMs, read.lengthMs);
            const std::vector<std::string> packets = PacketList(In(std::string("read.") + range.output));
            // More than 10 packets, so that two empty or near-empty lists cannot pass as equal.
            EXPECT_GT(packets.size(), 10u);
            EXPECT_EQ(PacketList(In(std::string("seek.") + range.output)), packets);
            const ReadBack a = ReadFile(In(std::string("read.") + range.output), false),
                           b = ReadFile(In(std::string("seek.") + range.output), false);
            EXPECT_EQ(a.hashes, b.hashes);
            EXPECT_EQ(a.creationTime, b.creationTime);
            EXPECT_GT(a.soundS, 0);
        }
    }
}

TEST_F(ExportTest, InfoSaysWhatThePlayerKnows)
{
    // Two inputs in one call; each gets its own JSON object, which is searched for separately.
    const CommandResult r = Export("--info --json " + Quote(Rec("dah.dav")) + " " + Quote(Rec("src.mp4")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string size = std::to_string(std::filesystem::file_size(In("dah.dav")));
    // Exact text for dah.dav: 100 pictures give 4000 ms of length, but clock_end is 3960 ms, the
    // clock of the last picture (99 × 40 ms) rather than the end of its showing time.
    EXPECT_NE(r.output.find("{\"input\":" + player_export::JsonString(In("dah.dav")) +
                            ",\"container\":\"dah\",\"video\":{\"codec\":\"h264\",\"width\":160,\"height\":120},"
                            "\"audio\":{\"codec\":\"pcm_alaw\",\"sample_rate\":8000,\"channels\":1},\"size_bytes\":" +
                            size +
                            ",\"frames\":100,\"frame_rate\":25.000,\"length_ms\":4000,"
                            "\"clock_start\":\"2025-01-01 00:00:00.000\",\"clock_end\":\"2025-01-01 00:00:03.960\","
                            "\"clock_start_ms\":1735689600000,\"clock_end_ms\":1735689603960,\"cameras\":1,"
                            "\"camera_channels\":[0]}"),
              std::string::npos)
        << r.output;
    // The FFmpeg-read input is matched in two parts, around the size, which is not predicted here.
    EXPECT_NE(r.output.find("\"container\":\"ffmpeg\",\"video\":{\"codec\":\"h264\",\"width\":160,\"height\":120},"
                            "\"audio\":{\"codec\":\"aac\",\"sample_rate\":8000,\"channels\":1}"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\"frames\":50,\"frame_rate\":25.000,\"length_ms\":2000,\"clock_start\":null"),
              std::string::npos)
        << r.output;
    const CommandResult text = Export("--info " + Quote(Rec("dah.dav")));
    EXPECT_NE(text.output.find("clock:      2025-01-01 00:00:00.000 to 2025-01-01 00:00:03.960"), std::string::npos)
        << text.output;
    const CommandResult missing = Export("--info --json " + Quote(In("missing.dav")));
    // A missing input gives code 3.
    EXPECT_EQ(missing.exitCode, 3);
}

// Several recordings into a folder, two at a time.
TEST_F(ExportTest, SeveralInputsIntoAFolder)
{
    const std::string out = In("several");
    std::filesystem::create_directories(out);
    // Three inputs, one of them missing, written two at a time into the folder.
    const CommandResult r = Export(Quote(Rec("hik.mpg")) + " " + Quote(Rec("xmv.xmv")) + " " + Quote(In("missing.dav")) +
                                   " --jobs 2 --format mkv --progress json -o " + Quote(out));
    // Two inputs succeed with 0 and the missing one fails with 3, so the program exits with 3.
    EXPECT_EQ(r.exitCode, 3) << "the highest code of any input: " << r.output;
    // Each output is named after its input's stem with the extension of the chosen format.
    EXPECT_EQ(ReadFile(out + "/hik.mkv").stamps, Sequence(0, 49));
    EXPECT_EQ(ReadFile(out + "/xmv.mkv").stamps, Sequence(0, 49));
    // Exactly two files: the missing input leaves nothing in the folder.
    EXPECT_EQ(FilesIn(out), 2u);
    EXPECT_NE(r.output.find("{\"event\":\"error\",\"input\":" + player_export::JsonString(In("missing.dav")) +
                            ",\"code\":3,\"message\":\"Cannot read: No such file or directory\"}"),
              std::string::npos)
        << r.output;
    // Several inputs with -o naming a file that does not exist as a folder are refused as a bad
    // command line.
    const CommandResult noFolder = Export(Quote(Rec("hik.mpg")) + " " + Quote(Rec("xmv.xmv")) + " -o " + Quote(In("x.mp4")));
    EXPECT_EQ(noFolder.exitCode, 2) << noFolder.output;
}

}  // namespace
}  // namespace export_test

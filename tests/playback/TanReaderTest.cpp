// The tan-series container: recordings written by mkrecording read back with
// exact counts, times, wall-clock times and key frames, for both video codecs
// and the sound; and damaged or hostile files (cut, lengths past the end or
// huge, garbage between records, headers inside payloads, nothing at all)
// give what is intact or a clean refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ContainerReader.h"
#include "Diagnostics.h"
#include "FrameIndex.h"
#include "ReaderRegistry.h"
#include "TanRecord.h"
#include "TanWriter.h"

namespace {

namespace fs = std::filesystem;
using playback::MediaPacket;
using playback::ReadStatus;
using playback::StreamKind;

// Gives the one scratch directory for this process. It is named after the process id, so
// concurrent runs of the test binary do not share files, and the static initializer creates it on
// the first call only.
const fs::path &Folder()
{
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("tan_reader_" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// Removes the scratch directory, and every file written into it, once all tests have run.
struct CleanUp : ::testing::Environment {
    void TearDown() override { fs::remove_all(Folder()); }
};
// Registering at static initialization puts the environment in place before any test starts;
// googletest owns the environment object from then on.
const auto *const kCleanUp = ::testing::AddGlobalTestEnvironment(new CleanUp);

// Reads a whole file as raw bytes; a missing file gives an empty vector, because the stream
// iterator then yields nothing.
std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes into the scratch directory under the given name and answers the full path.
// Several cases reuse one name, so each write replaces the previous case's file.
std::string WriteFile(const std::string &name, const std::vector<uint8_t> &bytes)
{
    const std::string path = (Folder() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A synthetic recording by mkrecording (made once per name).
std::string Recorded(const std::string &name, const std::string &options)
{
    // The existence check is the per-name cache: a second call with the same name but other
    // options returns the first file unchanged. An empty path tells the caller that mkrecording
    // failed.
    const std::string path = (Folder() / name).string();
    if (!fs::exists(path)) {
        const std::string command =
            std::string(MKRECORDING_EXECUTABLE) + " --series tan --synthetic " + options + " " + path + " > /dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return path;
}

// One packet copied out of the reader, so its bytes outlive the MediaPacket that carried them;
// offset is the byte position of the record header it came from.
struct Packet {
    StreamKind kind;
    bool key;
    int64_t pts, dts, offset, wallClockMs;
    std::vector<uint8_t> data;
};

// last stays End if the file is refused. Otherwise it holds the status of the final Read, which is
// Packet only when the loop limit stopped reading.
struct ReadResult {
    bool opened = false;
    std::string format;
    std::vector<Packet> packets;
    ReadStatus last = ReadStatus::End;
    size_t Count(StreamKind kind) const
    {
        // Adding the bool counts each matching packet as one.
        size_t n = 0;
        for (const Packet &p : packets)
            n += p.kind == kind;
        return n;
    }
};

// Opens a file as a series-28 library does and reads every packet (bounded,
// so that a reader that loops fails the test instead of hanging it).
ReadResult ReadAllPackets(const std::string &path)
{
    ReadResult result;
    playback::OpenedReader opened = playback::ReaderRegistry::Instance().OpenFile(path, 28);
    if (!opened)
        return result;
    result.opened = true;
    result.format = std::string(opened.format->name);
    // The limit is far above the packet counts these tests expect, so reaching it leaves last at
    // Packet, which the damage tests treat as a reader that never ended.
    for (int i = 0; i < 100000; ++i) {
        MediaPacket p;
        result.last = opened.reader->Read(p);
        if (result.last != ReadStatus::Packet)
            break;
        // The payload bytes are copied here, while the MediaPacket still holds them.
        result.packets.push_back({p.kind, p.key, p.packet->pts, p.packet->dts, p.byteOffset, p.wallClockMs,
                                  std::vector<uint8_t>(p.packet->data, p.packet->data + p.packet->size)});
    }
    return result;
}

// 2026-01-02 03:04:05.000, the start time mkrecording writes, in ms since 1970.
constexpr int64_t kRecorderStartMs = 1767323045000;

// Decodes the video packets with libavcodec; answers the pictures decoded.
int DecodeVideo(const ReadResult &read, AVCodecID codecId, int *width, int *height)
{
    // Opens a decoder with default options. A failure to find, allocate or open it answers -1, and
    // so does a packet the decoder rejects.
    const AVCodec *codec = avcodec_find_decoder(codecId);
    playback::AVCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!codec || !context || avcodec_open2(context.get(), codec, nullptr) < 0)
        return -1;
    playback::AVFramePtr frame = playback::MakeFrame();
    int pictures = 0;
    // Pulls every picture that is ready so far; width and height end up as those of the last
    // picture decoded.
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            ++pictures;
            *width = frame->width;
            *height = frame->height;
        }
    };
    for (const Packet &p : read.packets) {
        if (p.kind != StreamKind::Video)
            continue;
        playback::AVPacketPtr packet = playback::MakePacket();
        // Each packet is rebuilt as a new libavcodec packet that holds a copy of the bytes and the
        // times that were read.
        av_new_packet(packet.get(), static_cast<int>(p.data.size()));
        std::memcpy(packet->data, p.data.data(), p.data.size());
        packet->pts = p.pts;
        packet->dts = p.dts;
        if (avcodec_send_packet(context.get(), packet.get()) < 0)
            return -1;
        drain();
    }
    // A null packet puts the decoder into draining, so pictures it still holds back come out in
    // the final drain.
    avcodec_send_packet(context.get(), nullptr);
    drain();
    return pictures;
}

struct CodecCase {
    const char *name;
    const char *options;
    AVCodecID codec;
};

class TanRecordingTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(TanRecordingTest, ReadsBackExactly)
{
    const CodecCase &c = GetParam();
    // With 50 frames and a key frame every tenth, the recording has 5 key frames, at frames 0, 10,
    // 20, 30 and 40.
    const std::string path =
        Recorded(std::string(c.name) + ".tan", std::string("--frames 50 --gop 10 --size 176x144 ") + c.options);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> before = ReadFile(path);
    const ReadResult read = ReadAllPackets(path);
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.format, "tan");
    EXPECT_EQ(read.last, ReadStatus::End);
    ASSERT_EQ(read.Count(StreamKind::Video), 50u);

    // Video: 25 fps in ms, a key frame every tenth, the recorder's clock.
    int video = 0;
    std::vector<int64_t> keyOffsets;
    for (const Packet &p : read.packets) {
        // Every packet, sound included, carries a wall-clock time equal to the recorder's start
        // plus its pts in ms.
        EXPECT_EQ(p.wallClockMs, kRecorderStartMs + p.pts);
        // The original bytes are parsed again at each packet's offset: a header must sit there,
        // and its length must equal the payload that was handed out.
        const auto header = tanseries::ParseHeader(before.data() + p.offset, before.size() - p.offset);
        ASSERT_TRUE(header) << "the offset is a record header";
        EXPECT_EQ(header->length, p.data.size());
        if (p.kind != StreamKind::Video)
            continue;
        // At 25 fps each frame lasts 40 ms, so frame 3 has pts 120.
        EXPECT_EQ(p.pts, video * 40);
        EXPECT_EQ(p.dts, p.pts);
        EXPECT_EQ(p.key, video % 10 == 0) << video;
        if (p.key)
            keyOffsets.push_back(p.offset);
        ++video;
    }

    // Sound: 40 ms A-law frames of 320 bytes, 2 s in all.
    size_t soundBytes = 0;
    int64_t soundTime = 0;
    for (const Packet &p : read.packets)
        if (p.kind == StreamKind::Audio) {
            EXPECT_EQ(p.pts, soundTime);
            // 320 bytes per 40 ms is 8 bytes a ms, so each 320-byte frame moves the next expected
            // pts on by 40.
            soundTime += static_cast<int64_t>(p.data.size()) / 8;
            soundBytes += p.data.size();
        }
    // 50 frames of 320 bytes is 16000 bytes, which is 2000 ms at 8 bytes a ms.
    EXPECT_EQ(soundBytes, 16000u);

    int width = 0, height = 0;
    // All 50 video packets must decode into pictures of the recorded size.
    EXPECT_EQ(DecodeVideo(read, c.codec, &width, &height), 50);
    EXPECT_EQ(width, 176);
    EXPECT_EQ(height, 144);

    // The index, by hopping from header to header, agrees with every packet.
    playback::OpenedReader opened = playback::ReaderRegistry::Instance().OpenFile(path, 28);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.reader->Info().video->codec_id, c.codec);
    ASSERT_TRUE(opened.reader->Info().audio);
    EXPECT_EQ(opened.reader->Info().audio->codec_id, AV_CODEC_ID_PCM_ALAW);
    // 48 bytes of head come before the first record; GoodContainer starts counting its offsets
    // from the same place.
    EXPECT_EQ(opened.reader->HeadLength(), 48);
    const std::atomic<bool> cancel{false};
    // The second reader is still at the start, so the index is built from the first record, apart
    // from the reads above.
    const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->FrameCount(), 50);
    // The index's key frames must sit at the header offsets the reader reported and be numbered 0,
    // 10, 20, 30 and 40.
    ASSERT_EQ(index->KeyFrames().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(index->KeyFrames()[i].byteOffset, keyOffsets[i]);
        EXPECT_EQ(index->KeyFrames()[i].frameNumber, static_cast<int64_t>(i) * 10);
    }

    // Continuing at a key frame gives that frame next.
    ASSERT_TRUE(opened.reader->SeekToKeyFrame(keyOffsets[3], 30 * 40, 30 * 40));
    MediaPacket next;
    do {
        ASSERT_EQ(opened.reader->Read(next), ReadStatus::Packet);
    } while (next.kind != StreamKind::Video);
    EXPECT_EQ(next.packet->pts, 30 * 40);
    EXPECT_TRUE(next.key);
    EXPECT_FALSE(opened.reader->SeekToKeyFrame(keyOffsets[3] + 1, 30 * 40, 30 * 40)) << "not a header";

    EXPECT_EQ(ReadFile(path), before) << "reading never writes";
}

// The name generator labels each instance with its codec, so the cases show as h264 and mpeg4.
INSTANTIATE_TEST_SUITE_P(Codecs, TanRecordingTest,
                         ::testing::Values(CodecCase{"h264", "--codec h264", AV_CODEC_ID_H264},
                                           CodecCase{"mpeg4", "--codec mpeg4", AV_CODEC_ID_MPEG4}),
                         [](const auto &info) { return std::string(info.param.name); });

// Uses the same file name and options as the parameterized mpeg4 case, so through Recorded's cache
// both tests read the same recording.
TEST(TanRecording, MpegFourPayloadsCarryTheSameStartCodeAsHeaders)
{
    // The case the header check exists for: VOP start codes inside payloads.
    const std::string path = Recorded("mpeg4.tan", "--frames 50 --gop 10 --size 176x144 --codec mpeg4");
    const ReadResult read = ReadAllPackets(path);
    ASSERT_EQ(read.Count(StreamKind::Video), 50u);
    for (const Packet &p : read.packets) {
        if (p.kind != StreamKind::Video)
            continue;
        // Each video payload must hold this four-byte sequence somewhere.
        const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
        EXPECT_NE(std::search(p.data.begin(), p.data.end(), std::begin(vop), std::end(vop)), p.data.end());
    }
}

// ------------------------------------------------------- damaged containers

// A container written with TanWriter around made-up payloads: video frame i
// begins with its number and is full of MPEG-4 VOP start codes, one of them
// followed by a whole header with a valid check byte; one sound record
// between video frames.
constexpr int kFrames = 30;

// Payloads grow by 7 bytes a frame, from 300 bytes for frame 0 to 503 bytes for frame 29, and byte
// 0 holds the frame number. Start codes sit every 37 bytes from byte 8 (8, 45, 82, 119, ...), and
// the 16-byte fake header at byte 100 ends at byte 115, before the start code at 119.
std::vector<uint8_t> Payload(int frame)
{
    std::vector<uint8_t> p(300 + frame * 7, 0x55);
    p[0] = static_cast<uint8_t>(frame);
    // at + 4 < size keeps all four bytes of each start code inside the payload.
    for (size_t at = 8; at + 4 < p.size(); at += 37) {
        p[at] = 0x00;
        p[at + 1] = 0x00;
        p[at + 2] = 0x01;
        p[at + 3] = 0xB6;
    }
    tanseries::RecordHeader fake;
    // The fake header has a plausible tag, length and time, and SerializeHeader gives it a valid
    // check byte. Only its place inside a payload tells it apart from a real header.
    fake.tag = tanseries::Tag::KeyFrame;
    fake.length = 20;
    fake.timeMs = 999999;
    tanseries::SerializeHeader(fake, p.data() + 100);
    return p;
}

// The bytes of the made-up container, with the computed video header offsets that the damage tests
// aim at.
struct Layout {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> videoOffsets;  // of each video record's header
};

const Layout &GoodContainer()
{
    // Built once and shared by every damage test; each test copies the bytes before changing them.
    static const Layout layout = [] {
        const std::string path = (Folder() / "made-up.tan").string();
        tanseries::FileHead head;
        head.video = tanseries::VideoCodec::Mpeg4;
        head.audio = tanseries::AudioCodec::G711ALaw;
        head.width = 176;
        head.height = 144;
        head.sampleRate = 8000;
        head.channels = 1;
        head.start = tanseries::StartTime{2026, 1, 2, 3, 4, 5, 0};
        tanseries::TanWriter writer;
        Layout l;
        EXPECT_TRUE(writer.Open(path, head)) << writer.Error();
        // The head takes 48 bytes, so frame 0's header is at byte 48.
        int64_t at = 48;
        const std::vector<uint8_t> sound(320, 0xD5);
        for (int i = 0; i < kFrames; ++i) {
            const auto p = Payload(i);
            l.videoOffsets.push_back(at);
            // Times are written as i * 3600 and read back as i * 40 ms in FramesRead, so 3600
            // written units make 40 ms. Frames 0, 10 and 20 are key frames.
            EXPECT_TRUE(writer.WriteVideo(p.data(), p.size(), i * 3600, i * 3600, i % 10 == 0));
            EXPECT_TRUE(writer.WriteAudio(sound.data(), sound.size(), i * 3600));
            // Each frame adds a 16-byte video header, its payload, a 16-byte sound header and 320
            // sound bytes. So frame 1 starts at 48 + 16 + 300 + 16 + 320 = 700.
            at += 16 + static_cast<int64_t>(p.size()) + 16 + 320;
        }
        EXPECT_TRUE(writer.Close());
        l.bytes = ReadFile(path);
        // Checks the computed offsets against the file that was written, so the tests damage the
        // bytes they mean to.
        EXPECT_EQ(static_cast<int64_t>(l.bytes.size()), at);
        return l;
    }();
    return layout;
}

// The frame numbers of the video packets read, each checked against what was
// written for it (`shortened`: a frame whose length was made shorter comes
// as that many bytes).
std::vector<int> FramesRead(const ReadResult &read, int shortened = -1, size_t shortLength = 0)
{
    std::vector<int> frames;
    for (const Packet &p : read.packets) {
        if (p.kind != StreamKind::Video)
            continue;
        // The frame number comes from the first payload byte; an empty payload counts as frame -1.
        const int frame = p.data.empty() ? -1 : p.data[0];
        auto written = Payload(frame);
        if (frame == shortened)
            written.resize(shortLength);
        EXPECT_EQ(p.data, written) << "frame " << frame << " arrives as written";
        // Frame i was written at i * 3600, so it must come back at i * 40 ms.
        EXPECT_EQ(p.pts, frame * 40);
        EXPECT_EQ(p.key, frame % 10 == 0);
        frames.push_back(frame);
    }
    return frames;
}

// Frame numbers from 0 to count - 1, leaving out the lost ones; AllBut({}, 12) gives frames 0 to
// 11.
std::vector<int> AllBut(std::initializer_list<int> lost, int count = kFrames)
{
    std::vector<int> frames;
    for (int i = 0; i < count; ++i)
        if (std::find(lost.begin(), lost.end(), i) == lost.end())
            frames.push_back(i);
    return frames;
}

// Writes a header's 32-bit length low byte first into bytes 8 to 11. It then recomputes the check
// byte at byte 5, so the header still checks with its new length.
void PutLength(std::vector<uint8_t> &bytes, int64_t header, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(header) + 8 + i] = static_cast<uint8_t>(length >> (8 * i));
    bytes[static_cast<size_t>(header) + 5] = tanseries::HeaderCheck(bytes.data() + header);
}

TEST(TanDamage, TheWholeContainerReads)
{
    // Undamaged, the container gives back all 30 frames and 30 sound records.
    const ReadResult read = ReadAllPackets(WriteFile("whole.tan", GoodContainer().bytes));
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(FramesRead(read), AllBut({}));
    EXPECT_EQ(read.Count(StreamKind::Audio), static_cast<size_t>(kFrames));
}

TEST(TanDamage, WhatIsIntactIsRead)
{
    const Layout &good = GoodContainer();
    // at(frame) is the byte offset of that frame's video header.
    const auto at = [&](int frame) { return static_cast<size_t>(good.videoOffsets[static_cast<size_t>(frame)]); };
    // A fixed seed makes the garbage, and so the test, the same on every run.
    std::mt19937 random(7);
    std::vector<uint8_t> garbage(1500);
    for (auto &b : garbage)
        b = static_cast<uint8_t>(random());
    // Start codes and a header cut short in the garbage too.
    std::memcpy(garbage.data() + 200, "\x00\x00\x01\xB6\x49", 5);
    std::memcpy(garbage.data() + 1490, "\x00\x00\x01\xB6\x50\x00", 6);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<int> frames;
        int shortened = -1;
    };
    std::vector<Case> cases;
    {
        auto b = good.bytes;
        // The file is cut 100 bytes into frame 12's record, so frames 0 to 11 come whole and the
        // partial record gives nothing.
        b.resize(at(12) + 100);
        cases.push_back({"cut inside a payload", b, AllBut({}, 12)});
    }
    {
        auto b = good.bytes;
        // Only 9 of frame 12's 16 header bytes remain.
        b.resize(at(12) + 9);
        cases.push_back({"cut inside a header", b, AllBut({}, 12)});
    }
    {
        auto b = good.bytes;
        // Frame 5's header still checks but claims the whole file size as its length. Frame 5 is
        // lost, and reading picks up again at frame 6.
        PutLength(b, static_cast<int64_t>(at(5)), static_cast<uint32_t>(b.size()));
        cases.push_back({"a length past the end", b, AllBut({5})});
    }
    {
        auto b = good.bytes;
        // The same as the case above, with a length near the 32-bit maximum.
        PutLength(b, static_cast<int64_t>(at(5)), 0xFFFFFFF0u);
        cases.push_back({"a huge length", b, AllBut({5})});
    }
    {
        auto b = good.bytes;
        // A header that checks is trusted: the frame comes short, and the rest
        // of its payload (start codes, a header that checks) is skipped.
        PutLength(b, static_cast<int64_t>(at(5)), 60);
        cases.push_back({"a length too short", b, AllBut({}), 5});
    }
    {
        auto b = good.bytes;
        // The later offset gets its garbage first, so at(3) is still right for the second insert;
        // inserting at at(3) first would move frame 7 by 1500 bytes.
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at(7)), garbage.begin(), garbage.end());
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at(3)), garbage.begin(), garbage.end());
        cases.push_back({"garbage between records", b, AllBut({})});
    }
    {
        auto b = good.bytes;
        // Frame 20's header is replaced by 16 random bytes, and only frame 20 is lost.
        std::memcpy(b.data() + at(20), garbage.data(), 16);
        cases.push_back({"a header overwritten", b, AllBut({20})});
    }
    {
        auto b = good.bytes;
        b.insert(b.end(), garbage.begin(), garbage.end());
        cases.push_back({"garbage at the end", b, AllBut({})});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult read = ReadAllPackets(WriteFile("damaged.tan", c.bytes));
        ASSERT_TRUE(read.opened);
        // 60 is the length given to frame 5 in the "a length too short" case.
        EXPECT_EQ(FramesRead(read, c.shortened, 60), c.frames);
        EXPECT_NE(read.last, ReadStatus::Packet) << "the reader came to an end";
    }
}

// The length right after open is the complete index's: from the earliest
// time among the first frames (with B-frames the first frame read is not
// the first shown) to the latest among the frames near the end, found as
// reading finds them (damage skipped, start codes inside payloads not
// taken for headers).
TEST(TanLength, AtOpenIsTheLengthOfTheCompleteIndex)
{
    const Layout &good = GoodContainer();
    // The offset of frame 29's header, the last video record.
    const size_t last = static_cast<size_t>(good.videoOffsets.back());
    std::mt19937 random(11);
    std::vector<uint8_t> garbage(1500);
    for (auto &b : garbage)
        b = static_cast<uint8_t>(random());
    std::memcpy(garbage.data() + 200, "\x00\x00\x01\xB6\x49", 5);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"payloads full of start codes", good.bytes});
    // 100 frames with two B-frames between reference frames, so read order and display order
    // differ.
    const std::string bframes = Recorded("bframes-length.tan", "--frames 100 --gop 25 --bframes 2 --size 176x144");
    ASSERT_FALSE(bframes.empty());
    cases.push_back({"B-frames", ReadFile(bframes)});
    {
        auto b = good.bytes;
        b.resize(last + 100);
        cases.push_back({"cut inside the last payload", b});
    }
    {
        auto b = good.bytes;
        b.resize(last + 9);
        cases.push_back({"cut inside the last header", b});
    }
    {
        auto b = good.bytes;
        std::memcpy(b.data() + last, garbage.data(), 16);
        cases.push_back({"the last header overwritten", b});
    }
    {
        auto b = good.bytes;
        PutLength(b, static_cast<int64_t>(last), static_cast<uint32_t>(b.size()));
        cases.push_back({"the last length past the end", b});
    }
    {
        auto b = good.bytes;
        b.insert(b.end(), garbage.begin(), garbage.end());
        cases.push_back({"garbage at the end", b});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        playback::OpenedReader opened =
            playback::ReaderRegistry::Instance().OpenFile(WriteFile("length.tan", c.bytes), 28);
        ASSERT_TRUE(opened);
        // The duration as known right after open, before any packet is read.
        const int64_t atOpen = opened.reader->Info().durationUs;
        std::atomic<bool> cancel{false};
        const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
        ASSERT_TRUE(index);
        // Must equal the duration of the index, which reads the whole file.
        EXPECT_EQ(atOpen, index->DurationUs());
    }
}

TEST(TanDamage, RandomDamageEndsCleanly)
{
    // Bytes overwritten, cut out or cut off at random: the reader always comes
    // to an end, and each packet it hands out comes from a record header that
    // checks, at a growing offset, with its payload inside the file.
    const Layout &good = GoodContainer();
    std::mt19937 random(2026);
    int opened = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> b = good.bytes;
        // Each round applies 1 to 8 damages.
        const int damage = 1 + static_cast<int>(random() % 8);
        // Keeping more than 64 bytes leaves room after the 48-byte head, so the modulo below never
        // divides by zero.
        for (int d = 0; d < damage && b.size() > 64; ++d) {
            // Damage starts at byte 48 or later, so the head stays whole.
            const size_t at = 48 + random() % (b.size() - 48);
            switch (random() % 3) {
            case 0: b[at] = static_cast<uint8_t>(random()); break;
            case 1:
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + random() % 500)));
                break;
            default: b.resize(at); break;
            }
        }
        SCOPED_TRACE(round);
        const ReadResult read = ReadAllPackets(WriteFile("random.tan", b));
        if (!read.opened)
            continue;  // cut before the first whole video record: refused
        ++opened;
        EXPECT_NE(read.last, ReadStatus::Packet);
        int64_t previous = 0;
        for (const Packet &p : read.packets) {
            // Offsets must grow strictly. Starting the check from 0 also rules out a packet at
            // offset 0, inside the head.
            ASSERT_GT(p.offset, previous);
            previous = p.offset;
            const size_t at = static_cast<size_t>(p.offset);
            const auto header = tanseries::ParseHeader(b.data() + at, b.size() - at);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->length, p.data.size());
            // The payload must lie inside the file and match the bytes right after its 16-byte
            // header.
            EXPECT_LE(at + 16 + p.data.size(), b.size());
            EXPECT_TRUE(std::equal(p.data.begin(), p.data.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 16)));
        }
    }
    // More than 150 of the 200 damaged copies must open.
    EXPECT_GT(opened, 150) << "most damaged copies still play";
}

TEST(TanDamage, NothingPlayableIsRefusedWithAReason)
{
    const Layout &good = GoodContainer();
    std::vector<std::string> lines;
    // Collects every diagnostics line, so the refusal text can be checked against what was logged.
    playback::SetDiagnosticsHook([&](std::string_view line) { lines.emplace_back(line); });
    auto badHead = good.bytes;
    badHead[16 + 4] = 0;  // width 0
    // The head is followed by 4952 bytes of 0x01, with no record header among them.
    auto garbageAfterHead = std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 48);
    garbageAfterHead.resize(5000, 0x01);
    // Each video record is followed by a sound record of 16 + 320 bytes.
    auto soundOnly = std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 48);
    // The 336 bytes before each next video header (or before the end, for frame 29) are that
    // frame's sound record. The result is the head plus 30 sound records.
    for (size_t i = 0; i < good.videoOffsets.size(); ++i) {
        const auto end = i + 1 < good.videoOffsets.size() ? good.bytes.begin() + good.videoOffsets[i + 1]
                                                          : good.bytes.end();
        soundOnly.insert(soundOnly.end(), end - 336, end);
    }
    // The head plus the first 20 bytes of frame 0's record: the header is whole, but the payload
    // is cut.
    auto firstRecordCut = std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 48 + 20);
    auto zerosAfterHead = std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 48);
    // The head followed by zeros, up to 300000 bytes in all.
    zerosAfterHead.resize(300000, 0);
    using playback::FailureCode;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        FailureCode reason;
    };
    // Each case pairs the bytes with the failure code that the open must report.
    const Case cases[] = {
        {"an empty file", {}, FailureCode::Empty},
        {"the first five bytes", {0x00, 0x00, 0x01, 0xB6, 0x48}, FailureCode::Truncated},
        {"a head cut short", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 40), FailureCode::Truncated},
        {"only the head", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 48), FailureCode::Truncated},
        {"the first record cut short", firstRecordCut, FailureCode::Truncated},
        {"zeros after the head", zerosAfterHead, FailureCode::Truncated},
        {"a head out of range", badHead, FailureCode::Damaged},
        {"no record after the head", garbageAfterHead, FailureCode::Damaged},
        {"only sound", soundOnly, FailureCode::NoVideo},
        {"no head of this container", std::vector<uint8_t>(5000, 'a'), FailureCode::NotARecording},
    };
    const playback::ContainerFormat *tan = nullptr;
    // Finds the tan format among the registered formats by its name.
    for (const auto *format : playback::ReaderRegistry::Instance().Formats())
        if (format->name == "tan")
            tan = format;
    ASSERT_NE(tan, nullptr);
    EXPECT_EQ(tan->series, 28);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        const std::string path = WriteFile("refused.tan", c.bytes);
        playback::Failure why;
        // Calls the format's own open rather than the registry's, so the failure reason comes back
        // directly through why.
        EXPECT_EQ(tan->open(playback::OpenFileSource(path), &why), nullptr);
        EXPECT_EQ(why.code, c.reason) << why.text;
        EXPECT_FALSE(why.text.empty());
        for (const std::string &line : lines)  // the refusal is the caller's to tell
            EXPECT_EQ(line.find(why.text), std::string::npos) << line;
    }
    // The probe claims only a whole, valid head.
    EXPECT_EQ(tan->probe(cases[1].bytes.data(), cases[1].bytes.size(), ""), 0);
    // A head with an out-of-range field is not claimed, even though its length is whole.
    EXPECT_EQ(tan->probe(badHead.data(), badHead.size(), ""), 0);
    // 100 is the answer for a whole, valid head.
    EXPECT_EQ(tan->probe(good.bytes.data(), good.bytes.size(), ""), 100);
    // Removes the hook, so later tests do not append to lines after it has gone out of scope.
    playback::SetDiagnosticsHook(nullptr);
}

}  // namespace

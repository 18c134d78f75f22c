// The DHAV reader on files built frame by frame here: counts, exact times
// across the 16-bit stamp wrap, the recorder's wall clock, key-frame records,
// the codecs named by the extension records, and damage of every kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DahFrame.h"
#include "DahReader.h"
#include "FrameIndex.h"

namespace playback {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1735689600;  // 2025-01-01 00:00:00

struct FrameSpec {
    uint8_t type = dah::kVideo;
    int64_t ms = 0;
    std::vector<uint8_t> extensions;
    size_t payload = 100;
    uint8_t channel = 0;
    bool dated = true;  // false: date 0, as from a recorder without a set clock
    int64_t dateMs = -1;  // the recorder's time of the frame from kStart when it is not `ms`
};

std::vector<uint8_t> KeyExtensions(uint8_t codec = dah::kVideoH264, int width = 704, int height = 576, int fps = 25)
{
    return {0x82, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
            0x81, 0, codec, uint8_t(fps)};
}

std::vector<uint8_t> SoundExtensions(uint8_t codec = dah::kAudioALaw, uint8_t rateIndex = 2, uint8_t channels = 1)
{
    return {0x83, channels, codec, rateIndex};
}

// Appends one frame; its payload is a counter pattern without "DHAV" in it.
void Append(std::vector<uint8_t> &file, const FrameSpec &f)
{
    dah::FrameHeader h;
    h.type = f.type;
    h.channel = f.channel;
    h.length = uint32_t(dah::kHeaderSize + f.extensions.size() + f.payload + dah::kTrailerSize);
    h.date = f.dated ? dah::SecondsToDate(kStart + (f.dateMs >= 0 ? f.dateMs : f.ms) / 1000) : 0;
    h.stampMs = uint16_t(f.ms & 0xFFFF);
    h.extensionLength = uint8_t(f.extensions.size());
    const auto header = dah::SerializeHeader(h);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), f.extensions.begin(), f.extensions.end());
    for (size_t i = 0; i < f.payload; ++i)
        file.push_back(uint8_t(i % 50));
    const auto trailer = dah::SerializeTrailer(h.length);
    file.insert(file.end(), trailer.begin(), trailer.end());
}

// Sets a flag once a bound that only a hang reaches has passed (a file
// source given the flag then fails every read, so the test ends).
class Watchdog {
public:
    explicit Watchdog(std::atomic<bool> &flag)
        : thread_([this, &flag] {
              std::unique_lock lock(mutex_);
              if (!stop_.wait_for(lock, std::chrono::seconds(10), [this] { return stopped_; }))
                  flag = true;
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stop_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false;
    std::thread thread_;
};

struct Recording {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> keyOffsets;  // of the video key frames
    std::vector<int64_t> videoOffsets;
};

// `frames` pictures at 25 fps, a key frame every `gop`, and (with sound) one
// A-law frame of 40 ms before each picture.
Recording MakeRecording(int frames, int gop, bool sound = true, int fps = 25, bool dated = true)
{
    Recording r;
    for (int i = 0; i < frames; ++i) {
        const int64_t ms = int64_t(i) * 1000 / fps;
        if (sound)
            Append(r.bytes, {dah::kAudio, ms, SoundExtensions(), 320, 0, dated});
        const bool key = i % gop == 0;
        r.videoOffsets.push_back(int64_t(r.bytes.size()));
        if (key)
            r.keyOffsets.push_back(int64_t(r.bytes.size()));
        Append(r.bytes, {key ? dah::kKeyVideo : dah::kVideo, ms, key ? KeyExtensions(dah::kVideoH264, 704, 576, fps)
                                                                     : std::vector<uint8_t>{},
                         key ? 2000u : 300u, 0, dated});
    }
    return r;
}

class DahReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("dah_reader_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::vector<uint8_t> &bytes, const std::string &name = "r.dav")
    {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }

    std::unique_ptr<ContainerReader> Open(const std::vector<uint8_t> &bytes)
    {
        return OpenDahReader(OpenFileSource(Write(bytes)));
    }

    struct Packets {
        std::vector<MediaPacket> video, audio;
        ReadStatus last = ReadStatus::Packet;
    };
    static Packets ReadAllPackets(ContainerReader &reader)
    {
        Packets p;
        MediaPacket packet;
        while ((p.last = reader.Read(packet)) == ReadStatus::Packet)
            (packet.kind == StreamKind::Video ? p.video : p.audio).push_back(std::move(packet));
        return p;
    }
    static std::vector<int64_t> Pts(const std::vector<MediaPacket> &packets)
    {
        std::vector<int64_t> pts;
        for (const MediaPacket &p : packets)
            pts.push_back(p.packet->pts);
        return pts;
    }

    fs::path dir_;
};

TEST_F(DahReaderTest, CountsTimesWallClockAndKeyFramesAreExact)
{
    const Recording rec = MakeRecording(300, 50);
    auto reader = Open(rec.bytes);
    ASSERT_TRUE(reader);
    const StreamInfo &info = reader->Info();
    EXPECT_EQ(info.video->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(info.video->width, 704);
    EXPECT_EQ(info.video->height, 576);
    EXPECT_EQ(info.frameRate.num, 25);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec_id, AV_CODEC_ID_PCM_ALAW);
    EXPECT_EQ(info.audio->sample_rate, 8000);
    EXPECT_EQ(reader->HeadLength(), 0);

    const Packets p = ReadAllPackets(*reader);
    EXPECT_EQ(p.last, ReadStatus::End);
    ASSERT_EQ(p.video.size(), 300u);
    EXPECT_EQ(p.audio.size(), 300u);
    for (size_t i = 0; i < p.video.size(); ++i) {
        const MediaPacket &v = p.video[i];
        EXPECT_EQ(v.packet->pts, int64_t(i) * 40) << i;
        EXPECT_EQ(v.packet->size, i % 50 == 0 ? 2000 : 300);
        EXPECT_EQ(v.key, i % 50 == 0);
        EXPECT_EQ(v.byteOffset, rec.videoOffsets[i]);
        // The date gives the second; the frames' times the milliseconds.
        EXPECT_EQ(v.wallClockMs, kStart * 1000 + int64_t(i) * 40) << i;
    }

    std::atomic<bool> cancel{false};
    const auto index = BuildFrameIndex(*reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->FrameCount(), 300);
    EXPECT_EQ(index->DurationUs(), 12'000'000);
    ASSERT_EQ(index->KeyFrames().size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(index->KeyFrames()[k].byteOffset, rec.keyOffsets[k]);
        EXPECT_EQ(index->KeyFrames()[k].frameNumber, int64_t(k) * 50);
        EXPECT_EQ(index->KeyFrames()[k].timeUs, int64_t(k) * 2'000'000);
    }

    // Hopping from header to header lists the same frames as reading them.
    std::vector<IndexedFrame> listed;
    ASSERT_TRUE(reader->ListVideoFrames(listed, cancel));
    ASSERT_EQ(listed.size(), 300u);
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].pts, int64_t(i) * 40);
        EXPECT_EQ(listed[i].byteOffset, rec.videoOffsets[i]);
        EXPECT_EQ(listed[i].key, i % 50 == 0);
    }
}

TEST_F(DahReaderTest, SeekingToAKeyFrameContinuesWithTheSameTimes)
{
    const Recording rec = MakeRecording(200, 50);
    auto reader = Open(rec.bytes);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->SeekToKeyFrame(rec.keyOffsets[2], 100 * 40, 100 * 40));
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), 100u);
    EXPECT_TRUE(p.video.front().key);
    for (size_t i = 0; i < p.video.size(); ++i)
        EXPECT_EQ(p.video[i].packet->pts, int64_t(100 + i) * 40);
    EXPECT_FALSE(reader->SeekToKeyFrame(-5, 0, 0));
}

TEST_F(DahReaderTest, TimesRunOnAcrossTheWrapOfTheMillisecondStamp)
{
    // 80 s: the 16-bit stamp wraps after 65.536 s.
    const Recording rec = MakeRecording(2000, 250, false);
    auto reader = Open(rec.bytes);
    ASSERT_TRUE(reader);
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), 2000u);
    for (size_t i = 0; i < p.video.size(); ++i)
        ASSERT_EQ(p.video[i].packet->pts, int64_t(i) * 40) << i;
    std::atomic<bool> cancel{false};
    const auto index = BuildFrameIndex(*reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->DurationUs(), 80'000'000);
    EXPECT_EQ(index->FrameAtTime(70'000'000), 1750);
    // The recorder's clock runs on across the wrap too, in the packets and
    // in the index, and the clock at open spans the whole recording.
    for (size_t i = 0; i < p.video.size(); ++i) {
        ASSERT_EQ(p.video[i].wallClockMs, kStart * 1000 + int64_t(i) * 40) << i;
        ASSERT_EQ(index->FrameClockMs(int64_t(i)), kStart * 1000 + int64_t(i) * 40) << i;
    }
    EXPECT_EQ(reader->Info().firstClockMs, kStart * 1000);
    EXPECT_EQ(reader->Info().lastClockMs, kStart * 1000 + 1999 * 40);
}

// The clock of frames whose dates say more than their stamps: a recording
// that starts within a second, a gap in recording that the stamps do not
// show (they run on by one frame), and the 16-bit wrap of the stamps after
// the gap. Each frame: stamp time (ms, from which the stamp is taken) and
// the recorder's true time (from kStart), whose second is its date.
TEST_F(DahReaderTest, TheClockFollowsTheFramesWithinTheSecondAndEveryGap)
{
    struct Frame {
        int64_t stampMs;
        int64_t trueMs;
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 50; ++i)  // from 0.5 s into the first second
        frames.push_back({1234 + i * 40, 500 + i * 40});
    for (int i = 0; i < 50; ++i)  // 5 minutes later; the stamps run on as if nothing passed
        frames.push_back({1234 + (50 + i) * 40, 300'700 + i * 40});
    for (int i = 0; i < 2000; ++i)  // the stamps jump 2 s, the date less; then 80 s: the stamps wrap
        frames.push_back({1234 + (100 + i) * 40 + 2000, 303'000 + i * 40});
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool key = i % 50 == 0;
        FrameSpec f{key ? dah::kKeyVideo : dah::kVideo, frames[i].stampMs,
                    key ? KeyExtensions() : std::vector<uint8_t>{}, 100};
        f.dateMs = frames[i].trueMs;
        Append(bytes, f);
    }
    // The clock of the first run starts at its date's second and follows the
    // stamps; each gap starts a new run at the date of its first frame.
    auto expected = [&](size_t i) {
        if (i < 50)
            return kStart * 1000 + int64_t(i) * 40;
        if (i < 100)
            return (kStart + 300) * 1000 + int64_t(i - 50) * 40;
        return (kStart + 303) * 1000 + int64_t(i - 100) * 40;
    };
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Info().firstClockMs, kStart * 1000);
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(p.video[i].wallClockMs, expected(i)) << i;
        // Never ahead of the recorder's time, and less than a second behind.
        ASSERT_LE(p.video[i].wallClockMs, kStart * 1000 + frames[i].trueMs) << i;
        ASSERT_GT(p.video[i].wallClockMs, kStart * 1000 + frames[i].trueMs - 1000) << i;
    }
    std::atomic<bool> cancel{false};
    const auto index = BuildFrameIndex(*reader, cancel);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->HasClock());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(index->FrameClockMs(int64_t(i)), expected(i)) << i;
    EXPECT_EQ(index->FirstClockMs(), expected(0));
    EXPECT_EQ(index->LastClockMs(), expected(frames.size() - 1));
    // The frame at or before a clock: either side of the gap, within a
    // frame, and before the first.
    EXPECT_EQ(index->FrameAtOrBeforeClock(expected(49)), 49);
    EXPECT_EQ(index->FrameAtOrBeforeClock(expected(50) - 1), 49);  // in the gap
    EXPECT_EQ(index->FrameAtOrBeforeClock(expected(50)), 50);
    EXPECT_EQ(index->FrameAtOrBeforeClock(expected(1500) + 39), 1500);
    EXPECT_EQ(index->FrameAtOrBeforeClock(kStart * 1000 - 1), -1);
    // After a seek, reading goes on with the clocks of the frames it reads.
    ASSERT_TRUE(reader->SeekToKeyFrame(index->KeyFrames()[1].byteOffset, index->KeyFrames()[1].pts,
                                       index->KeyFrames()[1].dts));
    const Packets after = ReadAllPackets(*reader);
    ASSERT_EQ(after.video.size(), frames.size() - 50);
    EXPECT_EQ(after.video[0].wallClockMs, expected(50));
    EXPECT_EQ(after.video.back().wallClockMs, expected(frames.size() - 1));
}

TEST_F(DahReaderTest, FramesWithoutADateHaveNoClock)
{
    const Recording rec = MakeRecording(100, 25, false, 25, false);
    auto reader = Open(rec.bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Info().firstClockMs, -1);
    EXPECT_EQ(reader->Info().lastClockMs, -1);
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), 100u);
    for (const MediaPacket &v : p.video)
        EXPECT_EQ(v.wallClockMs, -1);
    std::atomic<bool> cancel{false};
    const auto index = BuildFrameIndex(*reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->HasClock());
    EXPECT_EQ(index->FrameAtOrBeforeClock(INT64_MAX), -1);
}

// Two cameras interleaved (channels 3 and 1, the higher first in the file),
// each with its own picture size, frame count, payloads and sound.
TEST_F(DahReaderTest, EachCameraIsReadOnItsOwn)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 60; ++i) {
        const bool key = i % 20 == 0;
        Append(bytes, {dah::kAudio, i * 40, SoundExtensions(), 160, 3});
        Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, i * 40,
                       key ? KeyExtensions(dah::kVideoH264, 352, 288) : std::vector<uint8_t>{}, 333, 3});
        if (i < 40) {
            Append(bytes, {dah::kAudio, i * 40, SoundExtensions(), 240, 1});
            Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, i * 40 + 5,
                           key ? KeyExtensions(dah::kVideoH264, 704, 576) : std::vector<uint8_t>{}, 111, 1});
        }
    }
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Cameras(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(reader->SelectCamera(2));
    struct Case {
        int channel;
        int width;
        size_t frames;
        int payload;
        int soundPayload;
    };
    for (const Case &c : {Case{1, 704, 40, 111, 240}, Case{3, 352, 60, 333, 160}, Case{1, 704, 40, 111, 240}}) {
        SCOPED_TRACE(c.channel);
        ASSERT_TRUE(reader->SelectCamera(c.channel));
        EXPECT_EQ(reader->Cameras(), (std::vector<int>{1, 3}));
        EXPECT_EQ(reader->Info().video->width, c.width);
        ASSERT_TRUE(reader->Info().audio);
        EXPECT_EQ(reader->Info().durationUs, int64_t(c.frames) * 40'000);
        const Packets p = ReadAllPackets(*reader);
        ASSERT_EQ(p.video.size(), c.frames);
        for (const MediaPacket &v : p.video)
            ASSERT_EQ(v.packet->size, c.payload);
        ASSERT_FALSE(p.audio.empty());
        for (const MediaPacket &a : p.audio)
            ASSERT_EQ(a.packet->size, c.soundPayload);
        std::atomic<bool> cancel{false};
        const auto index = BuildFrameIndex(*reader, cancel);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->FrameCount(), int64_t(c.frames));
    }
    // A camera without sound of its own is heard on the first sound channel.
    std::vector<uint8_t> mute;
    for (int i = 0; i < 20; ++i) {
        const bool key = i % 10 == 0;
        Append(mute, {dah::kAudio, i * 40, SoundExtensions(), 240, 1});
        Append(mute, {key ? dah::kKeyVideo : dah::kVideo, i * 40, key ? KeyExtensions() : std::vector<uint8_t>{},
                      111, 1});
        Append(mute, {key ? dah::kKeyVideo : dah::kVideo, i * 40, key ? KeyExtensions() : std::vector<uint8_t>{},
                      222, 2});
    }
    auto second = OpenDahReader(OpenFileSource(Write(mute, "mute.dav")));
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->SelectCamera(2));
    ASSERT_TRUE(second->Info().audio);
    const Packets p = ReadAllPackets(*second);
    ASSERT_EQ(p.video.size(), 20u);
    EXPECT_EQ(p.video[0].packet->size, 222);
    EXPECT_EQ(p.audio.size(), 20u);
}

TEST_F(DahReaderTest, APauseLongerThanTheStampCanCountIsTimedByTheDate)
{
    // Ten pictures, then a pause of 100 s (the stamp alone would say 34.464 s).
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 20; ++i) {
        const int64_t ms = i < 10 ? i * 40 : 100'000 + (i - 10) * 40;
        Append(bytes, {i == 0 || i == 10 ? dah::kKeyVideo : dah::kVideo, ms,
                       i == 0 || i == 10 ? KeyExtensions() : std::vector<uint8_t>{}, 200});
    }
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), 20u);
    EXPECT_EQ(p.video[9].packet->pts, 360);
    EXPECT_EQ(p.video[10].packet->pts, 100'000);
    EXPECT_EQ(p.video[19].packet->pts, 100'360);
    EXPECT_EQ(p.video[10].wallClockMs, (kStart + 100) * 1000);
}

TEST_F(DahReaderTest, CodecsComeFromTheExtensionRecords)
{
    struct VideoCase {
        std::vector<uint8_t> extensions;
        AVCodecID codec;
        int width, height;
    };
    const VideoCase videoCases[] = {
        {KeyExtensions(dah::kVideoH264, 1920, 1080), AV_CODEC_ID_H264, 1920, 1080},
        {KeyExtensions(dah::kVideoH265, 2560, 1440), AV_CODEC_ID_HEVC, 2560, 1440},
        {KeyExtensions(dah::kVideoMpeg4, 352, 288), AV_CODEC_ID_MPEG4, 352, 288},
        {KeyExtensions(dah::kVideoH264Alt2, 320, 240), AV_CODEC_ID_H264, 320, 240},
        // 0x80: the size in units of 8 pixels, with an unknown 8-byte record first.
        {{0x88, 1, 2, 3, 4, 5, 6, 7, 0x80, 0, 88, 72, 0x81, 0, dah::kVideoH264, 25}, AV_CODEC_ID_H264, 704, 576},
    };
    for (const VideoCase &c : videoCases) {
        std::vector<uint8_t> bytes;
        Append(bytes, {dah::kKeyVideo, 0, c.extensions, 500});
        Append(bytes, {dah::kVideo, 40, {}, 100});
        auto reader = Open(bytes);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->Info().video->codec_id, c.codec);
        EXPECT_EQ(reader->Info().video->width, c.width);
        EXPECT_EQ(reader->Info().video->height, c.height);
        EXPECT_FALSE(reader->Info().audio);
    }

    struct SoundCase {
        std::vector<uint8_t> extensions;
        AVCodecID codec;
        int rate, channels;
    };
    const SoundCase soundCases[] = {
        {SoundExtensions(dah::kAudioALaw), AV_CODEC_ID_PCM_ALAW, 8000, 1},
        {SoundExtensions(dah::kAudioMuLaw), AV_CODEC_ID_PCM_MULAW, 8000, 1},
        {SoundExtensions(dah::kAudioMuLawAlt), AV_CODEC_ID_PCM_MULAW, 8000, 1},
        {SoundExtensions(dah::kAudioPcm16, 4, 2), AV_CODEC_ID_PCM_S16LE, 16000, 2},
        {SoundExtensions(dah::kAudioPcm16Alt, 9), AV_CODEC_ID_PCM_S16LE, 48000, 1},
        {SoundExtensions(dah::kAudioPcm8, 3), AV_CODEC_ID_PCM_S8, 11025, 1},
        // 0x8C: the long form; a rate index past the table means 8 kHz.
        {{0x8C, 0, 1, dah::kAudioALaw, 77, 0, 0, 0}, AV_CODEC_ID_PCM_ALAW, 8000, 1},
    };
    for (const SoundCase &c : soundCases) {
        std::vector<uint8_t> bytes;
        Append(bytes, {dah::kKeyVideo, 0, KeyExtensions(), 500});
        Append(bytes, {dah::kAudio, 0, c.extensions, 320});
        Append(bytes, {dah::kVideo, 40, {}, 100});
        auto reader = Open(bytes);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->Info().audio);
        EXPECT_EQ(reader->Info().audio->codec_id, c.codec);
        EXPECT_EQ(reader->Info().audio->sample_rate, c.rate);
        EXPECT_EQ(reader->Info().audio->ch_layout.nb_channels, c.channels);
        const Packets p = ReadAllPackets(*reader);
        EXPECT_EQ(p.video.size(), 2u);
        EXPECT_EQ(p.audio.size(), 1u);
    }

    // A sound codec we do not play leaves the pictures playable, without sound.
    std::vector<uint8_t> bytes;
    Append(bytes, {dah::kKeyVideo, 0, KeyExtensions(), 500});
    Append(bytes, {dah::kAudio, 0, SoundExtensions(0x55), 320});
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->Info().audio);
    EXPECT_EQ(ReadAllPackets(*reader).video.size(), 1u);
    // An unknown video codec is refused.
    bytes.clear();
    Append(bytes, {dah::kKeyVideo, 0, KeyExtensions(0x77), 500});
    EXPECT_FALSE(Open(bytes));
}

TEST_F(DahReaderTest, AFileHeadAndOtherChannelsAreSkipped)
{
    std::vector<uint8_t> bytes(1024, 0x11);  // a file head
    std::memcpy(bytes.data(), "HEAD", 4);
    for (int i = 0; i < 50; ++i) {
        const bool key = i % 25 == 0;
        Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, i * 40, key ? KeyExtensions() : std::vector<uint8_t>{},
                       300, 0});
        Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, i * 40 + 7,
                       key ? KeyExtensions(dah::kVideoH265) : std::vector<uint8_t>{}, 300, 1});
        Append(bytes, {dah::kAuxiliary, i * 40, {}, 16, 0});
    }
    EXPECT_EQ(ProbeDah(bytes.data(), 4096, "x.dav"), 80);
    EXPECT_EQ(ProbeDah(bytes.data() + 1024, 4096, "x.dav"), 100);
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->HeadLength(), 1024);
    EXPECT_EQ(reader->Info().video->codec_id, AV_CODEC_ID_H264);  // the first channel's
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), 50u);
    for (size_t i = 0; i < p.video.size(); ++i)
        EXPECT_EQ(p.video[i].packet->pts, int64_t(i) * 40);
}

// Damage made from a good file: what is intact still reads, in order, and
// nothing hangs or crashes.
TEST_F(DahReaderTest, DamageIsSkippedFrameByFrame)
{
    const Recording rec = MakeRecording(100, 25);
    const size_t frame40 = size_t(rec.videoOffsets[40]);
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t videoFrames;  // read
    };
    std::vector<Case> cases;
    {
        Case c{"cut inside picture 40", rec.bytes, 40};
        c.bytes.resize(frame40 + 100);
        cases.push_back(std::move(c));
    }
    {
        Case c{"picture 40 claims a length past the end", rec.bytes, 99};
        put32(c.bytes, frame40 + 12, uint32_t(rec.bytes.size()));
        cases.push_back(std::move(c));
    }
    {
        Case c{"picture 40 claims more than any frame may hold", rec.bytes, 99};
        put32(c.bytes, frame40 + 12, 0xFFFFFFF0u);
        cases.push_back(std::move(c));
    }
    {
        Case c{"garbage between pictures 39 and 40", rec.bytes, 100};
        std::vector<uint8_t> garbage(777, 0x5A);
        std::memcpy(garbage.data() + 100, "DHAV", 4);  // a false start in it
        c.bytes.insert(c.bytes.begin() + std::ptrdiff_t(frame40), garbage.begin(), garbage.end());
        cases.push_back(std::move(c));
    }
    {
        Case c{"wrong trailer of picture 40", rec.bytes, 99};
        const size_t end40 = frame40 + 24 + 300 + 8;  // a picture without extensions
        c.bytes[end40 - 8] = 'x';
        cases.push_back(std::move(c));
    }
    {
        Case c{"wrong length in the trailer of picture 40", rec.bytes, 99};
        put32(c.bytes, frame40 + 24 + 300 + 4, 1234);
        cases.push_back(std::move(c));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Open(c.bytes);
        ASSERT_TRUE(reader);
        const Packets p = ReadAllPackets(*reader);
        EXPECT_EQ(p.last, ReadStatus::End);
        EXPECT_EQ(p.video.size(), c.videoFrames);
        for (size_t i = 1; i < p.video.size(); ++i)
            EXPECT_GT(p.video[i].packet->pts, p.video[i - 1].packet->pts);
        std::atomic<bool> cancel{false};
        std::vector<IndexedFrame> listed;
        ASSERT_TRUE(reader->ListVideoFrames(listed, cancel));
        EXPECT_EQ(listed.size(), c.videoFrames);
    }

    // Nothing to read: refused, not opened (a zero-length file, garbage, a
    // first frame cut short).
    for (const std::vector<uint8_t> &bad : {std::vector<uint8_t>{}, std::vector<uint8_t>(5000, 0x44),
                                            std::vector<uint8_t>(rec.bytes.begin(), rec.bytes.begin() + 30)})
        EXPECT_FALSE(Open(bad)) << bad.size();
    EXPECT_EQ(ProbeDah(nullptr, 0, "x.dav"), 0);
    const std::vector<uint8_t> garbage(5000, 0x44);
    EXPECT_EQ(ProbeDah(garbage.data(), garbage.size(), "x.dav"), 0);
    // The source file is never written.
    const std::string path = Write(rec.bytes, "kept.dav");
    const auto before = fs::last_write_time(path);
    {
        auto reader = OpenDahReader(OpenFileSource(path));
        ASSERT_TRUE(reader);
        ReadAllPackets(*reader);
    }
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(fs::file_size(path), rec.bytes.size());
}

// Listing hops over payloads, reading only headers and trailers: a trailer
// that does not match, beyond what was read ahead, sends the search back to
// the frame's start, from where it must go on forwards, not find the same
// frame again.
TEST_F(DahReaderTest, AWrongTrailerBeyondTheReadAheadIsSkippedOnce)
{
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets;
    for (int i = 0; i < 20; ++i) {
        offsets.push_back(bytes.size());
        const bool key = i % 10 == 0;
        Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, i * 40, key ? KeyExtensions() : std::vector<uint8_t>{},
                       key ? 30000u : 9000u});
    }
    for (const int damaged : {5, 10, 19}) {
        SCOPED_TRACE(damaged);
        std::vector<uint8_t> copy = bytes;
        const size_t end = damaged + 1 < 20 ? offsets[size_t(damaged) + 1] : copy.size();
        copy[end - 8] = 'x';  // "dhav" no more
        auto reader = Open(copy);
        ASSERT_TRUE(reader);
        std::atomic<bool> cancel{false};
        std::vector<IndexedFrame> listed;
        ASSERT_TRUE(reader->ListVideoFrames(listed, cancel));
        EXPECT_EQ(listed.size(), 19u) << "only the damaged picture is left out";
        EXPECT_EQ(ReadAllPackets(*reader).video.size(), listed.size());
    }
}

// A file source that counts what the reader asks of it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
    int Read(uint8_t *buffer, int size) override
    {
        const int n = source_->Read(buffer, size);
        ++reads;
        bytes += std::max(n, 0);
        position += std::max(n, 0);
        return n;
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        const int64_t at = source_->Seek(offset, whence);
        if (at != position)
            ++jumps;  // a seek that moves: the kernel's read-ahead starts over
        position = at;
        return at;
    }
    int64_t Size() const override { return source_->Size(); }
    bool Seekable() const override { return source_->Seekable(); }

    int64_t reads = 0, jumps = 0, bytes = 0, position = 0;

private:
    std::unique_ptr<ByteSource> source_;
};

// Listing the frames for the index reads the file in large sequential
// reads, as reading it whole does, not a read and a seek per frame (which
// turns the kernel's read-ahead off: on a disk or a share each costs a
// round trip). Only a frame larger than a read-ahead is sought over.
TEST_F(DahReaderTest, ListingReadsTheFileInLargeSequentialReads)
{
    struct Case {
        const char *what;
        uint32_t keyBytes, otherBytes;
        int frames;
        bool hopsOverPayloads;
    } cases[] = {
        {"pictures of a few KB", 30000, 9000, 600, false},
        {"pictures of megabytes", 3 << 20, 2 << 20, 12, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < c.frames; ++i) {
            const bool key = i % 10 == 0;
            Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, i * 40, key ? KeyExtensions() : std::vector<uint8_t>{},
                           key ? c.keyBytes : c.otherBytes});
        }
        auto counting = std::make_unique<CountingSource>(OpenFileSource(Write(bytes)));
        CountingSource *source = counting.get();
        auto reader = OpenDahReader(std::move(counting));
        ASSERT_TRUE(reader);
        const int64_t readsBefore = source->reads, jumpsBefore = source->jumps, bytesBefore = source->bytes;
        std::atomic<bool> cancel{false};
        std::vector<IndexedFrame> listed;
        ASSERT_TRUE(reader->ListVideoFrames(listed, cancel));
        ASSERT_EQ(listed.size(), size_t(c.frames));
        const int64_t reads = source->reads - readsBefore, jumps = source->jumps - jumpsBefore,
                      read = source->bytes - bytesBefore;
        if (c.hopsOverPayloads) {
            EXPECT_LT(read, int64_t(bytes.size()) / 2) << "payloads larger than a read-ahead are sought over";
        } else {
            EXPECT_LE(reads, int64_t(bytes.size() >> 19) + 4) << "reads of at least half a megabyte";
            EXPECT_LE(jumps, 2) << "to the first frame and back at the end";
        }
        EXPECT_EQ(ReadAllPackets(*reader).video.size(), listed.size());
    }
}

// Once the source's cancel flag is set, a reader in the middle of a file
// gets no more data: a listing or a scan ends at its next read.
TEST_F(DahReaderTest, ACancelledFileSourceEndsReading)
{
    const Recording rec = MakeRecording(2000, 25);  // 4,000 packets, about 1 MB
    std::atomic<bool> cancel{false};
    auto reader = OpenDahReader(OpenFileSource(Write(rec.bytes), &cancel));
    ASSERT_TRUE(reader);
    MediaPacket packet;
    ASSERT_EQ(reader->Read(packet), ReadStatus::Packet);
    cancel = true;
    int more = 0;
    while (reader->Read(packet) == ReadStatus::Packet)
        ++more;
    EXPECT_LT(more, 500) << "at most what was already buffered (64 KB)";
    std::vector<IndexedFrame> listed;
    const std::atomic<bool> keepGoing{false};
    reader->ListVideoFrames(listed, keepGoing);
    EXPECT_TRUE(listed.empty());
}

// Opening looks a bounded distance ahead: for the first frame within a
// small file head, for the streams within the first megabytes. Reading
// afterwards skips any amount of damage.
TEST_F(DahReaderTest, OpeningLooksABoundedDistanceAhead)
{
    std::vector<uint8_t> bytes;
    Append(bytes, {dah::kKeyVideo, 0, KeyExtensions(), 500});
    bytes.resize(bytes.size() + (10 << 20), 0x33);  // 10 MiB of damage
    for (int i = 1; i <= 10; ++i)
        Append(bytes, {dah::kVideo, i * 40, {}, 200});
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    const Packets p = ReadAllPackets(*reader);
    ASSERT_EQ(p.video.size(), 11u);
    EXPECT_EQ(p.video.back().packet->pts, 400);

    std::vector<uint8_t> late(64 << 10, 0x33);  // a "head" longer than any file head
    late.push_back(0x33);
    Append(late, {dah::kKeyVideo, 0, KeyExtensions(), 500});
    EXPECT_FALSE(Open(late));
}

// Every refusal says why, as a value: what the data ends in, what it lacks,
// where it is damaged.
TEST_F(DahReaderTest, ARefusedFileSaysWhy)
{
    std::vector<uint8_t> key;
    Append(key, {dah::kKeyVideo, 0, KeyExtensions(), 2000});
    std::vector<uint8_t> sound;
    for (int i = 0; i < 20; ++i)
        Append(sound, {dah::kAudio, i * 40, SoundExtensions(), 320});
    std::vector<uint8_t> deltas;
    for (int i = 0; i < 20; ++i)
        Append(deltas, {dah::kVideo, i * 40, {}, 300});
    std::vector<uint8_t> soundThenCutKey = sound;
    soundThenCutKey.insert(soundThenCutKey.end(), key.begin(), key.begin() + 700);
    std::vector<uint8_t> badTrailers = MakeRecording(10, 5, false).bytes;
    for (size_t at = 0; at + dah::kHeaderSize <= badTrailers.size();) {
        const auto h = dah::ParseHeader(badTrailers.data() + at);
        ASSERT_TRUE(h);
        badTrailers[at + h->length - 1] ^= 0xFF;  // the trailer's length no longer matches
        at += h->length;
    }
    std::vector<uint8_t> late(64 << 10, 0x33);  // a "head" longer than any file head
    late.push_back(0x33);
    late.insert(late.end(), key.begin(), key.end());
    std::vector<uint8_t> unknownCodec;
    Append(unknownCodec, {dah::kKeyVideo, 0, KeyExtensions(0x77), 500});

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        FailureCode reason;
        const char *text;
    };
    const Case cases[] = {
        {"no bytes", {}, FailureCode::Empty, "no bytes"},
        {"a header cut short", {key.begin(), key.begin() + 20}, FailureCode::Truncated, "before its first frame"},
        {"the key frame cut short", {key.begin(), key.begin() + 700}, FailureCode::Truncated, "inside its first frame"},
        {"sound, then the key frame cut short", soundThenCutKey, FailureCode::Truncated,
         "before its first key picture"},
        {"only sound", sound, FailureCode::NoVideo, "only sound"},
        {"no key picture", deltas, FailureCode::Damaged, "no key picture"},
        {"no frame checks out", badTrailers, FailureCode::Damaged, "no whole frame"},
        {"no frame near the start", late, FailureCode::Damaged, "no frame in the first 64 KiB"},
        {"a video coding we do not decode", unknownCodec, FailureCode::NoDecoder, "0x77"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Failure why;
        EXPECT_FALSE(OpenDahReader(OpenFileSource(Write(c.bytes)), &why));
        EXPECT_EQ(why.code, c.reason) << why.text;
        EXPECT_NE(why.text.find(c.text), std::string::npos) << why.text;
    }
}

// The length right after open is the one the complete index gives, from
// the last picture near the end: the 16-bit stamp unwrapped by the dates
// (or, without dates, by the bytes between), damage near the end skipped
// as reading skips it, the zeros a recorder's file ends in left out.
TEST_F(DahReaderTest, TheLengthAtOpenIsTheLengthOfTheCompleteIndex)
{
    const Recording plain = MakeRecording(300, 50);
    const size_t last = size_t(plain.videoOffsets.back());
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int64_t paddedTo = 0;  // a sparse file of this size, zeros after the bytes
    };
    std::vector<Case> cases;
    cases.push_back({"300 pictures with sound", plain.bytes});
    cases.push_back({"an hour at 1 fps: the stamp wraps 54 times", MakeRecording(3600, 60, false, 1).bytes});
    cases.push_back({"20 minutes without dates", MakeRecording(6000, 50, false, 5, false).bytes});
    {
        Case c{"a pause longer than a turn of the stamp", {}};
        for (int i = 0; i < 20; ++i) {
            const int64_t ms = i < 10 ? i * 40 : 100'000 + (i - 10) * 40;
            Append(c.bytes, {i == 0 || i == 10 ? dah::kKeyVideo : dah::kVideo, ms,
                             i == 0 || i == 10 ? KeyExtensions() : std::vector<uint8_t>{}, 200});
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"another channel's pictures and sound come last", plain.bytes};
        for (int i = 0; i < 30; ++i) {
            Append(c.bytes, {i == 0 ? dah::kKeyVideo : dah::kVideo, 12'000 + i * 40,
                             i == 0 ? KeyExtensions(dah::kVideoH265) : std::vector<uint8_t>{}, 300, 1});
            Append(c.bytes, {dah::kAudio, 12'000 + i * 40, SoundExtensions(), 320, 1});
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"cut inside the last picture", plain.bytes};
        c.bytes.resize(last + 100);
        cases.push_back(std::move(c));
    }
    {
        Case c{"the last picture's trailer is wrong", plain.bytes};
        c.bytes[c.bytes.size() - 8] = 'x';
        cases.push_back(std::move(c));
    }
    {
        Case c{"the last picture claims a length past the end", plain.bytes};
        put32(c.bytes, last + 12, uint32_t(c.bytes.size()));
        cases.push_back(std::move(c));
    }
    {
        Case c{"garbage after the last picture", plain.bytes};
        c.bytes.resize(c.bytes.size() + 5000, 0x5A);
        std::memcpy(&c.bytes[c.bytes.size() - 3000], "DHAV", 4);  // a false start in it
        cases.push_back(std::move(c));
    }
    {
        Case c{"zeros to 8 GiB", plain.bytes, int64_t(8) << 30};
        cases.push_back(std::move(c));
    }
    {
        // Zeros in the middle are damage, not the end: what follows (where
        // the search for the end of the data first finds zeros) is read.
        Case c{"2 MiB of zeros in the middle, zeros to 8 GiB after", plain.bytes, int64_t(8) << 30};
        c.bytes.resize(c.bytes.size() + (2 << 20), 0);
        const Recording more = MakeRecording(1500, 50, false);
        c.bytes.insert(c.bytes.end(), more.bytes.begin(), more.bytes.end());
        cases.push_back(std::move(c));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.bytes);
        if (c.paddedTo > 0) {
            ASSERT_EQ(::truncate(path.c_str(), c.paddedTo), 0);
        }
        std::atomic<bool> hung{false};
        const Watchdog watchdog(hung);
        auto reader = OpenDahReader(OpenFileSource(path, &hung));
        ASSERT_TRUE(reader);
        const int64_t atOpen = reader->Info().durationUs;
        const auto index = BuildFrameIndex(*reader, hung);
        ASSERT_TRUE(index);
        EXPECT_EQ(atOpen, index->DurationUs());
        EXPECT_EQ(ReadAllPackets(*reader).video.size(), size_t(index->FrameCount())) << "reading reads the same";
        EXPECT_FALSE(hung) << "reading stops where the data does";
    }
}

// A seek by time right after open, before any index: the key frame at or
// before the target is found with a few small reads, and reading on gives
// the times (and the recorder's wall clock) that reading from the start
// gives, on hour-long recordings across dozens of turns of the 16-bit
// stamp, with dates or (counted from the bytes) without, and with damage
// near the target.
TEST_F(DahReaderTest, ASeekByTimeAtOpenLandsOnTheKeyFrameAtOrBeforeIt)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"an hour at 1 fps with sound: the stamp wraps 54 times", MakeRecording(3600, 60, true, 1).bytes});
    cases.push_back({"80 s at 25 fps across the wrap, key frames 10 s apart", MakeRecording(2000, 250, false).bytes});
    cases.push_back({"20 minutes at 5 fps without dates", MakeRecording(6000, 50, false, 5, false).bytes});
    cases.push_back({"an hour at 1 fps without dates", MakeRecording(3600, 60, false, 1, false).bytes});
    {
        const Recording rec = MakeRecording(3600, 60, true, 1);
        Case c{"an hour with damage around its middle", rec.bytes};
        // Garbage over the middle key frame's header and the frames before
        // it, and zeros a little later.
        const size_t middle = size_t(rec.keyOffsets[rec.keyOffsets.size() / 2]);
        std::fill(c.bytes.begin() + std::ptrdiff_t(middle - 3000), c.bytes.begin() + std::ptrdiff_t(middle + 10),
                  uint8_t(0x44));
        std::fill(c.bytes.begin() + std::ptrdiff_t(middle + 80'000), c.bytes.begin() + std::ptrdiff_t(middle + 150'000),
                  uint8_t(0));
        cases.push_back(std::move(c));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = Open(c.bytes);
        ASSERT_TRUE(whole);
        std::vector<MediaPacket> all;
        {
            MediaPacket packet;
            while (whole->Read(packet) == ReadStatus::Packet)
                all.push_back(std::move(packet));
        }
        std::vector<int64_t> keys;
        for (const MediaPacket &p : all)
            if (p.kind == StreamKind::Video && p.key)
                keys.push_back(p.packet->pts);
        ASSERT_GE(keys.size(), 3u);
        const int64_t last = all.back().packet->pts;
        std::vector<int64_t> targets = {0, -5, keys[keys.size() / 2], keys[keys.size() / 2] - 1,
                                        keys[keys.size() / 2] + 1, last, last + 1'000'000};
        for (int i = 1; i < 16; ++i)
            targets.push_back(last * i / 16);

        const std::string path = Write(c.bytes, "seek.dav");
        std::atomic<bool> hung{false};
        const Watchdog watchdog(hung);
        auto reader = OpenDahReader(OpenFileSource(path, &hung));
        ASSERT_TRUE(reader);
        for (const int64_t target : targets) {
            SCOPED_TRACE(target);
            // The last key frame at or before the target (the first when there is none).
            std::optional<size_t> want;
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].kind == StreamKind::Video && all[i].key && (!want || all[i].packet->pts <= target))
                    want = i;
            ASSERT_TRUE(want);
            ASSERT_TRUE(reader->SeekToKeyFrame(-1, target, target));
            for (size_t i = 0; i < 50 && *want + i < all.size(); ++i) {
                MediaPacket got;
                ASSERT_EQ(reader->Read(got), ReadStatus::Packet);
                const MediaPacket &expected = all[*want + i];
                ASSERT_EQ(got.byteOffset, expected.byteOffset) << i;
                EXPECT_EQ(got.kind, expected.kind);
                EXPECT_EQ(got.packet->pts, expected.packet->pts) << i;
                EXPECT_EQ(got.wallClockMs, expected.wallClockMs) << i;
            }
        }
        EXPECT_FALSE(hung);
    }
}

// Without dates the stamp's turns are counted from the bytes, which is
// right only while the bytes follow the time: where the rate changes, a
// seek by time waits for the index rather than land with a time a turn
// off; where it is steady, the seek lands. A seek stops when the source
// fails.
TEST_F(DahReaderTest, ASeekByTimeIsRefusedWhereItsTimeWouldBeAGuess)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 3600; ++i) {
        const bool key = i % 60 == 0;
        Append(bytes, {key ? dah::kKeyVideo : dah::kVideo, int64_t(i) * 1000,
                       key ? KeyExtensions(dah::kVideoH264, 704, 576, 1) : std::vector<uint8_t>{},
                       i < 1800 ? 3000u : 300u, 0, false});
    }
    auto reader = Open(bytes);
    ASSERT_TRUE(reader);
    for (const int64_t target : {10'000, 1'800'000, 3'000'000})
        EXPECT_FALSE(reader->SeekToKeyFrame(-1, target, target)) << "the bytes cannot count the turns here";

    // The same hour at a steady rate: the bytes count the turns.
    const Recording steady = MakeRecording(3600, 60, false, 1, false);
    std::atomic<bool> cancel{false};
    auto failing = OpenDahReader(OpenFileSource(Write(steady.bytes, "failing.dav"), &cancel));
    ASSERT_TRUE(failing);
    ASSERT_TRUE(failing->SeekToKeyFrame(-1, 1'800'000, 1'800'000));
    MediaPacket packet;
    ASSERT_EQ(failing->Read(packet), ReadStatus::Packet);
    EXPECT_EQ(packet.byteOffset, steady.keyOffsets[30]);
    EXPECT_EQ(packet.packet->pts, 1'800'000);
    cancel = true;
    EXPECT_FALSE(failing->SeekToKeyFrame(-1, 2'400'000, 2'400'000)) << "the source failed";
}

TEST(DahFrame, PackedDatesRoundTripAndRejectNonsense)
{
    EXPECT_EQ(dah::DateToSeconds(dah::PackDate(2025, 1, 1, 0, 0, 0)), kStart);
    EXPECT_EQ(dah::DateToSeconds(dah::SecondsToDate(kStart + 86400 * 59 + 3661)), kStart + 86400 * 59 + 3661);
    EXPECT_EQ(dah::DateToSeconds(dah::PackDate(2024, 2, 29, 23, 59, 59)), 1709251199);
    EXPECT_FALSE(dah::DateToSeconds(0));  // month 0: a recorder without a clock
    EXPECT_FALSE(dah::DateToSeconds(dah::PackDate(2023, 2, 29, 0, 0, 0)));
    EXPECT_FALSE(dah::DateToSeconds(dah::PackDate(2023, 13, 1, 0, 0, 0)));
}

}  // namespace
}  // namespace playback

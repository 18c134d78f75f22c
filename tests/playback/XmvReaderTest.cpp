// The series-18 reader: what it reads from recordings that mkrecording
// writes (counts, key frames and their offsets, times, the recorder's wall
// clock, sound, the numbered pictures themselves), the JPEG and information
// records, files without a head, streams, and damaged files made here from a
// good one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ContainerReader.h"
#include "Diagnostics.h"
#include "FFmpegPtr.h"
#include "FrameIndex.h"
#include "FrameStamp.h"
#include "PlaybackFixtures.h"
#include "ReaderRegistry.h"
#include "XmvLayout.h"
#include "XmvWriter.h"

namespace playback_test {
namespace {

using playback::ContainerReader;
using playback::MediaPacket;
using playback::ReadStatus;
using playback::StreamKind;

constexpr int kFrames = 75;
constexpr int kRate = 25;
constexpr int kGop = 25;

std::string Quoted(const std::string &s) { return "'" + s + "'"; }

// A synthetic recording written by mkrecording (made once per program).
const std::string &Recording()
{
    static const std::string path = [] {
        const std::string p = FixtureFolder() + "/series18.xmv";
        const int rc = RunCommand(std::string(MKRECORDING_EXECUTABLE) + " --series xmv --synthetic --frames " +
                                  std::to_string(kFrames) + " --fps 25 --size 320x240 --gop " +
                                  std::to_string(kGop) + " " + Quoted(p) + " >/dev/null 2>&1");
        return rc == 0 ? p : std::string();
    }();
    return path;
}

struct ReadPacket {
    StreamKind kind;
    int64_t offset;
    bool key;
    int64_t pts;
    int64_t wallClockMs;
    std::vector<uint8_t> data;
};

std::vector<ReadPacket> ReadAllPackets(ContainerReader &reader, size_t limit = 100000)
{
    std::vector<ReadPacket> packets;
    MediaPacket p;
    while (packets.size() < limit && reader.Read(p) == ReadStatus::Packet)
        packets.push_back({p.kind, p.byteOffset, p.key, p.packet->pts, p.wallClockMs,
                           std::vector<uint8_t>(p.packet->data, p.packet->data + p.packet->size)});
    return packets;
}

std::vector<ReadPacket> VideoOf(const std::vector<ReadPacket> &packets)
{
    std::vector<ReadPacket> video;
    for (const auto &p : packets)
        if (p.kind == StreamKind::Video)
            video.push_back(p);
    return video;
}

playback::OpenedReader Open(const std::string &path)
{
    return playback::ReaderRegistry::Instance().OpenFile(path, 18);
}

// Decodes the video packets and reads each picture's frame stamp (-1 when
// a picture has none); `width`/`height` get the last picture's size.
std::vector<int> Stamps(const playback::StreamInfo &info, const std::vector<ReadPacket> &video, int *width = nullptr,
                        int *height = nullptr)
{
    std::vector<int> stamps;
    const AVCodec *codec = avcodec_find_decoder(info.video->codec_id);
    playback::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), info.video.get()) < 0 ||
        avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return stamps;
    playback::AVFramePtr frame = playback::MakeFrame();
    std::vector<uint8_t> bgra;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            const int w = frame->width, h = frame->height;
            playback::SwsContextPtr sws(sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA,
                                                       SWS_POINT, nullptr, nullptr, nullptr));
            bgra.assign(size_t(w) * h * 4, 0);
            uint8_t *dst[] = {bgra.data()};
            const int stride[] = {w * 4};
            sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, stride);
            stamps.push_back(ReadFrameStamp(bgra.data(), w, h, w * 4));
            if (width)
                *width = w;
            if (height)
                *height = h;
        }
    };
    for (const auto &p : video) {
        playback::AVPacketPtr packet = playback::MakePacket();
        av_new_packet(packet.get(), int(p.data.size()));
        std::memcpy(packet->data, p.data.data(), p.data.size());
        avcodec_send_packet(ctx.get(), packet.get());
        drain();
    }
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    return stamps;
}

// Positions of the records of a file of our layout, by walking the headers
// (the file must be undamaged).
struct Record {
    size_t offset;
    xmv::RecordHeader header;
};
std::vector<Record> Records(const std::vector<uint8_t> &bytes)
{
    std::vector<Record> records;
    size_t at = xmv::kHeadLength;
    while (at < bytes.size()) {
        const auto h = xmv::ParseRecordHeader(bytes.data() + at, bytes.size() - at);
        if (!h)
            break;
        records.push_back({at, *h});
        at += h->RecordSize();
    }
    return records;
}

std::vector<uint8_t> Bytes(const std::string &path) { return ReadAll(path); }

class XmvReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Recording().empty()) << "mkrecording failed";
        bytes_ = Bytes(Recording());
        records_ = Records(bytes_);
        ASSERT_FALSE(records_.empty());
        ASSERT_EQ(records_.back().offset + records_.back().header.RecordSize(), bytes_.size())
            << "the records run to the end of the file";
        head_ = xmv::ParseHead(bytes_.data(), bytes_.size());
        ASSERT_TRUE(head_);
    }
    std::vector<const Record *> Of(xmv::RecordKind kind) const
    {
        std::vector<const Record *> out;
        for (const auto &r : records_)
            if (r.header.kind == kind)
                out.push_back(&r);
        return out;
    }
    int64_t StartMs() const { return xmv::ToEpochMs(*xmv::UnpackDateTime(head_->startTime)); }

    std::vector<uint8_t> bytes_;
    std::vector<Record> records_;
    std::optional<xmv::Head> head_;
};

TEST_F(XmvReaderTest, WrittenFileHasTheDocumentedHeadAndRecords)
{
    EXPECT_EQ(std::memcmp(bytes_.data(), "XMAV", 4), 0);
    EXPECT_EQ(head_->videoCodec, xmv::VideoCodec::H264);
    EXPECT_EQ(head_->width, 320);
    EXPECT_EQ(head_->height, 240);
    EXPECT_EQ(head_->frameRate, kRate);
    EXPECT_EQ(head_->audioCodec, xmv::kAudioALaw);
    EXPECT_EQ(xmv::SampleRateOfCode(head_->sampleRateCode), 8000);
    EXPECT_EQ(head_->frameCount, uint32_t(kFrames));
    EXPECT_EQ(Of(xmv::RecordKind::KeyFrame).size(), size_t(kFrames / kGop));
    EXPECT_EQ(Of(xmv::RecordKind::DeltaFrame).size(), size_t(kFrames - kFrames / kGop));
    EXPECT_FALSE(Of(xmv::RecordKind::Audio).empty());
    // Key frames carry the start time advanced by their place, to the second.
    const auto keys = Of(xmv::RecordKind::KeyFrame);
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto t = xmv::UnpackDateTime(keys[i]->header.dateTime);
        ASSERT_TRUE(t);
        EXPECT_EQ(xmv::ToEpochMs(*t), StartMs() + int64_t(i) * kGop * 1000 / kRate);
        EXPECT_EQ(keys[i]->header.width, 320);
        EXPECT_EQ(keys[i]->header.frameRate, kRate);
    }
}

TEST_F(XmvReaderTest, ReadsEveryFrameWithKeyFramesTimesAndWallClock)
{
    // Whichever library opens it.
    for (const int series : {0, 1, 10, 18, 28, playback::kAnySeries}) {
        const auto any = playback::ReaderRegistry::Instance().OpenFile(Recording(), series);
        ASSERT_TRUE(any) << series;
        EXPECT_EQ(any.format->name, "xmv") << series;
    }
    auto opened = Open(Recording());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.format->name, "xmv");
    EXPECT_EQ(opened.reader->HeadLength(), int64_t(xmv::kHeadLength));
    const auto &info = opened.reader->Info();
    EXPECT_EQ(info.video->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(info.video->width, 320);
    EXPECT_EQ(info.frameRate.num, kRate);
    EXPECT_EQ(info.frameRate.den, 1);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec_id, AV_CODEC_ID_PCM_ALAW);
    EXPECT_EQ(info.audio->sample_rate, 8000);

    const auto packets = ReadAllPackets(*opened.reader);
    const auto video = VideoOf(packets);
    ASSERT_EQ(video.size(), size_t(kFrames));
    const auto keyRecords = Of(xmv::RecordKind::KeyFrame);
    size_t keys = 0;
    for (size_t n = 0; n < video.size(); ++n) {
        EXPECT_EQ(video[n].pts, int64_t(n));
        EXPECT_EQ(video[n].key, n % kGop == 0) << n;
        EXPECT_EQ(video[n].wallClockMs, StartMs() + int64_t(n) * 1000 / kRate) << n;
        if (video[n].key) {
            ASSERT_LT(keys, keyRecords.size());
            EXPECT_EQ(video[n].offset, int64_t(keyRecords[keys++]->offset));
        }
    }
    // Sound: every A-law byte, timed by the samples before it.
    int64_t samples = 0;
    for (const auto &p : packets) {
        if (p.kind != StreamKind::Audio)
            continue;
        EXPECT_EQ(p.pts, samples);
        samples += int64_t(p.data.size());
    }
    EXPECT_NEAR(double(samples), kFrames * 8000.0 / kRate, 8000.0 / kRate);
    // The pictures are the numbered pattern, in order.
    int width = 0;
    const auto stamps = Stamps(info, video, &width);
    ASSERT_EQ(stamps.size(), size_t(kFrames));
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(stamps[size_t(n)], n);
    EXPECT_EQ(width, 320);
}

TEST_F(XmvReaderTest, ListsTheSameFramesAndSeeksToAKeyFrameWithItsCounts)
{
    auto whole = Open(Recording());
    ASSERT_TRUE(whole);
    const auto packets = ReadAllPackets(*whole.reader);

    auto opened = Open(Recording());
    ASSERT_TRUE(opened);
    std::vector<playback::IndexedFrame> frames;
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(opened.reader->ListVideoFrames(frames, cancel));
    const auto video = VideoOf(packets);
    ASSERT_EQ(frames.size(), video.size());
    for (size_t n = 0; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n].pts, video[n].pts);
        EXPECT_EQ(frames[n].byteOffset, video[n].offset);
        EXPECT_EQ(frames[n].key, video[n].key);
    }

    // By offset and by time, to the second key frame: the packets from there
    // are those of the whole read, with the same times.
    const ReadPacket &key = video[kGop];
    for (const bool byOffset : {true, false}) {
        ASSERT_TRUE(opened.reader->SeekToKeyFrame(byOffset ? key.offset : -1, byOffset ? AV_NOPTS_VALUE : kGop + 3,
                                                  AV_NOPTS_VALUE));
        const auto after = ReadAllPackets(*opened.reader);
        size_t first = 0;
        while (first < packets.size() && packets[first].offset != key.offset)
            ++first;
        ASSERT_EQ(after.size(), packets.size() - first);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].offset, packets[first + i].offset);
            EXPECT_EQ(after[i].pts, packets[first + i].pts);
            EXPECT_EQ(after[i].wallClockMs, packets[first + i].wallClockMs);
        }
    }
    EXPECT_FALSE(opened.reader->SeekToKeyFrame(key.offset + 1, AV_NOPTS_VALUE, AV_NOPTS_VALUE));
}

// Before the index walks the file, a seek by time (a picture number: the
// container keeps no times) goes to the key picture at or before it with a
// few small reads, numbered by its date where that leaves one number:
// our writer's file, whose head counts its pictures as its dates do. The
// pictures decoded from there show the numbers they are given. Where the
// number would be a guess (a clip under the whole recording's head, a file
// without a head, damage on the way), the seek waits for the index.
TEST_F(XmvReaderTest, ASeekByTimeBeforeTheWalkNumbersKeyPicturesByTheirDates)
{
    const auto whole = ReadAllPackets(*Open(Recording()).reader);
    for (const int64_t target : {int64_t{0}, int64_t{24}, int64_t{25}, int64_t{49}, int64_t{50}, int64_t{74},
                                 int64_t{1000}}) {
        SCOPED_TRACE(target);
        auto opened = Open(Recording());
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened.reader->SeekToKeyFrame(-1, target, target));
        const auto after = ReadAllPackets(*opened.reader);
        const int64_t key = std::min<int64_t>(target, kFrames - 1) / kGop * kGop;
        const auto video = VideoOf(after);
        ASSERT_EQ(int64_t(video.size()), kFrames - key);
        EXPECT_TRUE(video.front().key);
        const auto fromStart = VideoOf(whole);
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].pts, key + int64_t(i));
            EXPECT_EQ(video[i].offset, fromStart[size_t(key) + i].offset);
            EXPECT_EQ(video[i].wallClockMs, fromStart[size_t(key) + i].wallClockMs);
        }
        const auto stamps = Stamps(opened.reader->Info(), video);
        ASSERT_EQ(stamps.size(), video.size());
        for (size_t i = 0; i < stamps.size(); ++i)
            EXPECT_EQ(stamps[i], video[i].pts) << "the picture shows the number it was given";
        // Sound starts from the key picture's time (only a walk counts its bytes exactly).
        for (const auto &p : after) {
            if (p.kind != StreamKind::Audio)
                continue;
            const auto same =
                std::find_if(whole.begin(), whole.end(), [&](const ReadPacket &w) { return w.offset == p.offset; });
            ASSERT_NE(same, whole.end());
            EXPECT_LE(std::abs(p.pts - same->pts), int64_t(p.data.size())) << "within one packet of sound";
            break;
        }
    }

    const auto keys = Of(xmv::RecordKind::KeyFrame);
    ASSERT_EQ(keys.size(), 3u);
    auto middle = bytes_;
    middle[keys[1]->offset + 20] ^= 0x55;  // inside the middle key picture's payload: the search reads no payload
    std::vector<uint8_t> garbage = bytes_;
    garbage.insert(garbage.begin() + long(keys[1]->offset) - 100, 500, uint8_t(0x77));  // damage before the key
    // Key pictures of more than a MiB (their pictures followed by zeros,
    // which a decoder passes over): the first MiB holds one key picture, too
    // few to tell the key distance; the distance to the next one counts
    // where the last key picture's number is a multiple of it.
    std::vector<uint8_t> large(bytes_.begin(), bytes_.begin() + xmv::kHeadLength);
    for (const Record &r : records_) {
        xmv::RecordHeader h = r.header;
        const uint32_t pad = h.kind == xmv::RecordKind::KeyFrame ? (1100u << 10) : 0;
        h.payloadSize += pad;
        size_t headerSize = 0;
        const auto header = xmv::SerializeRecordHeader(h, &headerSize);
        ASSERT_TRUE(header);
        large.insert(large.end(), header->begin(), header->begin() + long(headerSize));
        const auto payload = bytes_.begin() + long(r.offset + r.header.HeaderSize());
        large.insert(large.end(), payload, payload + long(r.header.payloadSize));
        large.resize(large.size() + pad, 0);
    }
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool lands;
        bool decodes;  // the picture landed on shows its number
    } cases[] = {
        {"a changed byte in the key picture", middle, true, false},
        {"key pictures of more than a MiB", large, true, true},
        {"a clip of two groups under the whole recording's head",
         std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + long(keys[2]->offset)), false, false},
        {"no head", std::vector<uint8_t>(bytes_.begin() + long(keys[0]->offset), bytes_.end()), false, false},
        {"damage just before the key picture", garbage, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Open(WriteFixture("xmv-seek.xmv", c.bytes));
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened.reader->SeekToKeyFrame(-1, 30, 30), c.lands);
        if (c.lands) {
            const auto video = VideoOf(ReadAllPackets(*opened.reader, 5));
            ASSERT_FALSE(video.empty());
            EXPECT_EQ(video.front().pts, 25);
            if (c.decodes) {
                const auto stamps = Stamps(opened.reader->Info(), video);
                ASSERT_FALSE(stamps.empty());
                EXPECT_EQ(stamps.front(), 25);
            }
        }
    }
}

// A source that cannot seek, as in stream mode.
class StreamSource final : public playback::ByteSource {
public:
    explicit StreamSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int Read(uint8_t *buffer, int size) override
    {
        const size_t n = std::min(size_t(std::max(size, 0)), std::min<size_t>(bytes_.size() - pos_, 1000));
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return int(n);
    }
    int64_t Seek(int64_t, int) override { return -1; }
    int64_t Size() const override { return -1; }
    bool Seekable() const override { return false; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

const playback::ContainerFormat &XmvFormat()
{
    for (const auto *f : playback::ReaderRegistry::Instance().Formats())
        if (f->name == "xmv")
            return *f;
    static const playback::ContainerFormat none{};
    ADD_FAILURE() << "no xmv reader in the table";
    return none;
}

TEST_F(XmvReaderTest, ReadsAStreamAndAFileWithoutHead)
{
    const auto &format = XmvFormat();
    ASSERT_TRUE(format.open);
    EXPECT_EQ(format.series, 18);
    EXPECT_EQ(format.probe(bytes_.data(), bytes_.size(), ""), 100);

    auto stream = format.open(std::make_unique<StreamSource>(bytes_), nullptr);
    ASSERT_TRUE(stream);
    std::atomic<bool> cancel{false};
    std::vector<playback::IndexedFrame> frames;
    EXPECT_FALSE(stream->ListVideoFrames(frames, cancel));  // a stream is read once
    const auto fromStream = ReadAllPackets(*stream);
    EXPECT_EQ(VideoOf(fromStream).size(), size_t(kFrames));

    // The frames alone, as some recorders write them. The first record is sound here; a bare stream is recognised by a picture header.
    const auto firstKey = Of(xmv::RecordKind::KeyFrame).front()->offset;
    const std::vector<uint8_t> fromKey(bytes_.begin() + long(firstKey), bytes_.end());
    EXPECT_EQ(format.probe(fromKey.data(), fromKey.size(), ""), 60);
    const std::string path = WriteFixture("xmv-headless.264", fromKey);
    auto opened = Open(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.format->name, "xmv");
    EXPECT_EQ(opened.reader->HeadLength(), 0);
    const auto video = VideoOf(ReadAllPackets(*opened.reader));
    ASSERT_EQ(video.size(), size_t(kFrames));
    EXPECT_EQ(Stamps(opened.reader->Info(), video).back(), kFrames - 1);

    // Another writer's head after the same magic: the records begin at the
    // first one that checks out, and everything else is learnt from them.
    std::vector<uint8_t> foreign = {'2', '6', '4', 'D'};
    for (int i = 0; i < 60; ++i)
        foreign.push_back(uint8_t(0x30 + i));
    foreign.insert(foreign.end(), bytes_.begin() + xmv::kHeadLength, bytes_.end());
    const std::string foreignPath = WriteFixture("xmv-foreign-head.xmv", foreign);
    auto withForeignHead = Open(foreignPath);
    ASSERT_TRUE(withForeignHead);
    EXPECT_EQ(withForeignHead.reader->HeadLength(), 64);
    EXPECT_EQ(withForeignHead.reader->Info().video->width, 320);
    EXPECT_EQ(withForeignHead.reader->Info().frameRate.num, kRate);
    EXPECT_TRUE(withForeignHead.reader->Info().audio);
    EXPECT_EQ(VideoOf(ReadAllPackets(*withForeignHead.reader)).size(), size_t(kFrames));
}

// The container keeps no times: the length right after open comes from the
// number of pictures, which the last key picture's date bounds to about a
// second's pictures and the head's count (when it fits) or key pictures
// evenly spaced from the start make exact. It is the complete index's.
TEST_F(XmvReaderTest, TheLengthAtOpenIsTheLengthOfTheCompleteIndex)
{
    const auto keys = Of(xmv::RecordKind::KeyFrame);
    ASSERT_EQ(keys.size(), 3u);
    const auto videos = Of(xmv::RecordKind::DeltaFrame);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int64_t toleranceUs = 0;
    };
    std::vector<Case> cases;
    cases.push_back({"our writer's file: the head counts the pictures", bytes_});
    cases.push_back({"no head: the key pictures' dates and spacing",
                     std::vector<uint8_t>(bytes_.begin() + long(keys[0]->offset), bytes_.end())});
    {
        Case c{"another writer's head", {'2', '6', '4', 'D'}};
        c.bytes.resize(64, 0x31);
        c.bytes.insert(c.bytes.end(), bytes_.begin() + xmv::kHeadLength, bytes_.end());
        cases.push_back(std::move(c));
    }
    cases.push_back({"a clip of two groups under the whole recording's head: its count is not the clip's",
                     std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + long(keys[2]->offset))});
    cases.push_back({"cut inside the last picture",
                     std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + long(videos.back()->offset + 20))});
    {
        Case c{"garbage after the last record", bytes_};
        c.bytes.resize(c.bytes.size() + 3000, 0x77);
        cases.push_back(std::move(c));
    }
    {
        // Key pictures ten apart at 25 fps: several fit the date of the last
        // one. Without a head to count, the length is the middle of what
        // fits, within a second; the index makes it exact.
        const std::string path = FixtureFolder() + "/series18-gop10.xmv";
        ASSERT_EQ(RunCommand(std::string(MKRECORDING_EXECUTABLE) +
                             " --series xmv --synthetic --frames 243 --fps 25 --size 160x120 --gop 10 " +
                             Quoted(path) + " >/dev/null 2>&1"),
                  0);
        const auto bytes = ReadAll(path);
        const auto records = Records(bytes);
        const auto firstKey = std::find_if(records.begin(), records.end(), [](const Record &r) {
            return r.header.kind == xmv::RecordKind::KeyFrame;
        });
        ASSERT_NE(firstKey, records.end());
        cases.push_back({"key pictures ten apart, with the head's count", bytes});
        cases.push_back({"key pictures ten apart, without a head",
                         std::vector<uint8_t>(bytes.begin() + long(firstKey->offset), bytes.end()), 1'000'000});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Open(WriteFixture("xmv-length.xmv", c.bytes));
        ASSERT_TRUE(opened);
        const int64_t atOpen = opened.reader->Info().durationUs;
        const int64_t firstClock = opened.reader->Info().firstClockMs, lastClock = opened.reader->Info().lastClockMs;
        std::atomic<bool> cancel{false};
        const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
        ASSERT_TRUE(index);
        ASSERT_GT(atOpen, 0);
        EXPECT_NEAR(atOpen, index->DurationUs(), c.toleranceUs);
        // The recorder's clock of the first and the last picture at open
        // is exactly what the index gives them.
        ASSERT_TRUE(index->HasClock());
        EXPECT_EQ(firstClock, index->FirstClockMs());
        EXPECT_EQ(lastClock, index->LastClockMs());
    }
}

// A recording that resumed five minutes after picture 50 (a key picture):
// the clock range at open spans the gap, as the index's does; the pictures
// keep their numbers and times at the head's rate.
TEST_F(XmvReaderTest, TheClockRangeAtOpenSpansAGapInRecording)
{
    const std::string path = FixtureFolder() + "/series18-gap.xmv";
    ASSERT_EQ(RunCommand(std::string(MKRECORDING_EXECUTABLE) +
                         " --series xmv --synthetic --frames 100 --fps 25 --size 160x120 --gop 25 --gap 50:300"
                         " --clock 2024-02-29T23:59:58 " +
                         Quoted(path) + " >/dev/null 2>&1"),
              0);
    constexpr int64_t kStart = 1709251198000;  // 2024-02-29 23:59:58
    auto opened = Open(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.reader->Info().firstClockMs, kStart);
    EXPECT_EQ(opened.reader->Info().lastClockMs, kStart + 300'000 + 99 * 40);
    const auto video = VideoOf(ReadAllPackets(*opened.reader));
    ASSERT_EQ(video.size(), 100u);
    for (const size_t n : {0u, 49u, 50u, 99u}) {
        EXPECT_EQ(video[n].pts, int64_t(n)) << n;
        EXPECT_EQ(video[n].wallClockMs, kStart + int64_t(n) * 40 + (n >= 50 ? 300'000 : 0)) << n;
    }
}

// A file that mixes in JPEG stills and information blocks whose payloads
// hold start codes, and a file whose pictures are all JPEG.
TEST_F(XmvReaderTest, JpegPicturesAndInformationRecords)
{
    auto source = Open(Recording());
    ASSERT_TRUE(source);
    const auto video = VideoOf(ReadAllPackets(*source.reader));
    ASSERT_EQ(video.size(), size_t(kFrames));

    // Three JPEG pictures made by the ffmpeg program.
    const std::string pattern = FixtureFolder() + "/xmv-still-%d.jpg";
    ASSERT_EQ(RunCommand(std::string(FFMPEG_EXECUTABLE) +
                         " -v error -y -f lavfi -i testsrc=size=160x120:rate=5 -frames:v 3 " + Quoted(pattern)),
              0);
    std::vector<std::vector<uint8_t>> jpegs;
    for (int i = 1; i <= 3; ++i)
        jpegs.push_back(ReadAll(FixtureFolder() + "/xmv-still-" + std::to_string(i) + ".jpg"));
    ASSERT_FALSE(jpegs.back().empty());

    xmv::Head head = *head_;
    head.audioCodec = 0;
    head.sampleRateCode = 0;
    const uint8_t fakeRecords[] = {0, 0, 1, 0xFC, 2, 25, 40, 30, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0,
                                   0, 0, 1, 0xFD, 5, 0, 0, 0};
    {
        const std::string mixed = FixtureFolder() + "/xmv-mixed.xmv";
        xmv::XmvWriter writer;
        ASSERT_TRUE(writer.Open(mixed, head)) << writer.Error();
        for (size_t n = 0; n < video.size(); ++n) {
            ASSERT_TRUE(writer.WriteVideo(video[n].data.data(), video[n].data.size(), video[n].key));
            if (n == 10) {
                ASSERT_TRUE(writer.WriteInfo(7, fakeRecords, sizeof fakeRecords));
            }
        }
        ASSERT_TRUE(writer.Close());
        // A still after frame 30: written by hand, as the writer counts JPEG
        // pictures as frames of a picture sequence.
        auto bytes = ReadAll(mixed);
        const auto records = Records(bytes);
        xmv::RecordHeader still;
        still.kind = xmv::RecordKind::Jpeg;
        still.frameRate = kRate;
        still.width = 160;
        still.height = 120;
        still.dateTime = head.startTime;
        still.payloadSize = uint32_t(jpegs[0].size());
        size_t size = 0;
        const auto stillHeader = xmv::SerializeRecordHeader(still, &size);
        ASSERT_TRUE(stillHeader);
        std::vector<uint8_t> insert(stillHeader->begin(), stillHeader->begin() + long(size));
        insert.insert(insert.end(), jpegs[0].begin(), jpegs[0].end());
        size_t at = 0;
        for (const auto &r : records)
            if (r.header.IsVideo() && at == 0 && r.offset > records[30].offset)
                at = r.offset;
        bytes.insert(bytes.begin() + long(at), insert.begin(), insert.end());
        const std::string withStill = WriteFixture("xmv-mixed-still.xmv", bytes);

        auto opened = Open(withStill);
        ASSERT_TRUE(opened);
        const auto read = VideoOf(ReadAllPackets(*opened.reader));
        ASSERT_EQ(read.size(), size_t(kFrames)) << "stills and information blocks are not frames";
        const auto stamps = Stamps(opened.reader->Info(), read);
        ASSERT_EQ(stamps.size(), size_t(kFrames));
        EXPECT_EQ(stamps.back(), kFrames - 1);
        EXPECT_FALSE(opened.reader->Info().audio);
    }
    {
        const std::string path = FixtureFolder() + "/xmv-jpeg.xmv";
        xmv::Head jpegHead = head;
        jpegHead.width = 160;
        jpegHead.height = 120;
        jpegHead.frameRate = 5;
        xmv::XmvWriter writer;
        ASSERT_TRUE(writer.Open(path, jpegHead));
        for (const auto &j : jpegs)
            ASSERT_TRUE(writer.WriteJpeg(j.data(), j.size()));
        ASSERT_TRUE(writer.Close());
        auto opened = Open(path);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened.reader->Info().video->codec_id, AV_CODEC_ID_MJPEG);
        const auto read = VideoOf(ReadAllPackets(*opened.reader));
        ASSERT_EQ(read.size(), jpegs.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_TRUE(read[i].key);
            EXPECT_EQ(read[i].data, jpegs[i]);
            // A JPEG picture carries its own time, to the second.
            EXPECT_EQ(read[i].wallClockMs, StartMs() + int64_t(i) * 200 / 1000 * 1000);
        }
        int width = 0, height = 0;
        EXPECT_EQ(Stamps(opened.reader->Info(), read, &width, &height).size(), jpegs.size());
        EXPECT_EQ(width, 160);
        EXPECT_EQ(height, 120);
    }
}

// Writes a record's payload length field.
void SetLength(std::vector<uint8_t> &b, const Record &r, uint32_t v)
{
    const size_t at = r.offset + (r.header.HeaderSize() == xmv::kPictureHeaderSize ? 12 : 4);
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Damaged copies of the good file: how many frames are read, and which
// numbered pictures they are.
TEST_F(XmvReaderTest, DamagedFilesGiveWhatIsIntact)
{
    const auto deltas = Of(xmv::RecordKind::DeltaFrame);
    const Record &last = records_.back();
    ASSERT_TRUE(last.header.IsVideo()) << "the synthetic file ends with a picture";
    const Record &middle = *deltas[30];  // frame 32 or so

    struct Case {
        const char *name;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
        size_t frames;          // pictures read
        bool lastStampIsFinal;  // the last picture read is the last of the file
    };
    const Case cases[] = {
        {"cut inside the last frame",
         [&](std::vector<uint8_t> b) {
             b.resize(last.offset + last.header.HeaderSize() + 10);
             return b;
         },
         kFrames - 1, false},
        {"cut inside a header",
         [&](std::vector<uint8_t> b) {
             b.resize(middle.offset + 3);
             return b;
         },
         0, false},
        {"last length past the end",
         [&](std::vector<uint8_t> b) {
             SetLength(b, last, last.header.payloadSize + 100000);
             return b;
         },
         kFrames - 1, false},
        {"a huge length in the middle",
         [&](std::vector<uint8_t> b) {
             SetLength(b, middle, 0xFFFFFFF0u);
             return b;
         },
         kFrames - 1, true},
        {"a wrong but possible length in the middle",
         [&](std::vector<uint8_t> b) {
             SetLength(b, middle, middle.header.payloadSize / 2);
             return b;
         },
         kFrames, true},  // the shortened frame is still handed out, damaged
        {"garbage with start codes between two frames",
         [&](std::vector<uint8_t> b) {
             std::vector<uint8_t> garbage(3000);
             std::mt19937 random(7);
             for (auto &g : garbage)
                 g = uint8_t(random());
             const uint8_t fake[] = {0, 0, 1, 0xFD, 0x10, 0, 0, 0, 0, 0, 1, 0xFA, 0x0E, 2, 0x40, 0};
             std::memcpy(garbage.data() + 100, fake, sizeof fake);
             std::memcpy(garbage.data() + 2000, fake, sizeof fake);
             b.insert(b.begin() + long(middle.offset), garbage.begin(), garbage.end());
             return b;
         },
         kFrames, true},
    };
    const size_t middleFrame = [&] {
        size_t n = 0;
        for (const auto &r : records_) {
            if (&r == &middle)
                return n;
            n += r.header.IsVideo() ? 1 : 0;
        }
        return n;
    }();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFixture(std::string("xmv-damaged-") + std::to_string(&c - cases) + ".xmv",
                                              c.damage(bytes_));
        const auto before = ReadAll(path);
        auto opened = Open(path);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened.format->name, "xmv");
        const auto video = VideoOf(ReadAllPackets(*opened.reader));
        const size_t expected = c.frames ? c.frames : middleFrame;
        EXPECT_EQ(video.size(), expected);
        const auto stamps = Stamps(opened.reader->Info(), video);
        ASSERT_FALSE(stamps.empty());
        EXPECT_EQ(stamps.front(), 0);
        if (c.lastStampIsFinal) {
            EXPECT_EQ(stamps.back(), kFrames - 1);
        }
        // The index lists what reading gives.
        std::vector<playback::IndexedFrame> frames;
        std::atomic<bool> cancel{false};
        auto again = Open(path);
        ASSERT_TRUE(again.reader->ListVideoFrames(frames, cancel));
        EXPECT_EQ(frames.size(), expected);
        EXPECT_EQ(ReadAll(path), before) << "the source file is never changed";
    }
}

class SinkLines {
public:
    SinkLines()
    {
        playback::SetDiagnosticsHook([this](std::string_view line) { all_ += std::string(line) + "\n"; });
    }
    ~SinkLines() { playback::SetDiagnosticsHook(nullptr); }
    const std::string &All() const { return all_; }

private:
    std::string all_;
};

TEST_F(XmvReaderTest, NothingPlayableIsRefusedWithAReason)
{
    std::vector<uint8_t> garbageAfterHead(bytes_.begin(), bytes_.begin() + xmv::kHeadLength);
    std::mt19937 random(3);
    for (int i = 0; i < 200000; ++i)
        garbageAfterHead.push_back(uint8_t(random() % 7 == 0 ? 0 : random()));
    // Only sound and non-key frames: nothing to decode a picture from.
    std::vector<uint8_t> noKeyFrame(bytes_.begin(), bytes_.begin() + xmv::kHeadLength);
    for (const auto &r : records_)
        if (r.header.kind != xmv::RecordKind::KeyFrame)
            noKeyFrame.insert(noKeyFrame.end(), bytes_.begin() + long(r.offset),
                              bytes_.begin() + long(r.offset + r.header.RecordSize()));
    // The first record's header whole, its payload cut by the end of the file.
    std::vector<uint8_t> firstRecordCut(bytes_.begin(), bytes_.begin() + long(records_.front().offset) + 40);
    std::vector<uint8_t> zerosAfterHead(bytes_.begin(), bytes_.begin() + xmv::kHeadLength);
    zerosAfterHead.resize(200000, 0);
    using playback::FailureCode;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        FailureCode reason;
        const char *text;
    } cases[] = {
        {"empty", {}, FailureCode::Empty, "no bytes"},
        {"head only", std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + xmv::kHeadLength), FailureCode::Truncated,
         "nothing after its head"},
        {"zeros after the head", zerosAfterHead, FailureCode::Truncated, "nothing after its head"},
        {"first record cut short", firstRecordCut, FailureCode::Truncated, "first record is cut short"},
        {"garbage after the head", garbageAfterHead, FailureCode::Damaged, "no record after its head"},
        {"no key frame", noKeyFrame, FailureCode::Damaged, "no key picture"},
        {"no head, no record", std::vector<uint8_t>(5000, 'a'), FailureCode::NotARecording, "neither"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFixture(std::string("xmv-unplayable-") + c.name + ".xmv", c.bytes);
        SinkLines sink;
        playback::Failure why;
        auto reader = XmvFormat().open(playback::OpenFileSource(path), &why);
        EXPECT_FALSE(reader);
        EXPECT_EQ(why.code, c.reason) << why.text;
        EXPECT_NE(why.text.find(c.text), std::string::npos) << why.text;
        EXPECT_EQ(sink.All().find(why.text), std::string::npos)
            << "the refusal is the caller's to tell: " << sink.All();
    }
}

// Bytes changed at random all over the file: reading ends, never crashes,
// and gives no more frames than the file holds.
TEST_F(XmvReaderTest, RandomDamageNeverCrashes)
{
    std::mt19937 random(11);
    int opened = 0, readSome = 0;
    for (int round = 0; round < 20; ++round) {
        auto bytes = bytes_;
        for (int i = 0; i < 40; ++i)
            bytes[xmv::kHeadLength + random() % (bytes.size() - xmv::kHeadLength)] = uint8_t(random());
        const std::string path = WriteFixture("xmv-random-" + std::to_string(round) + ".xmv", bytes);
        auto reader = Open(path);
        if (!reader)
            continue;
        ++opened;
        const auto packets = ReadAllPackets(*reader.reader, 10000);
        EXPECT_LT(packets.size(), 10000u);
        EXPECT_LE(VideoOf(packets).size(), size_t(kFrames) + 5);
        readSome += VideoOf(packets).size() >= size_t(kFrames) / 2 ? 1 : 0;
    }
    // Damage in a few places leaves most of every file readable.
    EXPECT_EQ(opened, 20);
    EXPECT_EQ(readSome, 20);
}

TEST(XmvLayout, DatesAndHeadsRoundTripAndOutOfRangeIsRefused)
{
    const xmv::DateTime t{2024, 2, 29, 23, 59, 58};
    const auto packed = xmv::PackDateTime(t);
    ASSERT_TRUE(packed);
    const auto back = xmv::UnpackDateTime(*packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(xmv::ToEpochMs(*back), 1709251198000);  // 2024-02-29 23:59:58 UTC
    const auto again = xmv::FromEpochMs(1709251198999);
    EXPECT_EQ(again.day, 29);
    EXPECT_EQ(again.second, 58);
    EXPECT_FALSE(xmv::PackDateTime({2023, 2, 29, 0, 0, 0}));
    EXPECT_FALSE(xmv::PackDateTime({1999, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(xmv::UnpackDateTime(0));  // month 0

    xmv::Head head;
    head.width = 704;
    head.height = 576;
    head.startTime = *packed;
    const auto bytes = xmv::SerializeHead(head);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(xmv::ParseHead(bytes->data(), bytes->size()));
    EXPECT_FALSE(xmv::ParseHead(bytes->data(), bytes->size() - 1));
    using Change = std::function<void(xmv::Head &)>;
    const Change changes[] = {[](xmv::Head &h) { h.width = 700; }, [](xmv::Head &h) { h.frameRate = 0; },
                              [](xmv::Head &h) { h.frameRate = 121; },
                              [](xmv::Head &h) { h.videoCodec = xmv::VideoCodec(4); },
                              [](xmv::Head &h) { h.audioCodec = 0x0A; }, [](xmv::Head &h) { h.startTime = 0; }};
    for (const Change &change : changes) {
        xmv::Head bad = head;
        change(bad);
        EXPECT_FALSE(xmv::SerializeHead(bad));
    }
    // Record headers: lengths beyond their limits are no headers.
    const uint8_t hugeDelta[] = {0, 0, 1, 0xFD, 0x01, 0x00, 0x00, 0x01};  // 16 MiB + 1
    EXPECT_FALSE(xmv::ParseRecordHeader(hugeDelta, sizeof hugeDelta));
    const uint8_t emptyAudio[] = {0, 0, 1, 0xFA, 0x0E, 2, 0, 0};
    EXPECT_FALSE(xmv::ParseRecordHeader(emptyAudio, sizeof emptyAudio));
    const uint8_t shortKey[] = {0, 0, 1, 0xFC, 2, 25, 40, 30, 0, 0};
    EXPECT_FALSE(xmv::ParseRecordHeader(shortKey, sizeof shortKey));
}

}  // namespace
}  // namespace playback_test

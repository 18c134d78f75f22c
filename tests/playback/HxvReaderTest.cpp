// The hxv reader (series 10) on recordings written at test time by the
// recording writer: frame counts, times, key frames and sound, with and
// without the key-frame index; an index that does not match the file; and
// damaged files made from good ones (cut, garbage, bad lengths, times that
// jump back). Pictures are decoded and their frame stamps read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "Diagnostics.h"
#include "FrameIndex.h"
#include "FrameStamp.h"
#include "HxvLayout.h"
#include "ReaderRegistry.h"
#include "RecordingJobs.h"

namespace {

using playback::ContainerReader;
using playback::MediaPacket;
using playback::ReadStatus;
using playback::StreamKind;

constexpr int kWidth = 160;
constexpr int kHeight = 128;
constexpr int kGop = 25;
constexpr int kSamplesPerFrame = 320;  // 8 kHz at 25 fps

std::string Folder()
{
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("hxv_reader_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("hxv_reader_" + std::to_string(getpid())),
                                        ec);
        });
        return path.string();
    }();
    return folder;
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string WriteBytes(const std::string &name, const std::vector<uint8_t> &bytes)
{
    const std::string path = Folder() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
    return path;
}

// A synthetic recording (made once per program): numbered pictures, a tone.
std::string Recording(bool hevc, bool index, int frames)
{
    const std::string name = std::string(hevc ? "h265" : "h264") + (index ? "-index" : "-plain") + "-" +
                             std::to_string(frames) + (hevc ? ".265" : ".264");
    const std::string path = Folder() + "/" + name;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (std::filesystem::exists(path))
        return path;
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics
    MkRecordingOptions o;
    o.series = "hxv";
    o.synthetic = true;
    o.output = path;
    o.frames = frames;
    o.width = kWidth;
    o.height = kHeight;
    o.gop = kGop;
    o.codec = hevc ? VideoCodecKind::H265 : VideoCodecKind::H264;
    o.noIndex = !index;
    o.preset = "ultrafast";
    RecordingSummary summary;
    std::string error;
    EXPECT_TRUE(WriteSyntheticRecording(o, summary, error)) << error;
    return path;
}

// The blocks of a well-formed file, for making damaged copies.
struct RawBlock {
    size_t pos;
    uint32_t tag;
    uint32_t bytes;
    uint32_t time;
    uint32_t flags;
};

std::vector<RawBlock> Blocks(const std::vector<uint8_t> &file)
{
    std::vector<RawBlock> blocks;
    for (size_t pos = hxv::kHeadLength; pos + hxv::kBlockHeaderLength <= file.size();) {
        const hxv::BlockHeader h = hxv::ParseBlockHeader(&file[pos]);
        blocks.push_back({pos, h.tag, h.bytes, h.timeMs, h.flags});
        pos += hxv::kBlockHeaderLength + h.bytes;
    }
    return blocks;
}

// The video blocks of frame `n` (frames counted in file order by time).
std::vector<RawBlock> FrameBlocks(const std::vector<uint8_t> &file, int n)
{
    std::vector<RawBlock> out;
    int frame = -1;
    uint32_t last = 0;
    for (const RawBlock &b : Blocks(file)) {
        if (b.tag != hxv::kTagVideo)
            continue;
        if (frame < 0 || b.time != last)
            ++frame;
        last = b.time;
        if (frame == n)
            out.push_back(b);
    }
    return out;
}

uint32_t ReadLE32At(const std::vector<uint8_t> &f, size_t pos) { return hxv::ReadLE32(&f[pos]); }

void PutLE32(std::vector<uint8_t> &file, size_t pos, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[pos + size_t(i)] = uint8_t(v >> (8 * i));
}

// Everything read from a recording, pictures decoded.
struct Scan {
    bool opened = false;
    std::string format;
    playback::AVCodecParametersPtr video;
    playback::AVCodecParametersPtr audio;
    AVRational frameRate{0, 1};
    int64_t durationUs = -2;
    std::vector<int64_t> times;  // ms, file order
    std::vector<int64_t> offsets;
    std::vector<bool> keys;
    std::vector<int> stamps;     // decoded pictures' numbers, display order
    std::vector<int64_t> audioTimes;
    int64_t audioSamples = 0;
    bool listed = false;         // the reader listed its frames itself
    std::vector<playback::IndexedFrame> listing;
    std::vector<std::string> diagnostics;
};

class StampDecoder {
public:
    explicit StampDecoder(const AVCodecParameters *par)
    {
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        ctx_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx_, par);
        avcodec_open2(ctx_, codec, nullptr);
    }
    ~StampDecoder()
    {
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    void Send(const AVPacket *p, std::vector<int> &stamps)
    {
        if (avcodec_send_packet(ctx_, p) >= 0)
            Drain(stamps);
    }
    void Drain(std::vector<int> &stamps)
    {
        while (avcodec_receive_frame(ctx_, frame_) >= 0) {
            std::vector<uint8_t> bgra(size_t(frame_->width) * size_t(frame_->height) * 4);
            SwsContext *sws = sws_getContext(frame_->width, frame_->height, AVPixelFormat(frame_->format),
                                             frame_->width, frame_->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                             nullptr, nullptr, nullptr);
            uint8_t *dst[1] = {bgra.data()};
            const int stride[1] = {frame_->width * 4};
            sws_scale(sws, frame_->data, frame_->linesize, 0, frame_->height, dst, stride);
            sws_freeContext(sws);
            stamps.push_back(ReadFrameStamp(bgra.data(), frame_->width, frame_->height, stride[0]));
            av_frame_unref(frame_);
        }
    }

private:
    AVCodecContext *ctx_ = nullptr;
    AVFrame *frame_ = av_frame_alloc();
};

Scan ScanFile(const std::string &path, int series = 10)
{
    Scan s;
    playback::SetDiagnosticsHook([&s](std::string_view line) { s.diagnostics.emplace_back(line); });
    playback::OpenedReader opened = playback::ReaderRegistry::Instance().OpenFile(path, series);
    if (opened) {
        s.opened = true;
        s.format = std::string(opened.format->name);
        ContainerReader &reader = *opened.reader;
        const auto &info = reader.Info();
        s.video.reset(avcodec_parameters_alloc());
        avcodec_parameters_copy(s.video.get(), info.video.get());
        if (info.audio) {
            s.audio.reset(avcodec_parameters_alloc());
            avcodec_parameters_copy(s.audio.get(), info.audio.get());
        }
        s.frameRate = info.frameRate;
        s.durationUs = info.durationUs;
        // The listing leaves the reader anywhere: it is asked of a copy.
        if (auto other = playback::ReaderRegistry::Instance().OpenFile(path, series)) {
            std::atomic<bool> cancel{false};
            s.listed = other.reader->ListVideoFrames(s.listing, cancel);
        }
        StampDecoder decoder(info.video.get());
        MediaPacket packet;
        while (reader.Read(packet) == ReadStatus::Packet) {
            const AVPacket *p = packet.packet.get();
            if (packet.kind == StreamKind::Audio) {
                s.audioTimes.push_back(p->pts);
                s.audioSamples += p->size;
                continue;
            }
            s.times.push_back(p->pts);
            s.offsets.push_back(packet.byteOffset);
            s.keys.push_back(packet.key);
            decoder.Send(p, s.stamps);
        }
        decoder.Send(nullptr, s.stamps);
    }
    playback::SetDiagnosticsHook(nullptr);
    return s;
}

bool Says(const Scan &s, const std::string &text)
{
    return std::any_of(s.diagnostics.begin(), s.diagnostics.end(),
                       [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

std::vector<int> Numbers(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

struct GoodCase {
    bool hevc;
    bool index;
};

class HxvReaderGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(HxvReaderGood, ReadsEveryFrameWithItsTimeKeyAndSound)
{
    const GoodCase c = GetParam();
    constexpr int kFrames = 60;
    const std::string path = Recording(c.hevc, c.index, kFrames);
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const Scan s = ScanFile(path);
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.format, "hxv");
    EXPECT_EQ(s.video->codec_id, c.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    EXPECT_EQ(s.video->width, kWidth);
    EXPECT_EQ(s.video->height, kHeight);
    EXPECT_EQ(av_cmp_q(s.frameRate, AVRational{25, 1}), 0);

    ASSERT_EQ(s.times.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(s.times[size_t(i)], 40 * i) << i;
        EXPECT_EQ(s.keys[size_t(i)], i % kGop == 0) << i;
        // Every frame starts at a video block of the file.
        ASSERT_LT(size_t(s.offsets[size_t(i)]) + 4, bytes.size());
        EXPECT_EQ(hxv::ReadLE32(&bytes[size_t(s.offsets[size_t(i)])]), hxv::kTagVideo);
    }
    EXPECT_EQ(s.stamps, Numbers(0, kFrames));

    // The sound: A-law at 8 kHz mono, exactly as long as the pictures.
    ASSERT_TRUE(s.audio);
    EXPECT_EQ(s.audio->codec_id, AV_CODEC_ID_PCM_ALAW);
    EXPECT_EQ(s.audio->sample_rate, 8000);
    EXPECT_EQ(s.audio->ch_layout.nb_channels, 1);
    EXPECT_EQ(s.audioSamples, int64_t(kFrames) * kSamplesPerFrame);
    ASSERT_FALSE(s.audioTimes.empty());
    EXPECT_EQ(s.audioTimes.front(), 0);
    EXPECT_TRUE(std::is_sorted(s.audioTimes.begin(), s.audioTimes.end()));

    // The length is known at open, with or without the index: from the
    // last frame's time.
    EXPECT_EQ(s.durationUs, int64_t(kFrames) * 40000);
    // With the index the reader lists the frames itself, the same ones.
    EXPECT_EQ(s.listed, c.index);
    if (c.index) {
        ASSERT_EQ(s.listing.size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_EQ(s.listing[size_t(i)].pts, s.times[size_t(i)]);
            EXPECT_EQ(s.listing[size_t(i)].byteOffset, s.offsets[size_t(i)]);
            EXPECT_EQ(s.listing[size_t(i)].key, s.keys[size_t(i)]);
        }
    }
}

TEST_P(HxvReaderGood, FrameIndexCountsFramesAndKeyFrames)
{
    const GoodCase c = GetParam();
    auto opened = playback::ReaderRegistry::Instance().OpenFile(Recording(c.hevc, c.index, 60), 10);
    ASSERT_TRUE(opened);
    std::atomic<bool> cancel{false};
    const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->FrameCount(), 60);
    EXPECT_EQ(index->DurationUs(), 2400000);
    ASSERT_EQ(index->KeyFrames().size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(index->KeyFrames()[k].frameNumber, int64_t(k) * kGop);
        EXPECT_EQ(index->KeyFrames()[k].timeUs, int64_t(k) * kGop * 40000);
    }
    // A seek to the second key frame reads on from it, with its time.
    const auto &key = index->KeyFrames()[1];
    ASSERT_TRUE(opened.reader->SeekToKeyFrame(key.byteOffset, key.pts, key.dts));
    MediaPacket packet;
    do {
        ASSERT_EQ(opened.reader->Read(packet), ReadStatus::Packet);
    } while (packet.kind != StreamKind::Video);
    EXPECT_TRUE(packet.key);
    EXPECT_EQ(packet.byteOffset, key.byteOffset);
    EXPECT_EQ(packet.packet->pts, 1000);
}

INSTANTIATE_TEST_SUITE_P(Heads, HxvReaderGood,
                         ::testing::Values(GoodCase{false, true}, GoodCase{false, false},
                                           GoodCase{true, true}, GoodCase{true, false}),
                         [](const auto &info) {
                             return std::string(info.param.hevc ? "Hxvt" : "Hxvs") +
                                    (info.param.index ? "WithIndex" : "WithoutIndex");
                         });

// The index's table is only believed when it matches the file; otherwise the
// frames are found by scanning, and are the same.
TEST(HxvReaderIndex, AnIndexThatDoesNotMatchTheFileIsIgnored)
{
    constexpr int kFrames = 60;
    const std::vector<uint8_t> good = ReadBytes(Recording(false, true, kFrames));
    const size_t table = good.size() - hxv::kIndexTableBytes;
    // Positions of the table's entries before its end mark.
    std::vector<size_t> entries;
    for (size_t e = table; ReadLE32At(good, e) != 0; e += hxv::kIndexEntryBytes)
        entries.push_back(e);
    ASSERT_GE(entries.size(), 3u);
    const size_t last = entries.back();
    const size_t endMark = last + hxv::kIndexEntryBytes;
    // The first entry of the second key frame (frame 25, at 1000 ms).
    const size_t second = *std::find_if(entries.begin(), entries.end(),
                                        [&](size_t e) { return ReadLE32At(good, e + 4) == 1000; });
    const RawBlock frame10 = FrameBlocks(good, 10).front();
    ASSERT_EQ(frame10.flags, 0u);
    ASSERT_EQ(FrameBlocks(good, 10).size(), 1u);

    struct Case {
        const char *name;
        std::vector<std::pair<size_t, uint32_t>> writes;  // (position, value)
    } cases[] = {
        {"offset inside a block", {{last, ReadLE32At(good, last) + 3}}},
        {"offset past the end", {{last, uint32_t(good.size() + 100)}}},
        {"offset at an audio block", {{entries[0], uint32_t(Blocks(good)[0].pos)}}},
        {"times falling", {{last + 4, 1}}},
        {"a time not the block's", {{last + 4, ReadLE32At(good, last + 4) + 40}}},
        {"a frame that is not a key frame", {{second, uint32_t(frame10.pos)}, {second + 4, frame10.time}}},
        {"no end mark", {{endMark, ReadLE32At(good, last)}, {endMark + 4, ReadLE32At(good, last + 4)}}},
    };
    ASSERT_EQ(Blocks(good)[0].tag, hxv::kTagAudio);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        for (const auto &[pos, value] : c.writes)
            PutLE32(bad, pos, value);
        if (std::string(c.name) == "no end mark")  // every entry after the real ones repeats the last
            for (size_t e = endMark; e < bad.size(); e += hxv::kIndexEntryBytes) {
                PutLE32(bad, e, ReadLE32At(good, last));
                PutLE32(bad, e + 4, ReadLE32At(good, last + 4));
            }
        const Scan s = ScanFile(WriteBytes("lying-index.264", bad));
        ASSERT_TRUE(s.opened);
        EXPECT_FALSE(s.listed);
        EXPECT_TRUE(Says(s, "key-frame index ignored")) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
        EXPECT_EQ(s.durationUs, int64_t(kFrames) * 40000) << "from the frames, not from the table";
        ASSERT_EQ(s.times.size(), size_t(kFrames));
        EXPECT_EQ(s.stamps, Numbers(0, kFrames));
        EXPECT_EQ(std::count(s.keys.begin(), s.keys.end(), true), 3);
    }
}

}  // namespace

namespace {

// Damaged copies of a good recording without index (60 frames, key frames
// 0, 25, 50): the reader plays what is intact and says what it skipped.
class HxvReaderDamage : public ::testing::Test {
protected:
    static constexpr int kFrames = 60;
    std::vector<uint8_t> good_ = ReadBytes(Recording(false, false, kFrames));
};

TEST_F(HxvReaderDamage, ACutFileEndsAtTheLastWholeFrame)
{
    // Cut inside frame 40's only block (a P-frame slice).
    const RawBlock frame40 = FrameBlocks(good_, 40).front();
    std::vector<uint8_t> cut(good_.begin(), good_.begin() + ptrdiff_t(frame40.pos + 16 + frame40.bytes / 2));
    const Scan s = ScanFile(WriteBytes("cut.264", cut));
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.times.size(), 40u);
    EXPECT_EQ(s.stamps, Numbers(0, 40));
    EXPECT_TRUE(Says(s, "no valid block after byte")) << s.diagnostics.size();

    // Cut inside a block header: the rest is not a whole block.
    std::vector<uint8_t> cutHeader(good_.begin(), good_.begin() + ptrdiff_t(frame40.pos + 7));
    const Scan h = ScanFile(WriteBytes("cut-header.264", cutHeader));
    EXPECT_EQ(h.times.size(), 40u);
    EXPECT_TRUE(Says(h, "not a whole block"));
}

TEST_F(HxvReaderDamage, CutAnywhereItNeverFailsAndKeepsWhatIsWhole)
{
    size_t previous = 0;
    for (size_t cut = hxv::kHeadLength; cut < good_.size(); cut += good_.size() / 37) {
        std::vector<uint8_t> part(good_.begin(), good_.begin() + ptrdiff_t(cut));
        const Scan s = ScanFile(WriteBytes("prefix.264", part));
        if (!s.opened)
            continue;  // too little for one frame
        EXPECT_GE(s.times.size(), previous) << cut;
        previous = s.times.size();
        EXPECT_EQ(s.stamps, Numbers(0, int(s.stamps.size()))) << cut;
    }
    EXPECT_GT(previous, 50u);
}

TEST_F(HxvReaderDamage, GarbageBetweenBlocksIsSkipped)
{
    const RawBlock frame30 = FrameBlocks(good_, 30).front();
    struct Case {
        const char *name;
        std::vector<uint8_t> garbage;
    } cases[] = {
        {"random bytes", {}},
        // A tag with a length that runs past the end, then one that ends
        // inside the next frame.
        {"false headers", {'H', 'X', 'V', 'F', 0xF0, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 1, 0, 0, 0,
                           'H', 'X', 'A', 'F', 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xC0}},
    };
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1103515245u + 12345u;
        cases[0].garbage.push_back(uint8_t(seed >> 16));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good_;
        bad.insert(bad.begin() + ptrdiff_t(frame30.pos), c.garbage.begin(), c.garbage.end());
        const Scan s = ScanFile(WriteBytes("garbage.264", bad));
        ASSERT_TRUE(s.opened);
        ASSERT_EQ(s.times.size(), size_t(kFrames));
        EXPECT_EQ(s.stamps, Numbers(0, kFrames));
        EXPECT_EQ(s.times[30], 1200);
        EXPECT_EQ(s.audioSamples, int64_t(kFrames) * kSamplesPerFrame);
        EXPECT_TRUE(Says(s, "skipped")) << (s.diagnostics.empty() ? "" : s.diagnostics[0]);
    }
}

TEST_F(HxvReaderDamage, ALengthThatLiesLosesOnlyItsOwnBlock)
{
    // Frame 40 is one P slice; frames after it in the group lose their
    // reference, the next key frame (50) decodes again.
    const RawBlock frame40 = FrameBlocks(good_, 40).front();
    for (uint32_t length : {0x7FFFFFF0u, frame40.bytes + 200u, uint32_t(good_.size())}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bad = good_;
        PutLE32(bad, frame40.pos + 4, length);
        const Scan s = ScanFile(WriteBytes("length.264", bad));
        ASSERT_TRUE(s.opened);
        ASSERT_EQ(s.times.size(), size_t(kFrames - 1));
        EXPECT_EQ(s.times[39], 39 * 40);
        EXPECT_EQ(s.times[40], 41 * 40);  // frame 40 is gone
        ASSERT_GE(s.stamps.size(), 40u);
        EXPECT_EQ(std::vector<int>(s.stamps.begin(), s.stamps.begin() + 40), Numbers(0, 40));
        EXPECT_EQ(s.stamps.back(), kFrames - 1);
    }
}

TEST_F(HxvReaderDamage, TimesThatJumpBackAreMovedOnAndSeeksReplayThem)
{
    // From frame 30 on (video and sound) the recorder's clock went back 5 s.
    std::vector<uint8_t> bad = good_;
    const size_t from = FrameBlocks(good_, 30).front().pos;
    for (const RawBlock &b : Blocks(good_))
        if (b.pos >= from)
            PutLE32(bad, b.pos + 8, b.time + 100000 - 5000);  // well above zero, but behind
    // Times before the jump are shifted up too, so that the jump is backwards.
    for (const RawBlock &b : Blocks(good_))
        if (b.pos < from)
            PutLE32(bad, b.pos + 8, b.time + 100000);
    const std::string path = WriteBytes("jump.264", bad);
    const Scan s = ScanFile(path);
    ASSERT_TRUE(s.opened);
    ASSERT_EQ(s.times.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(s.times[size_t(i)], 100000 + 40 * i) << i;
    EXPECT_EQ(s.stamps, Numbers(0, kFrames));
    EXPECT_TRUE(std::is_sorted(s.audioTimes.begin(), s.audioTimes.end()));
    EXPECT_EQ(s.audioSamples, int64_t(kFrames) * kSamplesPerFrame);
    EXPECT_TRUE(Says(s, "jump back"));

    // The index sees the same times, and a seek to the key frame after the
    // jump reads the times it was given.
    auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 10);
    ASSERT_TRUE(opened);
    std::atomic<bool> cancel{false};
    const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->FrameCount(), kFrames);
    EXPECT_EQ(index->DurationUs(), kFrames * 40000);
    const auto &key = index->KeyFrames().back();
    EXPECT_EQ(key.frameNumber, 50);
    ASSERT_TRUE(opened.reader->SeekToKeyFrame(key.byteOffset, key.pts, key.dts));
    MediaPacket packet;
    std::vector<int64_t> after;
    while (opened.reader->Read(packet) == ReadStatus::Packet)
        if (packet.kind == StreamKind::Video)
            after.push_back(packet.packet->pts);
    EXPECT_EQ(after, std::vector<int64_t>(s.times.begin() + 50, s.times.end()));
}

TEST_F(HxvReaderDamage, ParameterSetsWithATimeOfTheirOwnGoWithThePictureAfterThem)
{
    // Frame 25's parameter sets one millisecond before its picture.
    std::vector<uint8_t> odd = good_;
    const std::vector<RawBlock> blocks = FrameBlocks(good_, 25);
    ASSERT_GE(blocks.size(), 3u);
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        PutLE32(odd, blocks[i].pos + 8, blocks[i].time - 1);
    const std::string path = WriteBytes("early-sps.264", odd);
    const Scan s = ScanFile(path);
    ASSERT_EQ(s.times.size(), size_t(kFrames));
    EXPECT_EQ(s.times[25], 1000);
    EXPECT_TRUE(s.keys[25]);
    EXPECT_EQ(s.offsets[25], int64_t(blocks.front().pos));
    EXPECT_EQ(s.stamps, Numbers(0, kFrames));

    // A seek to it starts at the parameter sets and keeps the frame's time.
    auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 10);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened.reader->SeekToKeyFrame(s.offsets[25], 1000, 1000));
    MediaPacket packet;
    do {
        ASSERT_EQ(opened.reader->Read(packet), ReadStatus::Packet);
    } while (packet.kind != StreamKind::Video);
    EXPECT_EQ(packet.packet->pts, 1000);
    EXPECT_TRUE(packet.key);
    ASSERT_EQ(opened.reader->Read(packet), ReadStatus::Packet);
    while (packet.kind != StreamKind::Video)
        ASSERT_EQ(opened.reader->Read(packet), ReadStatus::Packet);
    EXPECT_EQ(packet.packet->pts, 1040);
}

TEST_F(HxvReaderDamage, ACutOffIndexEndsTheScan)
{
    const std::vector<uint8_t> indexed = ReadBytes(Recording(false, true, kFrames));
    std::vector<uint8_t> cut(indexed.begin(), indexed.end() - 5000);
    const Scan s = ScanFile(WriteBytes("cut-index.264", cut));
    ASSERT_TRUE(s.opened);
    EXPECT_FALSE(s.listed);
    EXPECT_EQ(s.times.size(), size_t(kFrames));
    EXPECT_EQ(s.stamps, Numbers(0, kFrames));
}

// The length right after open is the complete index's, from the last
// picture near the end: with damage there, with the recorder's index block
// cut off, and with the file followed by zeros as a recorder's
// pre-allocated file is (its index block, then found at the end of the
// data, is still used).
TEST_F(HxvReaderDamage, TheLengthAtOpenIsTheLengthOfTheCompleteIndex)
{
    const std::vector<uint8_t> indexed = ReadBytes(Recording(false, true, kFrames));
    const RawBlock last = FrameBlocks(good_, kFrames - 1).front();
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int frames = kFrames;
        bool padded = false;  // followed by zeros to 8 GiB (a sparse file)
        bool listed = false;  // the index block is used
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the last frame",
                     std::vector<uint8_t>(good_.begin(), good_.begin() + ptrdiff_t(last.pos + 16 + last.bytes / 2)),
                     kFrames - 1});
    {
        Case c{"garbage after the last frame", good_};
        for (int i = 0; i < 3000; ++i)
            c.bytes.push_back(uint8_t("HXVF"[i % 4] + (i % 7 == 0)));
        cases.push_back(std::move(c));
    }
    cases.push_back({"a cut-off index", std::vector<uint8_t>(indexed.begin(), indexed.end() - 5000)});
    cases.push_back({"no index, then zeros", good_, kFrames, true});
    cases.push_back({"the index, then zeros", indexed, kFrames, true, true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteBytes("length.264", c.bytes);
        if (c.padded) {
            ASSERT_EQ(::truncate(path.c_str(), int64_t(8) << 30), 0);
        }
        auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 10);
        ASSERT_TRUE(opened);
        const int64_t atOpen = opened.reader->Info().durationUs;
        std::atomic<bool> cancel{false};
        std::vector<playback::IndexedFrame> listing;
        EXPECT_EQ(opened.reader->ListVideoFrames(listing, cancel), c.listed);
        const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
        ASSERT_TRUE(index);
        EXPECT_EQ(atOpen, index->DurationUs());
        EXPECT_EQ(index->FrameCount(), c.frames);
    }
}

TEST_F(HxvReaderDamage, FilesWithNothingToPlayAreRefusedWithAReason)
{
    std::vector<uint8_t> badSize = good_;
    PutLE32(badSize, 4, 0);  // width 0
    std::vector<uint8_t> onlyGarbage(good_.begin(), good_.begin() + 16);
    for (int i = 0; i < 5000; ++i)
        onlyGarbage.push_back(uint8_t(i * 7));
    std::vector<uint8_t> headOnly(good_.begin(), good_.begin() + 16);
    std::vector<uint8_t> soundOnly(good_.begin(), good_.begin() + 16);
    for (const RawBlock &b : Blocks(good_))
        if (b.tag == hxv::kTagAudio)
            soundOnly.insert(soundOnly.end(), good_.begin() + ptrdiff_t(b.pos),
                             good_.begin() + ptrdiff_t(b.pos + 16 + b.bytes));
    std::vector<uint8_t> firstBlockCut(good_.begin(), good_.begin() + 16 + 16 + 8);
    std::vector<uint8_t> headCut(good_.begin(), good_.begin() + 10);
    using playback::FailureCode;
    const std::map<std::string, std::pair<std::vector<uint8_t>, FailureCode>> cases{
        {"bad-size", {badSize, FailureCode::Damaged}},
        {"only-garbage", {onlyGarbage, FailureCode::Damaged}},
        {"head-only", {headOnly, FailureCode::Truncated}},
        {"head-cut", {headCut, FailureCode::Truncated}},
        {"first-block-cut", {firstBlockCut, FailureCode::Truncated}},
        {"sound-only", {soundOnly, FailureCode::NoVideo}},
    };
    for (const auto &[name, c] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::string> lines;
        playback::SetDiagnosticsHook([&](std::string_view l) { lines.emplace_back(l); });
        auto opened = playback::ReaderRegistry::Instance().OpenFile(WriteBytes(name + ".264", c.first), 10);
        playback::SetDiagnosticsHook(nullptr);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure.code, c.second) << opened.failure.text;
        EXPECT_EQ(opened.failure.text.rfind("hxv: ", 0), 0u) << "the hxv reader's reason: " << opened.failure.text;
        for (const std::string &line : lines)  // the refusal is the caller's to tell
            EXPECT_EQ(line.find(opened.failure.text.substr(5)), std::string::npos) << line;
    }
}

// Millisecond times only approximate most rates: the reader learns the
// rate recorders use from them, and the index counts every frame.
TEST(HxvReaderRate, UsualRatesAreLearntExactlyFromMillisecondTimes)
{
    const struct {
        int num, den;
    } rates[] = {{30, 1}, {30000, 1001}, {25, 1}, {12, 1}};
    for (const auto &r : rates) {
        SCOPED_TRACE(std::to_string(r.num) + "/" + std::to_string(r.den));
        const std::string path = Folder() + "/rate-" + std::to_string(r.num) + "-" + std::to_string(r.den) + ".264";
        MkRecordingOptions o;
        o.series = "hxv";
        o.synthetic = true;
        o.output = path;
        o.frames = 40;
        o.width = kWidth;
        o.height = kHeight;
        o.frameRateNum = r.num;
        o.frameRateDen = r.den;
        o.preset = "ultrafast";
        o.audio = AudioCodecKind::None;
        RecordingSummary summary;
        std::string error;
        av_log_set_level(AV_LOG_ERROR);
        ASSERT_TRUE(WriteSyntheticRecording(o, summary, error)) << error;
        auto opened = playback::ReaderRegistry::Instance().OpenFile(path, 10);
        ASSERT_TRUE(opened);
        EXPECT_EQ(av_cmp_q(opened.reader->Info().frameRate, AVRational{r.num, r.den}), 0)
            << opened.reader->Info().frameRate.num << "/" << opened.reader->Info().frameRate.den;
        EXPECT_FALSE(opened.reader->Info().audio) << "no sound blocks, no sound stream";
        std::atomic<bool> cancel{false};
        const auto index = playback::BuildFrameIndex(*opened.reader, cancel);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->FrameCount(), 40);
    }
}

// A recording of this container under another series' library (the sniffer
// sends "HXVT" files to the series-0 library): the registry still picks it.
TEST(HxvReaderTable, EveryLibraryOpensBothHeadsWithThisReader)
{
    for (bool hevc : {false, true})
        for (int series : {0, 1, 10, 18, 28}) {
            auto opened = playback::ReaderRegistry::Instance().OpenFile(Recording(hevc, true, 60), series);
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened.format->name, "hxv") << series;
        }
}

}  // namespace

#include <chrono>
#include <thread>

#include "StreamBuffer.h"

namespace {

// Stream mode: the bytes arrive through the bounded buffer, nothing can be
// looked up at the end of the file, and the index's tag ends the media.
TEST(HxvReaderStream, ReadsEveryFrameFromTheSourceBuffer)
{
    const std::vector<uint8_t> bytes = ReadBytes(Recording(false, true, 60));
    auto buffer = std::make_unique<playback::StreamBuffer>(bytes.size() + 1);
    playback::StreamBuffer *feed = buffer.get();
    std::atomic<bool> done{false};
    std::atomic<bool> letGo{false};
    std::thread feeder([&] {
        for (size_t at = 0; at < bytes.size(); at += 4096)
            ASSERT_TRUE(feed->Push(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at)));
        // The index's tag ends the media without waiting for the stream to
        // close; a reader that waited is let go after a while (and fails).
        for (int i = 0; i < 10000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        letGo = !done;
        feed->Abort();
    });
    auto opened = playback::ReaderRegistry::Instance().OpenStream(std::move(buffer), bytes.data(), 64, 10);
    std::vector<int64_t> times;
    int keys = 0;
    if (opened) {
        EXPECT_EQ(opened.format->name, "hxv");
        std::vector<playback::IndexedFrame> listing;
        std::atomic<bool> cancel{false};
        EXPECT_FALSE(opened.reader->ListVideoFrames(listing, cancel));
        EXPECT_TRUE(opened.reader->Info().audio);
        MediaPacket packet;
        while (opened.reader->Read(packet) == ReadStatus::Packet)
            if (packet.kind == StreamKind::Video) {
                times.push_back(packet.packet->pts);
                keys += packet.key;
            }
    }
    done = true;
    feeder.join();
    EXPECT_FALSE(letGo) << "the reader waited for more than the index";
    ASSERT_TRUE(opened);
    ASSERT_EQ(times.size(), 60u);
    EXPECT_EQ(times.back(), 59 * 40);
    EXPECT_EQ(keys, 3);
}

}  // namespace

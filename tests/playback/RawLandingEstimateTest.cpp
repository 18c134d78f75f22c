// A raw stream's landing beyond the indexed part, without threads: the
// place a target is aimed at and the number its key picture gets, the
// searches over a synthetic H.264 stream held in memory, and how the index
// settles an estimate once it reaches it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "RawLandingEstimate.h"

namespace playback_test {
namespace {

using playback::FrameIndex;
using playback::KeyFrame;
using playback::RawLandingEstimate;
using playback::RawStream;
using Kind = RawLandingEstimate::Ahead::Kind;

KeyFrame Anchor(int64_t offset, int64_t number) { return KeyFrame{offset, 0, 0, number, 0}; }

TEST(RawLandingEstimate, AimsWithinTheAnchorAndTheData)
{
    struct Case {
        const char *what;
        int64_t anchorOffset, anchorNumber, target;
        double least;
        int64_t dataEnd, aim;
    };
    const Case cases[] = {
        {"ten pictures on", 1000, 50, 60, 500, 1'000'000, 6000},
        {"rounded to the nearest byte", 1000, 50, 53, 333.4, 1'000'000, 2000},
        {"cut at the last byte", 1000, 50, 5000, 500, 100'000, 99'999},
        {"data ending before the anchor", 1000, 50, 60, 500, 500, 1000},
        {"a target before the anchor", 1000, 50, 40, 500, 1'000'000, 1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(playback::RawAim(Anchor(c.anchorOffset, c.anchorNumber), c.target, c.least, c.dataEnd), c.aim)
            << c.what;
}

TEST(RawLandingEstimate, NumbersAtTheMostBytesWithinAnchorAndTarget)
{
    struct Case {
        const char *what;
        int64_t offset;
        double most;
        int64_t target, number;
    };
    const Case cases[] = {
        {"whole pictures", 6000, 500, 100, 60},
        {"a part picture is not counted", 6000, 600, 100, 58},
        {"never past the target", 6000, 100, 55, 55},
        {"the anchor itself", 1000, 500, 100, 50},
    };
    for (const Case &c : cases)
        EXPECT_EQ(playback::RawNumber(Anchor(1000, 50), c.offset, c.most, c.target), c.number) << c.what;
}

// An index of raw key frames at the given byte offsets, `group` pictures apart.
FrameIndex IndexWithKeys(const std::vector<int64_t> &offsets, int64_t group)
{
    std::vector<KeyFrame> keys;
    std::vector<int64_t> times;
    for (size_t k = 0; k < offsets.size(); ++k) {
        keys.push_back(KeyFrame{offsets[k], 0, 0, int64_t(k) * group, 0});
        for (int64_t n = 0; n < group; ++n)
            times.push_back((int64_t(k) * group + n) * 40'000);
    }
    return FrameIndex(times, keys, 0, 40'000);
}

TEST(RawLandingEstimate, SettlesOnceTheIndexReachesTheKeyPicture)
{
    // The estimate: the key picture whose access unit starts at 50'000
    // (first slice at 50'020), numbered 95; the index numbers it 100.
    struct Case {
        const char *what;
        std::optional<std::vector<int64_t>> keys;  // nothing: no index yet
        bool complete;
        std::optional<int64_t> by;
        bool stillEstimating;
    };
    const std::vector<int64_t> before{0, 10'000, 20'000};
    const Case cases[] = {
        {"no index yet", std::nullopt, false, std::nullopt, true},
        {"no index will come", std::nullopt, true, std::nullopt, false},
        {"not read that far yet", before, false, std::nullopt, true},
        {"read to the end without it", before, true, std::nullopt, false},
        {"at its access unit", std::vector<int64_t>{0, 10'000, 20'000, 30'000, 40'000, 50'000}, false, 5, false},
        {"without the start code's zero byte", std::vector<int64_t>{0, 10'000, 20'000, 30'000, 40'000, 49'996}, false,
         5, false},
        {"at its first slice", std::vector<int64_t>{0, 10'000, 20'000, 30'000, 40'000, 50'020}, false, 5, false},
        {"no key frame there (damage)", std::vector<int64_t>{0, 10'000, 20'000, 30'000, 40'000, 60'000}, false,
         std::nullopt, false},
    };
    for (const Case &c : cases) {
        RawLandingEstimate raw;
        raw.Begin(3, RawLandingEstimate::Key{50'000, 50'020, 95});
        std::optional<FrameIndex> index;
        if (c.keys)
            index.emplace(IndexWithKeys(*c.keys, 20));
        EXPECT_EQ(raw.Settle(index ? &*index : nullptr, c.complete), c.by) << c.what;
        EXPECT_EQ(raw.Estimating(), c.stillEstimating) << c.what;
        EXPECT_EQ(raw.ShiftFor(3), c.by) << c.what;
    }
}

TEST(RawLandingEstimate, CorrectsOnlyTheSerialsSinceTheEstimate)
{
    RawLandingEstimate raw;
    raw.Begin(4, RawLandingEstimate::Key{1000, 1004, 7});
    const FrameIndex index = IndexWithKeys({0, 1000}, 10);
    ASSERT_EQ(raw.Settle(&index, false), 3);
    EXPECT_EQ(raw.ShiftFor(3), std::nullopt);
    EXPECT_EQ(raw.ShiftFor(4), 3);
    EXPECT_EQ(raw.ShiftFor(6), 3);
    raw.Forget();
    EXPECT_EQ(raw.ShiftFor(6), std::nullopt);
    EXPECT_EQ(raw.Settle(&index, true), std::nullopt);  // nothing to settle
}

// The bytes of a stream, read from memory.
class MemoryStream final : public playback::ByteSource {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int Read(uint8_t *buffer, int size) override
    {
        const int n = int(std::min<int64_t>(size, int64_t(bytes_.size()) - at_));
        std::memcpy(buffer, bytes_.data() + at_, size_t(std::max(n, 0)));
        at_ += std::max(n, 0);
        return std::max(n, 0);
    }
    int64_t Seek(int64_t offset, int whence) override
    {
        at_ = whence == SEEK_SET ? offset : whence == SEEK_CUR ? at_ + offset : int64_t(bytes_.size()) + offset;
        return at_;
    }
    int64_t Size() const override { return int64_t(bytes_.size()); }
    bool Seekable() const override { return true; }

private:
    std::vector<uint8_t> bytes_;
    int64_t at_ = 0;
};

struct Synthetic {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> offsets;  // each picture's access unit
};

// A raw H.264 stream: groups of `group` pictures, each key picture led by a
// parameter set (its first slice 8 bytes on), every picture `bytes` long (or
// `laterBytes` from picture `from` on).
Synthetic MakeStream(int pictures, int group, size_t bytes, int from = 0, size_t laterBytes = 0)
{
    Synthetic s;
    for (int n = 0; n < pictures; ++n) {
        const size_t size = n >= from && laterBytes ? laterBytes : bytes;
        const size_t start = s.bytes.size();
        s.offsets.push_back(int64_t(start));
        if (n % group == 0)
            s.bytes.insert(s.bytes.end(), {0, 0, 0, 1, 0x67, 0x42, 0xAA, 0xAA});  // a parameter set
        s.bytes.insert(s.bytes.end(), {0, 0, 0, 1, uint8_t(n % group == 0 ? 0x65 : 0x41), 0x88});
        s.bytes.resize(start + size, 0xAA);
    }
    return s;
}

RawStream Measured(const Synthetic &s, double least, double most)
{
    return RawStream{AV_CODEC_ID_H264, 0, int64_t(s.bytes.size()), (least + most) / 2, least, most};
}

TEST(RawLandingEstimate, PlansAheadToTheKeyPictureBeforeTheTarget)
{
    struct Case {
        const char *what;
        Synthetic stream;
        double least, most;
        int64_t anchor, target;
        Kind kind;
        int64_t landsOn;  // the picture decoding starts at
        int64_t number;   // the number it is given
    };
    const Case cases[] = {
        {"an even stream lands exactly", MakeStream(200, 10, 100), 100, 100, 0, 137, Kind::Key, 130, 130},
        {"a target at the anchor", MakeStream(200, 10, 100), 100, 100, 50, 50, Kind::Anchor, 50, 50},
        {"a target inside the anchor's group", MakeStream(200, 10, 100), 100, 100, 50, 55, Kind::Anchor, 50, 50},
        // Pictures costing twice as much from 100 on: the aim (byte 16'000)
        // falls short of the target, on picture 130, and the number of the
        // key picture before it stays below its true one.
        {"a stream costing more later", MakeStream(200, 10, 100, 100, 200), 100, 150, 0, 160, Kind::Key, 120, 93},
    };
    for (const Case &c : cases) {
        MemoryStream source(c.stream.bytes);
        const KeyFrame anchor = Anchor(c.stream.offsets[size_t(c.anchor)], c.anchor);
        const RawLandingEstimate::Ahead ahead =
            RawLandingEstimate::PlanAhead(source, Measured(c.stream, c.least, c.most), anchor, c.target);
        ASSERT_EQ(ahead.kind, c.kind) << c.what;
        if (c.kind != Kind::Key)
            continue;
        EXPECT_EQ(ahead.key.offset, c.stream.offsets[size_t(c.landsOn)]) << c.what;
        EXPECT_EQ(ahead.key.slice, c.stream.offsets[size_t(c.landsOn)] + 8) << c.what;
        EXPECT_EQ(ahead.key.number, c.number) << c.what;
        EXPECT_LE(ahead.key.number, c.landsOn) << c.what;
    }
}

TEST(RawLandingEstimate, WalksBackCountingThePicturesBetween)
{
    const Synthetic s = MakeStream(200, 10, 100);
    MemoryStream source(s.bytes);
    const RawStream stream = Measured(s, 100, 100);
    RawLandingEstimate raw;
    EXPECT_EQ(raw.WalkBack(source, stream, 5), std::nullopt) << "nothing estimated";
    // Picture 130, estimated as 127: going back keeps the estimate's offset.
    raw.Begin(1, RawLandingEstimate::Key{s.offsets[130], s.offsets[130] + 8, 127});
    struct Case {
        int64_t target;
        std::optional<int64_t> landsOn;
        int64_t number;
    };
    const Case cases[] = {{127, std::nullopt, 0}, {126, 120, 117}, {100, 100, 97}, {96, 90, 87}};
    for (const Case &c : cases) {
        const auto back = raw.WalkBack(source, stream, c.target);
        ASSERT_EQ(back.has_value(), c.landsOn.has_value()) << c.target;
        if (!back)
            continue;
        EXPECT_EQ(back->offset, s.offsets[size_t(*c.landsOn)]) << c.target;
        EXPECT_EQ(back->number, c.number) << c.target;
    }
    // Numbered too high (damage): the start of the stream comes before the
    // target does.
    RawLandingEstimate high;
    high.Begin(1, RawLandingEstimate::Key{s.offsets[130], s.offsets[130] + 8, 135});
    EXPECT_EQ(high.WalkBack(source, stream, 2), std::nullopt);
}

}  // namespace
}  // namespace playback_test

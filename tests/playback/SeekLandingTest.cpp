// Where seeks and steps land, without threads: a synthetic recording of 100
// frames (25 fps, a key frame every 25), a decoder that yields its frames in
// order from wherever the landing restarts it, and a reader that seeks by
// time to the key frame at or before the time (or, like FFmpeg's MPEG-PS
// seek, at or after it). Each case plans the landing as the video thread
// does and feeds it the decoded frames until it lands.
#include <gtest/gtest.h>

#include <vector>

#include "SeekLanding.h"

namespace playback_test {
namespace {

using playback::FrameIndex;
using playback::KeyFrame;
using playback::Landing;
using playback::LandingFacts;
using playback::LandingStart;
using Kind = LandingStart::Kind;

constexpr int64_t kFrameUs = 40'000;
constexpr int64_t kGroup = 25;

// The index of the first `count` frames of the recording.
FrameIndex MakeIndex(int64_t count)
{
    std::vector<int64_t> times;
    std::vector<KeyFrame> keys;
    for (int64_t n = 0; n < count; ++n) {
        times.push_back(n * kFrameUs);
        if (n % kGroup == 0)
            keys.push_back(KeyFrame{n * 1000, n * 3600, n * 3600, n, n * kFrameUs});
    }
    return FrameIndex(times, keys, 0, kFrameUs);
}

const FrameIndex &Recording()
{
    static const FrameIndex index = MakeIndex(100);
    return index;
}

enum class Reader { ToKeyBefore, ToKeyAfter, CannotSeek };

enum class Outcome { Landed, Failed, AwaitingIndex, ByBytes };

struct Result {
    Kind plan = Kind::Fail;
    Outcome outcome = Outcome::Failed;
    int64_t shown = -1;          // the frame landed on
    int64_t decodedFrom = -1;    // the first frame decoded for the landing
    int timeSeeks = 0;
};

// Where the reader's seek by time leaves the decoder.
int64_t SeekByTime(Reader reader, int64_t timeUs)
{
    const FrameIndex &truth = Recording();
    const KeyFrame *key = reader == Reader::ToKeyBefore  ? truth.KeyFrameAtOrBeforeTime(timeUs)
                          : reader == Reader::ToKeyAfter ? truth.KeyFrameAtOrAfterTime(timeUs)
                                                         : nullptr;
    return key ? key->frameNumber : truth.FrameCount();  // no key frame: the end
}

// The video thread: plans the landing and feeds it decoded frames.
Result Land(int64_t target, const LandingFacts &facts, Reader reader, const FrameIndex *partial, bool step)
{
    Result r;
    Landing landing{playback::ClampTarget(target, facts.index), step, nullptr};
    LandingStart start = playback::PlanLanding(landing.target, facts);
    r.plan = start.kind;
    if (start.kind == Kind::Raw) {
        const auto through = playback::PlanThroughPartial(landing.target, partial, facts, false);
        if (!through)
            return Result{r.plan, Outcome::ByBytes};
        start = *through;
    }
    int64_t next = facts.current + 1;  // decoding on
    bool kept = facts.current >= 0;
    switch (start.kind) {
    case Kind::Fail:
        return r;
    case Kind::AwaitIndex:
        r.outcome = Outcome::AwaitingIndex;
        return r;
    case Kind::Raw:
        ADD_FAILURE() << "planned by bytes through a partial index";
        return r;
    case Kind::Restart:
        next = start.key.frameNumber;
        kept = false;
        break;
    case Kind::TimeSeek:
        next = SeekByTime(reader, start.timeUs);
        kept = false;
        landing.SeekingByTime(start.timeUs);
        ++r.timeSeeks;
        break;
    case Kind::DecodeOn:
        break;
    }
    r.decodedFrom = next;
    for (int guard = 0; guard < 1000; ++guard) {
        const bool end = next >= Recording().FrameCount();
        int64_t lookBackUs = -1;
        switch (landing.OnDecoded(end, next, kept, facts.indexFinished, kFrameUs, &lookBackUs)) {
        case Landing::Step::Continue:
            kept = true;
            ++next;
            continue;
        case Landing::Step::Land:
            r.outcome = Outcome::Landed;
            r.shown = next;
            return r;
        case Landing::Step::LandOnLast:
            r.outcome = Outcome::Landed;
            r.shown = next - 1;
            return r;
        case Landing::Step::Fail:
            r.outcome = Outcome::Failed;
            return r;
        case Landing::Step::AwaitIndex:
            r.outcome = Outcome::AwaitingIndex;
            return r;
        case Landing::Step::LookBack:
            EXPECT_GE(lookBackUs, 0);
            next = SeekByTime(reader, lookBackUs);
            kept = false;
            landing.SeekingByTime(lookBackUs);
            ++r.timeSeeks;
            continue;
        }
    }
    ADD_FAILURE() << "never landed";
    return r;
}

struct Case {
    const char *what;
    int64_t target;
    bool index;          // the complete index is there
    bool indexFinished;  // no more index will come
    int64_t current;     // the frame on display, -1 none
    bool timestamps;
    bool raw;
    Reader reader;
    bool partial;  // the index read so far (its first 60 frames) is there
    bool step;
    // Expected:
    Kind plan;
    Outcome outcome;
    int64_t shown;
    int64_t decodedFrom;
    int timeSeeks;
};

constexpr Reader B = Reader::ToKeyBefore;
constexpr Outcome L = Outcome::Landed;

const Case kCases[] = {
    // With the complete index: the key frame of the target's group.
    {"index: by frame, inside a group", 37, true, true, -1, true, false, B, false, false, Kind::Restart, L, 37, 25, 0},
    {"index: on a key frame", 50, true, true, -1, true, false, B, false, false, Kind::Restart, L, 50, 50, 0},
    {"index: ahead in the group on display", 30, true, true, 26, true, false, B, false, false, Kind::DecodeOn, L, 30,
     27, 0},
    {"index: in the next group", 60, true, true, 26, true, false, B, false, false, Kind::Restart, L, 60, 50, 0},
    {"index: behind the frame on display", 55, true, true, 60, true, false, B, false, false, Kind::Restart, L, 55, 50,
     0},
    {"index: past the end, the last frame", 500, true, true, -1, true, false, B, false, false, Kind::Restart, L, 99, 75,
     0},
    {"index: a raw stream indexed already", 37, true, true, -1, false, true, B, false, false, Kind::Restart, L, 37, 25,
     0},
    // Before the index: by time stamps.
    {"by time, inside a group", 37, false, false, -1, true, false, B, false, false, Kind::TimeSeek, L, 37, 25, 1},
    {"by time, on a key frame", 75, false, false, -1, true, false, B, false, false, Kind::TimeSeek, L, 75, 75, 1},
    {"by time, the reader overshoots and looks back", 37, false, false, -1, true, false, Reader::ToKeyAfter, false,
     false, Kind::TimeSeek, L, 37, 50, 2},
    {"by time, near the frame on display", 70, false, false, 30, true, false, B, false, false, Kind::DecodeOn, L, 70, 31,
     0},
    {"by time, far from the frame on display", 70, false, false, 10, true, false, B, false, false, Kind::TimeSeek, L,
     70, 50, 1},
    {"by time, past the end: the last frame", 500, false, false, -1, true, false, B, false, false, Kind::TimeSeek, L, 99,
     75, 1},
    {"by time, the reader cannot seek", 37, false, false, -1, true, false, Reader::CannotSeek, false, false,
     Kind::TimeSeek, Outcome::AwaitingIndex, -1, 100, 1},
    {"no time stamps: waits for the index", 37, false, false, -1, false, false, B, false, false, Kind::AwaitIndex,
     Outcome::AwaitingIndex, -1, -1, 0},
    {"no time stamps and no index will come", 37, false, true, -1, false, false, B, false, false, Kind::Fail,
     Outcome::Failed, -1, -1, 0},
    {"the start", 0, false, false, 40, false, false, B, false, false, Kind::Restart, L, 0, 0, 0},
    // A raw stream through the part of the index read so far.
    {"partial: inside a group it has read", 37, false, false, -1, false, true, B, true, false, Kind::Raw, L, 37, 25, 0},
    {"partial: near the frame on display, decoding on", 30, false, false, 26, false, true, B, true, false,
     Kind::DecodeOn, L, 30, 27, 0},
    {"partial: in its last group, not read to its end", 55, false, false, -1, false, true, B, true, false, Kind::Raw,
     Outcome::ByBytes, -1, -1, 0},
    {"partial: none read yet", 37, false, false, -1, false, true, B, false, false, Kind::Raw, Outcome::ByBytes, -1, -1,
     0},
    // Steps forward decode on; at the end they fail where a seek shows the last frame.
    {"step: the next frame", 99, true, true, 98, true, false, B, false, true, Kind::DecodeOn, L, 99, 99, 0},
    {"step: past the end", 100, false, true, 99, true, false, B, false, true, Kind::DecodeOn, Outcome::Failed, -1, 100,
     0},
};

TEST(SeekLandingTest, LandsWhereTheVideoThreadShouldShow)
{
    const FrameIndex partial = MakeIndex(60);  // key frames 0, 25, 50
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        LandingFacts facts;
        facts.index = c.index ? &Recording() : nullptr;
        facts.indexFinished = c.indexFinished;
        facts.current = c.current;
        facts.canDecodeOn = c.current >= 0 && c.target > c.current;
        facts.frameUs = kFrameUs;
        facts.timestamps = c.timestamps;
        facts.raw = c.raw;
        facts.firstKey = Recording().KeyFrames().front();
        const Result r = Land(c.target, facts, c.reader, c.partial ? &partial : nullptr, c.step);
        EXPECT_EQ(r.plan, c.plan);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.decodedFrom, c.decodedFrom);
        EXPECT_EQ(r.timeSeeks, c.timeSeeks);
    }
}

// A picture on display numbered by an estimate is never decoded on from:
// the landing restarts at the key frame the partial index knows.
TEST(SeekLandingTest, AnEstimatedPictureIsNotDecodedOnFrom)
{
    const FrameIndex partial = MakeIndex(60);
    LandingFacts facts;
    facts.current = 26;
    facts.canDecodeOn = true;
    facts.raw = true;
    const auto exact = playback::PlanThroughPartial(30, &partial, facts, false);
    const auto estimated = playback::PlanThroughPartial(30, &partial, facts, true);
    ASSERT_TRUE(exact && estimated);
    EXPECT_EQ(exact->kind, Kind::DecodeOn);
    EXPECT_EQ(estimated->kind, Kind::Restart);
    EXPECT_EQ(estimated->key.frameNumber, 25);
}

}  // namespace
}  // namespace playback_test

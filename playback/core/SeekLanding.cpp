#include "SeekLanding.h"

#include <algorithm>

namespace playback {

int64_t ClampTarget(int64_t target, const FrameIndex *index)
{
    return index ? std::clamp<int64_t>(target, 0, index->FrameCount() - 1) : std::max<int64_t>(target, 0);
}

// With the index, the key frame of the target's group (or decoding on, when
// the target is ahead in the group on display). Without it: decoding on to
// a near target, the first key frame for the start, the stream's bytes for
// a raw stream, the reader's seek by time, else waiting for the index.
LandingStart PlanLanding(int64_t target, const LandingFacts &facts)
{
    using Kind = LandingStart::Kind;
    if (facts.index) {
        const KeyFrame *key = facts.index->KeyFrameForFrame(target);
        if (!key)
            return {Kind::Fail};
        // A target ahead in the same group of pictures: decoding on is
        // cheaper than seeking back to its key frame.
        if (!facts.canDecodeOn || key->frameNumber > facts.current)
            return {Kind::Restart, *key};
        return {Kind::DecodeOn};
    }
    if (facts.canDecodeOn && (target - facts.current) * facts.frameUs <= kDecodeOnUs)
        return {Kind::DecodeOn};
    if (target == 0 && facts.firstKey)
        return {Kind::Restart, *facts.firstKey};
    // A raw stream's times are libavformat's count at the frame rate, and
    // its seek by time reads the stream up to the target: it lands by its
    // bytes instead.
    if (!facts.indexFinished && facts.raw)
        return {Kind::Raw};
    if (facts.timestamps)
        return {Kind::TimeSeek, KeyFrame{}, target * facts.frameUs};
    if (facts.indexFinished)  // no index will come
        return {Kind::Fail};
    return {Kind::AwaitIndex};
}

std::optional<LandingStart> PlanThroughPartial(int64_t target, const FrameIndex *partial, const LandingFacts &facts,
                                               bool estimated)
{
    if (!partial || partial->KeyFrames().empty() || target >= partial->KeyFrames().back().frameNumber)
        return std::nullopt;
    const KeyFrame *key = partial->KeyFrameForFrame(target);
    if (!facts.canDecodeOn || estimated || key->frameNumber > facts.current)
        return LandingStart{LandingStart::Kind::Restart, *key};
    return LandingStart{LandingStart::Kind::DecodeOn};
}

Landing::Step Landing::OnDecoded(bool end, int64_t number, bool haveFrames, bool indexFinished, int64_t frameUs,
                                 int64_t *lookBackUs)
{
    if (end && timeSeekUs >= 0 && !sawFrame && !indexFinished) {
        // The reader could not seek by time: the index will tell where to go.
        timeSeekUs = -1;
        awaitingIndex = true;
        return Step::AwaitIndex;
    }
    if (!end && timeSeekUs > 0 && !sawFrame && number > target) {
        // The seek by time went past the key frame of the target's group:
        // look further back, twice as far each time.
        const int64_t targetUs = target * frameUs;
        const int64_t back = std::max(2 * (targetUs - timeSeekUs), kTimeSeekBackoffUs);
        *lookBackUs = std::max<int64_t>(0, targetUs - back);
        return Step::LookBack;
    }
    sawFrame = true;
    if (end) {
        // Nothing at or after the target: a seek shows the last frame there
        // is; a step forward at the end fails.
        return !step && haveFrames ? Step::LandOnLast : Step::Fail;
    }
    return number >= target ? Step::Land : Step::Continue;
}

}  // namespace playback

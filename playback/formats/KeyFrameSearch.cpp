#include "KeyFrameSearch.h"

#include <algorithm>

namespace playback {
namespace {

// A walk whose frames' decoding times must not fall (from `floor` on).
// Answers false when the walk failed or they fell.
bool WalkRising(const FrameWalk &walk, int64_t from, int64_t to, bool atFrame, int64_t floor,
                const SeenFrameSink &sink)
{
    bool fell = false;
    const bool ok = walk(from, to, atFrame, [&](const SeenFrame &f) {
        if (f.order < floor) {
            fell = true;
            return false;
        }
        floor = f.order;
        return sink(f);
    });
    return ok && !fell;
}

}  // namespace

std::optional<SeenFrame> FindKeyFrameAtOrBefore(const FrameWalk &walk, const SeenFrame &first, int64_t dataEnd,
                                                int64_t target)
{
    if (first.time > target || first.order > target)
        return first;  // nothing before the first key frame can be decoded
    SeenFrame best = first;
    const auto consider = [&](const SeenFrame &f) {
        if (f.key && f.whole && f.time <= target && f.offset > best.offset)
            best = f;
    };

    // Invariant: a frame starts at `lo` whose decoding time is at or before
    // the target (`loOrder`), and every frame that starts at or after `hi`
    // is later than the target. Each probe moves one of them past the middle.
    int64_t lo = first.offset;
    int64_t loOrder = first.order;
    bool loWhole = true;
    int64_t hi = std::max(dataEnd, lo + 1);
    while (hi - lo > kSearchNarrowest) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int64_t reach = std::min(hi, mid + kSearchMaxScan);
        std::optional<SeenFrame> below, above;
        const bool ok = WalkRising(walk, mid, reach, false, loOrder, [&](const SeenFrame &f) {
            if (f.order > target) {
                above = f;
                return false;
            }
            consider(f);
            below = f;
            return f.offset < mid + kSearchLook;
        });
        if (!ok)
            return std::nullopt;
        if (below) {
            lo = below->offset;
            loOrder = below->order;
            loWhole = below->whole;
        }
        if (above) {
            hi = below ? above->offset : mid;
        } else if (!below) {
            if (reach < hi)
                return std::nullopt;  // a long stretch without frames: which side is the target on?
            hi = mid;                 // no frame starts in [mid, hi)
        }
    }

    // The frames between: the last key frame at or before the target.
    if (!WalkRising(walk, lo, hi, loWhole, loOrder, [&](const SeenFrame &f) {
            if (f.order > target)
                return false;
            consider(f);
            return true;
        }))
        return std::nullopt;

    // None there: look back from `lo` in windows twice as long each time,
    // down to the best key frame known, for the last one before `lo` (or
    // at it, when the search met the frame there from inside).
    int64_t end = loWhole ? lo : lo + 1;
    int64_t span = kSearchNarrowest;
    while (best.offset < end && lo - end < kSearchMaxBack) {
        const int64_t start = std::max(best.offset, lo - span);
        const int64_t bestBefore = best.offset;
        if (!WalkRising(walk, start, end, start == best.offset, INT64_MIN, [&](const SeenFrame &f) {
                if (f.order > target)
                    return false;
                consider(f);
                return true;
            }))
            return std::nullopt;
        if (best.offset != bestBefore)
            break;
        end = start;
        span *= 2;
    }
    return best;
}

}  // namespace playback

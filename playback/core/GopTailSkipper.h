// Fast play when decoding cannot keep up with the clock: each group of
// pictures keeps the head that can be decoded in time and drops the rest of
// it, packet by packet, up to the next key frame (the files' pictures each
// refer to the one before, so only a whole tail can go). Only fast play
// (faster than 1x) drops anything, so at 1x, and whenever decoding keeps up,
// every picture is decoded, and every key frame starts its group anew.
//
// The plan. At a group's key packet, before it is decoded, the group's
// pictures to decode are counted from what a picture costs (wall time per
// picture while decoding flat out) and the group's time at the current rate
// (PicturesToDecode): every group keeps about the same head, so the
// pictures shown are spread evenly over the file instead of whole groups
// going at once. How early or late the key packet itself came corrects the
// plan, within a bound, so that one slow group does not empty the next.
// Within a group the plan is made again only when its
// facts change (fast play begins, the rate changes, the next key frame's
// time becomes known, the first pictures' cost is measured): that is how the
// first group after Play is planned, letting its end come a little late
// rather than dropping a tail that the groups after can make up for.
//
// Two rules end a group early whatever the plan said: the next key frame
// would be more than kBehind late (the machine slowed down within the
// group), or a picture was shown more than kShownBehind late while decoding
// was ahead of showing (showing, not decoding, fell behind: a slow display
// callback). A late picture while decoding is behind is what the plan
// already counts with, and drops nothing by itself. Decoding runs ahead of
// showing: a late picture decoded before the last skip began says nothing
// about the pictures after it, so each picture carries the skip count of its
// decoding.
//
// Thread-safety: none; the thread that decodes owns it.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace playback {

class GopTailSkipper {
public:
    using Micros = std::chrono::microseconds;
    // A key frame later than this (wall time) means decoding fell behind;
    // plans let a delay up to this be made up by the groups after.
    static constexpr Micros kBehind{100'000};
    // A picture shown later than this, while decoding was ahead, means
    // showing fell behind: later than any delay a plan carries, by kBehind.
    static constexpr Micros kShownBehind = 2 * kBehind;
    // How late a plan lets the next key frame be: a little lateness, well
    // inside kBehind, rather than a few pictures dropped from a group that
    // nearly fits.
    static constexpr Micros kKeyLateness{25'000};
    // The pictures of a group when all of them are decoded.
    static constexpr int kWhole = INT_MAX;

    // What a plan is made from, in wall time at the current rate.
    struct Budget {
        Micros untilNextKey{0};  // from now until the next key frame is due (negative: overdue)
        Micros perPicture{0};    // what decoding one picture costs; zero while not measured
        int inFlight = 0;     // pictures in the codec whose pictures have not come out
        int pictures = 0;     // the group's pictures from this packet on, this one included
        // At a key packet: how long before its due time it was taken
        // (negative: after). Within a group (fast play began, the rate
        // changed), nothing.
        bool atKey = false;
        Micros keyLead{0};
    };

    // How many of the group's remaining pictures (this one first) to decode:
    // kWhole when they fit or nothing is measured yet, at least the key frame
    // at a key packet. The next key packet is aimed to be taken a little
    // before its time (the pictures still in the codec, and one more, come
    // out first; kKeyLateness less): the time until then is spent on
    // pictures.
    //
    // At a key packet the group's own time is spent, corrected for how far
    // from the aim this key packet came: half of a lead is spent as well,
    // half of a delay is made up, but by dropping no more than half as many
    // pictures again as the group drops anyway (so that its gap stays within
    // 1.5 times the even one; the rest is made up by the groups after it).
    // When the whole group fits in its time, decoding makes up a delay by
    // itself: only what is beyond kBehind is made up by dropping. Within a
    // group the next key frame may come up to kBehind late, the bound at
    // which KeyFrameAtRisk ends a group anyway: that is the first group of
    // fast play, whose pictures are measured only as it is decoded.
    static int PicturesToDecode(const Budget &b)
    {
        if (b.perPicture.count() <= 0 || b.pictures <= 0)
            return kWhole;
        const Micros inCodec = b.perPicture * (b.inFlight + 1);
        Micros spend = b.untilNextKey + kBehind - inCodec;
        if (b.atKey) {
            const Micros groupTime = b.untilNextKey - b.keyLead;
            const Micros behind = inCodec - kKeyLateness - b.keyLead;
            const auto fitting = std::max<int64_t>(0, groupTime.count() / b.perPicture.count());
            Micros madeUp = behind / 2;
            if (behind > Micros{0} && fitting >= b.pictures)
                madeUp = std::max(Micros{0}, behind - kBehind);
            else if (behind > Micros{0})
                madeUp = std::min(madeUp, b.perPicture * ((b.pictures - fitting) / 2));
            spend = groupTime - madeUp;
        }
        const auto fit = spend.count() <= 0 ? 0 : spend.count() / b.perPicture.count();
        if (fit >= b.pictures)
            return kWhole;
        return std::max(static_cast<int>(fit), b.atKey ? 1 : 0);
    }

    // Whether decoding one more picture before the next key frame would
    // make that key frame later than `keyDue`: `inFlight` pictures are
    // already in the codec, each costs `perPicture`. Time points are of any
    // one clock.
    template <typename TimePoint>
    static bool KeyFrameAtRisk(TimePoint now, TimePoint keyDue, Micros perPicture, int inFlight)
    {
        return now + perPicture * (inFlight + 2) > keyDue;
    }

    // A key packet comes next: its group starts, decoded whole until Plan
    // says otherwise. (Accept opens the group itself when this was not
    // called, for a caller that does not plan.)
    void NewGroup()
    {
        skipping_ = false;
        broken_ = false;
        keep_ = kWhole;
        taken_ = 0;
    }
    // From the next packet on (that one included), `pictures` more of the
    // current group are decoded (kWhole: all). A tail already dropped stays
    // dropped.
    void Plan(int pictures)
    {
        if (!skipping_)
            keep_ = pictures == kWhole || pictures > kWhole - taken_ ? kWhole : taken_ + pictures;
    }
    // Whether a packet is to be decoded: a key packet always, the group's
    // other packets while the plan lasts.
    bool Accept(bool key)
    {
        if (key && taken_ > 0)
            NewGroup();
        if (key) {
            skipping_ = false;
            broken_ = false;
        } else if (!skipping_ && taken_ >= keep_) {
            SkipRest();
        }
        if (skipping_) {
            broken_ = true;
            return false;
        }
        ++taken_;
        return true;
    }
    // Pictures of the current group taken so far, the key counted.
    int Taken() const { return taken_; }

    // Drops the rest of the current group from the next packet on.
    void SkipRest()
    {
        if (!skipping_) {
            skipping_ = true;
            ++skips_;
        }
    }
    int Skips() const { return skips_; }

    // A decoded picture was ready `lateness` after its due time (negative:
    // before it). `fast`: playing faster than 1x. `skips`: Skips() when it
    // was decoded. `decodingAhead`: the decoder waited for room for its
    // pictures since the last picture was judged, so the lateness is the
    // showing's, not the decoding's.
    void FrameReady(Micros lateness, bool fast, int skips, bool decodingAhead)
    {
        if (fast && decodingAhead && lateness > kShownBehind && skips == skips_)
            SkipRest();
    }

    // Packets of the current group were dropped: what follows up to the
    // next key frame cannot be decoded exactly.
    bool Broken() const { return broken_; }
    bool Skipping() const { return skipping_; }

    // Decoding goes on without skipping: a seek (decoding restarts at a key
    // frame), or fast play ended before anything was dropped.
    void Reset()
    {
        skipping_ = false;
        broken_ = false;
        keep_ = kWhole;
    }

private:
    bool skipping_ = false;
    bool broken_ = false;
    int skips_ = 0;
    int keep_ = kWhole;  // pictures of the current group to decode, the key counted
    int taken_ = 0;      // pictures of the current group decoded so far, the key counted
};

}  // namespace playback

// Fast play when decoding cannot keep up with the clock: the rest of the
// current group of pictures is dropped, packet by packet, up to the next key
// frame; that key frame is decoded again, and so is everything after it as
// long as the frames come in time. Only fast play (faster than 1x) skips, so
// at 1x (and whenever decoding keeps up) nothing is dropped, and the first
// key frame after a stall or a slow patch brings full decoding back.
//
// A skip starts in one of two ways. Planned: before each packet, when
// decoding it would leave too little time to have the next key frame ready
// when it is due (KeyFrameAtRisk); so each group keeps its head and loses
// only the tail that cannot be decoded in time, and the pictures shown stay
// spread over the file. Late: a picture shown more than kBehind after its
// due time (the next key frame's time is not known yet, or showing rather
// than decoding fell behind). Decoding runs
// ahead of showing: a late frame decoded before the last skip began says
// nothing about the frames after that skip, so each frame carries the skip
// count of its decoding.
//
// Thread-safety: none; the thread that decodes owns it.
#pragma once

#include <chrono>

namespace playback {

class GopTailSkipper {
public:
    // A frame later than this (wall time) when it is ready to be shown means
    // decoding is behind.
    static constexpr std::chrono::microseconds kBehind{100'000};

    // A decoded frame was ready `lateness` after its due time (negative:
    // before it). `fast`: playing faster than 1x. `skips`: Skips() when the
    // frame was decoded.
    void FrameReady(std::chrono::microseconds lateness, bool fast, int skips)
    {
        if (fast && lateness > kBehind && skips == skips_ && !skipping_) {
            skipping_ = true;
            ++skips_;
        }
    }
    int Skips() const { return skips_; }

    // Whether decoding one more frame before the next key frame would make
    // that key frame late: `inFlight` frames are already in the codec, each
    // frame costs `perFrame` of decoding, and the key frame is due at
    // `keyDue`. Time points are of any one clock.
    template <typename TimePoint>
    static bool KeyFrameAtRisk(TimePoint now, TimePoint keyDue, std::chrono::microseconds perFrame, int inFlight)
    {
        return now + perFrame * (inFlight + 2) > keyDue;
    }
    // Drops the rest of the current group of pictures from the next packet on.
    void SkipRest()
    {
        if (!skipping_) {
            skipping_ = true;
            ++skips_;
        }
    }

    // Whether a packet is to be decoded. A key packet ends a skip: its group
    // of pictures decodes whole again.
    bool Accept(bool key)
    {
        if (key) {
            skipping_ = false;
            broken_ = false;
            return true;
        }
        if (skipping_)
            broken_ = true;
        return !skipping_;
    }

    // Packets of the current group of pictures were dropped: what follows
    // up to the next key frame cannot be decoded exactly.
    bool Broken() const { return broken_; }
    bool Skipping() const { return skipping_; }

    // Decoding restarts at a key frame (a seek): nothing is missing.
    void Reset()
    {
        skipping_ = false;
        broken_ = false;
    }

private:
    bool skipping_ = false;
    bool broken_ = false;
    int skips_ = 0;
};

}  // namespace playback

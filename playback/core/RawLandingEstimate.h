// Where a raw H.264/H.265 stream lands beyond the part of its index read so
// far, and the numbers of what is decoded from there; no threads, no locks.
//
// A raw stream's pictures carry no times, and only counting them tells
// their numbers. A landing beyond the indexed part goes to the last key
// picture at or before the place the target would have if every picture
// from the last key frame known (the anchor) cost the least bytes seen at
// open, found by its start codes; that picture is numbered from the anchor
// at the most bytes seen. So the picture is at or before the target and
// its number at or below its true one, as long as the stream strays no
// further than it did at open. That number is the estimate: the pictures
// of the serials since are numbered from it until the index reaches its
// key picture (Settle), which tells by how much they are off; from then on
// what still comes from those serials is corrected (ShiftFor). A step back
// from an estimated key picture counts the pictures of the groups in
// between (WalkBack), so that it stays exact.
//
// The video thread owns one and carries its answers out: restarting the
// decoder, renumbering what it keeps (RawLandingEstimateTest checks the
// arithmetic on synthetic numbers).
#pragma once

#include <cstdint>
#include <optional>

#include "ByteSource.h"
#include "FFmpegPtr.h"
#include "FrameIndex.h"

namespace playback {

// What the reader measured of a raw stream at open (StreamInfo).
struct RawStream {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int64_t dataStart = 0;  // the first byte of the stream's data
    int64_t dataEnd = 0;    // one past its last
    double bytesPerPicture = 0;  // on average; 0: not measured (nothing to estimate with)
    double least = 0;            // the least over a run of groups
    double most = 0;             // the most over a run of groups
};

// The place `target` would have if every picture from `anchor` on cost
// `least` bytes, within the anchor and the stream's last byte.
int64_t RawAim(const KeyFrame &anchor, int64_t target, double least, int64_t dataEnd);
// The number of a picture starting at `offset` counted from `anchor` at
// `bytesPerPicture` (the most a picture costs), within the anchor's and
// the target's numbers: never above the true one while the stream costs no
// more than that.
int64_t RawNumber(const KeyFrame &anchor, int64_t offset, double bytesPerPicture, int64_t target);

class RawLandingEstimate {
public:
    // A key picture decoding starts at, with the number it was given.
    struct Key {
        int64_t offset = 0;  // its access unit
        int64_t slice = 0;   // its first slice
        int64_t number = 0;
        // As a key frame to restart decoding at (no times: a raw stream's
        // are its numbers at the frame rate).
        KeyFrame Frame(int64_t frameUs) const
        {
            return KeyFrame{offset, AV_NOPTS_VALUE, AV_NOPTS_VALUE, number, number * frameUs};
        }
    };
    // How a landing beyond the indexed part starts.
    struct Ahead {
        enum class Kind {
            Unknown,  // no key picture found where the search looked: the index will tell
            Anchor,   // decode from the anchor (the target is at or before it, or no key picture follows it)
            Key,      // decode from `key`, numbered by an estimate
        };
        Kind kind = Kind::Unknown;
        Key key{};
    };

    // A key picture was landed on with an estimated number; the pictures
    // of `serial` and later are numbered from it.
    void Begin(int serial, const Key &key) { estimate_ = Estimate{serial, key}; }
    // Decoding restarts elsewhere: no estimate, nothing to correct.
    void Forget()
    {
        estimate_.reset();
        shift_.reset();
    }
    // The numbers shown come from an estimate the index has not settled yet.
    bool Estimating() const { return estimate_.has_value(); }

    // A target before the estimated key picture: the key picture at or
    // before it, found by going back from the estimated one group by group
    // (at most kRawKeyLookBack bytes), counting the pictures between;
    // nothing when that does not reach it (or when nothing is estimated).
    std::optional<Key> WalkBack(ByteSource &source, const RawStream &stream, int64_t target) const;
    // A target beyond the indexed part, from `anchor`, the last key frame
    // whose number is known.
    static Ahead PlanAhead(ByteSource &source, const RawStream &stream, const KeyFrame &anchor, int64_t target);

    // Once `index` (the newest there is; `complete`: no more will come)
    // reaches the estimated key picture: by how much the numbers from it
    // are off (0 when they were right), after which the estimate is gone
    // and ShiftFor corrects what comes. Nothing while the index has not got
    // that far; the estimate is dropped (the numbers stay estimates) when
    // the index never will, or has no key frame there (damage).
    std::optional<int64_t> Settle(const FrameIndex *index, bool complete);
    // What to add to the number of a picture decoded for `serial`; nothing
    // when it needs no correction.
    std::optional<int64_t> ShiftFor(int serial) const
    {
        if (shift_ && serial >= shift_->firstSerial)
            return shift_->by;
        return std::nullopt;
    }

private:
    struct Estimate {
        int firstSerial = 0;
        Key key;
    };
    struct Shift {
        int firstSerial = 0;
        int64_t by = 0;
    };
    std::optional<Estimate> estimate_;
    std::optional<Shift> shift_;
};

}  // namespace playback

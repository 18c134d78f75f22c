// The decoded pictures the video thread keeps: those of the current group of
// pictures up to the one on display, so that a step back inside the group is
// a lookup, and those decoded ahead of it. One trim, after every change:
// pictures before the key frame of the one on display go, beyond the memory
// bound the oldest go too, and so do those more than `maxBehind` pictures
// behind the one on display (while playing, few are kept: a step back after
// a pause decodes the group again rather than holding a whole group of
// full-size pictures all the time); never the one on display or those after.
// Before a picture is shown (decoding towards a seek's target) only the bound
// applies, and the newest picture always stays.
//
// Thread-safety: none; the video thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "FFmpegPtr.h"

namespace playback {

struct CachedFrame {
    AVFramePtr frame;
    int64_t number = 0;
    int64_t timeUs = 0;
    size_t bytes = 0;
    bool key = false;
    int skips = 0;  // see DecodedFrame
    int64_t wallClockMs = -1;  // see DecodedFrame
};

class FrameCache {
public:
    explicit FrameCache(size_t maxBytes) : maxBytes_(maxBytes) {}

    void Append(CachedFrame frame)
    {
        bytes_ += frame.bytes;
        frames_.push_back(std::move(frame));
        Trim();
    }
    // The picture at `position` is now the one on display.
    void Show(size_t position)
    {
        position_ = position;
        Trim();
    }
    void SetMaxBehind(size_t maxBehind)
    {
        maxBehind_ = maxBehind;
        Trim();
    }
    void Clear()
    {
        frames_.clear();
        bytes_ = 0;
        position_.reset();
    }

    std::optional<size_t> Position() const { return position_; }
    const CachedFrame &Current() const { return frames_[*position_]; }
    // Pictures decoded after the one on display.
    size_t Ahead() const { return frames_.size() - (position_ ? *position_ + 1 : 0); }
    std::optional<size_t> Find(int64_t number) const
    {
        for (size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i].number == number)
                return i;
        return std::nullopt;
    }
    // Every picture's number moves by `by`, its time following at `frameUs`
    // a frame (a raw stream's numbering, corrected once it is known).
    void Renumber(int64_t by, int64_t frameUs)
    {
        for (CachedFrame &f : frames_) {
            f.number += by;
            f.timeUs = f.number * frameUs;
        }
    }
    size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    const CachedFrame &operator[](size_t i) const { return frames_[i]; }
    const CachedFrame &front() const { return frames_.front(); }
    const CachedFrame &back() const { return frames_.back(); }

private:
    void Trim()
    {
        if (!position_) {
            // Decoding towards a target (a seek, a step back into an earlier
            // group): nothing is on display yet and only the newest picture
            // will be. The bound holds here too, or a long group of large
            // pictures would all be kept; a later step back past what was
            // dropped decodes the group again.
            size_t drop = 0;
            while (bytes_ > maxBytes_ && drop + 1 < frames_.size())
                bytes_ -= frames_[drop++].bytes;
            frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(drop));
            return;
        }
        size_t keep = 0;  // the first picture kept
        for (size_t i = *position_ + 1; i-- > 0;) {
            if (frames_[i].key) {
                keep = i;
                break;
            }
        }
        size_t bytes = bytes_;
        for (size_t i = 0; i < keep; ++i)
            bytes -= frames_[i].bytes;
        while ((bytes > maxBytes_ || *position_ - keep > maxBehind_) && keep < *position_)
            bytes -= frames_[keep++].bytes;
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(keep));
        bytes_ = bytes;
        *position_ -= keep;
    }

    const size_t maxBytes_;
    size_t maxBehind_ = SIZE_MAX;
    std::deque<CachedFrame> frames_;
    size_t bytes_ = 0;
    std::optional<size_t> position_;
};

}  // namespace playback

// Seeking by time before the frame index exists: the key frame to decode
// from is found with a few small reads, not a walk through the file.
//
// A binary search over byte offsets: at each probe the reader finds the next
// frame (skipping what holds none, as reading does) and tells its time; the
// range where the target lies halves each time. Then a short walk forward
// finds the last key frame at or before the target, and, where key frames
// are far apart, windows twice as long each time look back for it. A file
// of 4 GiB takes about 16 probes of one 64-KiB read each.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace playback {

// A video frame as the search meets it.
struct SeenFrame {
    int64_t offset = 0;  // where the frame starts in the file
    int64_t order = 0;   // its decoding time: never falls in file order
    int64_t time = 0;    // its presentation time (what a seek by time targets)
    bool key = false;    // decoding can start here
    // The reader met the frame from its start (not from a point inside it
    // where a search landed): only such a key frame can be gone back to.
    bool whole = true;
};

// Tells `seen` each video frame in file order (until it answers false).
using SeenFrameSink = std::function<bool(const SeenFrame &)>;

// Walks the data from `from` and tells `sink` every video frame that starts
// before `to` (looking for no frame beyond it). `atFrame`: a frame starts
// exactly at `from` (else `from` may lie anywhere, and the reader looks for
// the next frame, as after damage).
// False when the source failed or a frame's time cannot be known for sure;
// the search then gives up.
using FrameWalk = std::function<bool(int64_t from, int64_t to, bool atFrame, const SeenFrameSink &sink)>;

// Tunables of the search.
inline constexpr int64_t kSearchLook = 16 << 10;       // how far past its offset a probe looks
inline constexpr int64_t kSearchNarrowest = 64 << 10;  // the binary search stops at a range this short
inline constexpr int64_t kSearchMaxBack = 32 << 20;    // how far back a key frame is looked for
inline constexpr int64_t kSearchMaxScan = 4 << 20;     // how far a probe looks for a frame through damage

// The last key frame whose time is at or before `target` (never one after
// it), between `first` (the recording's first key frame) and `dataEnd`;
// `first` when the target lies before it. Nothing when the walk failed, a
// probe found no frame within kSearchMaxScan (damage longer than that), or
// the frames' decoding times fell where the search looked (below the
// times of frames before them: a clock set back, a recording appended to
// another): the times do not tell where the target lies, and the caller
// waits for the index. Times that fall only between the places it looked
// go unseen. Where key frames lie further
// apart than kSearchMaxBack, the answer is an earlier key frame (decoding
// then runs on to the target).
std::optional<SeenFrame> FindKeyFrameAtOrBefore(const FrameWalk &walk, const SeenFrame &first, int64_t dataEnd,
                                                int64_t target);

}  // namespace playback

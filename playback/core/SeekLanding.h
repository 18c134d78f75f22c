// Where a seek or a step lands, decided without threads or locks.
//
// The video thread owns the landing under way. When a landing starts,
// PlanLanding says how to reach the target from what the thread knows (the
// index if complete, the frame on display, whether the recording has time
// stamps); while it runs, Landing::OnDecoded says what each decoded picture
// (or the end) means for it. The video thread carries the answers out:
// restarting the decoder, seeking the reader, showing a picture. So every
// landing can be checked on synthetic frame lists (SeekLandingTest).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "CommandReply.h"
#include "FrameIndex.h"

namespace playback {

// Without the index, a target this near is decoded to.
inline constexpr int64_t kDecodeOnUs = 2'000'000;
// A seek by time that overshot goes back this far first.
inline constexpr int64_t kTimeSeekBackoffUs = 1'000'000;

// What the video thread knows when a landing starts.
struct LandingFacts {
    const FrameIndex *index = nullptr;  // the complete index, else null
    bool indexFinished = false;         // no index will come beyond `index`
    int64_t current = -1;               // the number of the picture on display; -1: none
    bool canDecodeOn = false;           // decoding on from `current` reaches later pictures
    int64_t frameUs = 40'000;
    bool timestamps = true;             // the reader can seek by time
    bool raw = false;                   // a raw stream that lands by its bytes (before its index)
    std::optional<KeyFrame> firstKey;   // the first key frame the decoder met
};

// How a landing starts.
struct LandingStart {
    enum class Kind {
        Fail,        // nothing to land on
        DecodeOn,    // keep decoding from the picture on display
        Restart,     // decode from `key`
        TimeSeek,    // the reader seeks by time to `timeUs`
        Raw,         // by the stream's bytes; when that cannot be done, plan again without `raw`
        AwaitIndex,  // nothing to seek by until the index is complete
    };
    Kind kind = Kind::Fail;
    KeyFrame key{};
    int64_t timeUs = 0;
};

// The target a landing goes to: within the index when it is complete,
// else anything from 0 on.
int64_t ClampTarget(int64_t target, const FrameIndex *index);
LandingStart PlanLanding(int64_t target, const LandingFacts &facts);
// A raw stream's landing through `partial`, the part of the index read so
// far: exact for a target before its last key frame (whose group is
// complete); nothing for a target beyond, which lands by the stream's
// bytes. `estimated`: the picture on display is numbered by an estimate
// (decoding on from it would carry the estimate on).
std::optional<LandingStart> PlanThroughPartial(int64_t target, const FrameIndex *partial, const LandingFacts &facts,
                                               bool estimated);

// A landing under way (video thread only).
struct Landing {
    int64_t target = 0;
    bool step = false;  // a step forward: the end of the file is a failure
    std::shared_ptr<CommandReply> done;
    bool awaitingIndex = false;  // nothing to seek by until the index is complete
    int64_t timeSeekUs = -1;     // where a seek by time went (no index yet); -1: none
    bool sawFrame = false;       // a frame came since that seek

    enum class Step {
        Continue,    // keep the picture, decode the next one
        Land,        // keep the picture and show it: the landing is done
        LandOnLast,  // the end: show the last picture kept, the landing is done
        Fail,        // the end with nothing to show (or a step past the end)
        AwaitIndex,  // the reader could not seek by time: wait for the index
        LookBack,    // the seek by time went too far: seek by time again to *lookBackUs
    };
    // What a decoded picture numbered `number` (or, when `end`, the end of
    // the pictures) means; `haveFrames`: pictures are kept to show.
    Step OnDecoded(bool end, int64_t number, bool haveFrames, bool indexFinished, int64_t frameUs,
                   int64_t *lookBackUs);
    // The landing now goes by time, to `timeUs`.
    void SeekingByTime(int64_t timeUs)
    {
        timeSeekUs = timeUs;
        sawFrame = false;
    }
};

}  // namespace playback

// Clips of recordings in containers only libavformat reads (MP4, MKV, AVI,
// MPEG-TS, MPEG-PS, FLV, ASF, raw H.264/H.265). Their bytes between two key
// frames are no file of their own: the container keeps its index, sizes and
// headers elsewhere. The clip is written again by libavformat as a file of
// the recording's own container, the packets copied unchanged (nothing is
// decoded or encoded).
//
// The libraries name the clip's key frames by byte offset, as their readers
// saw the packets; libavformat reads the recording again and finds the same
// packets by the same offsets: the clip runs from the video key frame at
// `startOffset` up to, not including, the video frame at `endOffset` (the
// end of the recording when that lies past every frame), with the sound
// that plays meanwhile. Its time stamps count from its first picture.
#pragma once

#include <cstdint>
#include <string>

#include "ClipCopy.h"

struct RemuxOutcome {
    ClipFailure failure = ClipFailure::None;
    std::string detail;  // what libavformat said, may be empty
};

// Writes the clip to `clip` (created or replaced). ContainerNotWritable when
// libavformat cannot write the recording's container (or not with its
// codecs), NoPicture when no key frame lies at or after `startOffset`,
// TargetUnwritable when `clip` cannot be written.
RemuxOutcome RemuxClip(const std::string &recording, const std::string &clip, int64_t startOffset,
                            int64_t endOffset);

// Whether `clip` is a file of the container of `recording` that libavformat
// opens and whose first pictures decode. `why` says what failed.
bool RemuxedClipReopens(const std::string &clip, const std::string &recording, std::string &why);

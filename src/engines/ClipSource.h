// What a clip needs to know about the recording it is cut from, and the
// check that a clip written of it opens again. Both go through the container
// readers the playback libraries read recordings with, so the player judges
// a file exactly as its libraries do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "FFmpegPtr.h"

enum class RecordingContainer {
    Unreadable,  // no reader opens it
    Series,      // one of the device series' containers: cut by copying bytes
    FFmpeg,      // a container only libavformat reads: cut by writing packets again
};

struct RecordingKind {
    RecordingContainer container = RecordingContainer::Unreadable;
    std::string format;      // the reader that opens it ("hik", "dah", ..., "ffmpeg")
    int series = -1;         // its device series; -1 for FFmpeg's containers
    int64_t headLength = 0;  // the file's own head; 0 when it has none
};

// Decided by the recording's first bytes (the readers' probes), then by
// which reader opens it: the generic one means libavformat's probe chose.
RecordingKind IdentifyRecording(const std::string &path);

// Whether `clip` opens with the reader of `recording` (the same container)
// and at least one of its pictures decodes. `why` says what failed.
bool SeriesClipReopens(const std::string &clip, const RecordingKind &recording, std::string &why);

// Feeds the decoder for `video` the packets `next` hands out (null at the
// end) until a whole picture comes out; a bounded number of packets, then
// the decoder is drained. True when a picture decoded without damage.
bool DecodesAPicture(const AVCodecParameters &video, const std::function<playback::AVPacketPtr()> &next);

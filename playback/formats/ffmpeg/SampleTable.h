// The frame list an MP4 or MOV file carries in its sample tables, which
// libavformat reads with the file's head: every frame's time, place and key
// flag without reading the frames. For a recording of hours that is the
// whole frame index at once instead of a read of gigabytes.
#pragma once

#include <cstdint>
#include <vector>

#include "ContainerReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace playback {

// The video frames of `stream` in decoding order, as reading every packet
// would list them (without the recorder's clock), when the container is
// MP4/MOV and its table is whole: as many entries as the head says frames,
// none that an edit list drops, every frame's bytes inside the first
// `dataEnd` bytes of the file, times that only rise. Empty otherwise (a
// fragmented file, whose table grows as it is read, a file cut short, any
// other container). Entries without bytes are left out, as reading skips
// such packets. pts is set to the decoding time: the caller checks that the
// packets agree (no reordering).
std::vector<IndexedFrame> SampleTableFrames(const AVFormatContext &ctx, const AVStream &stream, int64_t dataEnd);

}  // namespace playback

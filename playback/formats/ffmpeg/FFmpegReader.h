// The generic container reader: everything libavformat opens (MP4, AVI, MKV,
// MPEG-PS/TS, raw H.264/H.265, ...), read through our ByteSource so that
// files and the stream-mode buffer are handled alike.
#pragma once

#include <memory>
#include <string>

#include "ContainerReader.h"

namespace playback {

struct FFmpegReaderOptions {
    const char *forcedFormat = nullptr;  // a libavformat demuxer name, or probe
    int64_t headLength = 0;              // bytes of file head before the data
};

// Null when libavformat cannot read it; then `why` (when given) says why.
std::unique_ptr<ContainerReader> OpenFFmpegReader(std::unique_ptr<ByteSource> source,
                                                  const FFmpegReaderOptions &options = {}, Failure *why = nullptr);

}  // namespace playback

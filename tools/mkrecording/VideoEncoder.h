// H.264 (libx264), H.265 (libx265) or MPEG-4 part 2 (FFmpeg's mpeg4) encoding of YUV 4:2:0 pictures through
// libavcodec, giving access units with in-band parameter sets (Annex B for
// H.264/H.265) and
// closed groups of pictures, timestamps in 90 kHz ticks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FFmpegPtr.h"
#include "RecordingFormat.h"

struct VideoEncoderSettings {
    VideoCodecKind codec = VideoCodecKind::H264;
    int width = 0;
    int height = 0;
    int frameRateNum = 25;
    int frameRateDen = 1;
    int gop = 25;      // frames from one key frame to the next
    int bframes = 0;   // B-frames between reference frames
    int crf = 23;      // constant quality; lower is better
    std::string preset = "veryfast";
};

class VideoEncoder {
public:
    // Null with a reason in `error` when the encoder cannot be set up.
    static std::unique_ptr<VideoEncoder> Create(const VideoEncoderSettings &settings,
                                                std::string &error);

    // Encodes picture number `index` (a YUV420P frame of the configured size),
    // or drains the encoder when `frame` is null. Appends finished packets.
    bool Encode(AVFrame *frame, int64_t index, std::vector<EncodedPacket> &out, std::string &error);

    const AVCodecContext *Context() const { return context_.get(); }

private:
    explicit VideoEncoder(playback::AVCodecContextPtr context) : context_(std::move(context)) {}

    playback::AVCodecContextPtr context_;
    playback::AVPacketPtr packet_{av_packet_alloc()};
};

// A YUV420P frame of the given size, or null.
playback::AVFramePtr AllocateYuvFrame(int width, int height);

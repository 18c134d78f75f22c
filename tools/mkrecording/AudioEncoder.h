// Sound encoding through libavcodec: G.711 A-law or mu-law (8 kHz mono) or AAC
// (with ADTS headers, as program streams carry it). Takes interleaved 16-bit
// samples in any amounts and cuts them into frames; timestamps are 90 kHz
// ticks counted from the first sample.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FFmpegPtr.h"
#include "RecordingFormat.h"

class AudioEncoder {
public:
    static std::unique_ptr<AudioEncoder> Create(AudioCodecKind codec, int sampleRate, int channels,
                                                std::string &error);

    bool Encode(const int16_t *samples, int count, std::vector<EncodedPacket> &out,
                std::string &error);
    // Encodes what is buffered (the last frame padded with silence) and drains.
    bool Finish(std::vector<EncodedPacket> &out, std::string &error);

    int SampleRate() const { return context_->sample_rate; }
    int Channels() const { return channels_; }

private:
    AudioEncoder(playback::AVCodecContextPtr context, AudioCodecKind codec, int channels, int frameSize);
    bool EncodeFrame(const int16_t *samples, int count, std::vector<EncodedPacket> &out, std::string &error);
    bool Receive(std::vector<EncodedPacket> &out, std::string &error);

    playback::AVCodecContextPtr context_;
    AudioCodecKind codec_;
    int channels_;
    int frameSize_;             // samples per channel in one frame
    std::vector<int16_t> pending_;  // interleaved samples not yet encoded
    int64_t samplesOut_ = 0;  // samples per channel in the packets so far
    playback::AVFramePtr frame_{av_frame_alloc()};
    playback::AVPacketPtr packet_{av_packet_alloc()};
};

// The 7-byte ADTS header of an AAC frame of `payloadSize` bytes.
std::vector<uint8_t> AdtsHeader(int profile, int sampleRate, int channels, size_t payloadSize);

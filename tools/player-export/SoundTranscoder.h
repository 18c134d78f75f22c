// Sound that the chosen container cannot carry as recorded (G.711 A-law or
// µ-law, PCM, G.726, ... in MP4) is made AAC with FFmpeg's native encoder:
// decoded, resampled to planar float by libswresample, cut into the
// encoder's frames of 1024 samples and encoded. The sound keeps its place in
// time: a short hole in it is filled with silence, a long one (a pause in
// the recording) starts the samples again at the next sound's time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FFmpegPtr.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace player_export {

class SoundTranscoder {
public:
    // Null, with the reason, when the sound cannot be decoded or encoded.
    // `globalHeader`: the container wants the encoder's set-up in the stream
    // header (MP4, MKV).
    static std::unique_ptr<SoundTranscoder> Open(const AVCodecParameters &in, AVRational inTimeBase,
                                                 bool globalHeader, std::string &why);
    ~SoundTranscoder();
    SoundTranscoder(const SoundTranscoder &) = delete;
    SoundTranscoder &operator=(const SoundTranscoder &) = delete;

    // The encoded stream: its parameters and the time base of its packets.
    const AVCodecParameters &OutputParameters() const { return *outParams_; }
    AVRational OutputTimeBase() const;

    // Adds a packet of the recorded sound (its time in the input time base;
    // AV_NOPTS_VALUE: right after the previous one) and hands out the AAC
    // packets that are ready. False on an encoder failure; a packet that does
    // not decode is skipped.
    bool Push(const AVPacket &packet, std::vector<playback::AVPacketPtr> &out);
    // Encodes what is left at the end.
    bool Finish(std::vector<playback::AVPacketPtr> &out);

private:
    SoundTranscoder() = default;
    bool Add(const AVFrame &decoded, std::vector<playback::AVPacketPtr> &out);
    bool EncodeWhole(std::vector<playback::AVPacketPtr> &out, bool all);
    bool Send(const AVFrame *frame, std::vector<playback::AVPacketPtr> &out);
    bool PadToFrame();

    AVRational inTimeBase_{1, 1};
    playback::AVCodecContextPtr decoder_;
    playback::AVCodecContextPtr encoder_;
    playback::SwrContextPtr resampler_;
    playback::AVCodecParametersPtr outParams_;
    AVAudioFifo *fifo_ = nullptr;
    playback::AVFramePtr decoded_;
    int64_t fifoStart_ = AV_NOPTS_VALUE;  // time of the FIFO's first sample, in samples
};

}  // namespace player_export

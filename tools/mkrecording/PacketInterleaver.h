// Puts encoded video and audio packets into a series writer in time order,
// shifting all timestamps by one offset so that no decoding time is negative
// (encoders with B-frames start decoding before presentation time zero).
// Audio waits in a queue until the video has reached its time.
#pragma once

#include <deque>

#include "SeriesWriter.h"

class PacketInterleaver {
public:
    explicit PacketInterleaver(SeriesWriter &writer) : writer_(writer) {}

    bool PushVideo(EncodedPacket packet);
    bool PushAudio(EncodedPacket packet);
    // Writes the audio still queued.
    bool Finish();

    int64_t Offset() const { return offset_; }
    int VideoPackets() const { return videoPackets_; }

private:
    bool WriteAudioUpTo(int64_t time, bool all);

    SeriesWriter &writer_;
    std::deque<EncodedPacket> audio_;  // timestamps not yet shifted
    bool videoStarted_ = false;
    int64_t offset_ = 0;
    int videoPackets_ = 0;
};

/*
 * Writes video packets as they come and holds audio packets back, so that the writer gets both in
 * time order. Each video packet first releases the queued audio whose unshifted pts is at or
 * before its own dts, and only then is written itself. The offset is fixed by the first video
 * packet and added to both streams. Finish then writes whatever audio is still queued.
 */
#include "PacketInterleaver.h"

#include <utility>

bool PacketInterleaver::PushVideo(EncodedPacket packet)
{
    if (!videoStarted_) {
        videoStarted_ = true;
        // The offset is fixed once, from the first video packet. For example, a first dts of -7200
        // (B-frames) gives an offset of 7200, while a first dts of 0 or more gives 0.
        offset_ = packet.dts < 0 ? -packet.dts : 0;
    }
    if (!WriteAudioUpTo(packet.dts, false))
        return false;
    packet.pts += offset_;
    packet.dts += offset_;
    ++videoPackets_;
    return writer_.WriteVideo(packet);
}

bool PacketInterleaver::PushAudio(EncodedPacket packet)
{
    audio_.push_back(std::move(packet));
    return true;
}

bool PacketInterleaver::WriteAudioUpTo(int64_t time, bool all)
{
    // The pts is compared before the shift, because video dts values passed in are also unshifted
    // at this point.
    while (!audio_.empty() && (all || audio_.front().pts <= time)) {
        EncodedPacket packet = std::move(audio_.front());
        audio_.pop_front();
        packet.pts += offset_;
        packet.dts = packet.pts;
        // Audio that lands before time zero even after the shift is dropped rather than written.
        if (packet.pts < 0)
            continue;  // before the start of the recording
        if (!writer_.WriteAudio(packet))
            return false;
    }
    return true;
}

// The time argument is ignored because all is true, so this drains the whole queue.
bool PacketInterleaver::Finish() { return WriteAudioUpTo(0, true); }

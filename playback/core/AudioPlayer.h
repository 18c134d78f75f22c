// The sound of a port: its own thread takes audio packets from the reader's
// queue, decodes them, resamples them to 16-bit stereo or mono and hands
// them to SDL (AudioOutput) a little ahead of the clock. Sound is heard only
// while playing at normal speed with the sound on; otherwise packets are
// consumed silently in step with the clock, so that sound comes back in
// place. Packets of an older serial (before a seek) are dropped.
//
// Thread-safety: the setters, Quit and Start from any thread (Start starts
// the thread at most once, whichever caller comes first, and never after
// Quit); Join from the owner after Quit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "AudioOutput.h"
#include "ContainerReader.h"
#include "PacketQueue.h"
#include "PlaybackClock.h"

namespace playback {

class Decoder;

class AudioPlayer {
public:
    AudioPlayer(PacketQueue &packets, const PlaybackClock &clock) : packets_(packets), clock_(clock) {}
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer &) = delete;
    AudioPlayer &operator=(const AudioPlayer &) = delete;

    // Starts the thread for the sound of `info` (which outlives it), when
    // there is sound. `videoStartPts` answers the video stream's first time
    // (sound is timed against it). True when this call started it; a second
    // call, or one after Quit, starts nothing.
    bool Start(const StreamInfo &info, std::function<int64_t()> videoStartPts);
    void Quit();
    void Join();

    void SetPlaying(bool playing);
    void SetRateLevel(int level);
    void SetSerial(int serial);
    void SetSound(bool on);
    void SetVolume(uint16_t volume);

private:
    template <typename T>
    void Change(T &setting, T value);
    void Run();
    bool Audible() const;  // mutex_ held
    bool Halted() const;   // quit, or not playing
    int CurrentSerial() const;
    bool WaitForPlay();
    bool Hold(std::optional<QueuedPacket> &held);
    bool WaitUntilDue(int64_t timeUs, int serial);
    void PlayPacket(Decoder &decoder, const QueuedPacket &item, int64_t timeUs, AVFrame &frame);
    void Play(AVFrame &frame);

    PacketQueue &packets_;
    const PlaybackClock &clock_;
    const StreamInfo *info_ = nullptr;
    std::function<int64_t()> videoStartPts_;

    // State set by the pipeline (mutex_).
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool quit_ = false;
    bool playing_ = false;
    int rateLevel_ = 0;
    int serial_ = 0;
    bool soundOn_ = false;
    uint16_t volume_ = 0xFFFF;

    // The player's thread only.
    SwrContextPtr swr_;
    int outChannels_ = 0;
    std::vector<int16_t> pcm_;
    AudioOutput output_;

    // Start and Join take the thread under startMutex_: assigning to a
    // std::thread that already runs one ends the process.
    std::mutex startMutex_;
    std::thread thread_;
};

}  // namespace playback

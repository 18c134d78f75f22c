// Sound output of a port through SDL2: a bounded buffer of 16-bit samples
// that SDL's own thread drains, scaled by the port's volume (0..65535).
// Where the machine has no sound device, SDL's dummy driver is used, which
// drains in real time: a missing device never stops playback.
//
// Thread-safety: Write/Clear/SetPaused/SetVolume from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace playback {

class AudioOutput {
public:
    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Opens a device for interleaved signed 16-bit samples.
    bool Open(int sampleRate, int channels);
    void Close();
    bool IsOpen() const { return device_ != 0; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }

    // Appends samples; the oldest are dropped beyond half a second.
    void Write(const int16_t *samples, size_t count);
    void Clear();
    void SetPaused(bool paused);
    void SetVolume(uint16_t volume) { volume_.store(volume); }
    size_t QueuedSamples() const;

private:
    static void Callback(void *self, uint8_t *stream, int length);

    uint32_t device_ = 0;  // an SDL_AudioDeviceID; 0: none
    int sampleRate_ = 0;
    int channels_ = 0;
    mutable std::mutex mutex_;
    std::deque<int16_t> samples_;
    std::atomic<uint16_t> volume_{0xFFFF};
};

}  // namespace playback

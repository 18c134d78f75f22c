#include "AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace playback {
namespace {

// SDL's audio subsystem is process-wide: started once, by the first port
// that wants sound, with the dummy driver when no real device answers.
// Stops SDL's audio when the library is unloaded, after every port closed.
struct SdlAudioShutdown {
    ~SdlAudioShutdown()
    {
        if (SDL_WasInit(SDL_INIT_AUDIO))
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();  // nothing else of SDL in use: free what it keeps
    }
};

bool StartSdlAudio()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        static SdlAudioShutdown shutdown;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            started = true;
            return;
        }
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    });
    return started;
}

// A driver that started but has no device to offer (a machine without a
// sound card): fall back to the dummy driver once, for every port.
bool SwitchToDummyDriver()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const char *current = SDL_GetCurrentAudioDriver();
    if (current && std::string(current) == "dummy")
        return false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(int sampleRate, int channels)
{
    Close();
    if (sampleRate <= 0 || channels <= 0 || !StartSdlAudio())
        return false;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &AudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0 && SwitchToDummyDriver())
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0)
        return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOutput::Close()
{
    if (device_ != 0) {
        if (SDL_WasInit(SDL_INIT_AUDIO))
            SDL_CloseAudioDevice(device_);  // waits for the callback to finish
        device_ = 0;
    }
    Clear();
}

void AudioOutput::Write(const int16_t *samples, size_t count)
{
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
    const size_t limit = static_cast<size_t>(std::max(sampleRate_ * channels_ / 2, 1));
    if (samples_.size() > limit)
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - limit));
}

void AudioOutput::Clear()
{
    std::lock_guard lock(mutex_);
    samples_.clear();
}

void AudioOutput::SetPaused(bool paused)
{
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

size_t AudioOutput::QueuedSamples() const
{
    std::lock_guard lock(mutex_);
    return samples_.size();
}

void AudioOutput::Callback(void *user, uint8_t *stream, int length)
{
    auto *self = static_cast<AudioOutput *>(user);
    auto *out = reinterpret_cast<int16_t *>(stream);
    const size_t wanted = static_cast<size_t>(length) / sizeof(int16_t);
    const int volume = self->volume_.load();
    std::lock_guard lock(self->mutex_);
    const size_t n = std::min(wanted, self->samples_.size());
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>((static_cast<int32_t>(self->samples_[i]) * volume) / 65535);
    self->samples_.erase(self->samples_.begin(), self->samples_.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(out + n, out + wanted, int16_t{0});  // silence when starved
}

}  // namespace playback

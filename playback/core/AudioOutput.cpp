#include "AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Diagnostics.h"

namespace playback {
namespace {

constexpr const char *kDummyDriver = "dummy";

// SDL is one shared library per process, while every playback library has its
// own copy of this core. So the process-wide state lives in SDL itself: the
// audio subsystem is reference-counted (each copy holds one reference, taken
// by its first port that wants sound and given back when the copy is
// unloaded), and the driver in use, read back with SDL_GetCurrentAudioDriver,
// tells every copy whether the dummy fallback has already been made. The
// environment is never changed: the fallback goes through SDL's own hint.
//
// This copy's reference, given back when the library is unloaded (after every
// port closed). A copy that never got one gives nothing back, so it cannot
// stop the sound of another copy.
struct SdlAudioReference {
    bool held = false;
    ~SdlAudioReference()
    {
        if (!held)
            return;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();  // nothing else of SDL in use: free what it keeps
    }
};

bool IsDummyDriver()
{
    const char *current = SDL_GetCurrentAudioDriver();
    return current && std::strcmp(current, kDummyDriver) == 0;
}

// Takes this copy's reference to SDL's audio, once. When no driver starts at
// all (the one SDL_AUDIODRIVER names is missing, no sound server), the dummy
// driver is chosen through the hint, which outranks the environment variable.
bool StartSdlAudio()
{
    static std::once_flag once;
    static SdlAudioReference reference;
    std::call_once(once, [] {
        // Starting audio starts SDL's events too, which by default catch SIGINT
        // and SIGTERM and turn them into SDL quit events nobody here reads: the
        // host program would no longer stop on Ctrl+C or kill. Signals are the
        // host's business, so SDL is asked to install no handlers.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            reference.held = true;
            return;
        }
        Diagnose("sound: no audio driver starts (%s); using the dummy driver", SDL_GetError());
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, kDummyDriver, SDL_HINT_OVERRIDE);
        reference.held = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!reference.held)
            Diagnose("sound: the dummy driver does not start either (%s)", SDL_GetError());
    });
    return reference.held;
}

// A driver that started but has no device to offer (a machine without a
// sound card): switch the process to the dummy driver, keeping the subsystem's
// references. Once made, by any copy, the switch is seen in the current driver
// and not made again.
bool SwitchToDummyDriver()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (IsDummyDriver())
        return false;
    Diagnose("sound: driver %s has no device (%s); using the dummy driver",
             SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "(none)", SDL_GetError());
    return SDL_AudioInit(kDummyDriver) == 0;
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

#include "AudioOutput.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Diagnostics.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace playback {
namespace {

constexpr const char *kDummyDriver = "dummy";

// ThreadSanitizer does not see an flock as a lock: tell it that taking and
// giving back the process-wide lock orders what the copies do in SDL. The
// address of SDL_Init names the lock, the same in every copy.
void AnnounceLockTaken()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(reinterpret_cast<void *>(&SDL_Init));
#endif
}

void AnnounceLockGivenBack()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(reinterpret_cast<void *>(&SDL_Init));
#endif
}

// SDL is one shared library per process, while every playback library has its
// own copy of this core, statics included. SDL's audio set-up and teardown are
// not thread-safe, and a driver change (re-initialising the subsystem) closes
// every open device of the process, whoever opened it. So:
//
// - Every SDL audio set-up, teardown, device open and device close of the
//   process happens under one lock, ProcessAudioLock, shared by all copies.
// - The driver is chosen once, by the copy that brings the subsystem up from
//   nothing, before any device of the process can be open: when the driver
//   that starts has no device to offer (a machine without a sound card), that
//   copy restarts the subsystem on the dummy driver there and then. Nobody
//   switches drivers later, so no copy's device is ever closed under it.
// - The subsystem is reference-counted: each copy holds one reference, taken
//   by its first port that wants sound and given back when the copy is
//   unloaded and its last device is closed. A device is therefore always
//   closed, once, by its own output, while the subsystem that opened it runs.
//
// The environment is never changed: the fallback goes through SDL's own hint.

// This copy's share of SDL's audio. Guarded by ProcessAudioLock. Plain values
// without destructors, so that an output closed while the library is being
// unloaded (after the static objects below are gone) still finds them.
constinit std::mutex copyMutex;   // queues this copy's threads for the process-wide lock
constinit bool startTried = false;
constinit bool referenceHeld = false;  // this copy holds a reference to the subsystem
constinit int openDevices = 0;         // devices this copy has open
constinit bool unloaded = false;       // the library is being unloaded
constinit bool lockWarned = false;

// Holds SDL's audio for the whole process. Threads of this copy queue on
// copyMutex; copies queue on an exclusive flock of the file SDL's code was
// loaded from. Every copy opens that file itself, and each open() makes an
// open file description of its own, so two copies' flocks exclude each other
// (unlike POSIX record locks, which a process never conflicts with itself
// on). Nothing is created or left behind, and the environment stays as it is.
// Other processes playing through this core take the same lock for the same
// short calls, which costs them at most the length of one of those.
class ProcessAudioLock {
public:
    ProcessAudioLock() : local_(copyMutex)
    {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&SDL_Init), &info) != 0 && info.dli_fname && *info.dli_fname)
            fd_ = ::open(info.dli_fname, O_RDONLY | O_CLOEXEC);
        int result = fd_ < 0 ? -1 : 0;
        if (fd_ >= 0) {
            while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
        }
        if (result != 0) {
            const int error = errno;
            if (!lockWarned)
                Diagnose("sound: cannot lock SDL's library (%s); sound set-up is serialised in this library only",
                         std::strerror(error));
            lockWarned = true;
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0)
            AnnounceLockTaken();
    }
    ~ProcessAudioLock()
    {
        if (fd_ < 0)
            return;
        AnnounceLockGivenBack();
        ::flock(fd_, LOCK_UN);  // also when a forked child still shares the descriptor
        ::close(fd_);
    }
    ProcessAudioLock(const ProcessAudioLock &) = delete;
    ProcessAudioLock &operator=(const ProcessAudioLock &) = delete;

private:
    std::lock_guard<std::mutex> local_;
    int fd_ = -1;
};

bool IsDummyDriver()
{
    const char *current = SDL_GetCurrentAudioDriver();
    return current && std::strcmp(current, kDummyDriver) == 0;
}

// Whether the running driver can open its default output device: opened
// paused, so nothing is heard, and closed again at once.
bool OffersAnOutputDevice()
{
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    const SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (probe == 0)
        return false;
    SDL_CloseAudioDevice(probe);
    return true;
}

// Starts the subsystem on the dummy driver, chosen through the hint, which
// outranks the environment variable.
bool StartDummyDriver()
{
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, kDummyDriver, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        return true;
    Diagnose("sound: the dummy driver does not start either (%s)", SDL_GetError());
    return false;
}

// Takes this copy's reference to SDL's audio, trying once. ProcessAudioLock held.
bool StartSdlAudio()
{
    if (startTried)
        return referenceHeld;
    startTried = true;
    // Starting audio starts SDL's events too, which by default catch SIGINT
    // and SIGTERM and turn them into SDL quit events nobody here reads: the
    // host program would no longer stop on Ctrl+C or kill. Signals are the
    // host's business, so SDL is asked to install no handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool first = SDL_WasInit(SDL_INIT_AUDIO) == 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // No driver starts at all (the one SDL_AUDIODRIVER names is missing,
        // no sound server).
        Diagnose("sound: no audio driver starts (%s); using the dummy driver", SDL_GetError());
        referenceHeld = StartDummyDriver();
        return referenceHeld;
    }
    referenceHeld = true;
    // Only the copy that started the subsystem may still change its driver:
    // no device of the process can be open yet.
    if (first && !IsDummyDriver() && !OffersAnOutputDevice()) {
        const char *driver = SDL_GetCurrentAudioDriver();
        Diagnose("sound: driver %s has no device (%s); using the dummy driver", driver ? driver : "(none)",
                 SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        referenceHeld = StartDummyDriver();
    }
    return referenceHeld;
}

// Gives this copy's reference back once the library is unloaded and its last
// device is closed. ProcessAudioLock held.
void ReleaseIfUnused()
{
    if (!referenceHeld || !unloaded || openDevices > 0)
        return;
    referenceHeld = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();  // nothing else of SDL in use: free what it keeps
}

// Destroyed when the library is unloaded (or the program ends).
struct Unload {
    ~Unload()
    {
        ProcessAudioLock lock;
        unloaded = true;
        ReleaseIfUnused();
    }
} unload;

}  // namespace

AudioOutput::~AudioOutput() { Close(); }

bool AudioOutput::Open(int sampleRate, int channels)
{
    Close();
    if (sampleRate <= 0 || channels <= 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &AudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    ProcessAudioLock lock;
    if (!StartSdlAudio())
        return false;
    // The dummy driver offers one device per process: a second output there
    // is refused and plays nothing, and playback goes on without it.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0)
        return false;
    ++openDevices;
    sampleRate_ = sampleRate;
    channels_ = channels;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOutput::Close()
{
    if (device_ != 0) {
        ProcessAudioLock lock;
        if (SDL_WasInit(SDL_INIT_AUDIO))  // not ended behind our back by the host
            SDL_CloseAudioDevice(device_);  // waits for the callback to finish
        device_ = 0;
        --openDevices;
        ReleaseIfUnused();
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

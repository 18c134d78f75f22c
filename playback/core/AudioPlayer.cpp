#include "AudioPlayer.h"

#include <algorithm>
#include <optional>

#include "Decoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace playback {
namespace {

constexpr int64_t kAudioLeadUs = 120'000;  // sound is handed to SDL this far ahead

}  // namespace

AudioPlayer::~AudioPlayer()
{
    Quit();
    Join();
}

bool AudioPlayer::Start(const StreamInfo &info, std::function<int64_t()> videoStartPts)
{
    std::lock_guard start(startMutex_);
    if (!info.audio || thread_.joinable())
        return false;
    {
        std::lock_guard lock(mutex_);
        if (quit_)
            return false;
    }
    info_ = &info;
    videoStartPts_ = std::move(videoStartPts);
    thread_ = std::thread(&AudioPlayer::Run, this);
    return true;
}

void AudioPlayer::Quit()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    packets_.Wake();
}

void AudioPlayer::Join()
{
    std::thread running;
    {
        std::lock_guard start(startMutex_);
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
            return;
        running = std::move(thread_);
    }
    running.join();
}

// Every setting the sound thread waits on changes under the lock and wakes it.
template <typename T>
void AudioPlayer::Change(T &setting, T value)
{
    {
        std::lock_guard lock(mutex_);
        setting = value;
    }
    changed_.notify_all();
}

void AudioPlayer::SetPlaying(bool playing)
{
    Change(playing_, playing);
    packets_.Wake();
}

void AudioPlayer::SetRateLevel(int level) { Change(rateLevel_, level); }
void AudioPlayer::SetSerial(int serial) { Change(serial_, serial); }
void AudioPlayer::SetSound(bool on) { Change(soundOn_, on); }

void AudioPlayer::SetVolume(uint16_t volume)
{
    {
        std::lock_guard lock(mutex_);
        volume_ = volume;
    }
    output_.SetVolume(volume);
}

bool AudioPlayer::Audible() const { return soundOn_ && rateLevel_ == 0 && playing_; }

bool AudioPlayer::Halted() const
{
    std::lock_guard lock(mutex_);
    return quit_ || !playing_;
}

int AudioPlayer::CurrentSerial() const
{
    std::lock_guard lock(mutex_);
    return serial_;
}

// Only while playing does sound (or its silent consumption) follow the
// clock: waits for play; false on quit.
bool AudioPlayer::WaitForPlay()
{
    std::unique_lock lock(mutex_);
    if (!playing_ && output_.IsOpen())
        output_.Clear();  // paused or stopped: what is queued would play late
    changed_.wait(lock, [&] { return quit_ || playing_; });
    return !quit_;
}

// Holds the next packet, when none is held yet; false when none came
// (quit or paused while waiting).
bool AudioPlayer::Hold(std::optional<QueuedPacket> &held)
{
    if (held)
        return true;
    QueuedPacket item;
    if (!packets_.Pop(item, [this] { return Halted(); }))
        return false;
    held = std::move(item);
    return true;
}

// Waits until sound at `timeUs` is due at SDL; false when something changed
// first (quit, pause, a seek, or the clock), so that the packet is looked
// at again.
bool AudioPlayer::WaitUntilDue(int64_t timeUs, int serial)
{
    const auto due = clock_.DueTime(timeUs - kAudioLeadUs);
    std::unique_lock lock(mutex_);
    return !changed_.wait_until(lock, due, [&] {
        return quit_ || !playing_ || serial_ != serial || clock_.DueTime(timeUs - kAudioLeadUs) != due;
    });
}

// Decodes and plays a due packet when it can be heard in time; otherwise
// it is consumed silently.
void AudioPlayer::PlayPacket(Decoder &decoder, const QueuedPacket &item, int64_t timeUs, AVFrame &frame)
{
    bool audible;
    {
        std::lock_guard lock(mutex_);
        audible = Audible();
    }
    if (!audible) {
        if (output_.IsOpen())
            output_.Clear();
        return;
    }
    if (clock_.NowUs() - timeUs > 2 * kAudioLeadUs)
        return;  // too late to be heard in time
    if (decoder.Send(item.packet.get()) < 0)
        return;
    while (decoder.Receive(&frame) == 0)
        Play(frame);
}

void AudioPlayer::Run()
{
    const StreamInfo &info = *info_;
    Decoder decoder;
    if (!decoder.Open(*info.audio, info.audioTimeBase, 1))
        return;
    int decoderSerial = -1;
    AVFramePtr frame = MakeFrame();
    const AVRational us{1, 1000000};
    std::optional<QueuedPacket> held;
    while (WaitForPlay()) {
        if (!Hold(held))
            continue;
        const int serial = CurrentSerial();
        if (held->serial != serial) {
            held.reset();  // from before a seek
            continue;
        }
        if (held->serial != decoderSerial) {
            decoder.Flush();
            output_.Clear();
            decoderSerial = held->serial;
        }
        if (!held->packet) {
            held.reset();
            continue;
        }
        const int64_t pts = held->packet->pts;
        int64_t timeUs = 0;
        if (pts != AV_NOPTS_VALUE) {
            timeUs = av_rescale_q(pts, info.audioTimeBase, us) - av_rescale_q(videoStartPts_(), info.videoTimeBase, us);
            if (!WaitUntilDue(timeUs, serial))
                continue;  // the packet stays held
        }
        const QueuedPacket item = std::move(*held);
        held.reset();
        PlayPacket(decoder, item, timeUs, *frame);
    }
    output_.Close();
}

// Resamples one decoded frame to interleaved 16-bit samples and queues them.
void AudioPlayer::Play(AVFrame &frame)
{
    const int channels = std::clamp(frame.ch_layout.nb_channels, 1, 2);
    if (!swr_ || outChannels_ != channels) {
        SwrContext *raw = nullptr;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, frame.sample_rate, &frame.ch_layout,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            return;
        }
        swr_.reset(raw);
        outChannels_ = channels;
    }
    if (!output_.IsOpen() || output_.SampleRate() != frame.sample_rate || output_.Channels() != channels) {
        if (!output_.Open(frame.sample_rate, channels))
            return;  // no sound device at all: playback goes on silently
        std::lock_guard lock(mutex_);
        output_.SetVolume(volume_);
    }
    pcm_.resize(static_cast<size_t>(frame.nb_samples + 256) * channels);
    uint8_t *out[1] = {reinterpret_cast<uint8_t *>(pcm_.data())};
    const int n = swr_convert(swr_.get(), out, frame.nb_samples + 256,
                              const_cast<const uint8_t **>(frame.extended_data), frame.nb_samples);
    if (n > 0)
        output_.Write(pcm_.data(), static_cast<size_t>(n) * channels);
}

}  // namespace playback

// The port-level operations every playback library offers, written once:
// each looks up the port, holds the right lock, asks the pipeline, and
// records the outcome as the port's last error (PLAYAPI_ERR_*). A library
// owns one PortApi (its ports and its sound port) and translates its own
// conventions onto it in its dialect (see LibraryEntries.h).
//
// Locks: commands hold Port::Lock() for the call; queries (and stream data)
// hold Port::QueryLock(), so that they never wait behind a command that
// waits for the pipeline; values the port keeps for callers are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PortTable.h"
#include "playback/include/playapi.h"

namespace playback::api {

constexpr int32_t Bool(bool value) { return value ? 1 : 0; }

enum class PictureFormat { Jpeg, Bmp };

// A key frame as every library's record starts: offset, number, time.
struct KeyFrameRecord {
    int32_t filePos = 0;
    uint32_t frameNum = 0;
    uint32_t frameTime = 0;  // ms
};

// Values a port keeps only so that callers can ask them back; they do not
// change how the port plays. Reset when the port is handed back.
struct KeptValues {
    std::atomic<uint32_t> streamOpenMode{0};
    std::atomic<uint32_t> displayBufferFrames{15};
    std::atomic<uint32_t> throwBFrames{0};
    std::atomic<bool> overlay{false};
    std::atomic<uint32_t> colorKey{0};
    std::atomic<uint32_t> timerType{2};
    std::atomic<uint32_t> decodeCallbackStreams{3};
    std::atomic<pf_window *> playWindow{nullptr};  // the window of the last Play
    void Reset();
};

class PortApi {
public:
    explicit PortApi(int series) : series_(series) {}
    PortApi(const PortApi &) = delete;
    PortApi &operator=(const PortApi &) = delete;

    PortTable &Ports() { return ports_; }
    Port *Get(int32_t number) { return ports_.Get(number); }
    KeptValues *Kept(int32_t number);

    // Runs `fn(port)` on a valid port, holding its lock; `refused` otherwise.
    template <typename R, typename Fn>
    R WithPort(int32_t number, R refused, Fn &&fn)
    {
        Port *port = ports_.Get(number);
        if (!port)
            return refused;
        auto lock = port->Lock();
        return fn(*port);
    }

    // As WithPort, for calls that need something open: `fn(port, pipeline)`.
    template <typename R, typename Fn>
    R WithOpen(int32_t number, R refused, Fn &&fn)
    {
        return WithPort(number, refused, [&](Port &port) -> R {
            Pipeline *pipeline = port.Open();
            if (!pipeline) {
                port.SetError(PLAYAPI_ERR_ORDER);
                return refused;
            }
            port.SetError(PLAYAPI_NOERROR);
            return fn(port, *pipeline);
        });
    }

    // For the port's own settings (they have a lock of their own): never
    // waits behind a command.
    template <typename R, typename Fn>
    R WithSettings(int32_t number, R refused, Fn &&fn)
    {
        Port *port = ports_.Get(number);
        return port ? fn(*port) : refused;
    }

    // As WithOpen, for queries: holds the query lock only, so that it never
    // waits behind a command that waits for the pipeline.
    template <typename R, typename Fn>
    R WithQuery(int32_t number, R refused, Fn &&fn)
    {
        Port *port = ports_.Get(number);
        if (!port)
            return refused;
        auto lock = port->QueryLock();
        Pipeline *pipeline = port->Open();
        if (!pipeline) {
            port->SetError(PLAYAPI_ERR_ORDER);
            return refused;
        }
        port->SetError(PLAYAPI_NOERROR);
        return fn(*port, *pipeline);
    }

    // Answers `ok` for a call that only checks or keeps a value, recording
    // `errorWhenFalse`; false on an invalid port.
    bool Accept(int32_t port, bool ok, int errorWhenFalse = PLAYAPI_ERR_PARAMETER);
    uint32_t LastError(int32_t port);

    // Ports handed out by number (the libraries that ask for ports).
    bool GetPort(int32_t *port);
    bool FreePort(int32_t port);

    // Opening and closing. OpenFile closes whatever was open; OpenStream
    // refuses a busy port with PLAYAPI_ERR_ORDER.
    bool OpenFile(int32_t port, const char *fileName);
    bool CloseFile(int32_t port);
    bool OpenStream(int32_t port, const uint8_t *head, uint32_t headSize, uint32_t bufferSize);
    bool CloseStream(int32_t port);
    bool InputData(int32_t port, const uint8_t *data, uint32_t size);
    uint32_t SourceRemaining(int32_t port);
    bool ResetSource(int32_t port);
    bool RearmSourceLowWater(int32_t port);
    bool SetSourceLowWater(int32_t port, uint32_t threshold, std::function<void(uint32_t remaining)> notice);

    // Transport.
    bool Play(int32_t port, pf_window *window);
    bool Stop(int32_t port);
    bool Pause(int32_t port, bool pause);
    bool Fast(int32_t port);
    bool Slow(int32_t port);
    bool StepForward(int32_t port);
    bool StepBack(int32_t port);
    bool Refresh(int32_t port);

    // Sound: one port is heard at a time.
    bool PlaySound(int32_t port);
    bool StopSound();
    bool SoundOn(int32_t port);
    bool SetVolume(int32_t port, uint32_t volume);
    uint32_t Volume(int32_t port);

    // Queries. `unknown` is what the library answers when nothing is known.
    uint32_t TotalFrames(int32_t port);
    uint32_t FrameRate(int32_t port);
    uint32_t FileSeconds(int32_t port, uint32_t unknown);
    uint32_t PlayedSeconds(int32_t port, uint32_t unknown);
    uint32_t PlayedMs(int32_t port);
    uint32_t CurrentFrame(int32_t port, uint32_t unknown);
    float PlayedFraction(int32_t port);  // 0..1; 0 when nothing is open
    bool PictureSize(int32_t port, int32_t *width, int32_t *height);

    // Seeks, checked against the file: a relative position 0..1, a frame
    // number below the frame count, a time within the file.
    bool SeekRelative(int32_t port, float position);
    bool SeekFrame(int32_t port, uint32_t frame);
    bool SeekMs(int32_t port, uint32_t ms);

    // The picture on display at full size, as a file image into a caller's
    // buffer (its length always, the bytes when they fit) or into a file.
    bool PictureImage(int32_t port, PictureFormat format, int quality, uint8_t *buffer, uint32_t bufferSize,
                      uint32_t *written);
    bool PictureFile(int32_t port, const char *fileName, PictureFormat format, int quality);
    // A picture as handed to a display callback (PLAYAPI_FRAME_*) into a BMP file.
    static bool ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                                 const char *fileName);

    // The last key frame at or before `value` (or the first at or after it
    // when `next`); type PLAYAPI_BY_FRAME_NUM or PLAYAPI_BY_FRAME_TIME (ms).
    bool FindKeyFrame(int32_t port, uint32_t value, uint32_t type, bool next, KeyFrameRecord *record);

    // The recorder's clock and the cameras (playext.h; ExtensionApi.cpp).
    bool PictureClock(int32_t port, int64_t *clockMs);
    bool ClockRange(int32_t port, int64_t *firstMs, int64_t *lastMs);
    bool SeekToClock(int32_t port, int64_t clockMs);
    bool CameraCount(int32_t port, int32_t *count);
    bool Camera(int32_t port, int32_t *camera);
    bool SelectCamera(int32_t port, int32_t camera);
    // Why the last open, seek or snapshot on the port failed: its code
    // (PLAYEXT_FAILURE_*, 0 when none failed since the port's last open) and
    // its text in plain words into `text` (cut to `size` bytes, always
    // ended), when given. False for a bad port or a null `code`.
    bool LastFailure(int32_t port, int32_t *code, char *text, int32_t size);

    // Drawing.
    bool SetColor(int32_t port, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue);
    bool GetColor(int32_t port, int32_t *brightness, int32_t *contrast, int32_t *saturation, int32_t *hue);
    // Zooms to `rect` (null: the whole picture), in picture pixels, or in
    // client pixels of `window` (null: the port's play window) when
    // `clientPixels`.
    bool SetRegion(int32_t port, const pf_rect *rect, pf_window *window, bool clientPixels);
    bool SetDisplayType(int32_t port, int32_t type);
    int32_t DisplayType(int32_t port);
    bool SetHighQuality(int32_t port, bool high);
    bool HighQuality(int32_t port);

    // Registrations (any of them may be empty: removed).
    bool SetFileEndCallback(int32_t port, std::function<void()> callback);
    bool SetFileEndMessage(int32_t port, pf_window *window, uint32_t message);
    bool SetIndexCallback(int32_t port, std::function<void()> callback);
    bool SetDrawCallback(int32_t port, decltype(PictureSettings::draw) draw);
    bool SetDisplayCallback(int32_t port, decltype(PictureSettings::display) display);

private:
    // Records a failed open, seek or snapshot on the port: the error code,
    // the reason (LastFailure) and the one line of the debug sink that tells
    // it, "port 3: seek failed: outside the recording (...)". Answers false.
    static bool Fail(Port &port, int error, const std::string &what, Failure why);
    void ApplyPortSettings(Port &port, Pipeline &pipeline);
    void SetSoundOn(int32_t port, bool on);
    static bool EncodeCurrentPicture(Port &port, Pipeline &pipeline, PictureFormat format, int quality,
                                     std::vector<uint8_t> &image);

    const int series_;  // the library's own container, opened first
    PortTable ports_;
    std::array<KeptValues, PortTable::kPortCount> kept_;
};

}  // namespace playback::api

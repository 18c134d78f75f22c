// libPlayM4.so: the playback library of the hik series (and of every file
// the sniffer cannot place). Each entry point is a thin translation onto the
// playback core: look up the port, hold its lock for the call, ask the
// pipeline, record the last error.
#include "PlayM4.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "HikHead.h"
#include "PictureEncoder.h"
#include "Pipeline.h"
#include "PortTable.h"

using playback::Pipeline;
using playback::Port;

namespace {

constexpr int kSeries = 0;                 // the hik series reads its own container first
constexpr uint32_t kVersion = 0x00010000;  // 1.0.0
constexpr size_t kMinStreamBuffer = 64 * 1024;
constexpr size_t kMaxStreamBuffer = 256 * 1024 * 1024;

playback::PortTable &Ports()
{
    static playback::PortTable table;
    return table;
}

std::atomic<int> g_jpegQuality{90};

// Runs `fn(port, lock)` on a valid port, holding its lock; `refused` otherwise.
template <typename R, typename Fn>
R WithPort(int32_t number, R refused, Fn &&fn)
{
    Port *port = Ports().Get(number);
    if (!port)
        return refused;
    auto lock = port->Lock();
    return fn(*port);
}

// As WithPort, for calls that need something open on the port.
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

// Runs `fn(port)` for a query of the port's own settings (they have a lock
// of their own): it never waits behind a command.
template <typename R, typename Fn>
R WithSettings(int32_t number, R refused, Fn &&fn)
{
    Port *port = Ports().Get(number);
    return port ? fn(*port) : refused;
}

// As WithOpen, for queries: they hold the port's query lock, never waiting
// behind a command that waits for the pipeline.
template <typename R, typename Fn>
R WithQuery(int32_t number, R refused, Fn &&fn)
{
    Port *port = Ports().Get(number);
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

int32_t Bool(bool value) { return value ? 1 : 0; }

// Settings that outlive an open file are handed to a new pipeline.
void ApplyPortSettings(Port &port, Pipeline &pipeline)
{
    pipeline.SetVolume(port.Volume());
    if (Ports().SoundPort() == port.Number())
        pipeline.SetSound(true);
}

bool FillFramePos(const playback::KeyFrame *key, PLAYM4_FRAME_POS *pos)
{
    if (!key || key->byteOffset < 0 || key->byteOffset > INT32_MAX)
        return false;
    std::memset(pos, 0, sizeof(*pos));
    pos->filePos = static_cast<int32_t>(key->byteOffset);
    pos->frameNum = static_cast<uint32_t>(key->frameNumber);
    pos->frameTime = static_cast<uint32_t>(key->timeUs / 1000);
    return true;
}

bool WriteFile(const char *fileName, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A picture file image into the caller's buffer: its length always, the
// bytes only when they fit.
int32_t CopyPicture(Port &port, const std::vector<uint8_t> &image, uint8_t *buffer, uint32_t bufferSize,
                    uint32_t *written)
{
    if (written)
        *written = static_cast<uint32_t>(image.size());
    if (image.size() > bufferSize) {
        port.SetError(PLAYAPI_ERR_BUFFER);
        return 0;
    }
    std::memcpy(buffer, image.data(), image.size());
    return 1;
}

}  // namespace

extern "C" {

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OpenFile(int32_t port, const char *fileName)
{
    return WithPort(port, 0, [&](Port &p) {
        p.Close();  // whatever was open on the port
        if (!fileName || !*fileName)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        int error = PLAYAPI_NOERROR;
        auto pipeline = Pipeline::OpenFile(fileName, kSeries, &p, &error);
        if (!pipeline)
            return Bool(p.Result(false, error));
        ApplyPortSettings(p, *pipeline);
        p.Attach(std::move(pipeline));
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_CloseFile(int32_t port)
{
    return WithPort(port, 0, [&](Port &p) {
        if (!p.Open() || p.Open()->IsStream())
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        p.Close();
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetFileTotalFrames(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) {
        const int64_t frames = pl.FrameCount();
        return frames > 0 ? static_cast<uint32_t>(frames) : 0u;
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetCurrentFrameRate(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) { return static_cast<uint32_t>(std::lround(pl.FrameRate())); });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetFileHeadLength(void)
{
    return static_cast<uint32_t>(hik::kHikHeadLength);
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetFileTime(int32_t port)
{
    return WithQuery(port, 0xFFFFFFFFu, [](Port &, Pipeline &pl) {
        const int64_t ms = pl.DurationMs();
        return ms < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms / 1000);
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI Hik_PlayM4_InitDDraw(pf_window *)
{
    return 1;  // pictures go through the window handle; nothing to prepare
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RealeseDDraw(void) { return 1; }

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_InputData(int32_t port, const uint8_t *buffer, uint32_t size)
{
    // Data may come from a feeding thread while a step waits for it.
    return WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
        if (!pl.IsStream())
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        if (!buffer || size == 0)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        return Bool(p.Result(pl.InputData(buffer, size), PLAYAPI_ERR_BUFFER));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_CloseStream(int32_t port)
{
    return WithPort(port, 0, [&](Port &p) {
        if (!p.Open() || !p.Open()->IsStream())
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        p.Close();
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Play(int32_t port, pf_window *window)
{
    return WithOpen(port, 0, [&](Port &p, Pipeline &pl) { return Bool(p.Result(pl.Play(window), PLAYAPI_ERR_ORDER)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_PlaySound(int32_t port)
{
    if (!Ports().Get(port))
        return 0;
    // One port is heard at a time: the previous one falls silent.
    const int previous = Ports().SoundPort();
    if (previous >= 0 && previous != port)
        WithPort(previous, 0, [](Port &p) {
            if (p.Open())
                p.Open()->SetSound(false);
            return 1;
        });
    Ports().SetSoundPort(port);
    return WithPort(port, 0, [](Port &p) {
        if (p.Open())
            p.Open()->SetSound(true);
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetVolume(int32_t port)
{
    return WithSettings(port, 0u, [](Port &p) { return static_cast<uint32_t>(p.Volume()); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetVolume(int32_t port, uint32_t volume)
{
    return WithPort(port, 0, [&](Port &p) {
        const auto v = static_cast<uint16_t>(std::min<uint32_t>(volume, 0xFFFF));
        p.SetVolume(v);
        if (p.Open())
            p.Open()->SetVolume(v);
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_StopSound(void)
{
    const int previous = Ports().SoundPort();
    Ports().SetSoundPort(-1);
    if (previous >= 0)
        WithPort(previous, 0, [](Port &p) {
            if (p.Open())
                p.Open()->SetSound(false);
            return 1;
        });
    return 1;
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Stop(int32_t port)
{
    return WithOpen(port, 0, [](Port &p, Pipeline &pl) { return Bool(p.Result(pl.Stop(), PLAYAPI_ERR_ORDER)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Pause(int32_t port, int32_t pause)
{
    return WithOpen(port, 0, [&](Port &p, Pipeline &pl) { return Bool(p.Result(pl.Pause(pause != 0), PLAYAPI_ERR_ORDER)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Fast(int32_t port)
{
    return WithOpen(port, 0, [](Port &, Pipeline &pl) {
        pl.Faster();
        return 1;
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Slow(int32_t port)
{
    return WithOpen(port, 0, [](Port &, Pipeline &pl) {
        pl.Slower();
        return 1;
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OneByOne(int32_t port)
{
    return WithOpen(port, 0, [](Port &p, Pipeline &pl) { return Bool(p.Result(pl.StepForward(), PLAYAPI_ERR_ORDER)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OneByOneBack(int32_t port)
{
    return WithOpen(port, 0, [](Port &p, Pipeline &pl) { return Bool(p.Result(pl.StepBack(), PLAYAPI_ERR_ORDER)); });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetCurrentFrameNum(int32_t port)
{
    return WithQuery(port, 0xFFFFFFFFu, [](Port &, Pipeline &pl) {
        const int64_t frame = pl.CurrentFrame();
        return frame < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frame);
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RefreshPlay(int32_t port)
{
    return WithOpen(port, 0, [](Port &p, Pipeline &pl) { return Bool(p.Result(pl.Refresh(), PLAYAPI_ERR_NO_PICTURE)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetPicQuality(int32_t port, int32_t highQuality)
{
    return WithPort(port, 0, [&](Port &p) {
        p.SetHighQuality(highQuality != 0);
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetLastError(int32_t port)
{
    Port *p = Ports().Get(port);
    if (!p)
        return PLAYAPI_ERR_PARAMETER;
    return static_cast<uint32_t>(p->LastError());
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OpenStream(int32_t port, const uint8_t *fileHead, uint32_t headSize,
                                                  uint32_t bufferPoolSize)
{
    return WithPort(port, 0, [&](Port &p) {
        if (p.Open())
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        if (!fileHead && headSize > 0)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        const size_t buffer = std::clamp<size_t>(bufferPoolSize, kMinStreamBuffer, kMaxStreamBuffer);
        auto pipeline = Pipeline::OpenStream(fileHead, headSize, buffer, kSeries, &p);
        ApplyPortSettings(p, *pipeline);
        p.Attach(std::move(pipeline));
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetStreamOpenMode(int32_t port, uint32_t mode)
{
    return WithPort(port, 0, [&](Port &p) {
        if (mode > 1)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        p.streamOpenMode = mode;
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetStreamOpenMode(int32_t port)
{
    return WithSettings(port, 0, [](Port &p) { return static_cast<int32_t>(p.streamOpenMode.load()); });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetSourceBufferRemain(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) {
        return static_cast<uint32_t>(std::min<size_t>(pl.SourceRemaining(), UINT32_MAX));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetSourceBufCallBack(int32_t port, uint32_t threshold,
                                                            PLAYM4_SOURCE_BUF_CB callback, void *user)
{
    return WithOpen(port, 0, [&](Port &p, Pipeline &pl) {
        if (!pl.IsStream())
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        std::function<void(size_t)> notice;
        if (callback)
            notice = [callback, port, user](size_t remaining) {
                callback(port, static_cast<uint32_t>(std::min<size_t>(remaining, UINT32_MAX)), user);
            };
        pl.SetSourceLowWater(threshold, std::move(notice));
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ResetSourceBufFlag(int32_t port)
{
    return WithOpen(port, 0, [](Port &p, Pipeline &pl) {
        pl.RearmSourceLowWater();
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayCallBack(int32_t port, PLAYM4_DISPLAY_CB callback)
{
    return WithPort(port, 0, [&](Port &p) {
        if (!callback) {
            p.SetDisplayCallback(nullptr);
        } else {
            p.SetDisplayCallback([callback, port](const uint8_t *i420, int size, int width, int height, int64_t timeMs) {
                callback(port, i420, size, width, height, static_cast<int32_t>(timeMs), PLAYAPI_FRAME_I420, 0);
            });
        }
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width,
                                                        int32_t height, int32_t type, const char *fileName)
{
    if (!buffer || size <= 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384 || !fileName)
        return 0;
    std::vector<uint8_t> image;
    if (type == PLAYAPI_FRAME_I420) {
        std::vector<uint8_t> bgra;
        if (!playback::I420ToBgra(buffer, static_cast<size_t>(size), width, height, bgra))
            return 0;
        image = playback::BmpFromBgra(bgra.data(), width, height, width * 4);
    } else if (type == PLAYAPI_FRAME_BGRA32) {
        if (static_cast<int64_t>(size) < static_cast<int64_t>(width) * height * 4)
            return 0;
        image = playback::BmpFromBgra(buffer, width, height, width * 4);
    } else {
        return 0;
    }
    return Bool(WriteFile(fileName, image));
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetColor(int32_t port, uint32_t, int32_t *brightness, int32_t *contrast,
                                                int32_t *saturation, int32_t *hue)
{
    return WithSettings(port, 0, [&](Port &p) {
        if (!brightness || !contrast || !saturation || !hue)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        const playback::ColorAdjust c = p.Color();
        *brightness = c.brightness;
        *contrast = c.contrast;
        *saturation = c.saturation;
        *hue = c.hue;
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetColor(int32_t port, uint32_t, int32_t brightness, int32_t contrast,
                                                int32_t saturation, int32_t hue)
{
    return WithPort(port, 0, [&](Port &p) {
        for (int32_t v : {brightness, contrast, saturation, hue})
            if (v < 0 || v > 128)
                return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        p.SetColor(playback::ColorAdjust{brightness, contrast, saturation, hue});
        if (Pipeline *pl = p.Open(); pl && !pl->IsStream())
            pl->Refresh();  // a paused picture shows the new colour at once
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetSDKVersion(void) { return kVersion; }

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ResetSourceBuffer(int32_t port)
{
    return WithOpen(port, 0, [](Port &p, Pipeline &pl) {
        if (!pl.IsStream())
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        pl.ResetSource();
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetDisplayBuf(int32_t port)
{
    return WithSettings(port, 0u, [](Port &p) { return p.displayBufferFrames.load(); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayBuf(int32_t port, uint32_t frames)
{
    return WithPort(port, 0, [&](Port &p) {
        if (frames < 1 || frames > 50)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        p.displayBufferFrames = frames;
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ThrowBFrameNum(int32_t port, uint32_t count)
{
    // Frame skipping follows the play rate and how well decoding keeps up;
    // the hint is kept for the caller that asks.
    return WithPort(port, 0, [&](Port &p) {
        p.throwBFrames = count;
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_InitDDrawDevice(void) { return 1; }
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ReleaseDDrawDevice(void) { return 1; }

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDDrawDevice(int32_t port, uint32_t deviceNum)
{
    // There is one display: the window handle. Device 0 is it.
    return WithPort(port, 0, [&](Port &p) { return Bool(p.Result(deviceNum == 0, PLAYAPI_ERR_NOT_SUPPORTED)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetTimerType(int32_t port, uint32_t timerType, uint32_t)
{
    // The pipeline always uses the steady high-resolution clock.
    return WithPort(port, 0, [&](Port &p) {
        return Bool(p.Result(timerType == 1 || timerType == 2, PLAYAPI_ERR_PARAMETER));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetBMP(int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t *bmpSize)
{
    return WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
        if (!buffer)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        auto picture = pl.CurrentPicture();
        std::vector<uint8_t> image;
        if (!picture)
            return Bool(p.Result(false, PLAYAPI_ERR_NO_PICTURE));
        if (!playback::EncodeBmp(*picture, image))
            return Bool(p.Result(false, PLAYAPI_ERR_DECODE));
        return CopyPicture(p, image, buffer, bufferSize, bmpSize);
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetJPEG(int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t *jpegSize)
{
    return WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
        if (!buffer)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        auto picture = pl.CurrentPicture();
        std::vector<uint8_t> image;
        if (!picture)
            return Bool(p.Result(false, PLAYAPI_ERR_NO_PICTURE));
        if (!playback::EncodeJpeg(*picture, g_jpegQuality.load(), image))
            return Bool(p.Result(false, PLAYAPI_ERR_DECODE));
        return CopyPicture(p, image, buffer, bufferSize, jpegSize);
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetPictureSize(int32_t port, int32_t *width, int32_t *height)
{
    return WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
        if (!width || !height)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        int w = 0, h = 0;
        if (!pl.PictureSize(&w, &h))
            return Bool(p.Result(false, PLAYAPI_ERR_NO_PICTURE));
        *width = w;
        *height = h;
        return 1;
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetPlayPos(int32_t port, float relativePos)
{
    return WithOpen(port, 0, [&](Port &p, Pipeline &pl) {
        if (!(relativePos >= 0.0f && relativePos <= 1.0f))
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        const int64_t frames = pl.FrameCount();
        if (frames <= 0)
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        const auto frame = std::min<int64_t>(frames - 1, static_cast<int64_t>(relativePos * static_cast<double>(frames)));
        return Bool(p.Result(pl.SeekToFrame(frame), PLAYAPI_ERR_ORDER));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetCurrentFrameNum(int32_t port, uint32_t frameNum)
{
    return WithOpen(port, 0, [&](Port &p, Pipeline &pl) {
        const int64_t frames = pl.FrameCount();
        if (frames <= 0 || static_cast<int64_t>(frameNum) >= frames)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        return Bool(p.Result(pl.SeekToFrame(frameNum), PLAYAPI_ERR_ORDER));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetPlayedTimeEx(int32_t port)
{
    return WithQuery(port, 0u, [](Port &, Pipeline &pl) { return static_cast<uint32_t>(pl.PlayedMs()); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetPlayedTimeEx(int32_t port, uint32_t milliseconds)
{
    return WithOpen(port, 0, [&](Port &p, Pipeline &pl) {
        const int64_t duration = pl.DurationMs();
        if (duration < 0 || static_cast<int64_t>(milliseconds) > duration)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        return Bool(p.Result(pl.SeekToTimeMs(milliseconds), PLAYAPI_ERR_ORDER));
    });
}

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetPlayedTime(int32_t port)
{
    return WithQuery(port, 0xFFFFFFFFu, [](Port &, Pipeline &pl) { return static_cast<uint32_t>(pl.PlayedMs() / 1000); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileEndMsg(int32_t port, pf_window *window, uint32_t message)
{
    return WithPort(port, 0, [&](Port &p) {
        p.SetFileEndMessage(window, message);
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileEndCallback(int32_t port, PLAYM4_FILE_END_CB callback, void *user)
{
    return WithPort(port, 0, [&](Port &p) {
        std::function<void()> call;
        if (callback)
            call = [callback, port, user] { callback(port, user); };
        p.SetFileEndCallback(std::move(call));
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RegisterDrawFun(int32_t port, PLAYM4_DRAW_CB callback, void *user)
{
    return WithPort(port, 0, [&](Port &p) {
        if (!callback) {
            p.SetDrawCallback(nullptr);
        } else {
            p.SetDrawCallback([callback, port, user](uint8_t *bgra, int width, int height, int stride) {
                callback(port, bgra, width, height, stride, user);
            });
        }
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetOverlayMode(int32_t port, int32_t, uint32_t)
{
    // Pictures look the same with or without an overlay surface here.
    return WithPort(port, 0, [](Port &p) { return Bool(p.Result(true, 0)); });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileRefCallBack(int32_t port, PLAYM4_FILE_REF_CB callback, void *user)
{
    return WithPort(port, 0, [&](Port &p) {
        std::function<void()> call;
        if (callback)
            call = [callback, port, user] { callback(port, user); };
        p.SetIndexCallback(std::move(call));
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetKeyFramePos(int32_t port, uint32_t value, uint32_t type, PLAYM4_FRAME_POS *pos)
{
    return WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
        if (!pos || (type != PLAYAPI_BY_FRAME_NUM && type != PLAYAPI_BY_FRAME_TIME))
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        auto index = pl.Index();
        if (!index)
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        const playback::KeyFrame *key = nullptr;
        if (type == PLAYAPI_BY_FRAME_NUM) {
            if (value < index->FrameCount())
                key = index->KeyFrameForFrame(value);
        } else {
            key = index->KeyFrameAtOrBeforeTime(static_cast<int64_t>(value) * 1000);
        }
        return Bool(p.Result(FillFramePos(key, pos), PLAYAPI_ERR_PARAMETER));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetNextKeyFramePos(int32_t port, uint32_t value, uint32_t type,
                                                          PLAYM4_FRAME_POS *pos)
{
    return WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
        if (!pos || (type != PLAYAPI_BY_FRAME_NUM && type != PLAYAPI_BY_FRAME_TIME))
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        auto index = pl.Index();
        if (!index)
            return Bool(p.Result(false, PLAYAPI_ERR_ORDER));
        const playback::KeyFrame *key = nullptr;
        if (type == PLAYAPI_BY_FRAME_NUM) {
            for (const auto &k : index->KeyFrames())
                if (k.frameNumber >= static_cast<int64_t>(value)) {
                    key = &k;
                    break;
                }
        } else {
            key = index->KeyFrameAtOrAfterTime(static_cast<int64_t>(value) * 1000);
        }
        return Bool(p.Result(FillFramePos(key, pos), PLAYAPI_ERR_PARAMETER));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayType(int32_t port, int32_t displayType)
{
    return WithPort(port, 0, [&](Port &p) {
        if (displayType != PLAYAPI_DISPLAY_NORMAL && displayType != PLAYAPI_DISPLAY_QUARTER)
            return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
        p.SetQuarter(displayType == PLAYAPI_DISPLAY_QUARTER);
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetDisplayType(int32_t port)
{
    return WithSettings(port, 0, [](Port &p) { return p.Quarter() ? PLAYAPI_DISPLAY_QUARTER : PLAYAPI_DISPLAY_NORMAL; });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetJpegQuality(int32_t quality)
{
    if (quality < 1 || quality > 100)
        return 0;
    g_jpegQuality = quality;
    return 1;
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayRegion(int32_t port, uint32_t, const pf_rect *rect, pf_window *,
                                                        int32_t enable)
{
    return WithPort(port, 0, [&](Port &p) {
        if (rect && enable) {
            if (rect->right <= rect->left || rect->bottom <= rect->top)
                return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
            p.SetRegion(*rect);
        } else {
            p.SetRegion(std::nullopt);
        }
        return Bool(p.Result(true, 0));
    });
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_FreePort(int32_t port) { return Bool(Ports().Release(port)); }

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetPort(int32_t *port)
{
    if (!port)
        return 0;
    return Bool(Ports().Allocate(port));
}

}  // extern "C"

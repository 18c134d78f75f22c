#include "DHRPCore.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "ClipCopy.h"
#include "../lib/DHPLAY.h"  // the binding unit, not the library header of the same name
#include "DebugOutput.h"
#include "EngineConversions.h"
#include "Files.h"
#include "LibraryCall.h"

namespace {

constexpr int32_t kStreamBufSize = 500000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kDahSeries = 1;

constexpr uint32_t kErrorPortBusy = 2;      // last error after OpenStream on a busy port
constexpr uint32_t kSearchByTime = 2;       // key-frame search by time in milliseconds
constexpr uint32_t kRegionWhole = 0;        // the one display region the engine uses
constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr int32_t kJpegQuality = 90;
constexpr uint32_t kSmallestSnapshot = 1024;  // a JPEG of this size or less is no picture
constexpr int32_t kMinRegionSide = 30;        // smaller rectangles switch the region off
constexpr int kInputRepeats = 10;
constexpr int64_t kClipBufferSize = 2048;
// A library that never reports an empty source buffer must not hold the
// caller in ResetSourceBuffer for ever.
constexpr int kMaxSourceBufferResets = 1000;

bool Ok(int32_t result) { return LowByteTrue(result); }

// Seconds to the library's milliseconds, wrapping as its 32-bit argument does.
uint32_t Milliseconds(int32_t seconds) { return static_cast<uint32_t>(static_cast<int64_t>(seconds) * 1000); }

}  // namespace

TDHRPC::TDHRPC()
{
    FPort = 0;
    FDDrawDevice = 0;
    FReserved = kReservedValue;
    FStreamBufSize = kStreamBufSize;
    FPlayState = psStop;
    FSeries = kDahSeries;

    if (!DHPLAY::DHPlayLoaded)
        DHPLAY::LoadDHPlay();
    if (DHPLAY::DHPlayLoaded)
        CallBound(DHPLAY::PLAY_InitDDraw, 0, nullptr);
}

TDHRPC::~TDHRPC()
{
    // Made whether or not anything is open; entries that were never bound
    // (library missing, or a binding stopped by an assertion) are skipped.
    CallBound(DHPLAY::PLAY_Stop, 0, FPort);
    CallBound(DHPLAY::PLAY_CloseFile, 0, FPort);
    CallBound(DHPLAY::PLAY_CloseStream, 0, FPort);
    CallBound(DHPLAY::PLAY_RealeseDDraw, 0);
}

// --- Queries -----------------------------------------------------------------

uint32_t TDHRPC::GetFrameRate() { return CallBound(DHPLAY::PLAY_GetCurrentFrameRate, 0u, FPort); }

int32_t TDHRPC::GetReserved() { return -1; }

uint32_t TDHRPC::GetDisplayBuf() { return CallBound(DHPLAY::PLAY_GetDisplayBuf, 0u, FPort); }

uint32_t TDHRPC::GetFileHeadLength() { return CallBound(DHPLAY::PLAY_GetFileHeadLength, 0u); }

uint32_t TDHRPC::GetLastError() { return CallBound(DHPLAY::PLAY_GetLastError, 0u, FPort); }

uint32_t TDHRPC::GetCurrentFrameNum() { return CallBound(DHPLAY::PLAY_GetCurrentFrameNum, 0u, FPort); }

uint32_t TDHRPC::GetPlayedTime() { return CallBound(DHPLAY::PLAY_GetPlayedTime, 0u, FPort); }

uint32_t TDHRPC::GetFileTotalFrames() { return CallBound(DHPLAY::PLAY_GetFileTotalFrames, 0u, FPort); }

uint32_t TDHRPC::GetFileTime() { return CallBound(DHPLAY::PLAY_GetFileTime, 0u, FPort); }

uint32_t TDHRPC::GetSdkVersion() { return CallBound(DHPLAY::PLAY_GetSdkVersion, 0u); }

uint16_t TDHRPC::GetVolume() { return VolumeLibraryToPercent(CallBound(DHPLAY::PLAY_GetVolume, 0u, FPort)); }

void TDHRPC::DoReserved() {}

// --- Position, volume, display type, port ----------------------------------------

bool TDHRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Ok(CallBound(DHPLAY::PLAY_SetCurrentFrameNum, 0, FPort, static_cast<uint32_t>(frameNum)));
}

bool TDHRPC::SetPlayedTime(int32_t seconds)
{
    return Ok(CallBound(DHPLAY::PLAY_SetPlayedTimeEx, 0, FPort, Milliseconds(seconds)));
}

bool TDHRPC::SetVolume(uint16_t percent)
{
    return Ok(CallBound(DHPLAY::PLAY_SetVolume, 0, FPort, VolumePercentToLibrary(percent)));
}

bool TDHRPC::GetQuarterDisplay() { return CallBound(DHPLAY::PLAY_GetDisplayType, 0, FPort) == kDisplayQuarter; }

bool TDHRPC::SetQuarterDisplay(bool quarter)
{
    return Ok(CallBound(DHPLAY::PLAY_SetDisplayType, 0, FPort, quarter ? kDisplayQuarter : kDisplayNormal));
}

int32_t TDHRPC::SetPort(int32_t port)
{
    TRPCBase::SetPort(port);
    // Ports 100 and 99 are moved to 500 and 499.
    if (FPort == 100)
        FPort = 500;
    else if (FPort == 99)
        FPort = 499;
    return 0;
}

// --- Other files, on the probe port or port 0 ------------------------------------

uint32_t TDHRPC::ProbeFile(int32_t port, const std::string &fileName, uint32_t(PLAYAPI *query)(int32_t))
{
    uint32_t value = 0;
    if (Ok(CallBound(DHPLAY::PLAY_OpenFile, 0, port, fileName.c_str())))
        value = CallBound(query, 0u, port);
    CallBound(DHPLAY::PLAY_CloseFile, 0, port);
    return value;
}

uint32_t TDHRPC::ProbeFileTime(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, DHPLAY::PLAY_GetFileTime);
}

uint32_t TDHRPC::ProbeFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, DHPLAY::PLAY_GetFileTotalFrames);
}

uint32_t TDHRPC::QueryFileTime(const std::string &fileName)
{
    // Port 0, closed only after a successful open.
    constexpr int32_t port = 0;
    if (!Ok(CallBound(DHPLAY::PLAY_OpenFile, 0, port, fileName.c_str())))
        return 0;
    const uint32_t seconds = CallBound(DHPLAY::PLAY_GetFileTime, 0u, port);
    CallBound(DHPLAY::PLAY_CloseFile, 0, port);
    return seconds;
}

uint32_t TDHRPC::QueryFileFrames(const std::string &fileName) { return ProbeFileFrames(fileName); }

// --- Streams ---------------------------------------------------------------------

bool TDHRPC::SetStreamOpenMode(int32_t mode)
{
    return Ok(CallBound(DHPLAY::PLAY_SetStreamOpenMode, 0, FPort, static_cast<uint32_t>(mode)));
}

bool TDHRPC::OpenStream(const uint8_t *head, int32_t size)
{
    // A negative size would reach the library as a huge unsigned length.
    if (size < 0)
        return false;
    const auto open = [&] {
        return Ok(CallBound(DHPLAY::PLAY_OpenStream, 0, FPort, head, static_cast<uint32_t>(size),
                            static_cast<uint32_t>(FStreamBufSize)));
    };
    CallBound(DHPLAY::PLAY_SetDDrawDevice, 0, FPort, static_cast<uint32_t>(FDDrawDevice));
    bool opened = open();
    // The port is busy: close what holds it and try once more.
    if (!opened && CallBound(DHPLAY::PLAY_GetLastError, 0u, FPort) == kErrorPortBusy && CloseStream())
        opened = open();
    FOpened = opened;
    return opened;
}

bool TDHRPC::CloseStream()
{
    bool closed = true;
    if (FOpened)
        closed = Ok(CallBound(DHPLAY::PLAY_CloseStream, 0, FPort));
    FOpened = false;
    return closed;
}

void TDHRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || size < 0 || !DHPLAY::PLAY_InputData)
        return;
    OfferWithRetry(
        [&] { return Ok(DHPLAY::PLAY_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
        kInputRepeats);
}

// --- Files -------------------------------------------------------------------------

bool TDHRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    CallBound(DHPLAY::PLAY_SetFileRefCallBack, 0, FPort, &TDHRPC::FileRefProc, static_cast<void *>(this));
    CallBound(DHPLAY::PLAY_SetFileEndCallBack, 0, FPort, &TDHRPC::FileEndProc, static_cast<void *>(this));
    const bool opened = Ok(CallBound(DHPLAY::PLAY_OpenFile, 0, FPort, fileName.c_str()));
    CompleteOpen(fileName, opened);
    // The only trace of a refused file: the library's error code.
    if (DHPLAY::PLAY_GetLastError)
        OutputDebugString(std::to_string(DHPLAY::PLAY_GetLastError(FPort)));
    return opened;
}

bool TDHRPC::CloseFile(bool /*repaint: the window is repainted on every close*/)
{
    CallBound(DHPLAY::PLAY_StopSound, 0);
    CallBound(DHPLAY::PLAY_Stop, 0, FPort);
    const bool closed = Ok(CallBound(DHPLAY::PLAY_CloseFile, 0, FPort));
    return CompleteClose(closed, true);
}

// --- Transport ---------------------------------------------------------------------

bool TDHRPC::Play() { return CompletePlay(Ok(CallBound(DHPLAY::PLAY_Play, 0, FPort, FVideoWnd))); }

bool TDHRPC::Pause(bool pause)
{
    return CompletePause(pause, Ok(CallBound(DHPLAY::PLAY_Pause, 0, FPort, pause ? 1 : 0)));
}

bool TDHRPC::Stop() { return CompleteStop(Ok(CallBound(DHPLAY::PLAY_Stop, 0, FPort))); }

bool TDHRPC::SetSound(bool on)
{
    if (on)
        return Ok(CallBound(DHPLAY::PLAY_PlaySound, 0, FPort));
    return Ok(CallBound(DHPLAY::PLAY_StopSound, 0));
}

bool TDHRPC::Fast()
{
    // Without the library nothing plays faster, so the level stays.
    if (!DHPLAY::PLAY_Fast)
        return false;
    CallBound(DHPLAY::PLAY_ThrowBFrameNum, 0, FPort, 2u);
    const bool faster = Ok(DHPLAY::PLAY_Fast(FPort));
    StepFaster();
    return faster;
}

bool TDHRPC::Slow()
{
    if (!DHPLAY::PLAY_Slow)
        return false;
    const bool slower = Ok(DHPLAY::PLAY_Slow(FPort));
    StepSlower();
    return slower;
}

bool TDHRPC::FrameBack() { return false; }  // the library offers no backward step here

bool TDHRPC::FrameStep() { return Ok(CallBound(DHPLAY::PLAY_OneByOne, 0, FPort)); }

// --- Pictures ----------------------------------------------------------------------

bool TDHRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Ok(CallBound(DHPLAY::PLAY_GetPictureSize, 0, FPort, &width, &height));
}

bool TDHRPC::CatchPic(const std::string &fileName)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!Ok(CallBound(DHPLAY::PLAY_GetPictureSize, 0, FPort, &width, &height)))
        return false;
    // Room for the picture at 12 bits per pixel. The size comes from the
    // library: a nonsensical one is refused rather than allocated.
    const int64_t size = static_cast<int64_t>(width) * height * 3 / 2;
    if (width <= 0 || height <= 0 || size <= 0 || size > std::numeric_limits<int32_t>::max() ||
        !DHPLAY::PLAY_GetPicJPEG)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer)
        return false;

    uint32_t jpegSize = 0;
    const bool got = Ok(DHPLAY::PLAY_GetPicJPEG(FPort, buffer.get(), static_cast<uint32_t>(size), &jpegSize,
                                                kJpegQuality));
    // A length beyond the buffer would make us write memory we do not own.
    if (!got || jpegSize <= kSmallestSnapshot || jpegSize > static_cast<uint64_t>(size))
        return false;

    std::remove(fileName.c_str());
    CreatedFile file;
    if (!file.Create(fileName))
        return false;
    const bool written = file.Write(buffer.get(), jpegSize);
    return file.Close() && written;
}

bool TDHRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                              const std::string &fileName)
{
    return Ok(CallBound(DHPLAY::PLAY_ConvertToBmpFile, 0, buffer, size, width, height, type, fileName.c_str()));
}

bool TDHRPC::ThrowBFrameNum(int32_t count)
{
    return Ok(CallBound(DHPLAY::PLAY_ThrowBFrameNum, 0, FPort, static_cast<uint32_t>(count)));
}

bool TDHRPC::SetPicQuality(bool highQuality)
{
    return Ok(CallBound(DHPLAY::PLAY_SetPicQuality, 0, FPort, highQuality ? 1 : 0));
}

bool TDHRPC::RefreshPlay() { return Ok(CallBound(DHPLAY::PLAY_RefreshPlay, 0, FPort)); }

// --- Source buffer -----------------------------------------------------------------

bool TDHRPC::ResetSourceBufFlag() { return Ok(CallBound(DHPLAY::PLAY_ResetSourceBufFlag, 0, FPort)); }

uint32_t TDHRPC::GetSourceBufferRemain() { return CallBound(DHPLAY::PLAY_GetSourceBufferRemain, 0u, FPort); }

bool TDHRPC::ResetSourceBuffer()
{
    bool reset = false;
    for (int round = 0; round < kMaxSourceBufferResets; ++round) {
        if (CallBound(DHPLAY::PLAY_GetSourceBufferRemain, 0u, FPort) == 0)
            break;
        reset = Ok(CallBound(DHPLAY::PLAY_ResetSourceBuffer, 0, FPort));
        if (!reset)
            break;
    }
    return reset;
}

// --- Callbacks and display -----------------------------------------------------------

bool TDHRPC::RegisterDrawFun(void *, void *) { return false; }

bool TDHRPC::SetDisplayCallBack(void *displayCallback)
{
    return Ok(CallBound(DHPLAY::PLAY_SetDisplayCallBack, 0, FPort,
                        reinterpret_cast<DHPLAY_DISPLAY_CB>(displayCallback), static_cast<void *>(nullptr)));
}

bool TDHRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Ok(CallBound(DHPLAY::PLAY_SetOverlayMode, 0, FPort, overlay ? -1 : 0, colorKey));
}

bool TDHRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    DHPLAY_FRAME_POS start{};
    DHPLAY_FRAME_POS end{};
    const bool startFound = Ok(CallBound(DHPLAY::PLAY_GetKeyFramePos, 0, FPort, Milliseconds(startSecond),
                                         kSearchByTime, &start));
    if (!Ok(CallBound(DHPLAY::PLAY_GetNextKeyFramePos, 0, FPort, Milliseconds(endSecond), kSearchByTime, &end)))
        return false;
    ClipRange range;
    range.headLength = GetFileHeadLength();
    // Without a start key frame the clip starts right after the file head,
    // so the head is not copied twice.
    range.startOffset = startFound ? start.filePos : range.headLength;
    range.endOffset = end.filePos;
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool TDHRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    const bool got = Ok(CallBound(DHPLAY::PLAY_GetColor, 0, FPort, kRegionWhole, &brightness, &contrast,
                                  &saturation, &hue));
    if (got) {
        brightness = ColourLibraryToPercent(brightness);
        contrast = ColourLibraryToPercent(contrast);
        saturation = ColourLibraryToPercent(saturation);
        hue = ColourLibraryToPercent(hue);
    }
    return got;
}

bool TDHRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Ok(CallBound(DHPLAY::PLAY_SetColor, 0, FPort, kRegionWhole, ColourPercentToLibrary(brightness),
                        ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation),
                        ColourPercentToLibrary(hue)));
}

int32_t TDHRPC::SetNotifyMessage(HWND window, UINT message)
{
    FNotifyWnd = window;
    FNotifyMsg = message;
    return 0;
}

bool TDHRPC::SetDisplayRegion(pf_rect *rect, bool enable)
{
    if (!enable) {
        const bool done =
            Ok(CallBound(DHPLAY::PLAY_SetDisplayRegion, 0, FPort, kRegionWhole, rect, FVideoWnd, 0));
        CallBound(DHPLAY::PLAY_RefreshPlay, 0, FPort);
        return done;
    }
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Ok(CallBound(DHPLAY::PLAY_GetPictureSize, 0, FPort, &pictureWidth, &pictureHeight)))
        return false;
    // Without a client area there is no scale from window to picture pixels.
    pf_rect client{};
    if (!pf_client_rect(FVideoWnd, &client) || client.right - client.left <= 0 || client.bottom - client.top <= 0)
        return false;
    if (rect->right - rect->left < kMinRegionSide || rect->bottom - rect->top < kMinRegionSide)
        enable = false;  // too small to zoom into: the region is switched off
    ScaleRect(*rect, static_cast<double>(pictureWidth) / (client.right - client.left),
              static_cast<double>(pictureHeight) / (client.bottom - client.top));
    const bool done = Ok(
        CallBound(DHPLAY::PLAY_SetDisplayRegion, 0, FPort, kRegionWhole, rect, FVideoWnd, enable ? 1 : 0));
    CallBound(DHPLAY::PLAY_RefreshPlay, 0, FPort);
    return done;
}

// --- Library callbacks -------------------------------------------------------------

void PLAYAPI TDHRPC::FileEndProc(int32_t /*port: the engine's own port is posted*/, void *user)
{
    if (auto *engine = static_cast<TDHRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI TDHRPC::FileRefProc(int32_t, void *) {}

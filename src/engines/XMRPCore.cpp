#include "XMRPCore.h"


#include "ClipCopy.h"
#include "DebugOutput.h"
#include "EngineConversions.h"
#include "LibraryCall.h"
#include "../lib/XMPLAY.h"  // the binding unit, not the library header of the same name

namespace {

constexpr int32_t kStreamBufSize = 2000000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kXmvSeries = 18;

constexpr uint32_t kErrorPortBusy = 2;      // last error after OpenStream on a busy port
constexpr uint32_t kSearchByTime = 2;       // key-frame search by time in milliseconds
constexpr uint32_t kRegionWhole = 0;        // the one display region the engine uses
constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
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

TXMRPC::TXMRPC()
{
    FPort = 0;
    FDDrawDevice = 0;
    FReserved = kReservedValue;
    FStreamBufSize = kStreamBufSize;
    FPlayState = psStop;
    FSeries = kXmvSeries;

    if (!XMPLAY::XMPlayLoaded)
        XMPLAY::LoadXMPlay();
    if (XMPLAY::XMPlayLoaded)
        CallBound(XMPLAY::XMPlay_InitDDraw, 0, nullptr);
}

TXMRPC::~TXMRPC()
{
    // Made whether or not anything is open; entries that were never bound
    // (library missing, or a binding stopped by an assertion) are skipped.
    CallBound(XMPLAY::XMPlay_CloseFile, 0, FPort);
    CallBound(XMPLAY::XMPlay_CloseStream, 0, FPort);
    CallBound(XMPLAY::XMPlay_Stop, 0, FPort);
    CallBound(XMPLAY::XMPlay_RealeseDDraw, 0);
}

// --- Queries -----------------------------------------------------------------

uint32_t TXMRPC::GetFrameRate() { return CallBound(XMPLAY::XMPlay_GetCurrentFrameRate, 0u, FPort); }

int32_t TXMRPC::GetReserved() { return -1; }

uint32_t TXMRPC::GetDisplayBuf() { return CallBound(XMPLAY::XMPlay_GetDisplayBuf, 0u, FPort); }

uint32_t TXMRPC::GetFileHeadLength() { return CallBound(XMPLAY::XMPlay_GetFileHeadLength, 0u); }

uint32_t TXMRPC::GetLastError() { return CallBound(XMPLAY::XMPlay_GetLastError, 0u, FPort); }

uint32_t TXMRPC::GetCurrentFrameNum() { return CallBound(XMPLAY::XMPlay_GetCurrentFrameNum, 0u, FPort); }

uint32_t TXMRPC::GetPlayedTime() { return CallBound(XMPLAY::XMPlay_GetPlayedTime, 0u, FPort); }

uint32_t TXMRPC::GetFileTotalFrames() { return CallBound(XMPLAY::XMPlay_GetFileTotalFrames, 0u, FPort); }

uint32_t TXMRPC::GetFileTime() { return CallBound(XMPLAY::XMPlay_GetFileTime, 0u, FPort); }

uint32_t TXMRPC::GetSdkVersion() { return CallBound(XMPLAY::XMPlay_GetSdkVersion, 0u); }

uint16_t TXMRPC::GetVolume() { return VolumeLibraryToPercent(CallBound(XMPLAY::XMPlay_GetVolume, 0u, FPort)); }

void TXMRPC::DoReserved() {}

// --- Position, volume, display type, port ----------------------------------------

bool TXMRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetCurrentFrameNum, 0, FPort, static_cast<uint32_t>(frameNum)));
}

bool TXMRPC::SetPlayedTime(int32_t seconds)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetPlayedTimeEx, 0, FPort, Milliseconds(seconds)));
}

bool TXMRPC::SetVolume(uint16_t percent)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetVolume, 0, FPort, VolumePercentToLibrary(percent)));
}

bool TXMRPC::GetQuarterDisplay() { return CallBound(XMPLAY::XMPlay_GetDisplayType, 0, FPort) == kDisplayQuarter; }

bool TXMRPC::SetQuarterDisplay(bool quarter)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetDisplayType, 0, FPort, quarter ? kDisplayQuarter : kDisplayNormal));
}

int32_t TXMRPC::SetPort(int32_t port)
{
    TRPCBase::SetPort(port);
    // Port 100 is moved to 500; every other number is kept.
    if (FPort == 100)
        FPort = 500;
    return 0;
}

// --- Other files, on the probe port or port 0 ------------------------------------

uint32_t TXMRPC::ProbeFile(int32_t port, const std::string &fileName, uint32_t(PLAYAPI *query)(int32_t))
{
    uint32_t value = 0;
    if (Ok(CallBound(XMPLAY::XMPlay_OpenFile, 0, port, fileName.c_str())))
        value = CallBound(query, 0u, port);
    CallBound(XMPLAY::XMPlay_CloseFile, 0, port);
    return value;
}

uint32_t TXMRPC::ProbeFileTime(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, XMPLAY::XMPlay_GetFileTime);
}

uint32_t TXMRPC::ProbeFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, XMPLAY::XMPlay_GetFileTotalFrames);
}

uint32_t TXMRPC::QueryFileTime(const std::string &fileName)
{
    // Port 0, closed only after a successful open.
    constexpr int32_t port = 0;
    if (!Ok(CallBound(XMPLAY::XMPlay_OpenFile, 0, port, fileName.c_str())))
        return 0;
    const uint32_t seconds = CallBound(XMPLAY::XMPlay_GetFileTime, 0u, port);
    CallBound(XMPLAY::XMPlay_CloseFile, 0, port);
    return seconds;
}

uint32_t TXMRPC::QueryFileFrames(const std::string &fileName) { return ProbeFileFrames(fileName); }

bool TXMRPC::LibraryLoaded()
{
    if (!XMPLAY::XMPlayLoaded)
        XMPLAY::LoadXMPlay();
    return XMPLAY::XMPlayLoaded;
}

// --- Streams ---------------------------------------------------------------------

bool TXMRPC::SetStreamOpenMode(int32_t mode)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetStreamOpenMode, 0, FPort, static_cast<uint32_t>(mode)));
}

bool TXMRPC::OpenStream(const uint8_t *head, int32_t size)
{
    // A negative size would reach the library as a huge unsigned length.
    if (size < 0)
        return false;
    const auto open = [&] {
        return Ok(CallBound(XMPLAY::XMPlay_OpenStream, 0, FPort, head, static_cast<uint32_t>(size),
                            static_cast<uint32_t>(FStreamBufSize)));
    };
    CallBound(XMPLAY::XMPlay_SetDDrawDevice, 0, FPort, static_cast<uint32_t>(FDDrawDevice));
    bool opened = open();
    // The port is busy: close what holds it and try once more.
    if (!opened && CallBound(XMPLAY::XMPlay_GetLastError, 0u, FPort) == kErrorPortBusy && CloseStream())
        opened = open();
    FOpened = opened;
    return opened;
}

bool TXMRPC::CloseStream()
{
    bool closed = true;
    if (FOpened)
        closed = Ok(CallBound(XMPLAY::XMPlay_CloseStream, 0, FPort));
    // Stopped in every case, so that a retried OpenStream finds the port idle.
    CallBound(XMPLAY::XMPlay_Stop, 0, FPort);
    FOpened = false;
    return closed;
}

void TXMRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || size < 0 || !XMPLAY::XMPlay_InputData)
        return;
    OfferWithRetry(
        [&] { return Ok(XMPLAY::XMPlay_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
        kInputRepeats);
}

// --- Files -------------------------------------------------------------------------

bool TXMRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    CallBound(XMPLAY::XMPlay_SetFileRefCallBack, 0, FPort, &TXMRPC::FileRefProc, static_cast<void *>(this));
    const bool opened = Ok(CallBound(XMPLAY::XMPlay_OpenFile, 0, FPort, fileName.c_str()));
    // The end of the file is watched only for a file the library accepted.
    if (opened)
        CallBound(XMPLAY::XMPlay_SetFileEndCallBack, 0, FPort, &TXMRPC::FileEndProc, static_cast<void *>(this));
    CompleteOpen(fileName, opened);
    // The only trace of a refused file: the library's error code.
    if (XMPLAY::XMPlay_GetLastError)
        OutputDebugString(std::to_string(XMPLAY::XMPlay_GetLastError(FPort)));
    return opened;
}

bool TXMRPC::CloseFile(bool /*repaint: the window is repainted on every close*/)
{
    CallBound(XMPLAY::XMPlay_StopSound, 0);
    const bool closed = Ok(CallBound(XMPLAY::XMPlay_CloseFile, 0, FPort));
    CallBound(XMPLAY::XMPlay_Stop, 0, FPort);  // asked after the close
    return CompleteClose(closed, true);
}

// --- Transport ---------------------------------------------------------------------

bool TXMRPC::Play() { return CompletePlay(Ok(CallBound(XMPLAY::XMPlay_Play, 0, FPort, FVideoWnd))); }

bool TXMRPC::Pause(bool pause)
{
    return CompletePause(pause, Ok(CallBound(XMPLAY::XMPlay_Pause, 0, FPort, pause ? 1 : 0)));
}

bool TXMRPC::Stop() { return CompleteStop(Ok(CallBound(XMPLAY::XMPlay_Stop, 0, FPort))); }

bool TXMRPC::SetSound(bool on)
{
    if (on)
        return Ok(CallBound(XMPLAY::XMPlay_PlaySound, 0, FPort));
    return Ok(CallBound(XMPLAY::XMPlay_StopSound, 0));
}

bool TXMRPC::Fast()
{
    // Without the library nothing plays faster, so the level stays.
    if (!XMPLAY::XMPlay_Fast)
        return false;
    CallBound(XMPLAY::XMPlay_ThrowBFrameNum, 0, FPort, 2u);
    const bool faster = Ok(XMPLAY::XMPlay_Fast(FPort));
    StepFaster();
    return faster;
}

bool TXMRPC::Slow()
{
    if (!XMPLAY::XMPlay_Slow)
        return false;
    const bool slower = Ok(XMPLAY::XMPlay_Slow(FPort));
    StepSlower();
    return slower;
}

bool TXMRPC::FrameBack() { return false; }  // the library offers no backward step here

bool TXMRPC::FrameStep() { return Ok(CallBound(XMPLAY::XMPlay_OneByOne, 0, FPort)); }

// --- Pictures ----------------------------------------------------------------------

bool TXMRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Ok(CallBound(XMPLAY::XMPlay_GetPictureSize, 0, FPort, &width, &height));
}

bool TXMRPC::CatchPic(const std::string &fileName)
{
    // The library writes the picture file itself.
    return Ok(CallBound(XMPLAY::XMPlay_CatchPic, 0, FPort, fileName.c_str()));
}

bool TXMRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                              const std::string &fileName)
{
    return Ok(CallBound(XMPLAY::XMPlay_ConvertToBmpFile, 0, buffer, size, width, height, type, fileName.c_str()));
}

bool TXMRPC::ThrowBFrameNum(int32_t count)
{
    return Ok(CallBound(XMPLAY::XMPlay_ThrowBFrameNum, 0, FPort, static_cast<uint32_t>(count)));
}

bool TXMRPC::SetPicQuality(bool /*highQuality: this library is always asked for high quality*/)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetPicQuality, 0, FPort, 1));
}

bool TXMRPC::RefreshPlay() { return Ok(CallBound(XMPLAY::XMPlay_RefreshPlay, 0, FPort)); }

// --- Source buffer -----------------------------------------------------------------

bool TXMRPC::ResetSourceBufFlag() { return Ok(CallBound(XMPLAY::XMPlay_ResetSourceBufFlag, 0, FPort)); }

uint32_t TXMRPC::GetSourceBufferRemain() { return CallBound(XMPLAY::XMPlay_GetSourceBufferRemain, 0u, FPort); }

bool TXMRPC::ResetSourceBuffer()
{
    bool reset = false;
    for (int round = 0; round < kMaxSourceBufferResets; ++round) {
        if (CallBound(XMPLAY::XMPlay_GetSourceBufferRemain, 0u, FPort) == 0)
            break;
        reset = Ok(CallBound(XMPLAY::XMPlay_ResetSourceBuffer, 0, FPort));
        if (!reset)
            break;
    }
    return reset;
}

// --- Callbacks and display -----------------------------------------------------------

bool TXMRPC::RegisterDrawFun(void *, void *) { return false; }

bool TXMRPC::SetDisplayCallBack(void *displayCallback)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetDisplayCallBack, 0, FPort,
                        reinterpret_cast<XMPLAY_DISPLAY_CB>(displayCallback), static_cast<void *>(nullptr)));
}

bool TXMRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetOverlayMode, 0, FPort, overlay ? -1 : 0, colorKey));
}

bool TXMRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    XMPLAY_FRAME_POS start{};
    XMPLAY_FRAME_POS end{};
    const bool startFound = Ok(CallBound(XMPLAY::XMPlay_GetKeyFramePos, 0, FPort, Milliseconds(startSecond),
                                         kSearchByTime, &start));
    if (!Ok(CallBound(XMPLAY::XMPlay_GetNextKeyFramePos, 0, FPort, Milliseconds(endSecond), kSearchByTime, &end)))
        return false;
    ClipRange range;
    range.headLength = GetFileHeadLength();
    // Without a start key frame the clip starts right after the file head,
    // so the head is not copied twice.
    range.startOffset = startFound ? start.filePos : range.headLength;
    range.endOffset = end.filePos;
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool TXMRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    const bool got = Ok(CallBound(XMPLAY::XMPlay_GetColor, 0, FPort, kRegionWhole, &brightness, &contrast,
                                  &saturation, &hue));
    if (got) {
        brightness = ColourLibraryToPercent(brightness);
        contrast = ColourLibraryToPercent(contrast);
        saturation = ColourLibraryToPercent(saturation);
        hue = ColourLibraryToPercent(hue);
    }
    return got;
}

bool TXMRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Ok(CallBound(XMPLAY::XMPlay_SetColor, 0, FPort, kRegionWhole, ColourPercentToLibrary(brightness),
                        ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation),
                        ColourPercentToLibrary(hue)));
}

int32_t TXMRPC::SetNotifyMessage(HWND window, UINT message)
{
    FNotifyWnd = window;
    FNotifyMsg = message;
    return 0;
}

bool TXMRPC::SetDisplayRegion(pf_rect *rect, bool enable)
{
    if (!enable) {
        const bool done =
            Ok(CallBound(XMPLAY::XMPlay_SetDisplayRegion, 0, FPort, kRegionWhole, rect, FVideoWnd, 0));
        CallBound(XMPLAY::XMPlay_RefreshPlay, 0, FPort);
        return done;
    }
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Ok(CallBound(XMPLAY::XMPlay_GetPictureSize, 0, FPort, &pictureWidth, &pictureHeight)))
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
        CallBound(XMPLAY::XMPlay_SetDisplayRegion, 0, FPort, kRegionWhole, rect, FVideoWnd, enable ? 1 : 0));
    CallBound(XMPLAY::XMPlay_RefreshPlay, 0, FPort);
    return done;
}

// --- Library callbacks -------------------------------------------------------------

void PLAYAPI TXMRPC::FileEndProc(int32_t /*port: the engine's own port is posted*/, void *user)
{
    if (auto *engine = static_cast<TXMRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI TXMRPC::FileRefProc(int32_t, void *) {}

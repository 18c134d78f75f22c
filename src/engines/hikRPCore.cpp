#include "hikRPCore.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "AllRealPlayApi.h"
#include "ClipCopy.h"
#include "DebugOutput.h"
#include "EngineConversions.h"
#include "Files.h"
#include "LibraryCall.h"

// The entry points that the binding unit resolved at program start.
namespace Api = AllRealPlayApi;

namespace {

constexpr int32_t kStreamBufSize = 1000000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kHikSeries = 0;
constexpr int32_t kNoPort = -1;
constexpr int32_t kQueryPort = 0;           // QueryFileTime's port, unlike the probe port

constexpr uint32_t kUnknown = 0xFFFFFFFFu;  // the library's -1: value not known
constexpr uint32_t kErrorPortBusy = 2;      // last error after OpenStream on a busy port
constexpr uint32_t kSearchByTime = 2;       // key-frame search by time in milliseconds
constexpr uint32_t kRegionWhole = 0;        // the one display region the engine uses
constexpr int32_t kRegionOn = 1;            // passed also when switching off: no rectangle does that
constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr int32_t kHighQuality = -1;        // all bits set, whatever the caller asked for
constexpr uint32_t kStreamDisplayFrames = 1;
constexpr int64_t kSnapshotHeader = 54;     // room for a bitmap header ahead of the pixels
constexpr int64_t kSnapshotBytesPerPixel = 8;
constexpr uint32_t kSmallestSnapshot = 1024;  // a JPEG of this size or less is no picture
constexpr int kInputRepeats = 5;
constexpr int64_t kClipBufferSize = 20480;
// A library that never reports an empty source buffer must not hold the
// caller in ResetSourceBuffer for ever.
constexpr int kMaxSourceBufferResets = 1000;

bool Ok(int32_t result) { return LowByteTrue(result); }

// Seconds to the library's milliseconds, wrapping as its 32-bit argument does.
uint32_t Milliseconds(int32_t seconds) { return static_cast<uint32_t>(static_cast<int64_t>(seconds) * 1000); }

}  // namespace

THikRPC::THikRPC()
{
    FPort = kNoPort;
    FDDrawDevice = 0;
    FReserved = kReservedValue;
    FStreamBufSize = kStreamBufSize;
    FPlayState = psStop;
    FSeries = kHikSeries;
    FPortAllocated = false;
}

THikRPC::~THikRPC()
{
    if (!FPortAllocated)
        return;
    CallBound(Api::PlayM4_Stop, 0, FPort);
    CallBound(Api::PlayM4_CloseFile, 0, FPort);
    CallBound(Api::PlayM4_CloseStream, 0, FPort);
    CallBound(Api::PlayM4_FreePort, 0, FPort);
}

// --- Queries -----------------------------------------------------------------

uint32_t THikRPC::GetFrameRate() { return CallBound(Api::PlayM4_GetCurrentFrameRate, 0u, FPort); }

int32_t THikRPC::GetReserved() { return -1; }

uint32_t THikRPC::GetDisplayBuf() { return CallBound(Api::PlayM4_GetDisplayBuf, 0u, FPort); }

uint32_t THikRPC::GetFileHeadLength() { return CallBound(Api::PlayM4_GetFileHeadLength, 0u); }

uint32_t THikRPC::GetLastError() { return CallBound(Api::PlayM4_GetLastError, 0u, FPort); }

uint32_t THikRPC::GetCurrentFrameNum()
{
    const uint32_t frame = CallBound(Api::PlayM4_GetCurrentFrameNum, 0u, FPort);
    return frame == kUnknown ? 1 : frame;
}

uint32_t THikRPC::GetPlayedTime()
{
    const uint32_t seconds = CallBound(Api::PlayM4_GetPlayedTime, 0u, FPort);
    return seconds == kUnknown ? 0 : seconds;
}

uint32_t THikRPC::GetFileTotalFrames() { return CallBound(Api::PlayM4_GetFileTotalFrames, 0u, FPort); }

uint32_t THikRPC::GetFileTime()
{
    const uint32_t seconds = CallBound(Api::PlayM4_GetFileTime, 0u, FPort);
    return seconds == kUnknown ? 0 : seconds;
}

uint32_t THikRPC::GetSdkVersion() { return CallBound(Api::PlayM4_GetSDKVersion, 0u); }

uint16_t THikRPC::GetVolume() { return VolumeLibraryToPercent(CallBound(Api::PlayM4_GetVolume, 0u, FPort)); }

void THikRPC::DoReserved() {}

// --- Position, volume, display type, port ----------------------------------------

bool THikRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Ok(CallBound(Api::PlayM4_SetCurrentFrameNum, 0, FPort, static_cast<uint32_t>(frameNum)));
}

bool THikRPC::SetPlayedTime(int32_t seconds)
{
    return Ok(CallBound(Api::PlayM4_SetPlayedTimeEx, 0, FPort, Milliseconds(seconds)));
}

bool THikRPC::SetVolume(uint16_t percent)
{
    return Ok(CallBound(Api::PlayM4_SetVolume, 0, FPort, VolumePercentToLibrary(percent)));
}

bool THikRPC::GetQuarterDisplay() { return CallBound(Api::PlayM4_GetDisplayType, 0, FPort) == kDisplayQuarter; }

bool THikRPC::SetQuarterDisplay(bool quarter)
{
    return Ok(CallBound(Api::PlayM4_SetDisplayType, 0, FPort, quarter ? kDisplayQuarter : kDisplayNormal));
}

int32_t THikRPC::SetPort(int32_t port)
{
    if (FPortAllocated) {
        CallBound(Api::PlayM4_FreePort, 0, FPort);
        FPortAllocated = false;
    }
    int32_t newPort = port;
    if (Ok(CallBound(Api::PlayM4_GetPort, 0, &newPort))) {
        FPort = newPort;
        FPortAllocated = true;
    } else {
        FPort = port;  // no free port: the caller's number, not held
    }
    return 0;
}

// --- Other files, on the probe port or port 0 ------------------------------------

uint32_t THikRPC::ProbeFile(const std::string &fileName, uint32_t(PLAYAPI *query)(int32_t))
{
    uint32_t value = 0;
    if (Ok(CallBound(Api::PlayM4_OpenFile, 0, kProbePort, fileName.c_str())))
        value = CallBound(query, 0u, kProbePort);
    CallBound(Api::PlayM4_CloseFile, 0, kProbePort);
    return value;
}

uint32_t THikRPC::ProbeFileTime(const std::string &fileName) { return ProbeFile(fileName, Api::PlayM4_GetFileTime); }

uint32_t THikRPC::ProbeFileFrames(const std::string &fileName)
{
    return ProbeFile(fileName, Api::PlayM4_GetFileTotalFrames);
}

uint32_t THikRPC::QueryFileTime(const std::string &fileName)
{
    // Port 0, closed only after a successful open; the answer -1 passes.
    if (!Ok(CallBound(Api::PlayM4_OpenFile, 0, kQueryPort, fileName.c_str())))
        return 0;
    const uint32_t seconds = CallBound(Api::PlayM4_GetFileTime, 0u, kQueryPort);
    CallBound(Api::PlayM4_CloseFile, 0, kQueryPort);
    return seconds;
}

uint32_t THikRPC::QueryFileFrames(const std::string &fileName) { return ProbeFileFrames(fileName); }

// --- Streams ---------------------------------------------------------------------

bool THikRPC::SetStreamOpenMode(int32_t mode)
{
    return Ok(CallBound(Api::PlayM4_SetStreamOpenMode, 0, FPort, static_cast<uint32_t>(mode)));
}

bool THikRPC::OpenStream(const uint8_t *head, int32_t size)
{
    // A negative size would reach the library as a huge unsigned length.
    if (size < 0)
        return false;
    const auto open = [&] {
        return Ok(CallBound(Api::PlayM4_OpenStream, 0, FPort, head, static_cast<uint32_t>(size),
                            static_cast<uint32_t>(FStreamBufSize)));
    };
    CallBound(Api::PlayM4_SetDDrawDevice, 0, FPort, static_cast<uint32_t>(FDDrawDevice));
    bool opened = open();
    // The port is busy: close what holds it and, if that worked, try again.
    if (!opened && CallBound(Api::PlayM4_GetLastError, 0u, FPort) == kErrorPortBusy && CloseStream())
        opened = open();
    FOpened = opened;
    CallBound(Api::PlayM4_SetDisplayBuf, 0, FPort, kStreamDisplayFrames);
    return opened;
}

bool THikRPC::CloseStream()
{
    bool closed = false;
    if (FOpened && FPortAllocated)
        closed = Ok(CallBound(Api::PlayM4_CloseStream, 0, FPort));
    FOpened = false;
    return closed;
}

void THikRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || !FPortAllocated || size < 0 || !Api::PlayM4_InputData)
        return;
    OfferWithRetry([&] { return Ok(Api::PlayM4_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   kInputRepeats);
}

// --- Files -------------------------------------------------------------------------

bool THikRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    // A file is opened on a port the library has just handed out.
    SetPort(FPort);
    CallBound(Api::PlayM4_SetFileRefCallBack, 0, FPort, &THikRPC::FileRefProc, static_cast<void *>(this));
    CallBound(Api::PlayM4_SetFileEndCallback, 0, FPort, &THikRPC::FileEndProc, static_cast<void *>(this));
    const bool opened = Ok(CallBound(Api::PlayM4_OpenFile, 0, FPort, fileName.c_str()));
    return CompleteOpen(fileName, opened);
}

bool THikRPC::CloseFile(bool repaint)
{
    if (!FOpened)
        return false;
    CallBound(Api::PlayM4_StopSound, 0);
    CallBound(Api::PlayM4_Stop, 0, FPort);
    const bool closed = Ok(CallBound(Api::PlayM4_CloseFile, 0, FPort));
    // The port goes back even when the library refused to close the file;
    // FPort keeps its number.
    if (FPortAllocated)
        CallBound(Api::PlayM4_FreePort, 0, FPort);
    FPortAllocated = false;
    return CompleteClose(closed, repaint);
}

// --- Transport ---------------------------------------------------------------------

bool THikRPC::Play() { return CompletePlay(Ok(CallBound(Api::PlayM4_Play, 0, FPort, FVideoWnd))); }

bool THikRPC::Pause(bool pause)
{
    return CompletePause(pause, Ok(CallBound(Api::PlayM4_Pause, 0, FPort, pause ? 1 : 0)));
}

bool THikRPC::Stop()
{
    if (FPlayState == psStop || !FPortAllocated)
        return false;
    // One refusal is asked again.
    bool stopped = Ok(CallBound(Api::PlayM4_Stop, 0, FPort));
    if (!stopped)
        stopped = Ok(CallBound(Api::PlayM4_Stop, 0, FPort));
    if (stopped && FVideoWnd)
        pf_invalidate(FVideoWnd, 1);
    return CompleteStop(stopped);
}

bool THikRPC::SetSound(bool on)
{
    if (on)
        return Ok(CallBound(Api::PlayM4_PlaySound, 0, FPort));
    return Ok(CallBound(Api::PlayM4_StopSound, 0));
}

bool THikRPC::Fast()
{
    // Without the library nothing plays faster, so the level stays.
    if (!Api::PlayM4_Fast)
        return false;
    CallBound(Api::PlayM4_ThrowBFrameNum, 0, FPort, 2u);
    const bool faster = Ok(Api::PlayM4_Fast(FPort));
    StepFaster();
    return faster;
}

bool THikRPC::Slow()
{
    if (!Api::PlayM4_Slow)
        return false;
    const bool slower = Ok(Api::PlayM4_Slow(FPort));
    StepSlower();
    return slower;
}

bool THikRPC::FrameBack() { return Ok(CallBound(Api::PlayM4_OneByOneBack, 0, FPort)); }

bool THikRPC::FrameStep() { return Ok(CallBound(Api::PlayM4_OneByOne, 0, FPort)); }

// --- Pictures ----------------------------------------------------------------------

bool THikRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Ok(CallBound(Api::PlayM4_GetPictureSize, 0, FPort, &width, &height));
}

bool THikRPC::CatchPic(const std::string &fileName)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!Ok(CallBound(Api::PlayM4_GetPictureSize, 0, FPort, &width, &height)))
        return false;
    // The size comes from the library: a nonsensical one is refused rather
    // than allocated.
    const int64_t size = static_cast<int64_t>(width) * height * kSnapshotBytesPerPixel + kSnapshotHeader;
    if (width <= 0 || height <= 0 || size > std::numeric_limits<int32_t>::max() || !Api::PlayM4_GetJPEG)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer)
        return false;

    uint32_t jpegSize = 0;
    const bool got = Ok(Api::PlayM4_GetJPEG(FPort, buffer.get(), static_cast<uint32_t>(size), &jpegSize));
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

bool THikRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                               const std::string &fileName)
{
    return Ok(CallBound(Api::PlayM4_ConvertToBmpFile, 0, buffer, size, width, height, type, fileName.c_str()));
}

bool THikRPC::ThrowBFrameNum(int32_t count)
{
    return Ok(CallBound(Api::PlayM4_ThrowBFrameNum, 0, FPort, static_cast<uint32_t>(count)));
}

bool THikRPC::SetPicQuality(bool /*highQuality: high quality is always asked for*/)
{
    return Ok(CallBound(Api::PlayM4_SetPicQuality, 0, FPort, kHighQuality));
}

bool THikRPC::RefreshPlay() { return Ok(CallBound(Api::PlayM4_RefreshPlay, 0, FPort)); }

// --- Source buffer -----------------------------------------------------------------

bool THikRPC::ResetSourceBufFlag() { return Ok(CallBound(Api::PlayM4_ResetSourceBufFlag, 0, FPort)); }

uint32_t THikRPC::GetSourceBufferRemain() { return CallBound(Api::PlayM4_GetSourceBufferRemain, 0u, FPort); }

bool THikRPC::ResetSourceBuffer()
{
    bool reset = false;
    for (int round = 0; round < kMaxSourceBufferResets; ++round) {
        if (CallBound(Api::PlayM4_GetSourceBufferRemain, 0u, FPort) == 0)
            break;
        reset = Ok(CallBound(Api::PlayM4_ResetSourceBuffer, 0, FPort));
        if (!reset)
            break;
    }
    return reset;
}

// --- Callbacks and display -----------------------------------------------------------

bool THikRPC::RegisterDrawFun(void *drawCallback, void *user)
{
    return Ok(CallBound(Api::PlayM4_RegisterDrawFun, 0, FPort, reinterpret_cast<PLAYM4_DRAW_CB>(drawCallback), user));
}

bool THikRPC::SetDisplayCallBack(void *displayCallback)
{
    return Ok(CallBound(Api::PlayM4_SetDisplayCallBack, 0, FPort,
                        reinterpret_cast<PLAYM4_DISPLAY_CB>(displayCallback)));
}

bool THikRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Ok(CallBound(Api::PlayM4_SetOverlayMode, 0, FPort, overlay ? 1 : 0, colorKey));
}

bool THikRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    PLAYM4_FRAME_POS start{};
    PLAYM4_FRAME_POS end{};
    const bool startFound =
        Ok(CallBound(Api::PlayM4_GetKeyFramePos, 0, FPort, Milliseconds(startSecond), kSearchByTime, &start));
    if (!Ok(CallBound(Api::PlayM4_GetNextKeyFramePos, 0, FPort, Milliseconds(endSecond), kSearchByTime, &end)))
        return false;
    ClipRange range;
    range.headLength = GetFileHeadLength();
    // Without a start key frame the clip starts right after the file head,
    // so the head is not copied twice.
    range.startOffset = startFound ? start.filePos : range.headLength;
    range.endOffset = end.filePos;
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool THikRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    const bool got =
        Ok(CallBound(Api::PlayM4_GetColor, 0, FPort, kRegionWhole, &brightness, &contrast, &saturation, &hue));
    if (got) {
        brightness = ColourLibraryToPercent(brightness);
        contrast = ColourLibraryToPercent(contrast);
        saturation = ColourLibraryToPercent(saturation);
        hue = ColourLibraryToPercent(hue);
    }
    return got;
}

bool THikRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Ok(CallBound(Api::PlayM4_SetColor, 0, FPort, kRegionWhole, ColourPercentToLibrary(brightness),
                        ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation),
                        ColourPercentToLibrary(hue)));
}

int32_t THikRPC::SetNotifyMessage(HWND window, UINT message)
{
    // Kept for FileEndProc; the library is not told.
    FNotifyWnd = window;
    FNotifyMsg = message;
    return 0;
}

bool THikRPC::SetDisplayRegion(pf_rect *rect, bool enable)
{
    if (!enable) {
        // Passing no rectangle is what switches the region off.
        const bool done = Ok(CallBound(Api::PlayM4_SetDisplayRegion, 0, FPort, kRegionWhole,
                                       static_cast<const pf_rect *>(nullptr), FVideoWnd, kRegionOn));
        CallBound(Api::PlayM4_RefreshPlay, 0, FPort);
        return done;
    }
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Ok(CallBound(Api::PlayM4_GetPictureSize, 0, FPort, &pictureWidth, &pictureHeight)))
        return false;
    // Without a client area there is no scale from window to picture pixels.
    pf_rect client{};
    if (!pf_client_rect(FVideoWnd, &client) || client.right - client.left <= 0 || client.bottom - client.top <= 0)
        return false;
    ScaleRect(*rect, static_cast<double>(pictureWidth) / (client.right - client.left),
              static_cast<double>(pictureHeight) / (client.bottom - client.top));
    const bool done = Ok(CallBound(Api::PlayM4_SetDisplayRegion, 0, FPort, kRegionWhole,
                                   static_cast<const pf_rect *>(rect), FVideoWnd, kRegionOn));
    CallBound(Api::PlayM4_RefreshPlay, 0, FPort);
    return done;
}

// --- Library callbacks -------------------------------------------------------------

void PLAYAPI THikRPC::FileEndProc(int32_t /*port: the engine's own port is posted*/, void *user)
{
    if (auto *engine = static_cast<THikRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI THikRPC::FileRefProc(int32_t /*port*/, void * /*user*/)
{
    OutputDebugString("FileIndex Created.");
}

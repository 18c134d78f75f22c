#include "hikRPCore.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "AllRealPlayApi.h"
#include "ClipCopy.h"
#include "DebugOutput.h"
#include "EngineCommon.h"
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

}  // namespace

THikRPC::THikRPC()
{
    FPort = kNoPort;
    FDDrawDevice = 0;
    FReserved = kReservedValue;
    FStreamBufSize = kStreamBufSize;
    FPlayState = psStop;
    FSeries = kHikSeries;
    // The library's extension table, when it offers one (the library is
    // bound at program start).
    FExtensions = FindExtensions(AllRealPlayApi::PlayM4Handle);
    FPortAllocated = false;
}

THikRPC::~THikRPC()
{
    if (!FPortAllocated)
        return;
    Ask(Api::PlayM4_Stop, FPort);
    Ask(Api::PlayM4_CloseFile, FPort);
    Ask(Api::PlayM4_CloseStream, FPort);
    Ask(Api::PlayM4_FreePort, FPort);
}

// --- Queries -----------------------------------------------------------------

uint32_t THikRPC::GetFrameRate() { return Ask(Api::PlayM4_GetCurrentFrameRate, FPort); }

int32_t THikRPC::GetReserved() { return -1; }

uint32_t THikRPC::GetDisplayBuf() { return Ask(Api::PlayM4_GetDisplayBuf, FPort); }

uint32_t THikRPC::GetFileHeadLength() { return Ask(Api::PlayM4_GetFileHeadLength); }

uint32_t THikRPC::GetLastError() { return Ask(Api::PlayM4_GetLastError, FPort); }

uint32_t THikRPC::GetCurrentFrameNum()
{
    const uint32_t frame = Ask(Api::PlayM4_GetCurrentFrameNum, FPort);
    return frame == kUnknown ? 1 : frame;
}

uint32_t THikRPC::GetPlayedTime()
{
    const uint32_t seconds = Ask(Api::PlayM4_GetPlayedTime, FPort);
    return seconds == kUnknown ? 0 : seconds;
}

uint32_t THikRPC::GetFileTotalFrames() { return Ask(Api::PlayM4_GetFileTotalFrames, FPort); }

uint32_t THikRPC::GetFileTime()
{
    const uint32_t seconds = Ask(Api::PlayM4_GetFileTime, FPort);
    return seconds == kUnknown ? 0 : seconds;
}

uint32_t THikRPC::GetSdkVersion() { return Ask(Api::PlayM4_GetSDKVersion); }

uint16_t THikRPC::GetVolume() { return VolumeLibraryToPercent(Ask(Api::PlayM4_GetVolume, FPort)); }

void THikRPC::DoReserved() {}

// --- Position, volume, display type, port ----------------------------------------

bool THikRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Succeeds(Api::PlayM4_SetCurrentFrameNum, FPort, static_cast<uint32_t>(frameNum));
}

bool THikRPC::SetPlayedTime(int32_t seconds)
{
    return Succeeds(Api::PlayM4_SetPlayedTimeEx, FPort, SecondsToMilliseconds(seconds));
}

bool THikRPC::SetVolume(uint16_t percent)
{
    return Succeeds(Api::PlayM4_SetVolume, FPort, VolumePercentToLibrary(percent));
}

bool THikRPC::GetQuarterDisplay() { return Ask(Api::PlayM4_GetDisplayType, FPort) == kDisplayQuarter; }

bool THikRPC::SetQuarterDisplay(bool quarter)
{
    return Succeeds(Api::PlayM4_SetDisplayType, FPort, quarter ? kDisplayQuarter : kDisplayNormal);
}

int32_t THikRPC::SetPort(int32_t port)
{
    if (FPortAllocated) {
        Ask(Api::PlayM4_FreePort, FPort);
        FPortAllocated = false;
    }
    int32_t newPort = port;
    if (Succeeds(Api::PlayM4_GetPort, &newPort)) {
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
    if (Succeeds(Api::PlayM4_OpenFile, kProbePort, fileName.c_str()))
        value = Ask(query, kProbePort);
    Ask(Api::PlayM4_CloseFile, kProbePort);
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
    if (!Succeeds(Api::PlayM4_OpenFile, kQueryPort, fileName.c_str()))
        return 0;
    const uint32_t seconds = Ask(Api::PlayM4_GetFileTime, kQueryPort);
    Ask(Api::PlayM4_CloseFile, kQueryPort);
    return seconds;
}

uint32_t THikRPC::QueryFileFrames(const std::string &fileName) { return ProbeFileFrames(fileName); }

// --- Streams ---------------------------------------------------------------------

bool THikRPC::SetStreamOpenMode(int32_t mode)
{
    return Succeeds(Api::PlayM4_SetStreamOpenMode, FPort, static_cast<uint32_t>(mode));
}

bool THikRPC::OpenStream(const uint8_t *head, int32_t size)
{
    // A negative size would reach the library as a huge unsigned length.
    if (size < 0)
        return false;
    const auto open = [&] {
        return Succeeds(Api::PlayM4_OpenStream, FPort, head, static_cast<uint32_t>(size),
                        static_cast<uint32_t>(FStreamBufSize));
    };
    Ask(Api::PlayM4_SetDDrawDevice, FPort, static_cast<uint32_t>(FDDrawDevice));
    const bool opened = OpenStreamFreeingBusyPort(open, [&] { return Ask(Api::PlayM4_GetLastError, FPort); },
                                                  [&] { return CloseStream(); });
    FOpened = opened;
    Ask(Api::PlayM4_SetDisplayBuf, FPort, kStreamDisplayFrames);
    return opened;
}

bool THikRPC::CloseStream()
{
    bool closed = false;
    if (FOpened && FPortAllocated)
        closed = Succeeds(Api::PlayM4_CloseStream, FPort);
    FOpened = false;
    return closed;
}

void THikRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || !FPortAllocated || size < 0 || !Api::PlayM4_InputData)
        return;
    OfferWithRetry([&] { return LowByteTrue(Api::PlayM4_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   kInputRepeats);
}

// --- Files -------------------------------------------------------------------------

bool THikRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    // A file is opened on a port the library has just handed out.
    SetPort(FPort);
    Ask(Api::PlayM4_SetFileRefCallBack, FPort, &THikRPC::FileRefProc, static_cast<void *>(this));
    Ask(Api::PlayM4_SetFileEndCallback, FPort, &THikRPC::FileEndProc, static_cast<void *>(this));
    const bool opened = Succeeds(Api::PlayM4_OpenFile, FPort, fileName.c_str());
    return CompleteOpen(fileName, opened);
}

bool THikRPC::CloseFile(bool repaint)
{
    if (!FOpened)
        return false;
    Ask(Api::PlayM4_StopSound);
    Ask(Api::PlayM4_Stop, FPort);
    const bool closed = Succeeds(Api::PlayM4_CloseFile, FPort);
    // The port goes back even when the library refused to close the file;
    // FPort keeps its number.
    if (FPortAllocated)
        Ask(Api::PlayM4_FreePort, FPort);
    FPortAllocated = false;
    return CompleteClose(closed, repaint);
}

// --- Transport ---------------------------------------------------------------------

bool THikRPC::Play() { return CompletePlay(Succeeds(Api::PlayM4_Play, FPort, FVideoWnd)); }

bool THikRPC::Pause(bool pause) { return CompletePause(pause, Succeeds(Api::PlayM4_Pause, FPort, pause ? 1 : 0)); }

bool THikRPC::Stop()
{
    if (FPlayState == psStop || !FPortAllocated)
        return false;
    // One refusal is asked again.
    bool stopped = Succeeds(Api::PlayM4_Stop, FPort);
    if (!stopped)
        stopped = Succeeds(Api::PlayM4_Stop, FPort);
    if (stopped && FVideoWnd)
        pf_invalidate(FVideoWnd, 1);
    return CompleteStop(stopped);
}

bool THikRPC::SetSound(bool on)
{
    if (on)
        return Succeeds(Api::PlayM4_PlaySound, FPort);
    return Succeeds(Api::PlayM4_StopSound);
}

bool THikRPC::Fast()
{
    // Without the library nothing plays faster, so the level stays.
    if (!Api::PlayM4_Fast)
        return false;
    Ask(Api::PlayM4_ThrowBFrameNum, FPort, 2u);
    const bool faster = LowByteTrue(Api::PlayM4_Fast(FPort));
    StepFaster();
    return faster;
}

bool THikRPC::Slow()
{
    if (!Api::PlayM4_Slow)
        return false;
    const bool slower = LowByteTrue(Api::PlayM4_Slow(FPort));
    StepSlower();
    return slower;
}

bool THikRPC::FrameBack() { return Succeeds(Api::PlayM4_OneByOneBack, FPort); }

bool THikRPC::FrameStep() { return Succeeds(Api::PlayM4_OneByOne, FPort); }

// --- Pictures ----------------------------------------------------------------------

bool THikRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Succeeds(Api::PlayM4_GetPictureSize, FPort, &width, &height);
}

bool THikRPC::CatchPic(const std::string &fileName)
{
    // A snapshot never replaces the recording being played, under any name.
    if (!FFileName.empty() && SameFile(FFileName, fileName))
        return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!Succeeds(Api::PlayM4_GetPictureSize, FPort, &width, &height))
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
    const bool got = LowByteTrue(Api::PlayM4_GetJPEG(FPort, buffer.get(), static_cast<uint32_t>(size), &jpegSize));
    // A length beyond the buffer would make us write memory we do not own.
    if (!got || jpegSize <= kSmallestSnapshot || jpegSize > static_cast<uint64_t>(size))
        return false;

    CreatedFile file;
    if (!file.Create(fileName))
        return false;
    const bool written = file.Write(buffer.get(), jpegSize);
    return file.Close() && written;
}

bool THikRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                               const std::string &fileName)
{
    return Succeeds(Api::PlayM4_ConvertToBmpFile, buffer, size, width, height, type, fileName.c_str());
}

bool THikRPC::ThrowBFrameNum(int32_t count)
{
    return Succeeds(Api::PlayM4_ThrowBFrameNum, FPort, static_cast<uint32_t>(count));
}

bool THikRPC::SetPicQuality(bool /*highQuality: high quality is always asked for*/)
{
    return Succeeds(Api::PlayM4_SetPicQuality, FPort, kHighQuality);
}

bool THikRPC::RefreshPlay() { return Succeeds(Api::PlayM4_RefreshPlay, FPort); }

// --- Source buffer -----------------------------------------------------------------

bool THikRPC::ResetSourceBufFlag() { return Succeeds(Api::PlayM4_ResetSourceBufFlag, FPort); }

uint32_t THikRPC::GetSourceBufferRemain() { return Ask(Api::PlayM4_GetSourceBufferRemain, FPort); }

bool THikRPC::ResetSourceBuffer()
{
    return ResetSourceBufferUntilEmpty([&] { return Ask(Api::PlayM4_GetSourceBufferRemain, FPort); },
                                       [&] { return Succeeds(Api::PlayM4_ResetSourceBuffer, FPort); });
}

// --- Callbacks and display -----------------------------------------------------------

bool THikRPC::RegisterDrawFun(void *drawCallback, void *user)
{
    return Succeeds(Api::PlayM4_RegisterDrawFun, FPort, reinterpret_cast<PLAYM4_DRAW_CB>(drawCallback), user);
}

bool THikRPC::SetDisplayCallBack(void *displayCallback)
{
    return Succeeds(Api::PlayM4_SetDisplayCallBack, FPort, reinterpret_cast<PLAYM4_DISPLAY_CB>(displayCallback));
}

bool THikRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Succeeds(Api::PlayM4_SetOverlayMode, FPort, overlay ? 1 : 0, colorKey);
}

bool THikRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    PLAYM4_FRAME_POS start{};
    PLAYM4_FRAME_POS end{};
    const bool startFound =
        Succeeds(Api::PlayM4_GetKeyFramePos, FPort, SecondsToMilliseconds(startSecond), kSearchByTime, &start);
    if (!Succeeds(Api::PlayM4_GetNextKeyFramePos, FPort, SecondsToMilliseconds(endSecond), kSearchByTime, &end))
        return false;
    const ClipRange range = KeyFrameClipRange(GetFileHeadLength(), startFound, start.filePos, end.filePos);
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool THikRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    const bool got = Succeeds(Api::PlayM4_GetColor, FPort, kRegionWhole, &brightness, &contrast, &saturation, &hue);
    return ColoursToPercentIfRead(got, brightness, contrast, saturation, hue);
}

bool THikRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Succeeds(Api::PlayM4_SetColor, FPort, kRegionWhole, ColourPercentToLibrary(brightness),
                    ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation), ColourPercentToLibrary(hue));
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
        const bool done = Succeeds(Api::PlayM4_SetDisplayRegion, FPort, kRegionWhole,
                                   static_cast<const pf_rect *>(nullptr), FVideoWnd, kRegionOn);
        Ask(Api::PlayM4_RefreshPlay, FPort);
        return done;
    }
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Succeeds(Api::PlayM4_GetPictureSize, FPort, &pictureWidth, &pictureHeight))
        return false;
    // Without a client area there is no scale from window to picture pixels.
    pf_rect client{};
    if (!pf_client_rect(FVideoWnd, &client))
        return false;
    if (!ScaleRegionToPicture(*rect, pictureWidth, pictureHeight, client))
        return false;
    const bool done = Succeeds(Api::PlayM4_SetDisplayRegion, FPort, kRegionWhole, static_cast<const pf_rect *>(rect),
                               FVideoWnd, kRegionOn);
    Ask(Api::PlayM4_RefreshPlay, FPort);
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

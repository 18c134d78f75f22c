#include "XMRPCore.h"

#include "../lib/XMPLAY.h" // the binding unit, not the library header of the same name
#include "ClipCopy.h"
#include "DebugOutput.h"
#include "EngineCommon.h"
#include "EngineConversions.h"
#include "LibraryCall.h"

namespace {

constexpr int32_t kStreamBufSize = 2000000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kXmvSeries = 18;

constexpr uint32_t kSearchByTime = 2;       // key-frame search by time in milliseconds
constexpr uint32_t kRegionWhole = 0;        // the one display region the engine uses
constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr int32_t kMinRegionSide = 30;        // smaller rectangles switch the region off
constexpr int kInputRepeats = 10;
constexpr int64_t kClipBufferSize = 2048;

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
        Ask(XMPLAY::XMPlay_InitDDraw, nullptr);
    // The library's extension table, when it offers one.
    FExtensions = FindExtensions(XMPLAY::XMPlayLoaded ? XMPLAY::XMPlayHandle : 0);
}

TXMRPC::~TXMRPC()
{
    // Made whether or not anything is open; entries that were never bound
    // (library missing, or a binding stopped by an assertion) are skipped.
    Ask(XMPLAY::XMPlay_CloseFile, FPort);
    Ask(XMPLAY::XMPlay_CloseStream, FPort);
    Ask(XMPLAY::XMPlay_Stop, FPort);
    Ask(XMPLAY::XMPlay_RealeseDDraw);
}

// --- Queries -----------------------------------------------------------------

uint32_t TXMRPC::GetFrameRate() { return Ask(XMPLAY::XMPlay_GetCurrentFrameRate, FPort); }

int32_t TXMRPC::GetReserved() { return -1; }

uint32_t TXMRPC::GetDisplayBuf() { return Ask(XMPLAY::XMPlay_GetDisplayBuf, FPort); }

uint32_t TXMRPC::GetFileHeadLength() { return Ask(XMPLAY::XMPlay_GetFileHeadLength); }

uint32_t TXMRPC::GetLastError() { return Ask(XMPLAY::XMPlay_GetLastError, FPort); }

uint32_t TXMRPC::GetCurrentFrameNum() { return Ask(XMPLAY::XMPlay_GetCurrentFrameNum, FPort); }

uint32_t TXMRPC::GetPlayedTime() { return Ask(XMPLAY::XMPlay_GetPlayedTime, FPort); }

uint32_t TXMRPC::GetFileTotalFrames() { return Ask(XMPLAY::XMPlay_GetFileTotalFrames, FPort); }

uint32_t TXMRPC::GetFileTime() { return Ask(XMPLAY::XMPlay_GetFileTime, FPort); }

uint32_t TXMRPC::GetSdkVersion() { return Ask(XMPLAY::XMPlay_GetSdkVersion); }

uint16_t TXMRPC::GetVolume() { return VolumeLibraryToPercent(Ask(XMPLAY::XMPlay_GetVolume, FPort)); }

void TXMRPC::DoReserved() {}

// --- Position, volume, display type, port ----------------------------------------

bool TXMRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Succeeds(XMPLAY::XMPlay_SetCurrentFrameNum, FPort, static_cast<uint32_t>(frameNum));
}

bool TXMRPC::SetPlayedTime(int32_t seconds)
{
    return Succeeds(XMPLAY::XMPlay_SetPlayedTimeEx, FPort, SecondsToMilliseconds(seconds));
}

bool TXMRPC::SetVolume(uint16_t percent)
{
    return Succeeds(XMPLAY::XMPlay_SetVolume, FPort, VolumePercentToLibrary(percent));
}

bool TXMRPC::GetQuarterDisplay() { return Ask(XMPLAY::XMPlay_GetDisplayType, FPort) == kDisplayQuarter; }

bool TXMRPC::SetQuarterDisplay(bool quarter)
{
    return Succeeds(XMPLAY::XMPlay_SetDisplayType, FPort, quarter ? kDisplayQuarter : kDisplayNormal);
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
    if (Succeeds(XMPLAY::XMPlay_OpenFile, port, fileName.c_str()))
        value = Ask(query, port);
    Ask(XMPLAY::XMPlay_CloseFile, port);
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
    if (!Succeeds(XMPLAY::XMPlay_OpenFile, port, fileName.c_str()))
        return 0;
    const uint32_t seconds = Ask(XMPLAY::XMPlay_GetFileTime, port);
    Ask(XMPLAY::XMPlay_CloseFile, port);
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
    return Succeeds(XMPLAY::XMPlay_SetStreamOpenMode, FPort, static_cast<uint32_t>(mode));
}

bool TXMRPC::OpenStream(const uint8_t *head, int32_t size)
{
    // A negative size would reach the library as a huge unsigned length.
    if (size < 0)
        return false;
    const auto open = [&] {
        return Succeeds(XMPLAY::XMPlay_OpenStream, FPort, head, static_cast<uint32_t>(size),
                        static_cast<uint32_t>(FStreamBufSize));
    };
    Ask(XMPLAY::XMPlay_SetDDrawDevice, FPort, static_cast<uint32_t>(FDDrawDevice));
    const bool opened = OpenStreamFreeingBusyPort(open, [&] { return Ask(XMPLAY::XMPlay_GetLastError, FPort); },
                                                  [&] { return CloseStream(); });
    FOpened = opened;
    return opened;
}

bool TXMRPC::CloseStream()
{
    bool closed = true;
    if (FOpened)
        closed = Succeeds(XMPLAY::XMPlay_CloseStream, FPort);
    // Stopped in every case, so that a retried OpenStream finds the port idle.
    Ask(XMPLAY::XMPlay_Stop, FPort);
    FOpened = false;
    return closed;
}

void TXMRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || size < 0 || !XMPLAY::XMPlay_InputData)
        return;
    OfferWithRetry([&] { return LowByteTrue(XMPLAY::XMPlay_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   kInputRepeats);
}

// --- Files -------------------------------------------------------------------------

bool TXMRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    Ask(XMPLAY::XMPlay_SetFileRefCallBack, FPort, &TXMRPC::FileRefProc, static_cast<void *>(this));
    const bool opened = Succeeds(XMPLAY::XMPlay_OpenFile, FPort, fileName.c_str());
    // The end of the file is watched only for a file the library accepted.
    if (opened)
        Ask(XMPLAY::XMPlay_SetFileEndCallBack, FPort, &TXMRPC::FileEndProc, static_cast<void *>(this));
    CompleteOpen(fileName, opened);
    // The only trace of a refused file: the library's error code.
    if (XMPLAY::XMPlay_GetLastError)
        OutputDebugString(std::to_string(XMPLAY::XMPlay_GetLastError(FPort)));
    return opened;
}

bool TXMRPC::CloseFile(bool /*repaint: the window is repainted on every close*/)
{
    Ask(XMPLAY::XMPlay_StopSound);
    const bool closed = Succeeds(XMPLAY::XMPlay_CloseFile, FPort);
    Ask(XMPLAY::XMPlay_Stop, FPort); // asked after the close
    return CompleteClose(closed, true);
}

// --- Transport ---------------------------------------------------------------------

bool TXMRPC::Play() { return CompletePlay(Succeeds(XMPLAY::XMPlay_Play, FPort, FVideoWnd)); }

bool TXMRPC::Pause(bool pause) { return CompletePause(pause, Succeeds(XMPLAY::XMPlay_Pause, FPort, pause ? 1 : 0)); }

bool TXMRPC::Stop() { return CompleteStop(Succeeds(XMPLAY::XMPlay_Stop, FPort)); }

bool TXMRPC::SetSound(bool on)
{
    if (on)
        return Succeeds(XMPLAY::XMPlay_PlaySound, FPort);
    return Succeeds(XMPLAY::XMPlay_StopSound);
}

bool TXMRPC::Fast()
{
    // Without the library nothing plays faster, so the level stays.
    if (!XMPLAY::XMPlay_Fast)
        return false;
    Ask(XMPLAY::XMPlay_ThrowBFrameNum, FPort, 2u);
    const bool faster = LowByteTrue(XMPLAY::XMPlay_Fast(FPort));
    StepFaster();
    return faster;
}

bool TXMRPC::Slow()
{
    if (!XMPLAY::XMPlay_Slow)
        return false;
    const bool slower = LowByteTrue(XMPLAY::XMPlay_Slow(FPort));
    StepSlower();
    return slower;
}

bool TXMRPC::FrameBack() { return false; }  // the library offers no backward step here

bool TXMRPC::FrameStep() { return Succeeds(XMPLAY::XMPlay_OneByOne, FPort); }

// --- Pictures ----------------------------------------------------------------------

bool TXMRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Succeeds(XMPLAY::XMPlay_GetPictureSize, FPort, &width, &height);
}

bool TXMRPC::CatchPic(const std::string &fileName)
{
    // The library writes the picture file itself.
    return Succeeds(XMPLAY::XMPlay_CatchPic, FPort, fileName.c_str());
}

bool TXMRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                              const std::string &fileName)
{
    return Succeeds(XMPLAY::XMPlay_ConvertToBmpFile, buffer, size, width, height, type, fileName.c_str());
}

bool TXMRPC::ThrowBFrameNum(int32_t count)
{
    return Succeeds(XMPLAY::XMPlay_ThrowBFrameNum, FPort, static_cast<uint32_t>(count));
}

bool TXMRPC::SetPicQuality(bool /*highQuality: this library is always asked for high quality*/)
{
    return Succeeds(XMPLAY::XMPlay_SetPicQuality, FPort, 1);
}

bool TXMRPC::RefreshPlay() { return Succeeds(XMPLAY::XMPlay_RefreshPlay, FPort); }

// --- Source buffer -----------------------------------------------------------------

bool TXMRPC::ResetSourceBufFlag() { return Succeeds(XMPLAY::XMPlay_ResetSourceBufFlag, FPort); }

uint32_t TXMRPC::GetSourceBufferRemain() { return Ask(XMPLAY::XMPlay_GetSourceBufferRemain, FPort); }

bool TXMRPC::ResetSourceBuffer()
{
    return ResetSourceBufferUntilEmpty([&] { return Ask(XMPLAY::XMPlay_GetSourceBufferRemain, FPort); },
                                       [&] { return Succeeds(XMPLAY::XMPlay_ResetSourceBuffer, FPort); });
}

// --- Callbacks and display -----------------------------------------------------------

bool TXMRPC::RegisterDrawFun(void *, void *) { return false; }

bool TXMRPC::SetDisplayCallBack(void *displayCallback)
{
    return Succeeds(XMPLAY::XMPlay_SetDisplayCallBack, FPort, reinterpret_cast<XMPLAY_DISPLAY_CB>(displayCallback),
                    static_cast<void *>(nullptr));
}

bool TXMRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Succeeds(XMPLAY::XMPlay_SetOverlayMode, FPort, overlay ? -1 : 0, colorKey);
}

bool TXMRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    XMPLAY_FRAME_POS start{};
    XMPLAY_FRAME_POS end{};
    const bool startFound =
        Succeeds(XMPLAY::XMPlay_GetKeyFramePos, FPort, SecondsToMilliseconds(startSecond), kSearchByTime, &start);
    if (!Succeeds(XMPLAY::XMPlay_GetNextKeyFramePos, FPort, SecondsToMilliseconds(endSecond), kSearchByTime, &end))
        return false;
    const ClipRange range = KeyFrameClipRange(GetFileHeadLength(), startFound, start.filePos, end.filePos);
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool TXMRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    const bool got = Succeeds(XMPLAY::XMPlay_GetColor, FPort, kRegionWhole, &brightness, &contrast, &saturation, &hue);
    return ColoursToPercentIfRead(got, brightness, contrast, saturation, hue);
}

bool TXMRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Succeeds(XMPLAY::XMPlay_SetColor, FPort, kRegionWhole, ColourPercentToLibrary(brightness),
                    ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation), ColourPercentToLibrary(hue));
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
        const bool done = Succeeds(XMPLAY::XMPlay_SetDisplayRegion, FPort, kRegionWhole, rect, FVideoWnd, 0);
        Ask(XMPLAY::XMPlay_RefreshPlay, FPort);
        return done;
    }
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Succeeds(XMPLAY::XMPlay_GetPictureSize, FPort, &pictureWidth, &pictureHeight))
        return false;
    // Without a client area there is no scale from window to picture pixels.
    pf_rect client{};
    if (!pf_client_rect(FVideoWnd, &client))
        return false;
    if (rect->right - rect->left < kMinRegionSide || rect->bottom - rect->top < kMinRegionSide)
        enable = false;  // too small to zoom into: the region is switched off
    if (!ScaleRegionToPicture(*rect, pictureWidth, pictureHeight, client))
        return false;
    const bool done = Succeeds(XMPLAY::XMPlay_SetDisplayRegion, FPort, kRegionWhole, rect, FVideoWnd, enable ? 1 : 0);
    Ask(XMPLAY::XMPlay_RefreshPlay, FPort);
    return done;
}

// --- Library callbacks -------------------------------------------------------------

void PLAYAPI TXMRPC::FileEndProc(int32_t /*port: the engine's own port is posted*/, void *user)
{
    if (auto *engine = static_cast<TXMRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI TXMRPC::FileRefProc(int32_t, void *) {}

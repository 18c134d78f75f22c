#include "DHRPCore.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "../lib/DHPLAY.h" // the binding unit, not the library header of the same name
#include "ClipCopy.h"
#include "DebugOutput.h"
#include "EngineCommon.h"
#include "EngineConversions.h"
#include "Files.h"
#include "LibraryCall.h"

namespace {

constexpr int32_t kStreamBufSize = 500000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kDahSeries = 1;

constexpr uint32_t kSearchByTime = 2;       // key-frame search by time in milliseconds
constexpr uint32_t kRegionWhole = 0;        // the one display region the engine uses
constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr int32_t kJpegQuality = 90;
constexpr uint32_t kSmallestSnapshot = 1024;  // a JPEG of this size or less is no picture
constexpr int32_t kMinRegionSide = 30;        // smaller rectangles switch the region off
constexpr int kInputRepeats = 10;
constexpr int64_t kClipBufferSize = 2048;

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
        Ask(DHPLAY::PLAY_InitDDraw, nullptr);
    // The library's extension table, when it offers one.
    FExtensions = FindExtensions(DHPLAY::DHPlayLoaded ? DHPLAY::DHPlayHandle : 0);
}

TDHRPC::~TDHRPC()
{
    // Made whether or not anything is open; entries that were never bound
    // (library missing, or a binding stopped by an assertion) are skipped.
    Ask(DHPLAY::PLAY_Stop, FPort);
    Ask(DHPLAY::PLAY_CloseFile, FPort);
    Ask(DHPLAY::PLAY_CloseStream, FPort);
    Ask(DHPLAY::PLAY_RealeseDDraw);
}

// --- Queries -----------------------------------------------------------------

uint32_t TDHRPC::GetFrameRate() { return Ask(DHPLAY::PLAY_GetCurrentFrameRate, FPort); }

int32_t TDHRPC::GetReserved() { return -1; }

uint32_t TDHRPC::GetDisplayBuf() { return Ask(DHPLAY::PLAY_GetDisplayBuf, FPort); }

uint32_t TDHRPC::GetFileHeadLength() { return Ask(DHPLAY::PLAY_GetFileHeadLength); }

uint32_t TDHRPC::GetLastError() { return Ask(DHPLAY::PLAY_GetLastError, FPort); }

uint32_t TDHRPC::GetCurrentFrameNum() { return Ask(DHPLAY::PLAY_GetCurrentFrameNum, FPort); }

uint32_t TDHRPC::GetPlayedTime() { return Ask(DHPLAY::PLAY_GetPlayedTime, FPort); }

uint32_t TDHRPC::GetFileTotalFrames() { return Ask(DHPLAY::PLAY_GetFileTotalFrames, FPort); }

uint32_t TDHRPC::GetFileTime() { return Ask(DHPLAY::PLAY_GetFileTime, FPort); }

uint32_t TDHRPC::GetSdkVersion() { return Ask(DHPLAY::PLAY_GetSdkVersion); }

uint16_t TDHRPC::GetVolume() { return VolumeLibraryToPercent(Ask(DHPLAY::PLAY_GetVolume, FPort)); }

void TDHRPC::DoReserved() {}

// --- Position, volume, display type, port ----------------------------------------

bool TDHRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Succeeds(DHPLAY::PLAY_SetCurrentFrameNum, FPort, static_cast<uint32_t>(frameNum));
}

bool TDHRPC::SetPlayedTime(int32_t seconds)
{
    return Succeeds(DHPLAY::PLAY_SetPlayedTimeEx, FPort, SecondsToMilliseconds(seconds));
}

bool TDHRPC::SetVolume(uint16_t percent)
{
    return Succeeds(DHPLAY::PLAY_SetVolume, FPort, VolumePercentToLibrary(percent));
}

bool TDHRPC::GetQuarterDisplay() { return Ask(DHPLAY::PLAY_GetDisplayType, FPort) == kDisplayQuarter; }

bool TDHRPC::SetQuarterDisplay(bool quarter)
{
    return Succeeds(DHPLAY::PLAY_SetDisplayType, FPort, quarter ? kDisplayQuarter : kDisplayNormal);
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
    if (Succeeds(DHPLAY::PLAY_OpenFile, port, fileName.c_str()))
        value = Ask(query, port);
    Ask(DHPLAY::PLAY_CloseFile, port);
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
    if (!Succeeds(DHPLAY::PLAY_OpenFile, port, fileName.c_str()))
        return 0;
    const uint32_t seconds = Ask(DHPLAY::PLAY_GetFileTime, port);
    Ask(DHPLAY::PLAY_CloseFile, port);
    return seconds;
}

uint32_t TDHRPC::QueryFileFrames(const std::string &fileName) { return ProbeFileFrames(fileName); }

// --- Streams ---------------------------------------------------------------------

bool TDHRPC::SetStreamOpenMode(int32_t mode)
{
    return Succeeds(DHPLAY::PLAY_SetStreamOpenMode, FPort, static_cast<uint32_t>(mode));
}

bool TDHRPC::OpenStream(const uint8_t *head, int32_t size)
{
    // A negative size would reach the library as a huge unsigned length.
    if (size < 0)
        return false;
    const auto open = [&] {
        return Succeeds(DHPLAY::PLAY_OpenStream, FPort, head, static_cast<uint32_t>(size),
                        static_cast<uint32_t>(FStreamBufSize));
    };
    Ask(DHPLAY::PLAY_SetDDrawDevice, FPort, static_cast<uint32_t>(FDDrawDevice));
    const bool opened = OpenStreamFreeingBusyPort(open, [&] { return Ask(DHPLAY::PLAY_GetLastError, FPort); },
                                                  [&] { return CloseStream(); });
    FOpened = opened;
    return opened;
}

bool TDHRPC::CloseStream()
{
    bool closed = true;
    if (FOpened)
        closed = Succeeds(DHPLAY::PLAY_CloseStream, FPort);
    FOpened = false;
    return closed;
}

void TDHRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || size < 0 || !DHPLAY::PLAY_InputData)
        return;
    OfferWithRetry([&] { return LowByteTrue(DHPLAY::PLAY_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   kInputRepeats);
}

// --- Files -------------------------------------------------------------------------

bool TDHRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    Ask(DHPLAY::PLAY_SetFileRefCallBack, FPort, &TDHRPC::FileRefProc, static_cast<void *>(this));
    Ask(DHPLAY::PLAY_SetFileEndCallBack, FPort, &TDHRPC::FileEndProc, static_cast<void *>(this));
    const bool opened = Succeeds(DHPLAY::PLAY_OpenFile, FPort, fileName.c_str());
    CompleteOpen(fileName, opened);
    // The only trace of a refused file: the library's error code.
    if (DHPLAY::PLAY_GetLastError)
        OutputDebugString(std::to_string(DHPLAY::PLAY_GetLastError(FPort)));
    return opened;
}

bool TDHRPC::CloseFile(bool /*repaint: the window is repainted on every close*/)
{
    Ask(DHPLAY::PLAY_StopSound);
    Ask(DHPLAY::PLAY_Stop, FPort);
    const bool closed = Succeeds(DHPLAY::PLAY_CloseFile, FPort);
    return CompleteClose(closed, true);
}

// --- Transport ---------------------------------------------------------------------

bool TDHRPC::Play() { return CompletePlay(Succeeds(DHPLAY::PLAY_Play, FPort, FVideoWnd)); }

bool TDHRPC::Pause(bool pause) { return CompletePause(pause, Succeeds(DHPLAY::PLAY_Pause, FPort, pause ? 1 : 0)); }

bool TDHRPC::Stop() { return CompleteStop(Succeeds(DHPLAY::PLAY_Stop, FPort)); }

bool TDHRPC::SetSound(bool on)
{
    if (on)
        return Succeeds(DHPLAY::PLAY_PlaySound, FPort);
    return Succeeds(DHPLAY::PLAY_StopSound);
}

bool TDHRPC::Fast()
{
    // Without the library nothing plays faster, so the level stays.
    if (!DHPLAY::PLAY_Fast)
        return false;
    Ask(DHPLAY::PLAY_ThrowBFrameNum, FPort, 2u);
    const bool faster = LowByteTrue(DHPLAY::PLAY_Fast(FPort));
    StepFaster();
    return faster;
}

bool TDHRPC::Slow()
{
    if (!DHPLAY::PLAY_Slow)
        return false;
    const bool slower = LowByteTrue(DHPLAY::PLAY_Slow(FPort));
    StepSlower();
    return slower;
}

bool TDHRPC::FrameBack() { return false; }  // the library offers no backward step here

bool TDHRPC::FrameStep() { return Succeeds(DHPLAY::PLAY_OneByOne, FPort); }

// --- Pictures ----------------------------------------------------------------------

bool TDHRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Succeeds(DHPLAY::PLAY_GetPictureSize, FPort, &width, &height);
}

bool TDHRPC::CatchPic(const std::string &fileName)
{
    // A snapshot never replaces the recording being played, under any name.
    if (!FFileName.empty() && SameFile(FFileName, fileName))
        return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!Succeeds(DHPLAY::PLAY_GetPictureSize, FPort, &width, &height))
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
    const bool got =
        LowByteTrue(DHPLAY::PLAY_GetPicJPEG(FPort, buffer.get(), static_cast<uint32_t>(size), &jpegSize, kJpegQuality));
    // A length beyond the buffer would make us write memory we do not own.
    if (!got || jpegSize <= kSmallestSnapshot || jpegSize > static_cast<uint64_t>(size))
        return false;

    CreatedFile file;
    if (!file.Create(fileName))
        return false;
    const bool written = file.Write(buffer.get(), jpegSize);
    return file.Close() && written;
}

bool TDHRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                              const std::string &fileName)
{
    return Succeeds(DHPLAY::PLAY_ConvertToBmpFile, buffer, size, width, height, type, fileName.c_str());
}

bool TDHRPC::ThrowBFrameNum(int32_t count)
{
    return Succeeds(DHPLAY::PLAY_ThrowBFrameNum, FPort, static_cast<uint32_t>(count));
}

bool TDHRPC::SetPicQuality(bool highQuality)
{
    return Succeeds(DHPLAY::PLAY_SetPicQuality, FPort, highQuality ? 1 : 0);
}

bool TDHRPC::RefreshPlay() { return Succeeds(DHPLAY::PLAY_RefreshPlay, FPort); }

// --- Source buffer -----------------------------------------------------------------

bool TDHRPC::ResetSourceBufFlag() { return Succeeds(DHPLAY::PLAY_ResetSourceBufFlag, FPort); }

uint32_t TDHRPC::GetSourceBufferRemain() { return Ask(DHPLAY::PLAY_GetSourceBufferRemain, FPort); }

bool TDHRPC::ResetSourceBuffer()
{
    return ResetSourceBufferUntilEmpty([&] { return Ask(DHPLAY::PLAY_GetSourceBufferRemain, FPort); },
                                       [&] { return Succeeds(DHPLAY::PLAY_ResetSourceBuffer, FPort); });
}

// --- Callbacks and display -----------------------------------------------------------

bool TDHRPC::RegisterDrawFun(void *, void *) { return false; }

bool TDHRPC::SetDisplayCallBack(void *displayCallback)
{
    return Succeeds(DHPLAY::PLAY_SetDisplayCallBack, FPort, reinterpret_cast<DHPLAY_DISPLAY_CB>(displayCallback),
                    static_cast<void *>(nullptr));
}

bool TDHRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Succeeds(DHPLAY::PLAY_SetOverlayMode, FPort, overlay ? -1 : 0, colorKey);
}

bool TDHRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    DHPLAY_FRAME_POS start{};
    DHPLAY_FRAME_POS end{};
    const bool startFound =
        Succeeds(DHPLAY::PLAY_GetKeyFramePos, FPort, SecondsToMilliseconds(startSecond), kSearchByTime, &start);
    if (!Succeeds(DHPLAY::PLAY_GetNextKeyFramePos, FPort, SecondsToMilliseconds(endSecond), kSearchByTime, &end))
        return false;
    const ClipRange range = KeyFrameClipRange(GetFileHeadLength(), startFound, start.filePos, end.filePos);
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool TDHRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    const bool got = Succeeds(DHPLAY::PLAY_GetColor, FPort, kRegionWhole, &brightness, &contrast, &saturation, &hue);
    return ColoursToPercentIfRead(got, brightness, contrast, saturation, hue);
}

bool TDHRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Succeeds(DHPLAY::PLAY_SetColor, FPort, kRegionWhole, ColourPercentToLibrary(brightness),
                    ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation), ColourPercentToLibrary(hue));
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
        const bool done = Succeeds(DHPLAY::PLAY_SetDisplayRegion, FPort, kRegionWhole, rect, FVideoWnd, 0);
        Ask(DHPLAY::PLAY_RefreshPlay, FPort);
        return done;
    }
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Succeeds(DHPLAY::PLAY_GetPictureSize, FPort, &pictureWidth, &pictureHeight))
        return false;
    // Without a client area there is no scale from window to picture pixels.
    pf_rect client{};
    if (!pf_client_rect(FVideoWnd, &client))
        return false;
    if (rect->right - rect->left < kMinRegionSide || rect->bottom - rect->top < kMinRegionSide)
        enable = false;  // too small to zoom into: the region is switched off
    if (!ScaleRegionToPicture(*rect, pictureWidth, pictureHeight, client))
        return false;
    const bool done = Succeeds(DHPLAY::PLAY_SetDisplayRegion, FPort, kRegionWhole, rect, FVideoWnd, enable ? 1 : 0);
    Ask(DHPLAY::PLAY_RefreshPlay, FPort);
    return done;
}

// --- Library callbacks -------------------------------------------------------------

void PLAYAPI TDHRPC::FileEndProc(int32_t /*port: the engine's own port is posted*/, void *user)
{
    if (auto *engine = static_cast<TDHRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI TDHRPC::FileRefProc(int32_t, void *) {}

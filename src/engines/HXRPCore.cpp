#include "HXRPCore.h"

#include "ClipCopy.h"
#include "DebugOutput.h"
#include "EngineCommon.h"
#include "EngineConversions.h"
#include "HXPLAY.h"
#include "LibraryCall.h"
#include "SysTime.h"

namespace {

constexpr int32_t kNoPort = -1;
constexpr int32_t kStreamBufSize = 2000000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kHxvSeries = 10;

constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr uint32_t kTimerType = 2;
constexpr uint32_t kKeyFrameByTime = 2;  // key-frame searches take milliseconds
constexpr uint32_t kRegionNumber = 0;
constexpr int32_t kSwitchOn = -1;         // overlay switch
constexpr int32_t kRegionShown = 0;       // region switch: 0 applies the rectangle
constexpr int32_t kRegionWhole = -1;
constexpr int kInputRepeats = 10;
constexpr uint32_t kCloseSettleMs = 100;  // lets the library finish closing
constexpr int64_t kClipBufferSize = 2048;

}  // namespace

THXRPC::THXRPC()
{
    FPort = kNoPort;
    FDDrawDevice = 0;
    FReserved = kReservedValue;
    FStreamBufSize = kStreamBufSize;
    FPlayState = psStop;
    FSeries = kHxvSeries;
    if (!HXPLAY::HXPlayLoaded) {
        try {
            HXPLAY::LoadHXPlay();
        } catch (...) {
            ReleaseLibraryResources();  // what the destructor would have done
            throw;
        }
    }
    // The library's extension table, when it offers one.
    FExtensions = FindExtensions(HXPLAY::HXPlayLoaded ? HXPLAY::HXPlayHandle : 0);
}

THXRPC::~THXRPC() { ReleaseLibraryResources(); }

void THXRPC::ReleaseLibraryResources()
{
    if (FOpened) {
        Ask(HXPLAY::HXPlay_Stop, FPort);
        Ask(HXPLAY::HXPlay_CloseFile, FPort);
        Ask(HXPLAY::HXPlay_CloseStream, FPort);
    }
    Ask(HXPLAY::HXPlay_RealeseDDrawEx, FPort);  // also with no port (-1)
}

uint32_t THXRPC::GetFrameRate() { return Ask(HXPLAY::HXPlay_GetCurrentFrameRate, FPort); }
int32_t THXRPC::GetReserved() { return -1; }
uint32_t THXRPC::GetDisplayBuf() { return Ask(HXPLAY::HXPlay_GetDisplayBuf, FPort); }
uint32_t THXRPC::GetFileHeadLength() { return Ask(HXPLAY::HXPlay_GetFileHeadLength); }
uint32_t THXRPC::GetLastError() { return Ask(HXPLAY::HXPlay_GetLastError, FPort); }
uint32_t THXRPC::GetCurrentFrameNum() { return Ask(HXPLAY::HXPlay_GetCurrentFrameNum, FPort); }
uint32_t THXRPC::GetPlayedTime() { return Ask(HXPLAY::HXPlay_GetPlayedTime, FPort); }
uint32_t THXRPC::GetFileTotalFrames() { return Ask(HXPLAY::HXPlay_GetFileTotalFrames, FPort); }
uint32_t THXRPC::GetFileTime() { return Ask(HXPLAY::HXPlay_GetFileTime, FPort); }
uint32_t THXRPC::GetSdkVersion() { return Ask(HXPLAY::HXPlay_GetSdkVersion); }

uint16_t THXRPC::GetVolume()
{
    if (!HXPLAY::HXPlay_GetVolume)
        return 0;
    return VolumeLibraryToPercent(HXPLAY::HXPlay_GetVolume(FPort));
}

void THXRPC::DoReserved() {}

bool THXRPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Succeeds(HXPLAY::HXPlay_SetCurrentFrameNum, FPort, static_cast<uint32_t>(frameNum));
}

bool THXRPC::SetPlayedTime(int32_t seconds)
{
    return Succeeds(HXPLAY::HXPlay_SetPlayedTimeEx, FPort, SecondsToMilliseconds(seconds));
}

bool THXRPC::SetVolume(uint16_t percent)
{
    return Succeeds(HXPLAY::HXPlay_SetVolume, FPort, VolumePercentToLibrary(percent));
}

bool THXRPC::GetQuarterDisplay()
{
    return HXPLAY::HXPlay_GetDisplayType && HXPLAY::HXPlay_GetDisplayType(FPort) == kDisplayQuarter;
}

bool THXRPC::SetQuarterDisplay(bool quarter)
{
    return Succeeds(HXPLAY::HXPlay_SetDisplayType, FPort, quarter ? kDisplayQuarter : kDisplayNormal);
}

int32_t THXRPC::SetPort(int32_t port)
{
    if (FPort != kNoPort)
        Ask(HXPLAY::HXPlay_RealeseDDrawEx, FPort);
    FPort = port;
    return Ask(HXPLAY::HXPlay_InitDDrawEx, port);
}

uint32_t THXRPC::ProbeFile(int32_t port, const std::string &fileName, uint32_t(PLAYAPI *query)(int32_t))
{
    uint32_t result = 0;
    if (Succeeds(HXPLAY::HXPlay_OpenFile, port, fileName.c_str()))
        result = Ask(query, port);
    Ask(HXPLAY::HXPlay_CloseFile, port);
    return result;
}

uint32_t THXRPC::ProbeFileTime(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, HXPLAY::HXPlay_GetFileTime);
}

uint32_t THXRPC::ProbeFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, HXPLAY::HXPlay_GetFileTotalFrames);
}

bool THXRPC::SetStreamOpenMode(int32_t mode)
{
    return Succeeds(HXPLAY::HXPlay_SetStreamOpenMode, FPort, static_cast<uint32_t>(mode));
}

bool THXRPC::OpenStream(const uint8_t *head, int32_t size)
{
    const auto headSize = static_cast<uint32_t>(size);
    const auto poolSize = static_cast<uint32_t>(FStreamBufSize);
    Ask(HXPLAY::HXPlay_SetDDrawDevice, FPort, static_cast<uint32_t>(FDDrawDevice));
    Ask(HXPLAY::HXPlay_SetTimerType, FPort, kTimerType, 0u);
    const auto open = [&] { return Succeeds(HXPLAY::HXPlay_OpenStream, FPort, head, headSize, poolSize); };
    const bool opened = OpenStreamFreeingBusyPort(open, [&] { return Ask(HXPLAY::HXPlay_GetLastError, FPort); },
                                                  [&] { return CloseStream(); });
    FOpened = opened;
    return opened;
}

bool THXRPC::CloseStream()
{
    bool closed = true;
    if (FOpened)
        closed = Succeeds(HXPLAY::HXPlay_CloseStream, FPort);
    FOpened = false;
    return closed;
}

bool THXRPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    Ask(HXPLAY::HXPlay_SetFileRefCallBack, FPort, &THXRPC::FileRefProc, static_cast<void *>(this));
    Ask(HXPLAY::HXPlay_SetFileEndCallBack, FPort, &THXRPC::FileEndProc, static_cast<void *>(this));
    const bool opened = Succeeds(HXPLAY::HXPlay_OpenFile, FPort, fileName.c_str());
    // The library takes the message number as a 16-bit value.
    if (opened)
        Ask(HXPLAY::HXPlay_SetFileEndMsg, FPort, FNotifyWnd, static_cast<uint16_t>(FNotifyMsg));
    CompleteOpen(fileName, opened);
    OutputDebugString(std::to_string(Ask(HXPLAY::HXPlay_GetLastError, FPort)));
    return opened;
}

bool THXRPC::CloseFile(bool /*repaint*/)
{
    if (!FOpened)
        return false;
    Ask(HXPLAY::HXPlay_StopSoundShare, FPort);
    Ask(HXPLAY::HXPlay_Stop, FPort);
    const bool closed = Succeeds(HXPLAY::HXPlay_CloseFile, FPort);
    Sleep(kCloseSettleMs);
    return CompleteClose(closed, true);
}

void THXRPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || !HXPLAY::HXPlay_InputData)
        return;
    OfferWithRetry([&] { return LowByteTrue(HXPLAY::HXPlay_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   kInputRepeats);
}

bool THXRPC::Play() { return CompletePlay(Succeeds(HXPLAY::HXPlay_Play, FPort, FVideoWnd)); }

bool THXRPC::Pause(bool pause)
{
    return CompletePause(pause, Succeeds(HXPLAY::HXPlay_Pause, FPort, pause ? 1 : 0));
}

bool THXRPC::Stop()
{
    if (FPlayState == psStop)
        return false;
    return CompleteStop(Succeeds(HXPLAY::HXPlay_Stop, FPort));
}

bool THXRPC::SetSound(bool on)
{
    if (on) {
        const bool playing = Succeeds(HXPLAY::HXPlay_PlaySound, FPort);
        FSoundOn = playing;
        return playing;
    }
    const bool stopped = Succeeds(HXPLAY::HXPlay_StopSound);
    FSoundOn = !stopped;
    return stopped;
}

bool THXRPC::Fast()
{
    Ask(HXPLAY::HXPlay_ThrowBFrameNum, FPort, 2u);
    const bool faster = Succeeds(HXPLAY::HXPlay_Fast, FPort);
    StepFaster();
    return faster;
}

bool THXRPC::Slow()
{
    const bool slower = Succeeds(HXPLAY::HXPlay_Slow, FPort);
    StepSlower();
    return slower;
}

// No frame back for this engine: the library is not asked.
// The library steps back exactly, so the frame-back button works for every
// recording this engine plays.
bool THXRPC::FrameBack() { return Succeeds(HXPLAY::HXPlay_OneByOneBack, FPort); }

bool THXRPC::FrameStep() { return Succeeds(HXPLAY::HXPlay_OneByOne, FPort); }

bool THXRPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Succeeds(HXPLAY::HXPlay_GetPictureSize, FPort, &width, &height);
}

bool THXRPC::CatchPic(const std::string &fileName)
{
    return Succeeds(HXPLAY::HXPlay_CatchPic, FPort, fileName.c_str());
}

int32_t THXRPC::CatchPicEx(intptr_t, intptr_t, const std::string &fileName)
{
    return Ask(HXPLAY::HXPlay_CatchPicEx, FPort, fileName.c_str(), 0);
}

bool THXRPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                              const std::string &fileName)
{
    return Succeeds(HXPLAY::HXPlay_ConvertToBmpFile, buffer, size, width, height, type, fileName.c_str());
}

bool THXRPC::ThrowBFrameNum(int32_t count)
{
    return Succeeds(HXPLAY::HXPlay_ThrowBFrameNum, FPort, static_cast<uint32_t>(count));
}

// Always asks for high quality, whatever the argument.
bool THXRPC::SetPicQuality(bool) { return Succeeds(HXPLAY::HXPlay_SetPicQuality, FPort, 1); }

bool THXRPC::RefreshPlay() { return Succeeds(HXPLAY::HXPlay_RefreshPlay, FPort); }
bool THXRPC::ResetSourceBufFlag() { return Succeeds(HXPLAY::HXPlay_ResetSourceBufFlag, FPort); }
uint32_t THXRPC::GetSourceBufferRemain() { return Ask(HXPLAY::HXPlay_GetSourceBufferRemain, FPort); }

// No draw callback for this engine: the library is not asked.
bool THXRPC::RegisterDrawFun(void *, void *) { return false; }

bool THXRPC::SetDisplayCallBack(void *displayCallback)
{
    return Succeeds(HXPLAY::HXPlay_SetDisplayCallBack, FPort, reinterpret_cast<HXPLAY_DISPLAY_CB>(displayCallback),
                    static_cast<void *>(nullptr));
}

bool THXRPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Succeeds(HXPLAY::HXPlay_SetOverlayMode, FPort, overlay ? kSwitchOn : 0, colorKey);
}

bool THXRPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    // Zeroed, so that a start search the library refuses copies from 0.
    HXPLAY_FRAME_POS startPos{};
    HXPLAY_FRAME_POS endPos{};
    Ask(HXPLAY::HXPlay_GetKeyFramePos, FPort, SecondsToMilliseconds(startSecond), kKeyFrameByTime, &startPos);
    if (!Succeeds(HXPLAY::HXPlay_GetNextKeyFramePos, FPort, SecondsToMilliseconds(endSecond), kKeyFrameByTime, &endPos))
        return false;
    const ClipRange range{GetFileHeadLength(), startPos.filePos, endPos.filePos};
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool THXRPC::ResetSourceBuffer()
{
    return ResetSourceBufferUntilEmpty([&] { return Ask(HXPLAY::HXPlay_GetSourceBufferRemain, FPort); },
                                       [&] { return Succeeds(HXPLAY::HXPlay_ResetSourceBuffer, FPort); });
}

bool THXRPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    // Read into scratch values: a refused read leaves the caller's untouched.
    int32_t values[4] = {};
    const bool got =
        Succeeds(HXPLAY::HXPlay_GetColor, FPort, kRegionNumber, &values[0], &values[1], &values[2], &values[3]);
    if (!ColoursToPercentIfRead(got, values[0], values[1], values[2], values[3]))
        return false;
    brightness = values[0];
    contrast = values[1];
    saturation = values[2];
    hue = values[3];
    return true;
}

bool THXRPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Succeeds(HXPLAY::HXPlay_SetColor, FPort, kRegionNumber, ColourPercentToLibrary(brightness),
                    ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation),
                    ColourPercentToLibrary(hue));
}

// Only kept here; OpenFile hands them to the library.
int32_t THXRPC::SetNotifyMessage(HWND window, UINT message)
{
    FNotifyWnd = window;
    FNotifyMsg = message;
    return 0;
}

// Works on port 0, the port the window plays on; closes only what it opened.
uint32_t THXRPC::QueryFileTime(const std::string &fileName)
{
    constexpr int32_t port = 0;
    if (!Succeeds(HXPLAY::HXPlay_OpenFile, port, fileName.c_str()))
        return 0;
    const uint32_t seconds = Ask(HXPLAY::HXPlay_GetFileTime, port);
    Ask(HXPLAY::HXPlay_CloseFile, port);
    return seconds;
}

uint32_t THXRPC::QueryFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, HXPLAY::HXPlay_GetFileTotalFrames);
}

bool THXRPC::SetDisplayRegion(pf_rect *rect, bool enable)
{
    return Succeeds(HXPLAY::HXPlay_SetDisplayRegion, FPort, kRegionNumber, static_cast<const pf_rect *>(rect),
                    static_cast<pf_window *>(nullptr), enable ? kRegionShown : kRegionWhole);
}

void PLAYAPI THXRPC::FileEndProc(int32_t, void *user)
{
    if (auto *engine = static_cast<THXRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI THXRPC::FileRefProc(int32_t, void *) {}

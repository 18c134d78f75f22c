#include "TARPCore.h"

#include "ClipCopy.h"
#include "EngineCommon.h"
#include "EngineConversions.h"
#include "LibraryCall.h"
#include "TAPLAY.h"

namespace {

constexpr int32_t kTanPort = 0;
constexpr int32_t kStreamBufSize = 1000000;
constexpr int32_t kReservedValue = 100000;
constexpr TDeviceSeries kTanSeries = 28;

constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr uint32_t kKeyFrameByTime = 2;  // key-frame searches take milliseconds
constexpr uint32_t kRegionNumber = 0;
constexpr int32_t kSwitchOn = -1;         // overlay switch
constexpr int32_t kMinRegionSide = 30;    // smaller regions show the whole picture
constexpr int kInputRepeats = 10;
constexpr int64_t kClipBufferSize = 2048;

// The region switch: 1 shows the rectangle, 0 the whole picture. A region
// narrower or lower than kMinRegionSide, or none at all, is not applied.
int32_t RegionSwitch(const pf_rect *rect, bool enable)
{
    if (!enable || !rect)
        return 0;
    const int64_t width = int64_t{rect->right} - rect->left;
    const int64_t height = int64_t{rect->bottom} - rect->top;
    return (width < kMinRegionSide || height < kMinRegionSide) ? 0 : 1;
}

}  // namespace

TTARPC::TTARPC()
{
    FPort = kTanPort;
    FDDrawDevice = 0;
    FReserved = kReservedValue;
    FStreamBufSize = kStreamBufSize;
    FPlayState = psStop;
    FSeries = kTanSeries;
    if (!TAPLAY::TAPlayLoaded) {
        try {
            TAPLAY::LoadTAPlay();
        } catch (...) {
            ReleaseLibraryResources();  // what the destructor would have done
            throw;
        }
    }
    Ask(TAPLAY::TAPlay_InitDDraw, static_cast<pf_window *>(nullptr));
    // The library's extension table, when it offers one.
    FExtensions = FindExtensions(TAPLAY::TAPlayLoaded ? TAPLAY::TAPlayHandle : 0);
}

TTARPC::~TTARPC() { ReleaseLibraryResources(); }

void TTARPC::ReleaseLibraryResources()
{
    Ask(TAPLAY::TAPlay_Stop, FPort);
    Ask(TAPLAY::TAPlay_CloseFile, FPort);
    Ask(TAPLAY::TAPlay_CloseStream, FPort);
    Ask(TAPLAY::TAPlay_RealeseDDraw);
}

uint32_t TTARPC::GetFrameRate() { return Ask(TAPLAY::TAPlay_GetCurrentFrameRate, FPort); }
int32_t TTARPC::GetReserved() { return -1; }
uint32_t TTARPC::GetDisplayBuf() { return Ask(TAPLAY::TAPlay_GetDisplayBuf, FPort); }
uint32_t TTARPC::GetFileHeadLength() { return Ask(TAPLAY::TAPlay_GetFileHeadLength); }
uint32_t TTARPC::GetLastError() { return Ask(TAPLAY::TAPlay_GetLastError, FPort); }
uint32_t TTARPC::GetCurrentFrameNum() { return Ask(TAPLAY::TAPlay_GetCurrentFrameNum, FPort); }
uint32_t TTARPC::GetPlayedTime() { return Ask(TAPLAY::TAPlay_GetPlayedTime, FPort); }
uint32_t TTARPC::GetFileTotalFrames() { return Ask(TAPLAY::TAPlay_GetFileTotalFrames, FPort); }
uint32_t TTARPC::GetFileTime() { return Ask(TAPLAY::TAPlay_GetFileTime, FPort); }
uint32_t TTARPC::GetSdkVersion() { return Ask(TAPLAY::TAPlay_GetSdkVersion); }

uint16_t TTARPC::GetVolume()
{
    if (!TAPLAY::TAPlay_GetVolume)
        return 0;
    return VolumeLibraryToPercent(TAPLAY::TAPlay_GetVolume(FPort));
}

void TTARPC::DoReserved() {}

bool TTARPC::SetCurrentFrameNum(int32_t frameNum)
{
    return Succeeds(TAPLAY::TAPlay_SetCurrentFrameNum, FPort, static_cast<uint32_t>(frameNum));
}

// Seeks only while something is open.
bool TTARPC::SetPlayedTime(int32_t seconds)
{
    if (!FOpened)
        return false;
    return Succeeds(TAPLAY::TAPlay_SetPlayedTimeEx, FPort, SecondsToMilliseconds(seconds));
}

bool TTARPC::SetVolume(uint16_t percent)
{
    return Succeeds(TAPLAY::TAPlay_SetVolume, FPort, VolumePercentToLibrary(percent));
}

bool TTARPC::GetQuarterDisplay()
{
    return TAPLAY::TAPlay_GetDisplayType && TAPLAY::TAPlay_GetDisplayType(FPort) == kDisplayQuarter;
}

bool TTARPC::SetQuarterDisplay(bool quarter)
{
    return Succeeds(TAPLAY::TAPlay_SetDisplayType, FPort, quarter ? kDisplayQuarter : kDisplayNormal);
}

int32_t TTARPC::SetPort(int32_t port) { return TRPCBase::SetPort(port); }

uint32_t TTARPC::ProbeFile(int32_t port, const std::string &fileName, uint32_t(PLAYAPI *query)(int32_t))
{
    uint32_t result = 0;
    if (Succeeds(TAPLAY::TAPlay_OpenFile, port, fileName.c_str()))
        result = Ask(query, port);
    Ask(TAPLAY::TAPlay_CloseFile, port);
    return result;
}

uint32_t TTARPC::ProbeFileTime(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, TAPLAY::TAPlay_GetFileTime);
}

uint32_t TTARPC::ProbeFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, TAPLAY::TAPlay_GetFileTotalFrames);
}

bool TTARPC::LibraryLoaded()
{
    if (!TAPLAY::TAPlayLoaded)
        TAPLAY::LoadTAPlay();
    return TAPLAY::TAPlayLoaded;
}

bool TTARPC::SetStreamOpenMode(int32_t mode)
{
    return Succeeds(TAPLAY::TAPlay_SetStreamOpenMode, FPort, static_cast<uint32_t>(mode));
}

bool TTARPC::OpenStream(const uint8_t *head, int32_t size)
{
    const auto headSize = static_cast<uint32_t>(size);
    const auto poolSize = static_cast<uint32_t>(FStreamBufSize);
    Ask(TAPLAY::TAPlay_SetDDrawDevice, FPort, static_cast<uint32_t>(FDDrawDevice));
    const auto open = [&] { return Succeeds(TAPLAY::TAPlay_OpenStream, FPort, head, headSize, poolSize); };
    const bool opened = OpenStreamFreeingBusyPort(open, [&] { return Ask(TAPLAY::TAPlay_GetLastError, FPort); },
                                                  [&] { return CloseStream(); });
    FOpened = opened;
    return opened;
}

bool TTARPC::CloseStream()
{
    bool closed = true;
    if (FOpened)
        closed = Succeeds(TAPLAY::TAPlay_CloseStream, FPort);
    FOpened = false;
    return closed;
}

bool TTARPC::OpenFile(const std::string &fileName)
{
    CloseFile(true);
    BeginOpen();
    Ask(TAPLAY::TAPlay_SetFileRefCallBack, FPort, &TTARPC::FileRefProc, static_cast<void *>(this));
    Ask(TAPLAY::TAPlay_SetFileEndCallBack, FPort, &TTARPC::FileEndProc, static_cast<void *>(this));
    return CompleteOpen(fileName, Succeeds(TAPLAY::TAPlay_OpenFile, FPort, fileName.c_str()));
}

// No guard: sound and playback are always stopped, and a close with nothing
// open counts as done.
bool TTARPC::CloseFile(bool /*repaint*/)
{
    Ask(TAPLAY::TAPlay_StopSound);
    Ask(TAPLAY::TAPlay_Stop, FPort);
    const bool closed = FOpened ? Succeeds(TAPLAY::TAPlay_CloseFile, FPort) : true;
    return CompleteClose(closed, true);
}

void TTARPC::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || !TAPLAY::TAPlay_InputData)
        return;
    OfferWithRetry([&] { return LowByteTrue(TAPLAY::TAPlay_InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   kInputRepeats);
}

bool TTARPC::Play() { return CompletePlay(Succeeds(TAPLAY::TAPlay_Play, FPort, FVideoWnd)); }

bool TTARPC::Pause(bool pause)
{
    return CompletePause(pause, Succeeds(TAPLAY::TAPlay_Pause, FPort, pause ? 1 : 0));
}

// Asked in every state, also when already stopped.
bool TTARPC::Stop() { return CompleteStop(Succeeds(TAPLAY::TAPlay_Stop, FPort)); }

bool TTARPC::SetSound(bool on)
{
    return on ? Succeeds(TAPLAY::TAPlay_PlaySound, FPort) : Succeeds(TAPLAY::TAPlay_StopSound);
}

bool TTARPC::Fast()
{
    Ask(TAPLAY::TAPlay_ThrowBFrameNum, FPort, 2u);
    const bool faster = Succeeds(TAPLAY::TAPlay_Fast, FPort);
    StepFaster();
    return faster;
}

bool TTARPC::Slow()
{
    const bool slower = Succeeds(TAPLAY::TAPlay_Slow, FPort);
    StepSlower();
    return slower;
}

// No frame back for this engine: the library is not asked.
// The library steps back exactly, so the frame-back button works for every
// recording this engine plays.
bool TTARPC::FrameBack() { return Succeeds(TAPLAY::TAPlay_OneByOneBack, FPort); }

bool TTARPC::FrameStep() { return Succeeds(TAPLAY::TAPlay_OneByOne, FPort); }

bool TTARPC::GetPictureSize(int32_t &width, int32_t &height)
{
    return Succeeds(TAPLAY::TAPlay_GetPictureSize, FPort, &width, &height);
}

bool TTARPC::CatchPic(const std::string &fileName)
{
    return Succeeds(TAPLAY::TAPlay_CatchPic, FPort, fileName.c_str());
}

bool TTARPC::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                              const std::string &fileName)
{
    return Succeeds(TAPLAY::TAPlay_ConvertToBmpFile, buffer, size, width, height, type, fileName.c_str());
}

bool TTARPC::ThrowBFrameNum(int32_t count)
{
    return Succeeds(TAPLAY::TAPlay_ThrowBFrameNum, FPort, static_cast<uint32_t>(count));
}

bool TTARPC::SetPicQuality(bool highQuality)
{
    return Succeeds(TAPLAY::TAPlay_SetPicQuality, FPort, highQuality ? 1 : 0);
}

bool TTARPC::RefreshPlay() { return Succeeds(TAPLAY::TAPlay_RefreshPlay, FPort); }
bool TTARPC::ResetSourceBufFlag() { return Succeeds(TAPLAY::TAPlay_ResetSourceBufFlag, FPort); }
uint32_t TTARPC::GetSourceBufferRemain() { return Ask(TAPLAY::TAPlay_GetSourceBufferRemain, FPort); }

// No draw callback for this engine: the library is not asked.
bool TTARPC::RegisterDrawFun(void *, void *) { return false; }

bool TTARPC::SetDisplayCallBack(void *displayCallback)
{
    return Succeeds(TAPLAY::TAPlay_SetDisplayCallBack, FPort, reinterpret_cast<TAPLAY_DISPLAY_CB>(displayCallback),
                    static_cast<void *>(nullptr));
}

bool TTARPC::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Succeeds(TAPLAY::TAPlay_SetOverlayMode, FPort, overlay ? kSwitchOn : 0, colorKey);
}

bool TTARPC::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    // Zeroed, so that a start search the library refuses copies from 0.
    TAPLAY_FRAME_POS startPos{};
    TAPLAY_FRAME_POS endPos{};
    Ask(TAPLAY::TAPlay_GetKeyFramePos, FPort, SecondsToMilliseconds(startSecond), kKeyFrameByTime, &startPos);
    if (!Succeeds(TAPLAY::TAPlay_GetNextKeyFramePos, FPort, SecondsToMilliseconds(endSecond), kKeyFrameByTime, &endPos))
        return false;
    const ClipRange range{GetFileHeadLength(), startPos.filePos, endPos.filePos};
    return CopyClip(FFileName, targetFile, range, kClipBufferSize);
}

bool TTARPC::ResetSourceBuffer()
{
    return ResetSourceBufferUntilEmpty([&] { return Ask(TAPLAY::TAPlay_GetSourceBufferRemain, FPort); },
                                       [&] { return Succeeds(TAPLAY::TAPlay_ResetSourceBuffer, FPort); });
}

bool TTARPC::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    // Read into scratch values: a refused read leaves the caller's untouched.
    int32_t values[4] = {};
    const bool got =
        Succeeds(TAPLAY::TAPlay_GetColor, FPort, kRegionNumber, &values[0], &values[1], &values[2], &values[3]);
    if (!ColoursToPercentIfRead(got, values[0], values[1], values[2], values[3]))
        return false;
    brightness = values[0];
    contrast = values[1];
    saturation = values[2];
    hue = values[3];
    return true;
}

bool TTARPC::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Succeeds(TAPLAY::TAPlay_SetColor, FPort, kRegionNumber, ColourPercentToLibrary(brightness),
                    ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation),
                    ColourPercentToLibrary(hue));
}

// Handed to the library at once, then kept for FileEndProc.
int32_t TTARPC::SetNotifyMessage(HWND window, UINT message)
{
    const int32_t result = Ask(TAPLAY::TAPlay_SetFileEndMsg, FPort, window, message);
    FNotifyWnd = window;
    FNotifyMsg = message;
    return result;
}

// Works on port 0, the port the window plays on; closes only what it opened.
uint32_t TTARPC::QueryFileTime(const std::string &fileName)
{
    constexpr int32_t port = 0;
    if (!Succeeds(TAPLAY::TAPlay_OpenFile, port, fileName.c_str()))
        return 0;
    const uint32_t seconds = Ask(TAPLAY::TAPlay_GetFileTime, port);
    Ask(TAPLAY::TAPlay_CloseFile, port);
    return seconds;
}

uint32_t TTARPC::QueryFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, TAPLAY::TAPlay_GetFileTotalFrames);
}

// The rectangle goes to the library as given, in the video window's pixels;
// the picture is redrawn afterwards.
bool TTARPC::SetDisplayRegion(pf_rect *rect, bool enable)
{
    const bool applied = Succeeds(TAPLAY::TAPlay_SetDisplayRegion, FPort, kRegionNumber,
                                  static_cast<const pf_rect *>(rect), FVideoWnd, RegionSwitch(rect, enable));
    Ask(TAPLAY::TAPlay_RefreshPlay, FPort);
    return applied;
}

void PLAYAPI TTARPC::FileEndProc(int32_t, void *user)
{
    if (auto *engine = static_cast<TTARPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

void PLAYAPI TTARPC::FileRefProc(int32_t, void *) {}

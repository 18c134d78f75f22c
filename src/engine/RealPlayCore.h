// The abstract player engine and the recording sniffer.
//
// TRPCBase fixes the one list of operations through which the window drives
// any playback library, and keeps the state every engine shares. Engines
// (THXRPC, THikRPC, TDHRPC, TXMRPC, TTARPC) override the operations and keep
// the shared state with the helpers below, so that the common contract
// (which state is entered, what is fired, when) lives in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DEVConst.h"
#include "WinTypes.h"

struct PLAYEXT_TABLE;

enum TPlayState : uint8_t {
    psOpen = 0,
    psPlay = 1,
    psPause = 2,
    psFast = 3,
    psSlow = 4,
    psStop = 5,
    psBuffer = 6,
};

class TRPCBase;

// Object-bound callbacks: empty when unassigned, tested before each call.
using TStateChangeEvent = std::function<void(TRPCBase *sender, TPlayState state)>;
using TFileEndEvent = std::function<void(TRPCBase *sender)>;

// Reads the first six bytes of a file and answers its device series.
// fallback > 0: an unidentified file gets fallback - 1. riffSeries > 0: a
// "RIFF" file that the byte test does not identify gets riffSeries.
TDeviceSeries DetectSeries(const std::string &fileName, int32_t fallback, int32_t riffSeries);

// The extension table of a loaded library (PlayerExt_GetTable): null when the
// library does not export it, answers null, or hands out a table older than
// version 1 or too small to hold every member of version 1.
const PLAYEXT_TABLE *FindExtensions(HMODULE library);

constexpr int32_t kProbePort = 92;
constexpr int32_t kSpeedMin = -4;
constexpr int32_t kSpeedMax = 4;

class TRPCBase {
public:
    virtual ~TRPCBase();

    // Fields, in declaration order. The owner writes FVideoWnd and
    // FOnStateChange, and reads FOpened, FFileName and FPlayState.
    bool FSoundOn = false;
    bool FPlaying = false;
    bool FOpened = false;
    int32_t FStreamBufSize = 0;
    int32_t FPort = 0;
    int32_t FReserved = 0;
    int32_t FDDrawDevice = 0;
    std::string FFileName;
    HWND FVideoWnd = nullptr;
    int32_t FSpeed = 0;
    TDeviceSeries FSeries = 0;
    TFileEndEvent FOnFileEnd;
    TPlayState FPlayState = psOpen;
    TStateChangeEvent FOnStateChange;
    // Absent (null) in every engine: their constructors skip BaseCreate.
    std::unique_ptr<std::vector<void *>> FBlocks;

    // Virtual operations, in the order of the class's operation list.
    virtual uint32_t GetFrameRate() = 0;
    virtual int32_t GetReserved() = 0;
    virtual uint32_t GetDisplayBuf() = 0;
    virtual uint32_t GetFileHeadLength() = 0;
    virtual uint32_t GetLastError() = 0;
    virtual uint32_t GetCurrentFrameNum() = 0;
    virtual uint32_t GetPlayedTime() = 0;
    virtual uint32_t GetFileTotalFrames() = 0;
    virtual uint32_t GetFileTime() = 0;
    virtual uint32_t GetSdkVersion() = 0;
    virtual uint16_t GetVolume() = 0;
    virtual void DoReserved() = 0;
    virtual bool SetCurrentFrameNum(int32_t frameNum) = 0;
    virtual bool SetPlayedTime(int32_t seconds) = 0;
    virtual bool SetVolume(uint16_t percent) = 0;
    virtual bool GetQuarterDisplay() = 0;
    virtual bool SetQuarterDisplay(bool quarter) = 0;
    virtual int32_t SetPort(int32_t port);
    virtual uint32_t ProbeFileTime(const std::string &fileName) = 0;
    virtual uint32_t ProbeFileFrames(const std::string &fileName) = 0;
    virtual bool LibraryLoaded();
    virtual bool SetStreamOpenMode(int32_t mode) = 0;
    virtual bool OpenStream(const uint8_t *head, int32_t size) = 0;
    virtual bool CloseStream() = 0;
    virtual bool OpenFile(const std::string &fileName) = 0;
    virtual bool CloseFile(bool repaint) = 0;
    virtual void InputData(const uint8_t *buffer, int32_t size) = 0;
    virtual bool Play() = 0;
    virtual bool Pause(bool pause) = 0;
    virtual bool Stop() = 0;
    virtual bool SetSound(bool on) = 0;
    virtual bool Fast() = 0;
    virtual bool Slow() = 0;
    virtual bool FrameBack() = 0;
    virtual bool FrameStep() = 0;
    virtual bool GetPictureSize(int32_t &width, int32_t &height) = 0;
    virtual bool CatchPic(const std::string &fileName) = 0;
    virtual int32_t CatchPicEx(intptr_t reserved1, intptr_t reserved2, const std::string &fileName);
    virtual bool ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height,
                                  int32_t type, const std::string &fileName) = 0;
    virtual bool ThrowBFrameNum(int32_t count) = 0;
    virtual bool SetPicQuality(bool highQuality) = 0;
    virtual bool RefreshPlay() = 0;
    virtual bool ResetSourceBufFlag() = 0;
    virtual uint32_t GetSourceBufferRemain() = 0;
    virtual bool RegisterDrawFun(void *drawCallback, void *user) = 0;
    virtual bool SetDisplayCallBack(void *displayCallback) = 0;
    virtual bool SetOverlayMode(bool overlay, uint32_t colorKey) = 0;
    virtual bool SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond) = 0;
    virtual bool ResetSourceBuffer() = 0;
    virtual bool GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue) = 0;
    virtual bool SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue) = 0;
    virtual int32_t SetNotifyMessage(HWND window, UINT message) = 0;
    virtual uint32_t QueryFileTime(const std::string &fileName) = 0;
    virtual uint32_t QueryFileFrames(const std::string &fileName) = 0;
    virtual bool SetDisplayRegion(pf_rect *rect, bool enable) = 0;
    virtual int32_t ReservedText(const std::string &text, intptr_t value);
    virtual void ReservedProc();
    virtual int32_t ReservedQuery(intptr_t value);
    virtual std::string ReservedTextQuery(intptr_t value);
    virtual int32_t ReservedQuery2(intptr_t value);

    // The library's extension table (the recorder's clock, the cameras),
    // used on FPort; null when the library offers none. Each engine fills it
    // from its library once the library is loaded.
    const PLAYEXT_TABLE *FExtensions = nullptr;
    const PLAYEXT_TABLE *Extensions() const { return FExtensions; }

    // The text of FSpeed: "1/16x" ... "16x", "正常" for 0 and anything else.
    std::string GetSpeedText() const;
    // Releases every block of FBlocks, then empties it; nothing when absent.
    void FreeBlocks();

protected:
    TRPCBase() = default;
    // The base's construction step, which engines skip: flags false and an
    // empty block list.
    void BaseCreate();

    // --- The common contract, shared by every engine. ---

    // Calls FOnStateChange(this, state) when it is assigned.
    void FireState(TPlayState state);
    // OpenFile, before the library is asked: psOpen entered and fired.
    void BeginOpen();
    // OpenFile, after the library answered: name kept and picture quality
    // raised on success; FOpened set to the result, which is answered.
    bool CompleteOpen(const std::string &fileName, bool opened);
    // CloseFile, after the library answered: FPlaying cleared; on success
    // psStop, FOpened cleared, the video window invalidated with erase when
    // `invalidate` and set, psStop fired. Answers `closed`.
    bool CompleteClose(bool closed, bool invalidate);
    // Play, after the library answered; fires FPlayState in every case.
    bool CompletePlay(bool played);
    // Pause, after the library answered; fires FPlayState in every case.
    bool CompletePause(bool pause, bool done);
    // Stop, after the library answered; fires psStop on success only.
    bool CompleteStop(bool stopped);
    // Fast and Slow, after the library was asked: the speed level steps.
    void StepFaster();
    void StepSlower();
    // Offers data while the library refuses, sleeping 1 ms between tries,
    // at most `repeats` extra tries.
    static void OfferWithRetry(const std::function<bool()> &offer, int repeats);
    // End of file: FOnFileEnd, then `message` posted to `window` with
    // wParam = FPort and lParam 0. Safe on a library thread.
    void NotifyFileEnd(HWND window, UINT message);
};

// TXMRPC: the player engine of the xmv series (series 18), driving XMPLAY.DLL
// through the entry points its binding unit XMPLAY bound.
//
// Every operation becomes zero or more library calls on FPort plus the
// shared bookkeeping of TRPCBase. Where the library is not loaded or lacks
// an entry point, the operation asks nothing of it and answers false or 0.
#pragma once

#include <cstdint>
#include <string>

#include "RealPlayCore.h"

class TXMRPC : public TRPCBase {
public:
    // Target of the end-of-file message; filled by SetNotifyMessage. Read
    // by FileEndProc on a library thread.
    HWND FNotifyWnd = nullptr;
    UINT FNotifyMsg = 0;

    // Binds XMPLAY.DLL when it is not bound yet and prepares its display.
    // A library that lacks an entry point raises EAssertionFailed here.
    TXMRPC();
    // Stops and closes whatever the port holds and releases the display.
    ~TXMRPC() override;

    uint32_t GetFrameRate() override;
    int32_t GetReserved() override;
    uint32_t GetDisplayBuf() override;
    uint32_t GetFileHeadLength() override;
    uint32_t GetLastError() override;
    uint32_t GetCurrentFrameNum() override;
    uint32_t GetPlayedTime() override;
    uint32_t GetFileTotalFrames() override;
    uint32_t GetFileTime() override;
    uint32_t GetSdkVersion() override;
    uint16_t GetVolume() override;
    void DoReserved() override;
    bool SetCurrentFrameNum(int32_t frameNum) override;
    bool SetPlayedTime(int32_t seconds) override;
    bool SetVolume(uint16_t percent) override;
    bool GetQuarterDisplay() override;
    bool SetQuarterDisplay(bool quarter) override;
    int32_t SetPort(int32_t port) override;
    uint32_t ProbeFileTime(const std::string &fileName) override;
    uint32_t ProbeFileFrames(const std::string &fileName) override;
    // Binds the library when it is not bound yet; answers whether it is.
    bool LibraryLoaded() override;
    bool SetStreamOpenMode(int32_t mode) override;
    bool OpenStream(const uint8_t *head, int32_t size) override;
    bool CloseStream() override;
    bool OpenFile(const std::string &fileName) override;
    bool CloseFile(bool repaint) override;
    void InputData(const uint8_t *buffer, int32_t size) override;
    bool Play() override;
    bool Pause(bool pause) override;
    bool Stop() override;
    bool SetSound(bool on) override;
    bool Fast() override;
    bool Slow() override;
    bool FrameBack() override;
    bool FrameStep() override;
    bool GetPictureSize(int32_t &width, int32_t &height) override;
    bool CatchPic(const std::string &fileName) override;
    bool ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                          const std::string &fileName) override;
    bool ThrowBFrameNum(int32_t count) override;
    bool SetPicQuality(bool highQuality) override;
    bool RefreshPlay() override;
    bool ResetSourceBufFlag() override;
    uint32_t GetSourceBufferRemain() override;
    bool RegisterDrawFun(void *drawCallback, void *user) override;
    bool SetDisplayCallBack(void *displayCallback) override;
    bool SetOverlayMode(bool overlay, uint32_t colorKey) override;
    bool SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond) override;
    bool ResetSourceBuffer() override;
    bool GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue) override;
    bool SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue) override;
    int32_t SetNotifyMessage(HWND window, UINT message) override;
    uint32_t QueryFileTime(const std::string &fileName) override;
    uint32_t QueryFileFrames(const std::string &fileName) override;
    bool SetDisplayRegion(pf_rect *rect, bool enable) override;

    // Callbacks handed to the library, with the engine as the user value.
    // The library may call them on a thread of its own.
    static void PLAYAPI FileEndProc(int32_t port, void *user);
    static void PLAYAPI FileRefProc(int32_t port, void *user);

private:
    // Opens `fileName` on `port`, asks `query` on success and closes the
    // port again, also after a failed open. Answers 0 when the open failed.
    uint32_t ProbeFile(int32_t port, const std::string &fileName, uint32_t(PLAYAPI *query)(int32_t));
};

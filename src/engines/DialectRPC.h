// TDialectRPC: the five engines' shared call sequences, written once over a
// library's dialect.
//
// The five playback libraries offer one set of entry points under five
// prefixes ("HXPlay_", "PlayM4_", "PLAY_", "XMPlay_", "TAPlay_"), and the
// engines drive them with the same sequences: opening a file, the source
// buffer, SaveClip, colour, region, end of file, the half-built engine. Each
// engine derives from TDialectRPC<its dialect>. A dialect (defined in the
// engine's own file) names its binding unit's procedure variables and gives
// a constant EngineDialect that says, field by field, where the engine's
// sequence departs from the common one; the fields left at their defaults
// are the common behaviour. Everything the engine does beyond that (its own
// port handling, say) stays in its own class.
//
// The member functions are defined in DialectRPCImpl.h, which only the
// engines' own files include; each instantiates its TDialectRPC there.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "RealPlayCore.h"

// Where one engine's sequences depart from the common ones. Defaults are the
// common behaviour; a dialect sets only what differs.
struct EngineDialect {
    // --- Construction and the library's binding ---
    int32_t firstPort = 0;      // FPort of a new engine
    int32_t streamBufSize = 0;  // FStreamBufSize
    TDeviceSeries series = 0;   // FSeries
    // The library is bound by the program's entry (not by the engine).
    bool boundAtStart = false;
    // A binding that raises (a missing entry point) first releases what the
    // destructor would have released, since no destructor follows.
    bool releaseWhenBindingFails = false;
    // LibraryLoaded binds the library when needed and answers the flag
    // (else the base's answer, false).
    bool reportsBinding = false;

    // --- Display and port ---
    enum class Display {
        PerLibrary,   // InitDDraw(null) on construction, RealeseDDraw() at the end
        PerPort,      // InitDDrawEx(port) in SetPort, RealeseDDrawEx(port) before and at the end
        LibraryPort,  // the engine's own SetPort takes a port from the library and hands it back
    };
    Display display = Display::PerLibrary;
    struct PortMove {
        int32_t from = 0;
        int32_t to = 0;
    };
    std::array<PortMove, 2> portMoves{};  // port numbers SetPort moves elsewhere

    // --- Files ---
    enum class OpenTrace { None, IfBound, Always };  // the last error on the debug output
    bool endCallbackAfterOpen = false;  // the end-of-file callback only for an accepted file
    bool endMessageOnOpen = false;      // SetFileEndMsg(port, window, 16-bit message) after an open
    bool endMessageOnNotify = false;    // SetNotifyMessage hands window and message over at once
    OpenTrace openTrace = OpenTrace::None;
    const char *indexTrace = nullptr;   // FileRefProc's debug text
    bool closeNeedsOpen = false;        // CloseFile answers false at once with nothing open
    bool closesOnlyWhatIsOpen = false;  // CloseFile with nothing open counts as closed, unasked
    bool stopsSharedSound = false;      // CloseFile stops the shared sound of the port
    bool stopsAfterClosing = false;     // Stop comes after the closes, not before
    uint32_t closeSettleMs = 0;         // a pause after the close
    bool repaintOnlyWhenAsked = false;  // CloseFile invalidates the window only when repaint
    bool releaseNeedsOpen = false;      // the destructor stops and closes only what is open

    // --- Streams ---
    bool refusesNegativeSizes = false;  // OpenStream and InputData refuse a size below 0
    uint32_t streamTimerType = 0;       // SetTimerType(port, type, 0) before a stream opens
    uint32_t streamDisplayFrames = 0;   // SetDisplayBuf(port, frames) after a stream opened
    bool nothingToCloseAnswer = true;   // CloseStream's answer with nothing open
    int inputRepeats = 10;              // InputData's extra tries

    // --- Transport ---
    bool seekNeedsOpen = false;     // SetPlayedTime answers false with nothing open
    bool stopNeedsRunning = false;  // Stop answers false, unasked, while stopped
    bool stopAsksTwice = false;     // a refused stop is asked once more
    bool stopRepaints = false;      // a successful stop invalidates the video window
    bool keepsSoundState = false;   // SetSound records the outcome in FSoundOn
    bool speedNeedsEntry = false;   // Fast and Slow change nothing when the entry is unbound
    bool stepsBack = true;          // FrameBack asks the library's OneByOneBack

    // --- Pictures ---
    enum class Snapshot {
        LibraryWrites,  // CatchPic(port, name): the library writes the file
        FromJpeg,       // the engine asks for the JPEG bytes and writes them itself
    };
    Snapshot snapshot = Snapshot::LibraryWrites;
    int32_t jpegQuality = 0;              // passed to the JPEG entry; 0: it takes none
    int64_t snapshotBitsPerPixel = 0;     // room asked for the JPEG, per pixel
    int64_t snapshotHeaderBytes = 0;      // and ahead of the pixels
    bool picQualityAsAsked = false;       // SetPicQuality passes the argument (1 or 0)
    int32_t picQuality = 1;               // else this value, whatever was asked
    int32_t overlayOn = -1;               // SetOverlayMode's switch for "on"
    bool registersDrawFun = false;        // RegisterDrawFun reaches the library

    // --- Clips and colours ---
    bool clipSkipsHeadWithoutStart = true;  // no start key frame: the clip starts after the head
    int64_t clipBufferSize = 2048;
    bool coloursReadInPlace = true;  // GetColor hands the caller's variables to the library

    // --- Display region ---
    enum class RegionSwitch {
        OnUnlessSmall,  // 1 for an enabled rectangle of at least 30 x 30, else 0
        ZeroApplies,    // 0 applies the rectangle, -1 shows the whole picture
        AlwaysOne,      // 1 whatever is asked
    };
    bool regionInPicturePixels = true;  // the rectangle is scaled from window to picture pixels
    RegionSwitch regionSwitch = RegionSwitch::OnUnlessSmall;
    bool regionOffWithoutRect = false;  // switching off passes no rectangle
    bool regionInVideoWindow = true;    // the video window goes along (else none)
    bool refreshAfterRegion = true;     // RefreshPlay follows
};

template <typename Dialect>
class TDialectRPC : public TRPCBase {
public:
    // Target of the end-of-file message; filled by SetNotifyMessage. Read by
    // FileEndProc on a library thread.
    HWND FNotifyWnd = nullptr;
    UINT FNotifyMsg = 0;

    TDialectRPC(const TDialectRPC &) = delete;
    TDialectRPC &operator=(const TDialectRPC &) = delete;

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

protected:
    // The constructor values, the library's binding and its display.
    TDialectRPC();

    // What the engine hands back to the library: stops and closes what the
    // port holds, then releases the display (or the port). Each engine's
    // destructor calls it (a base destructor would not see the engine's own
    // port state); also run when the binding fails inside the constructor.
    void ReleaseLibrary();

    // Whether FPort holds a port the engine may use; true unless the engine
    // takes its ports from the library.
    virtual bool PortHeld() const { return true; }
    // CloseFile, after the library closed: hands back a port taken for the
    // file. Nothing unless the engine takes its ports from the library.
    virtual void GiveBackPort() {}

private:
    // Opens `fileName` on `port`, asks `query` on success and closes the
    // port again (after a failed open only when `closeWhenRefused`).
    // Answers 0 when the open failed.
    template <typename Query>
    static uint32_t ProbeFile(int32_t port, const std::string &fileName, Query query, bool closeWhenRefused);
    // CloseFile's library calls; answers whether the library closed.
    bool CloseInLibrary();
    // CatchPic for a library that hands out the JPEG bytes.
    bool WriteJpegSnapshot(const std::string &fileName);
    // Scales an enabled region from window to picture pixels; false when
    // there is no rectangle, picture size or client area to scale by.
    bool RegionToPicture(pf_rect *rect);
};

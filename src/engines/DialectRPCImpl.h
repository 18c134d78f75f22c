// The shared call sequences of TDialectRPC. Included only by the engines'
// own files: each includes it, defines its dialect and then instantiates
// `template class TDialectRPC<itsDialect>;`.
//
// A dialect provides:
// - `static constexpr EngineDialect kEngine{...}`: where its sequences depart
//   from the common ones (DialectRPC.h);
// - its binding unit's procedure variables by their unprefixed names:
//   ENGINE_SHARED_ENTRIES, GetSdkVersion and SetFileEndCallBack, plus the
//   ones its kEngine calls for (InitDDraw/RealeseDDraw,
//   InitDDrawEx/RealeseDDrawEx, SetFileEndMsg, StopSoundShare, SetTimerType,
//   SetDisplayBuf, CatchPic or GetJpeg, RegisterDrawFun, FreePort);
// - `using FramePos = ...;` (the key-frame record), `Handle`, and, unless
//   bound at program start, `Loaded` and `Load()`.
// A library of the common binding pattern gets all but its own extra entries
// from ENGINE_PATTERN_UNIT.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <tuple>

#include "ClipCopy.h"
#include "DebugOutput.h"
#include "DialectRPC.h"
#include "EngineCommon.h"
#include "EngineConversions.h"
#include "Files.h"
#include "LibraryCall.h"
#include "SysTime.h"

// The entry points every library offers under the same name after its
// prefix. X(ns, prefix, name) is called once per name.
#define ENGINE_SHARED_ENTRIES(X, ns, prefix)                                                                  \
    X(ns, prefix, OpenFile) X(ns, prefix, CloseFile) X(ns, prefix, Play) X(ns, prefix, Stop)                  \
    X(ns, prefix, Pause) X(ns, prefix, Fast) X(ns, prefix, Slow) X(ns, prefix, OneByOne)                      \
    X(ns, prefix, OneByOneBack) X(ns, prefix, SetVolume) X(ns, prefix, StopSound) X(ns, prefix, PlaySound)    \
    X(ns, prefix, OpenStream) X(ns, prefix, InputData) X(ns, prefix, CloseStream) X(ns, prefix, GetFileTime)  \
    X(ns, prefix, GetPlayedTime) X(ns, prefix, SetDisplayCallBack) X(ns, prefix, ConvertToBmpFile)            \
    X(ns, prefix, GetFileTotalFrames) X(ns, prefix, GetCurrentFrameRate) X(ns, prefix, SetPlayedTimeEx)       \
    X(ns, prefix, GetCurrentFrameNum) X(ns, prefix, SetStreamOpenMode) X(ns, prefix, GetFileHeadLength)       \
    X(ns, prefix, GetLastError) X(ns, prefix, RefreshPlay) X(ns, prefix, SetOverlayMode)                      \
    X(ns, prefix, GetPictureSize) X(ns, prefix, SetPicQuality) X(ns, prefix, GetVolume)                       \
    X(ns, prefix, GetSourceBufferRemain) X(ns, prefix, ResetSourceBuffer) X(ns, prefix, ResetSourceBufFlag)   \
    X(ns, prefix, GetDisplayBuf) X(ns, prefix, SetFileRefCallBack) X(ns, prefix, SetCurrentFrameNum)          \
    X(ns, prefix, GetKeyFramePos) X(ns, prefix, GetNextKeyFramePos) X(ns, prefix, SetDDrawDevice)             \
    X(ns, prefix, ThrowBFrameNum) X(ns, prefix, SetDisplayType) X(ns, prefix, GetDisplayType)                 \
    X(ns, prefix, SetDisplayRegion) X(ns, prefix, SetColor) X(ns, prefix, GetColor)

// One dialect member naming a procedure variable: `Stop` for HXPLAY::HXPlay_Stop.
#define ENGINE_ENTRY(ns, prefix, name) static constexpr auto &name = ns::prefix##name;

// What a dialect of a library of the common binding pattern (src/lib) takes
// from its binding unit: the shared entries, GetSdkVersion and
// SetFileEndCallBack (which the hik library spells its own way), the key-frame
// record, and the unit's loaded flag, handle and binding routine
// (HXPLAY::HXPlayLoaded, HXPLAY::HXPlayHandle, HXPLAY::LoadHXPlay).
#define ENGINE_PATTERN_UNIT(ns, library, prefix)                                             \
    ENGINE_SHARED_ENTRIES(ENGINE_ENTRY, ns, prefix)                                          \
    ENGINE_ENTRY(ns, prefix, GetSdkVersion) ENGINE_ENTRY(ns, prefix, SetFileEndCallBack)     \
    using FramePos = ns##_FRAME_POS;                                                         \
    static constexpr auto &Loaded = ns::library##Loaded;                                     \
    static constexpr auto &Handle = ns::library##Handle;                                     \
    static void Load() { ns::Load##library(); }

namespace engine_dialect {

constexpr int32_t kNoPort = -1;
constexpr int32_t kReservedValue = 100000;
constexpr int32_t kDisplayNormal = 1;
constexpr int32_t kDisplayQuarter = 2;
constexpr uint32_t kKeyFrameByTime = 2;  // key-frame searches take milliseconds
constexpr uint32_t kRegionNumber = 0;    // the one display region the engines use
constexpr int32_t kMinRegionSide = 30;   // smaller rectangles show the whole picture
constexpr uint32_t kSmallestSnapshot = 1024;  // a JPEG of this size or less is no picture

// The type of parameter `I` of a library entry point.
template <typename Entry, size_t I>
struct EntryParameter;
template <typename R, typename... P, size_t I>
struct EntryParameter<R (*)(P...), I> {
    using Type = std::tuple_element_t<I, std::tuple<P...>>;
};
template <typename Entry>
constexpr size_t kEntryArity = 0;
template <typename R, typename... P>
constexpr size_t kEntryArity<R (*)(P...)> = sizeof...(P);

// The region switch a library is handed for `rect` (in window pixels).
inline int32_t RegionSwitchValue(EngineDialect::RegionSwitch style, const pf_rect *rect, bool enable)
{
    switch (style) {
    case EngineDialect::RegionSwitch::ZeroApplies: return enable ? 0 : -1;
    case EngineDialect::RegionSwitch::AlwaysOne: return 1;
    case EngineDialect::RegionSwitch::OnUnlessSmall: break;
    }
    if (!enable || !rect)
        return 0;
    const int64_t width = int64_t{rect->right} - rect->left;
    const int64_t height = int64_t{rect->bottom} - rect->top;
    return (width < kMinRegionSide || height < kMinRegionSide) ? 0 : 1;
}

// Whether the dialect's JPEG entry is bound (false for a dialect that has
// none: its library writes snapshots itself).
template <typename D>
bool JpegBound()
{
    if constexpr (D::kEngine.snapshot == EngineDialect::Snapshot::FromJpeg)
        return D::GetJpeg != nullptr;
    else
        return false;
}

// The JPEG entry, asked for the current picture into `buffer`; with the
// dialect's quality where the entry takes one. Called only when JpegBound.
template <typename D>
bool TakeJpeg(int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t &jpegSize)
{
    constexpr const EngineDialect &e = D::kEngine;
    if constexpr (e.snapshot != EngineDialect::Snapshot::FromJpeg)
        return false;
    else if constexpr (e.jpegQuality != 0)
        return LowByteTrue(D::GetJpeg(port, buffer, bufferSize, &jpegSize, e.jpegQuality));
    else
        return LowByteTrue(D::GetJpeg(port, buffer, bufferSize, &jpegSize));
}

}  // namespace engine_dialect

// --- Construction and release ---------------------------------------------------

template <typename D>
TDialectRPC<D>::TDialectRPC()
{
    constexpr const EngineDialect &e = D::kEngine;
    FPort = e.firstPort;
    FDDrawDevice = 0;
    FReserved = engine_dialect::kReservedValue;
    FStreamBufSize = e.streamBufSize;
    FPlayState = psStop;
    FSeries = e.series;
    if constexpr (e.boundAtStart) {
        FExtensions = FindExtensions(D::Handle);
    } else {
        if (!D::Loaded) {
            try {
                D::Load();
            } catch (...) {
                if (e.releaseWhenBindingFails)
                    ReleaseLibrary();  // what the destructor would have done
                throw;
            }
        }
        if constexpr (e.display == EngineDialect::Display::PerLibrary)
            Ask(D::InitDDraw, static_cast<pf_window *>(nullptr));
        // The library's extension table, when it offers one.
        FExtensions = FindExtensions(D::Loaded ? D::Handle : 0);
    }
}

template <typename D>
void TDialectRPC<D>::ReleaseLibrary()
{
    constexpr const EngineDialect &e = D::kEngine;
    if (!PortHeld())
        return;
    // Entries that were never bound (library missing, or a binding stopped
    // by an assertion) are skipped.
    if (!e.releaseNeedsOpen || FOpened) {
        if (!e.stopsAfterClosing)
            Ask(D::Stop, FPort);
        Ask(D::CloseFile, FPort);
        Ask(D::CloseStream, FPort);
        if (e.stopsAfterClosing)
            Ask(D::Stop, FPort);
    }
    if constexpr (e.display == EngineDialect::Display::PerLibrary)
        Ask(D::RealeseDDraw);
    else if constexpr (e.display == EngineDialect::Display::PerPort)
        Ask(D::RealeseDDrawEx, FPort);  // also with no port (-1)
    else
        Ask(D::FreePort, FPort);
}

template <typename D>
bool TDialectRPC<D>::LibraryLoaded()
{
    if constexpr (D::kEngine.reportsBinding) {
        if (!D::Loaded)
            D::Load();
        return D::Loaded;
    } else {
        return TRPCBase::LibraryLoaded();
    }
}

// --- Queries ---------------------------------------------------------------------

template <typename D> uint32_t TDialectRPC<D>::GetFrameRate() { return Ask(D::GetCurrentFrameRate, FPort); }
template <typename D> int32_t TDialectRPC<D>::GetReserved() { return -1; }
template <typename D> uint32_t TDialectRPC<D>::GetDisplayBuf() { return Ask(D::GetDisplayBuf, FPort); }
template <typename D> uint32_t TDialectRPC<D>::GetFileHeadLength() { return Ask(D::GetFileHeadLength); }
template <typename D> uint32_t TDialectRPC<D>::GetLastError() { return Ask(D::GetLastError, FPort); }
template <typename D> uint32_t TDialectRPC<D>::GetCurrentFrameNum() { return Ask(D::GetCurrentFrameNum, FPort); }
template <typename D> uint32_t TDialectRPC<D>::GetPlayedTime() { return Ask(D::GetPlayedTime, FPort); }
template <typename D> uint32_t TDialectRPC<D>::GetFileTotalFrames() { return Ask(D::GetFileTotalFrames, FPort); }
template <typename D> uint32_t TDialectRPC<D>::GetFileTime() { return Ask(D::GetFileTime, FPort); }
template <typename D> uint32_t TDialectRPC<D>::GetSdkVersion() { return Ask(D::GetSdkVersion); }
template <typename D> uint16_t TDialectRPC<D>::GetVolume() { return VolumeLibraryToPercent(Ask(D::GetVolume, FPort)); }
template <typename D> void TDialectRPC<D>::DoReserved() {}

// --- Position, volume, display type, port ------------------------------------------

template <typename D>
bool TDialectRPC<D>::SetCurrentFrameNum(int32_t frameNum)
{
    return Succeeds(D::SetCurrentFrameNum, FPort, static_cast<uint32_t>(frameNum));
}

template <typename D>
bool TDialectRPC<D>::SetPlayedTime(int32_t seconds)
{
    if (D::kEngine.seekNeedsOpen && !FOpened)
        return false;
    return Succeeds(D::SetPlayedTimeEx, FPort, SecondsToMilliseconds(seconds));
}

template <typename D>
bool TDialectRPC<D>::SetVolume(uint16_t percent)
{
    return Succeeds(D::SetVolume, FPort, VolumePercentToLibrary(percent));
}

template <typename D>
bool TDialectRPC<D>::GetQuarterDisplay()
{
    return Ask(D::GetDisplayType, FPort) == engine_dialect::kDisplayQuarter;
}

template <typename D>
bool TDialectRPC<D>::SetQuarterDisplay(bool quarter)
{
    using namespace engine_dialect;
    return Succeeds(D::SetDisplayType, FPort, quarter ? kDisplayQuarter : kDisplayNormal);
}

template <typename D>
int32_t TDialectRPC<D>::SetPort(int32_t port)
{
    if constexpr (D::kEngine.display == EngineDialect::Display::PerPort) {
        // The display of the port in use goes first, then the new port's is
        // prepared.
        if (FPort != engine_dialect::kNoPort)
            Ask(D::RealeseDDrawEx, FPort);
        FPort = port;
        return Ask(D::InitDDrawEx, port);
    } else {
        TRPCBase::SetPort(port);
        for (const EngineDialect::PortMove &move : D::kEngine.portMoves)
            if (move.from != move.to && FPort == move.from) {
                FPort = move.to;
                break;
            }
        return 0;
    }
}

// --- Other files, on the probe port or port 0 ---------------------------------------

template <typename D>
template <typename Query>
uint32_t TDialectRPC<D>::ProbeFile(int32_t port, const std::string &fileName, Query query, bool closeWhenRefused)
{
    const bool opened = Succeeds(D::OpenFile, port, fileName.c_str());
    const uint32_t value = opened ? Ask(query, port) : 0;
    if (opened || closeWhenRefused)
        Ask(D::CloseFile, port);
    return value;
}

template <typename D>
uint32_t TDialectRPC<D>::ProbeFileTime(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, D::GetFileTime, true);
}

template <typename D>
uint32_t TDialectRPC<D>::ProbeFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, D::GetFileTotalFrames, true);
}

// Works on port 0, the port the window plays on; closes only what it opened.
template <typename D>
uint32_t TDialectRPC<D>::QueryFileTime(const std::string &fileName)
{
    return ProbeFile(0, fileName, D::GetFileTime, false);
}

template <typename D>
uint32_t TDialectRPC<D>::QueryFileFrames(const std::string &fileName)
{
    return ProbeFile(kProbePort, fileName, D::GetFileTotalFrames, true);
}

// --- Streams and the source buffer ----------------------------------------------------

template <typename D>
bool TDialectRPC<D>::SetStreamOpenMode(int32_t mode)
{
    return Succeeds(D::SetStreamOpenMode, FPort, static_cast<uint32_t>(mode));
}

template <typename D>
bool TDialectRPC<D>::OpenStream(const uint8_t *head, int32_t size)
{
    constexpr const EngineDialect &e = D::kEngine;
    // A negative size would reach the library as a huge unsigned length.
    if (e.refusesNegativeSizes && size < 0)
        return false;
    Ask(D::SetDDrawDevice, FPort, static_cast<uint32_t>(FDDrawDevice));
    if constexpr (e.streamTimerType != 0)
        Ask(D::SetTimerType, FPort, e.streamTimerType, 0u);
    const auto open = [&] {
        return Succeeds(D::OpenStream, FPort, head, static_cast<uint32_t>(size), static_cast<uint32_t>(FStreamBufSize));
    };
    const bool opened =
        OpenStreamFreeingBusyPort(open, [&] { return Ask(D::GetLastError, FPort); }, [&] { return CloseStream(); });
    FOpened = opened;
    if constexpr (e.streamDisplayFrames != 0)
        Ask(D::SetDisplayBuf, FPort, e.streamDisplayFrames);
    return opened;
}

template <typename D>
bool TDialectRPC<D>::CloseStream()
{
    bool closed = D::kEngine.nothingToCloseAnswer;
    if (FOpened && PortHeld())
        closed = Succeeds(D::CloseStream, FPort);
    // Stopped in every case, so that a retried OpenStream finds the port idle.
    if (D::kEngine.stopsAfterClosing)
        Ask(D::Stop, FPort);
    FOpened = false;
    return closed;
}

template <typename D>
void TDialectRPC<D>::InputData(const uint8_t *buffer, int32_t size)
{
    if (!FOpened || !PortHeld() || (D::kEngine.refusesNegativeSizes && size < 0) || !D::InputData)
        return;
    OfferWithRetry([&] { return LowByteTrue(D::InputData(FPort, buffer, static_cast<uint32_t>(size))); },
                   D::kEngine.inputRepeats);
}

template <typename D>
bool TDialectRPC<D>::ResetSourceBufFlag()
{
    return Succeeds(D::ResetSourceBufFlag, FPort);
}

template <typename D>
uint32_t TDialectRPC<D>::GetSourceBufferRemain()
{
    return Ask(D::GetSourceBufferRemain, FPort);
}

template <typename D>
bool TDialectRPC<D>::ResetSourceBuffer()
{
    return ResetSourceBufferUntilEmpty([&] { return Ask(D::GetSourceBufferRemain, FPort); },
                                       [&] { return Succeeds(D::ResetSourceBuffer, FPort); });
}

// --- Files ---------------------------------------------------------------------------

template <typename D>
bool TDialectRPC<D>::OpenFile(const std::string &fileName)
{
    constexpr const EngineDialect &e = D::kEngine;
    CloseFile(true);
    BeginOpen();
    // A file is opened on a port the library has just handed out.
    if constexpr (e.display == EngineDialect::Display::LibraryPort)
        SetPort(FPort);
    void *const self = this;
    Ask(D::SetFileRefCallBack, FPort, &TDialectRPC::FileRefProc, self);
    if (!e.endCallbackAfterOpen)
        Ask(D::SetFileEndCallBack, FPort, &TDialectRPC::FileEndProc, self);
    const bool opened = Succeeds(D::OpenFile, FPort, fileName.c_str());
    // The end of the file is watched only for a file the library accepted.
    if (e.endCallbackAfterOpen && opened)
        Ask(D::SetFileEndCallBack, FPort, &TDialectRPC::FileEndProc, self);
    // The library takes the message number as a 16-bit value.
    if constexpr (e.endMessageOnOpen)
        if (opened)
            Ask(D::SetFileEndMsg, FPort, FNotifyWnd, static_cast<uint16_t>(FNotifyMsg));
    CompleteOpen(fileName, opened);
    // The only trace of a refused file: the library's error code.
    if (e.openTrace == EngineDialect::OpenTrace::Always ||
        (e.openTrace == EngineDialect::OpenTrace::IfBound && D::GetLastError))
        OutputDebugString(std::to_string(Ask(D::GetLastError, FPort)));
    return opened;
}

template <typename D>
bool TDialectRPC<D>::CloseInLibrary()
{
    constexpr const EngineDialect &e = D::kEngine;
    if constexpr (e.stopsSharedSound)
        Ask(D::StopSoundShare, FPort);
    else
        Ask(D::StopSound);
    if (!e.stopsAfterClosing)
        Ask(D::Stop, FPort);
    const bool closed = (e.closesOnlyWhatIsOpen && !FOpened) ? true : Succeeds(D::CloseFile, FPort);
    if (e.stopsAfterClosing)
        Ask(D::Stop, FPort);
    if (e.closeSettleMs != 0)
        Sleep(e.closeSettleMs);  // lets the library finish closing
    return closed;
}

template <typename D>
bool TDialectRPC<D>::CloseFile(bool repaint)
{
    if (D::kEngine.closeNeedsOpen && !FOpened)
        return false;
    const bool closed = CloseInLibrary();
    // The port goes back even when the library refused to close the file.
    GiveBackPort();
    return CompleteClose(closed, D::kEngine.repaintOnlyWhenAsked ? repaint : true);
}

// --- Transport ---------------------------------------------------------------------

template <typename D>
bool TDialectRPC<D>::Play()
{
    return CompletePlay(Succeeds(D::Play, FPort, FVideoWnd));
}

template <typename D>
bool TDialectRPC<D>::Pause(bool pause)
{
    return CompletePause(pause, Succeeds(D::Pause, FPort, pause ? 1 : 0));
}

template <typename D>
bool TDialectRPC<D>::Stop()
{
    constexpr const EngineDialect &e = D::kEngine;
    if ((e.stopNeedsRunning && FPlayState == psStop) || !PortHeld())
        return false;
    bool stopped = Succeeds(D::Stop, FPort);
    if (e.stopAsksTwice && !stopped)
        stopped = Succeeds(D::Stop, FPort);
    if (e.stopRepaints && stopped && FVideoWnd)
        pf_invalidate(FVideoWnd, 1);
    return CompleteStop(stopped);
}

template <typename D>
bool TDialectRPC<D>::SetSound(bool on)
{
    const bool done = on ? Succeeds(D::PlaySound, FPort) : Succeeds(D::StopSound);
    if (D::kEngine.keepsSoundState)
        FSoundOn = on ? done : !done;
    return done;
}

template <typename D>
bool TDialectRPC<D>::Fast()
{
    // Without the entry nothing plays faster, so (where the dialect says so)
    // the level stays.
    if (D::kEngine.speedNeedsEntry && !D::Fast)
        return false;
    Ask(D::ThrowBFrameNum, FPort, 2u);
    const bool faster = Succeeds(D::Fast, FPort);
    StepFaster();
    return faster;
}

template <typename D>
bool TDialectRPC<D>::Slow()
{
    if (D::kEngine.speedNeedsEntry && !D::Slow)
        return false;
    const bool slower = Succeeds(D::Slow, FPort);
    StepSlower();
    return slower;
}

template <typename D>
bool TDialectRPC<D>::FrameBack()
{
    return D::kEngine.stepsBack && Succeeds(D::OneByOneBack, FPort);
}

template <typename D>
bool TDialectRPC<D>::FrameStep()
{
    return Succeeds(D::OneByOne, FPort);
}

// --- Pictures ----------------------------------------------------------------------

template <typename D>
bool TDialectRPC<D>::GetPictureSize(int32_t &width, int32_t &height)
{
    return Succeeds(D::GetPictureSize, FPort, &width, &height);
}

template <typename D>
bool TDialectRPC<D>::CatchPic(const std::string &fileName)
{
    if constexpr (D::kEngine.snapshot == EngineDialect::Snapshot::FromJpeg)
        return WriteJpegSnapshot(fileName);
    else
        return Succeeds(D::CatchPic, FPort, fileName.c_str());  // the library writes the file itself
}

template <typename D>
bool TDialectRPC<D>::WriteJpegSnapshot(const std::string &fileName)
{
    constexpr const EngineDialect &e = D::kEngine;
    // A snapshot never replaces the recording being played, under any name.
    if (!FFileName.empty() && SameFile(FFileName, fileName))
        return false;
    int32_t width = 0;
    int32_t height = 0;
    if (!Succeeds(D::GetPictureSize, FPort, &width, &height))
        return false;
    // The size comes from the library: a nonsensical one is refused rather
    // than allocated.
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    if (width <= 0 || height <= 0 || int64_t{width} * height > kLargest)
        return false;
    const int64_t size = int64_t{width} * height * e.snapshotBitsPerPixel / 8 + e.snapshotHeaderBytes;
    if (size > kLargest || !engine_dialect::JpegBound<D>())
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer)
        return false;

    uint32_t jpegSize = 0;
    const bool got = engine_dialect::TakeJpeg<D>(FPort, buffer.get(), static_cast<uint32_t>(size), jpegSize);
    // A length beyond the buffer would make us write memory we do not own.
    if (!got || jpegSize <= engine_dialect::kSmallestSnapshot || jpegSize > static_cast<uint64_t>(size))
        return false;

    CreatedFile file;
    if (!file.Create(fileName))
        return false;
    const bool written = file.Write(buffer.get(), jpegSize);
    return file.Close() && written;
}

template <typename D>
bool TDialectRPC<D>::ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height,
                                      int32_t type, const std::string &fileName)
{
    return Succeeds(D::ConvertToBmpFile, buffer, size, width, height, type, fileName.c_str());
}

template <typename D>
bool TDialectRPC<D>::ThrowBFrameNum(int32_t count)
{
    return Succeeds(D::ThrowBFrameNum, FPort, static_cast<uint32_t>(count));
}

template <typename D>
bool TDialectRPC<D>::SetPicQuality(bool highQuality)
{
    constexpr const EngineDialect &e = D::kEngine;
    return Succeeds(D::SetPicQuality, FPort, e.picQualityAsAsked ? (highQuality ? 1 : 0) : e.picQuality);
}

template <typename D>
bool TDialectRPC<D>::RefreshPlay()
{
    return Succeeds(D::RefreshPlay, FPort);
}

// --- Callbacks and display ----------------------------------------------------------

template <typename D>
bool TDialectRPC<D>::RegisterDrawFun(void *drawCallback, void *user)
{
    if constexpr (D::kEngine.registersDrawFun) {
        using Callback = typename engine_dialect::EntryParameter<std::remove_reference_t<decltype(D::RegisterDrawFun)>,
                                                                 1>::Type;
        return Succeeds(D::RegisterDrawFun, FPort, reinterpret_cast<Callback>(drawCallback), user);
    } else {
        return false;  // no draw callback for this engine: the library is not asked
    }
}

template <typename D>
bool TDialectRPC<D>::SetDisplayCallBack(void *displayCallback)
{
    using Entry = std::remove_reference_t<decltype(D::SetDisplayCallBack)>;
    const auto callback = reinterpret_cast<typename engine_dialect::EntryParameter<Entry, 1>::Type>(displayCallback);
    if constexpr (engine_dialect::kEntryArity<Entry> == 3)
        return Succeeds(D::SetDisplayCallBack, FPort, callback, static_cast<void *>(nullptr));
    else
        return Succeeds(D::SetDisplayCallBack, FPort, callback);
}

template <typename D>
bool TDialectRPC<D>::SetOverlayMode(bool overlay, uint32_t colorKey)
{
    return Succeeds(D::SetOverlayMode, FPort, overlay ? D::kEngine.overlayOn : 0, colorKey);
}

template <typename D>
int32_t TDialectRPC<D>::SetNotifyMessage(HWND window, UINT message)
{
    int32_t result = 0;
    if constexpr (D::kEngine.endMessageOnNotify)
        result = Ask(D::SetFileEndMsg, FPort, window, message);
    // Kept for FileEndProc (and, where the dialect says so, for OpenFile).
    FNotifyWnd = window;
    FNotifyMsg = message;
    return result;
}

template <typename D>
bool TDialectRPC<D>::RegionToPicture(pf_rect *rect)
{
    if (!rect)
        return false;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    if (!Succeeds(D::GetPictureSize, FPort, &pictureWidth, &pictureHeight))
        return false;
    // Without a client area there is no scale from window to picture pixels.
    pf_rect client{};
    if (!pf_client_rect(FVideoWnd, &client))
        return false;
    return ScaleRegionToPicture(*rect, pictureWidth, pictureHeight, client);
}

template <typename D>
bool TDialectRPC<D>::SetDisplayRegion(pf_rect *rect, bool enable)
{
    constexpr const EngineDialect &e = D::kEngine;
    // Judged on the rectangle as given, in the video window's pixels.
    const int32_t regionSwitch = engine_dialect::RegionSwitchValue(e.regionSwitch, rect, enable);
    if (e.regionInPicturePixels && enable && !RegionToPicture(rect))
        return false;
    const pf_rect *passed = (e.regionOffWithoutRect && !enable) ? nullptr : rect;
    const bool done = Succeeds(D::SetDisplayRegion, FPort, engine_dialect::kRegionNumber, passed,
                               e.regionInVideoWindow ? FVideoWnd : nullptr, regionSwitch);
    if (e.refreshAfterRegion)
        Ask(D::RefreshPlay, FPort);
    return done;
}

// --- Clips and colours -----------------------------------------------------------------

template <typename D>
bool TDialectRPC<D>::SaveClip(const std::string &targetFile, int32_t startSecond, int32_t endSecond)
{
    constexpr const EngineDialect &e = D::kEngine;
    using engine_dialect::kKeyFrameByTime;
    // Zeroed, so that a start search the library refuses copies from 0
    // (or, where the dialect says so, from the end of the head).
    typename D::FramePos start{};
    typename D::FramePos end{};
    const bool startFound =
        Succeeds(D::GetKeyFramePos, FPort, SecondsToMilliseconds(startSecond), kKeyFrameByTime, &start);
    if (!Succeeds(D::GetNextKeyFramePos, FPort, SecondsToMilliseconds(endSecond), kKeyFrameByTime, &end))
        return false;
    const bool fromStart = e.clipSkipsHeadWithoutStart ? startFound : true;
    const ClipRange range = KeyFrameClipRange(GetFileHeadLength(), fromStart, start.filePos, end.filePos);
    return CopyClip(FFileName, targetFile, range, e.clipBufferSize);
}

template <typename D>
bool TDialectRPC<D>::GetColor(int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue)
{
    using engine_dialect::kRegionNumber;
    if constexpr (D::kEngine.coloursReadInPlace) {
        const bool got = Succeeds(D::GetColor, FPort, kRegionNumber, &brightness, &contrast, &saturation, &hue);
        return ColoursToPercentIfRead(got, brightness, contrast, saturation, hue);
    } else {
        // Read into scratch values: a refused read leaves the caller's untouched.
        int32_t v[4] = {};
        const bool got = Succeeds(D::GetColor, FPort, kRegionNumber, &v[0], &v[1], &v[2], &v[3]);
        if (!ColoursToPercentIfRead(got, v[0], v[1], v[2], v[3]))
            return false;
        brightness = v[0];
        contrast = v[1];
        saturation = v[2];
        hue = v[3];
        return true;
    }
}

template <typename D>
bool TDialectRPC<D>::SetColor(int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    return Succeeds(D::SetColor, FPort, engine_dialect::kRegionNumber, ColourPercentToLibrary(brightness),
                    ColourPercentToLibrary(contrast), ColourPercentToLibrary(saturation), ColourPercentToLibrary(hue));
}

// --- Library callbacks -------------------------------------------------------------

template <typename D>
void PLAYAPI TDialectRPC<D>::FileEndProc(int32_t /*port: the engine's own port is posted*/, void *user)
{
    if (auto *engine = static_cast<TDialectRPC *>(user))
        engine->NotifyFileEnd(engine->FNotifyWnd, engine->FNotifyMsg);
}

template <typename D>
void PLAYAPI TDialectRPC<D>::FileRefProc(int32_t, void *)
{
    if constexpr (D::kEngine.indexTrace != nullptr)
        OutputDebugString(D::kEngine.indexTrace);
}

// Our playback libraries loaded the way the player loads them (by their
// Windows names through the platform loader), with every entry point bound by
// name, and one view over them for the tests every library must pass: the
// entry points they share by name and signature, and helpers for the few
// that differ (ports, snapshots, key-frame records, the end message).
#pragma once

#include <atomic>
#include <cstdint>

#include "playback/include/DHPLAY.h"
#include "DynamicLibrary.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"
#include "playback/include/playext.h"

namespace playback_test {

struct PlayM4Api {
#define PLAYM4_API_MEMBER(name) decltype(&::name) name = nullptr;
    PLAYM4_EXPORTS(PLAYM4_API_MEMBER)
#undef PLAYM4_API_MEMBER
    decltype(&::PlayerExt_GetTable) PlayerExt_GetTable = nullptr;  // the extension (playext.h)
    HMODULE module = 0;
    int missing = 0;  // entry points the library did not export
};

struct HxPlayApi {
#define HXPLAY_API_MEMBER(name) decltype(&::name) name = nullptr;
#define HXPLAY_API_SKIP(name)
    HXPLAY_EXPORTS(HXPLAY_API_MEMBER, HXPLAY_API_SKIP)
#undef HXPLAY_API_MEMBER
    decltype(&::PlayerExt_GetTable) PlayerExt_GetTable = nullptr;  // the extension (playext.h)
    HMODULE module = 0;
    int missing = 0;
};

struct DhPlayApi {
#define DHPLAY_API_MEMBER(name) decltype(&::name) name = nullptr;
#define DHPLAY_API_SKIP(name)
    DHPLAY_EXPORTS(DHPLAY_API_MEMBER, DHPLAY_API_SKIP)
#undef DHPLAY_API_MEMBER
    decltype(&::PlayerExt_GetTable) PlayerExt_GetTable = nullptr;  // the extension (playext.h)
    HMODULE module = 0;
    int missing = 0;
};

struct XmPlayApi {
#define XMPLAY_API_MEMBER(name) decltype(&::name) name = nullptr;
#define XMPLAY_API_SKIP(name)
    XMPLAY_EXPORTS(XMPLAY_API_MEMBER, XMPLAY_API_SKIP)
#undef XMPLAY_API_MEMBER
    decltype(&::PlayerExt_GetTable) PlayerExt_GetTable = nullptr;  // the extension (playext.h)
    HMODULE module = 0;
    int missing = 0;
};

struct TaPlayApi {
#define TAPLAY_API_MEMBER(name) decltype(&::name) name = nullptr;
#define TAPLAY_API_SKIP(name)
    TAPLAY_EXPORTS(TAPLAY_API_MEMBER, TAPLAY_API_SKIP, TAPLAY_API_MEMBER)
#undef TAPLAY_API_MEMBER
#undef TAPLAY_API_SKIP
    decltype(&::PlayerExt_GetTable) PlayerExt_GetTable = nullptr;  // the extension (playext.h)
    HMODULE module = 0;
    int missing = 0;
};

// Loaded once per test program and kept until its end.
PlayM4Api &PlayM4();
HxPlayApi &HxPlay();
DhPlayApi &DhPlay();
XmPlayApi &XmPlay();
TaPlayApi &TaPlay();

enum class Library { PlayM4, HXPLAY, DHPLAY, XMPLAY, TAPlay };
const char *LibraryName(Library library);

// Entry points with the same name (after the prefix) and signature in
// every library.
#define LIBRARY_COMMON_ENTRIES(X)                                                                               \
    X(OpenFile) X(CloseFile) X(GetFileTotalFrames) X(GetCurrentFrameRate) X(GetFileHeadLength) X(GetFileTime)  \
    X(InputData) X(CloseStream) X(Play) X(PlaySound) X(GetVolume) X(SetVolume) X(StopSound) X(Stop) X(Pause)   \
    X(Fast) X(Slow) X(OneByOne) X(OneByOneBack) X(GetCurrentFrameNum) X(RefreshPlay) X(SetPicQuality)          \
    X(GetLastError) X(OpenStream) X(SetStreamOpenMode) X(GetStreamOpenMode) X(GetSourceBufferRemain)           \
    X(ResetSourceBufFlag) X(ConvertToBmpFile) X(GetColor) X(SetColor) X(ResetSourceBuffer) X(GetDisplayBuf)    \
    X(SetDisplayBuf) X(ThrowBFrameNum) X(InitDDrawDevice) X(ReleaseDDrawDevice) X(SetDDrawDevice)              \
    X(SetTimerType) X(GetPictureSize) X(SetPlayPos) X(SetCurrentFrameNum) X(GetPlayedTimeEx)                   \
    X(SetPlayedTimeEx) X(GetPlayedTime) X(SetOverlayMode) X(SetFileRefCallBack) X(SetDisplayType)              \
    X(GetDisplayType) X(SetDisplayRegion)

// What a display callback handed out last, whichever library called it.
struct DisplayCapture {
    std::atomic<int> calls{0}, width{0}, height{0}, size{0}, type{0};
};

struct KeyFrameRecord {
    int32_t filePos = 0;
    uint32_t frameNum = 0;
    uint32_t frameTime = 0;
    bool reservedZero = false;  // the rest of the library's record was zero
};

using PortCallback = void(PLAYAPI *)(int32_t port, void *user);

struct LibraryApi {
#define LIBRARY_API_MEMBER(name) decltype(&::PlayM4_##name) name = nullptr;
    LIBRARY_COMMON_ENTRIES(LIBRARY_API_MEMBER)
#undef LIBRARY_API_MEMBER

    Library which = Library::PlayM4;
    bool loaded = false;
    int missing = 0;
    uint32_t unknown = 0;  // the answer for an unknown file time, played time or frame number
    const PLAYEXT_TABLE *extension = nullptr;  // the library's extension table

    // Ports: PlayM4 hands them out; for the others the test picks free numbers.
    bool GetPort(int32_t *port);
    bool FreePort(int32_t port);

    // Entry points that differ in name, argument width or record type.
    uint32_t GetSdkVersion();
    int32_t SetFileEndMsg(int32_t port, pf_window *window, uint32_t message);
    int32_t SetFileEndCallback(int32_t port, PortCallback callback, void *user);
    int32_t RegisterDrawFun(int32_t port, void(PLAYAPI *callback)(int32_t, uint8_t *, int32_t, int32_t, int32_t, void *),
                            void *user);
    // Counts into `capture` (null: removes the callback).
    int32_t SetDisplayCapture(int32_t port, DisplayCapture *capture);
    // Snapshots of the picture on display, JPEG at full quality.
    int32_t GetJpeg(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written);
    int32_t GetBmp(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written);
    int32_t KeyFramePos(int32_t port, uint32_t value, uint32_t type, bool next, KeyFrameRecord *record);
};

LibraryApi &Loaded(Library library);

}  // namespace playback_test

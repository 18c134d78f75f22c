// The headers fit every call the engines make: each call below is written
// with the argument types the engines hold (WinTypes.h first, as the engine
// units include it) and must compile to the result type the engine relies
// on. The calls sit in unevaluated operands, so nothing is linked.
#include "WinTypes.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "playback/include/DHPLAY.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"
#include "playback/include/TAPLAY.h"
#include "playback/include/XMPLAY.h"

namespace engine_side {
// What an engine holds when it calls its library (declared, never defined).
extern int32_t port;  // FPort
extern const char *name;
extern HWND window;  // FVideoWnd, FNotifyWnd
extern UINT message;  // FNotifyMsg
extern void *engine;  // the engine as user value
extern const uint8_t *head;
extern const uint8_t *data;
extern int32_t size;  // head and data sizes, FStreamBufSize, FDDrawDevice
extern int32_t count;  // frames, B-frames, seconds x 1000, modes, types
extern uint32_t volume;  // VolumePercentToLibrary()
extern uint32_t colorKey;
extern int32_t width, height, b, c, s, h;
extern pf_rect *rect;
extern uint8_t *jpeg;
extern uint32_t jpegLength;
extern void *callback;  // RegisterDrawFun / SetDisplayCallBack arguments
void PLAYAPI FileEndProc(int32_t port, void *user);
void PLAYAPI FileRefProc(int32_t port, void *user);
}  // namespace engine_side

using namespace engine_side;

#define ANSWERS(T, call) static_assert(std::is_same_v<decltype(call), T>, #call)

// Success results are BOOL, read through LowByteTrue; queries are unsigned.
#define BOOL_CALL(call) ANSWERS(BOOL, call)
#define QUERY(call) ANSWERS(uint32_t, call)

// The calls the HX, TA, XM and DH engines make in the same form.
#define COMMON_ENGINE_CALLS(P, CB)                                                           \
    BOOL_CALL(P##OpenFile(port, name));                                                  \
    BOOL_CALL(P##OpenFile(PLAYAPI_PROBE_PORT, name));                                            \
    BOOL_CALL(P##CloseFile(port));                                                       \
    BOOL_CALL(P##Play(port, window));                                                    \
    BOOL_CALL(P##Stop(port));                                                            \
    BOOL_CALL(P##Pause(port, 1));                                                        \
    BOOL_CALL(P##Fast(port));                                                            \
    BOOL_CALL(P##Slow(port));                                                            \
    BOOL_CALL(P##OneByOne(port));                                                        \
    BOOL_CALL(P##SetVolume(port, volume));                                               \
    BOOL_CALL(P##StopSound());                                                           \
    BOOL_CALL(P##PlaySound(port));                                                       \
    BOOL_CALL(P##OpenStream(port, head, size, size));                                    \
    BOOL_CALL(P##InputData(port, data, size));                                           \
    BOOL_CALL(P##CloseStream(port));                                                     \
    QUERY(P##GetFileTime(port));                                                         \
    QUERY(P##GetPlayedTime(port));                                                       \
    BOOL_CALL(P##SetDisplayType(port, 2));                                               \
    BOOL_CALL(P##SetDisplayCallBack(port, reinterpret_cast<CB##_DISPLAY_CB>(callback), nullptr)); \
    BOOL_CALL(P##ConvertToBmpFile(data, size, width, height, count, name));              \
    QUERY(P##GetFileTotalFrames(port));                                                  \
    QUERY(P##GetCurrentFrameRate(port));                                                 \
    BOOL_CALL(P##SetPlayedTimeEx(port, count * 1000));                                   \
    QUERY(P##GetCurrentFrameNum(port));                                                  \
    BOOL_CALL(P##SetStreamOpenMode(port, count));                                        \
    QUERY(P##GetFileHeadLength());                                                       \
    QUERY(P##GetSdkVersion());                                                           \
    QUERY(P##GetLastError(port));                                                        \
    BOOL_CALL(P##RefreshPlay(port));                                                     \
    BOOL_CALL(P##SetOverlayMode(port, -1, colorKey));                                    \
    BOOL_CALL(P##GetPictureSize(port, &width, &height));                                 \
    BOOL_CALL(P##SetPicQuality(port, 1));                                                \
    QUERY(P##GetVolume(port));                                                           \
    QUERY(P##GetSourceBufferRemain(port));                                               \
    BOOL_CALL(P##ResetSourceBuffer(port));                                               \
    BOOL_CALL(P##ResetSourceBufFlag(port));                                              \
    QUERY(P##GetDisplayBuf(port));                                                       \
    BOOL_CALL(P##SetFileRefCallBack(port, &FileRefProc, engine));                        \
    BOOL_CALL(P##SetCurrentFrameNum(port, count));                                       \
    BOOL_CALL(P##SetDDrawDevice(port, size));                                            \
    BOOL_CALL(P##ThrowBFrameNum(port, count));                                           \
    ANSWERS(int32_t, P##GetDisplayType(port));                                           \
    BOOL_CALL(P##SetColor(port, 0, b, c, s, h));                                         \
    BOOL_CALL(P##GetColor(port, 0, &b, &c, &s, &h));                                     \
    BOOL_CALL(P##SetFileEndCallBack(port, &FileEndProc, engine))

COMMON_ENGINE_CALLS(HXPlay_, HXPLAY);
COMMON_ENGINE_CALLS(TAPlay_, TAPLAY);
COMMON_ENGINE_CALLS(XMPlay_, XMPLAY);
COMMON_ENGINE_CALLS(PLAY_, DHPLAY);

// HX engine: display per port, the end message as a 16-bit number, the
// shared sound, the timer type, the extended snapshot, and a region switch
// that is 0 to apply the rectangle and -1 to drop it, with no window.
BOOL_CALL(HXPlay_InitDDrawEx(port));
BOOL_CALL(HXPlay_RealeseDDrawEx(-1));
BOOL_CALL(HXPlay_SetFileEndMsg(port, window, static_cast<uint16_t>(message)));
BOOL_CALL(HXPlay_StopSoundShare(port));
BOOL_CALL(HXPlay_SetTimerType(port, 2, 0));
BOOL_CALL(HXPlay_CatchPic(port, name));
ANSWERS(int32_t, HXPlay_CatchPicEx(port, name, 0));
BOOL_CALL(HXPlay_SetDisplayRegion(port, 0, rect, nullptr, -1));

// TA engine: one display for the library, the end message set at once.
BOOL_CALL(TAPlay_InitDDraw(nullptr));
BOOL_CALL(TAPlay_RealeseDDraw());
BOOL_CALL(TAPlay_SetFileEndMsg(port, window, message));
BOOL_CALL(TAPlay_CatchPic(port, name));
BOOL_CALL(TAPlay_SetDisplayRegion(port, 0, rect, window, 1));

// XM engine: the library writes the snapshot file itself.
BOOL_CALL(XMPlay_InitDDraw(nullptr));
BOOL_CALL(XMPlay_RealeseDDraw());
BOOL_CALL(XMPlay_CatchPic(port, name));
BOOL_CALL(XMPlay_SetDisplayRegion(port, 0, rect, window, 0));

// DH engine: the snapshot comes back in memory at quality 90.
BOOL_CALL(PLAY_InitDDraw(nullptr));
BOOL_CALL(PLAY_RealeseDDraw());
BOOL_CALL(PLAY_GetPicJPEG(port, jpeg, width * height * 3 / 2, &jpegLength, 90));
BOOL_CALL(PLAY_SetDisplayRegion(port, 0, rect, window, false));

// Hik engine, with ports from the library.
BOOL_CALL(PlayM4_GetPort(&port));
BOOL_CALL(PlayM4_FreePort(port));
BOOL_CALL(PlayM4_OpenFile(port, name));
BOOL_CALL(PlayM4_CloseFile(port));
QUERY(PlayM4_GetFileTotalFrames(port));
QUERY(PlayM4_GetCurrentFrameRate(port));
QUERY(PlayM4_GetFileHeadLength());
QUERY(PlayM4_GetFileTime(port));
BOOL_CALL(PlayM4_InputData(port, data, size));
BOOL_CALL(PlayM4_CloseStream(port));
BOOL_CALL(PlayM4_Play(port, window));
BOOL_CALL(PlayM4_PlaySound(port));
QUERY(PlayM4_GetVolume(port));
BOOL_CALL(PlayM4_SetVolume(port, volume));
BOOL_CALL(PlayM4_StopSound());
BOOL_CALL(PlayM4_Stop(port));
BOOL_CALL(PlayM4_Pause(port, 0));
BOOL_CALL(PlayM4_Fast(port));
BOOL_CALL(PlayM4_Slow(port));
BOOL_CALL(PlayM4_OneByOne(port));
BOOL_CALL(PlayM4_OneByOneBack(port));
QUERY(PlayM4_GetCurrentFrameNum(port));
BOOL_CALL(PlayM4_RefreshPlay(port));
BOOL_CALL(PlayM4_SetPicQuality(port, -1));
QUERY(PlayM4_GetLastError(port));
BOOL_CALL(PlayM4_OpenStream(port, head, size, size));
BOOL_CALL(PlayM4_SetStreamOpenMode(port, count));
QUERY(PlayM4_GetSourceBufferRemain(port));
BOOL_CALL(PlayM4_ResetSourceBufFlag(port));
BOOL_CALL(PlayM4_SetDisplayCallBack(port, reinterpret_cast<PLAYM4_DISPLAY_CB>(callback)));
BOOL_CALL(PlayM4_ConvertToBmpFile(data, size, width, height, count, name));
BOOL_CALL(PlayM4_GetColor(port, 0, &b, &c, &s, &h));
BOOL_CALL(PlayM4_SetColor(port, 0, b, c, s, h));
QUERY(PlayM4_GetSDKVersion());
BOOL_CALL(PlayM4_ResetSourceBuffer(port));
QUERY(PlayM4_GetDisplayBuf(port));
BOOL_CALL(PlayM4_SetDisplayBuf(port, 1));
BOOL_CALL(PlayM4_ThrowBFrameNum(port, count));
BOOL_CALL(PlayM4_SetDDrawDevice(port, size));
BOOL_CALL(PlayM4_GetJPEG(port, jpeg, width * height * 8 + 54, &jpegLength));
BOOL_CALL(PlayM4_GetPictureSize(port, &width, &height));
BOOL_CALL(PlayM4_SetCurrentFrameNum(port, count));
BOOL_CALL(PlayM4_SetPlayedTimeEx(port, count * 1000));
QUERY(PlayM4_GetPlayedTime(port));
BOOL_CALL(PlayM4_SetFileEndCallback(port, &FileEndProc, engine));
BOOL_CALL(PlayM4_RegisterDrawFun(port, reinterpret_cast<PLAYM4_DRAW_CB>(callback), engine));
BOOL_CALL(PlayM4_SetOverlayMode(port, 1, colorKey));
BOOL_CALL(PlayM4_SetFileRefCallBack(port, &FileRefProc, engine));
BOOL_CALL(PlayM4_SetDisplayType(port, 1));
ANSWERS(int32_t, PlayM4_GetDisplayType(port));
BOOL_CALL(PlayM4_SetJpegQuality(100));
BOOL_CALL(PlayM4_SetDisplayRegion(port, 0, nullptr, window, 1));
BOOL_CALL(PlayM4_SetDisplayRegion(port, 0, rect, window, 1));

// SaveClip: the key-frame searches by time (type 2) fill the record the
// engine supplies.
#define KEY_FRAME_SEARCHES(P, RECORD)                                        \
    BOOL_CALL(P##GetKeyFramePos(port, count * 1000, 2, static_cast<RECORD *>(nullptr))); \
    BOOL_CALL(P##GetNextKeyFramePos(port, count * 1000, 2, static_cast<RECORD *>(nullptr)))

KEY_FRAME_SEARCHES(HXPlay_, HXPLAY_FRAME_POS);
KEY_FRAME_SEARCHES(TAPlay_, TAPLAY_FRAME_POS);
KEY_FRAME_SEARCHES(XMPlay_, XMPLAY_FRAME_POS);
KEY_FRAME_SEARCHES(PLAY_, DHPLAY_FRAME_POS);
KEY_FRAME_SEARCHES(PlayM4_, PLAYM4_FRAME_POS);

namespace {

TEST(PlaybackApiEngineCalls, ResultsReadAsBooleansByTheirLowByte)
{
    // A library's true is 1, but any value with a non-zero low byte counts.
    const struct {
        BOOL result;
        bool success;
    } cases[] = {{1, true}, {0, false}, {-1, true}, {0x100, false}, {0x101, true}};
    for (const auto &c : cases)
        EXPECT_EQ(LowByteTrue(c.result), c.success) << c.result;
}

}  // namespace

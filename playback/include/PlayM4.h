/* PlayM4.dll (libPlayM4.so here): the playback library of the hik series (series 0: a
 * 40-byte "IMKH" head, then an MPEG program stream) and of every file the sniffer cannot
 * identify (MP4, MPEG-PS, ...).
 *
 * Every entry point the binding resolves, declared in its order with its exact export name;
 * the Hik engine is its only caller. It asks the library for free ports (GetPort, FreePort)
 * instead of using fixed ones. Conventions (ports, booleans, callbacks on library threads,
 * scales) are in README.md beside this file.
 */
#ifndef PLAYM4_H
#define PLAYM4_H

#include <stdint.h>

#include "playback/include/pf_window.h"
#include "playback/include/playapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key-frame position record, 28 bytes, filled by GetKeyFramePos and GetNextKeyFramePos.
 * Callers rely on filePos only; a key frame beyond 2 GiB - 1 is not found (false). */
typedef struct PLAYM4_FRAME_POS {
    int32_t filePos;        /* byte offset of the key frame in the file */
    uint32_t frameNum;      /* its frame number, counted from 0 */
    uint32_t frameTime;     /* its time in milliseconds from the start of the file */
    uint32_t reserved[4];   /* zero */
} PLAYM4_FRAME_POS;

#define PLAYM4_FRAME_POS_SIZE 28
PLAYAPI_STATIC_ASSERT(sizeof(PLAYM4_FRAME_POS) == PLAYM4_FRAME_POS_SIZE, "PLAYM4_FRAME_POS must be 28 bytes");

/* Callbacks. All are called on a library thread, never inside the call that
 * registered them; they must return quickly and may only post to windows. */

/* The end of the file was played (once per end): (port, user value given at registration). */
typedef void(PLAYAPI *PLAYM4_FILE_END_CB)(int32_t port, void *user);
/* The key-frame index of the open file is complete (once per file): (port, user value). */
typedef void(PLAYAPI *PLAYM4_FILE_REF_CB)(int32_t port, void *user);
/* Every decoded picture before it is shown: size bytes of a width x height picture of type PLAYAPI_FRAME_*, its time
 * stamp in ms; the last argument is always 0. */
typedef void(PLAYAPI *PLAYM4_DISPLAY_CB)(int32_t port, const uint8_t *buffer, int32_t size, int32_t width,
                                         int32_t height, int32_t timeStamp, int32_t type, int32_t reserved);
/* The BGRA picture about to be shown, writable, so that the caller can draw over it; stride in bytes. */
typedef void(PLAYAPI *PLAYM4_DRAW_CB)(int32_t port, uint8_t *bgra, int32_t width, int32_t height,
                                      int32_t stride, void *user);
/* The source buffer fell to the threshold: (port, bytes remaining, user value). */
typedef void(PLAYAPI *PLAYM4_SOURCE_BUF_CB)(int32_t port, uint32_t remaining, void *user);

/* Entry points, in lookup order. */

/* Opens a recording on the port, paused at its first frame until Play. True when the file is open. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OpenFile(int32_t port, const char *fileName);
/* Stops the port and closes its file. True when a file was open and is now closed; false when nothing was open. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_CloseFile(int32_t port);
/* Answers the number of frames of the open file (0 when nothing is open). */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetFileTotalFrames(int32_t port);
/* Answers the frame rate of the open file in frames per second. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetCurrentFrameRate(int32_t port);
/* Answers the length in bytes of the file head of this library's recording format (copied ahead of clips); no port. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetFileHeadLength(void);
/* Answers the length of the open file in seconds; 0xFFFFFFFF (-1) when unknown. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetFileTime(int32_t port);
/* Prepares the library's display (no engine calls it; exported under this prefixed name, unlike its release
 * partner). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI Hik_PlayM4_InitDDraw(pf_window *window);
/* Releases what Hik_PlayM4_InitDDraw prepared (no engine calls it). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RealeseDDraw(void);
/* Appends stream data to the port's source buffer. True when taken; false when the buffer is full (the caller offers
 * it again). */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_InputData(int32_t port, const uint8_t *buffer, uint32_t size);
/* Closes the port's stream. True when a stream was open. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_CloseStream(int32_t port);
/* Starts or resumes playing the port into the window (NULL: decode without showing). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Play(int32_t port, pf_window *window);
/* Switches the sound on for the port (one port at a time; heard at normal speed only). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_PlaySound(int32_t port);
/* Answers the port's volume, 0 to 65535 (callers read the low 16 bits). */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetVolume(int32_t port);
/* Sets the sound volume of the port, 0 to 65535. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetVolume(int32_t port, uint32_t volume);
/* Switches the sound off, whichever port has it. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_StopSound(void);
/* Stops playing and goes back to the start; the file stays open. True when something is open. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Stop(int32_t port);
/* Pauses (pause nonzero; the engine passes 1) or resumes (0) the port. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Pause(int32_t port, int32_t pause);
/* Doubles the play rate, up to 16x. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Fast(int32_t port);
/* Halves the play rate, down to 1/16x. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_Slow(int32_t port);
/* Pauses and shows the next frame. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OneByOne(int32_t port);
/* Pauses and shows the previous frame exactly. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OneByOneBack(int32_t port);
/* Answers the number of the frame on display, counted from 0; 0xFFFFFFFF (-1) when unknown. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetCurrentFrameNum(int32_t port);
/* Shows the current picture again (after a resize, while paused). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RefreshPlay(int32_t port);
/* Chooses high-quality (nonzero; the engine passes -1) or fast (0) picture scaling. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetPicQuality(int32_t port, int32_t highQuality);
/* Answers the error code (PLAYAPI_ERR_*) of the last call on the port, PLAYAPI_NOERROR when it succeeded. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetLastError(int32_t port);
/* Opens a stream on the port from a file head of this format; data then comes through InputData into a source buffer
 * of bufferPoolSize bytes. True on success; false with PLAYAPI_ERR_ORDER when the port is busy. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_OpenStream(int32_t port, const uint8_t *fileHead, uint32_t headSize,
                                                  uint32_t bufferPoolSize);
/* Sets the stream mode before OpenStream: 0 live stream, 1 file stream (passed through from the caller). True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetStreamOpenMode(int32_t port, uint32_t mode);
/* Answers the stream mode set with SetStreamOpenMode. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetStreamOpenMode(int32_t port);
/* Answers the bytes of stream data not yet decoded in the source buffer (0 for a file). */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetSourceBufferRemain(int32_t port);
/* Registers (NULL: removes) a callback told once when the source buffer falls to threshold bytes or below
 * (ResetSourceBufFlag re-arms it). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetSourceBufCallBack(int32_t port, uint32_t threshold,
                                                            PLAYM4_SOURCE_BUF_CB callback, void *user);
/* Re-arms the low-source-buffer notice so that it comes again. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ResetSourceBufFlag(int32_t port);
/* Registers (NULL: removes) a callback for every decoded picture; two arguments, no user value. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayCallBack(int32_t port, PLAYM4_DISPLAY_CB callback);
/* Writes a picture as handed to a display callback (type PLAYAPI_FRAME_*) to a BMP file; no port, arguments passed
 * through from the caller. True when written. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width,
                                                        int32_t height, int32_t type, const char *fileName);
/* Writes the colour of a display region (the engine passes region 0), each value 0 to 128. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetColor(int32_t port, uint32_t regionNum, int32_t *brightness,
                                                int32_t *contrast, int32_t *saturation, int32_t *hue);
/* Sets the colour of a display region (the engine passes region 0), each value 0 to 128, 64 neutral. True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetColor(int32_t port, uint32_t regionNum, int32_t brightness,
                                                int32_t contrast, int32_t saturation, int32_t hue);
/* Answers the library's version as major << 16 | minor << 8 | patch; no port. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetSDKVersion(void);
/* Discards the stream data in the source buffer. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ResetSourceBuffer(int32_t port);
/* Answers how many decoded frames may wait for display. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetDisplayBuf(int32_t port);
/* Sets how many decoded frames may wait for display (1 to 50; the engine passes 1 after OpenStream). True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayBuf(int32_t port, uint32_t frames);
/* Sets how many B-frames to skip for speed (0: decode all; the engine passes 0 or 2). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ThrowBFrameNum(int32_t port, uint32_t count);
/* Enumerates the display devices. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_InitDDrawDevice(void);
/* Releases what InitDDrawDevice enumerated. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_ReleaseDDrawDevice(void);
/* Chooses the port's display device; the engine passes 0 before OpenStream. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDDrawDevice(int32_t port, uint32_t deviceNum);
/* Chooses the port's timer, 1 coarse or 2 high resolution (passed through; a library may always use its precise
 * clock). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetTimerType(int32_t port, uint32_t timerType, uint32_t reserved);
/* Writes the picture on display as a BMP file image into buffer and its length to *bmpSize. True when it fitted. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetBMP(int32_t port, uint8_t *buffer, uint32_t bufferSize,
                                              uint32_t *bmpSize);
/* Writes the picture on display as a JPEG file image at the quality of SetJpegQuality into buffer and its length to
 * *jpegSize. True when it fitted. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetJPEG(int32_t port, uint8_t *buffer, uint32_t bufferSize,
                                               uint32_t *jpegSize);
/* Writes the picture size of the open file in pixels. True when known. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetPictureSize(int32_t port, int32_t *width, int32_t *height);
/* Seeks to a relative position, 0.0 (start) to 1.0 (end). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetPlayPos(int32_t port, float relativePos);
/* Seeks to a frame number, landing on that exact frame. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetCurrentFrameNum(int32_t port, uint32_t frameNum);
/* Answers the time played in milliseconds. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetPlayedTimeEx(int32_t port);
/* Seeks to a time in milliseconds (the engine passes seconds x 1000), landing on the exact frame. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetPlayedTimeEx(int32_t port, uint32_t milliseconds);
/* Answers the time played in seconds; 0xFFFFFFFF (-1) when unknown. */
PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetPlayedTime(int32_t port);
/* Registers the message posted to the window at the end of the file (wParam = port, lParam = 0) while no file-end
 * callback is registered. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileEndMsg(int32_t port, pf_window *window, uint32_t message);
/* Registers the callback for the end of the file (once per end, on a library thread); while one is registered no end
 * message is posted. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileEndCallback(int32_t port, PLAYM4_FILE_END_CB callback,
                                                          void *user);
/* Registers (NULL: removes) a callback that may draw over each picture just before it is shown; the engine passes
 * its caller's callback and user value through. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RegisterDrawFun(int32_t port, PLAYM4_DRAW_CB callback, void *user);
/* Switches overlay drawing on (nonzero; the engine passes 1) with colour key 0x00RRGGBB, or off (0); drawing looks
 * the same either way. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetOverlayMode(int32_t port, int32_t overlay, uint32_t colorKey);
/* Registers (before OpenFile) the callback told once that the key-frame index of the file is complete. True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileRefCallBack(int32_t port, PLAYM4_FILE_REF_CB callback,
                                                          void *user);
/* Fills *pos with the last key frame at or before value (type 1: frame number; 2: time in ms, as the engine passes).
 * True when found. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetKeyFramePos(int32_t port, uint32_t value, uint32_t type,
                                                      PLAYM4_FRAME_POS *pos);
/* Fills *pos with the first key frame at or after value (type as GetKeyFramePos). True when found. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetNextKeyFramePos(int32_t port, uint32_t value, uint32_t type,
                                                          PLAYM4_FRAME_POS *pos);
/* Sets the display type, 1 normal or 2 quarter size (the engine passes these values through). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayType(int32_t port, int32_t displayType);
/* Answers the display type, 1 normal or 2 quarter size. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetDisplayType(int32_t port);
/* Sets the JPEG quality of GetJPEG for every port, 1 to 100 (the binding passes 100 once); no port. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetJpegQuality(int32_t quality);
/* Zooms display region regionNum (the engine passes 0) to rect, in picture pixels, shown in window; rect NULL shows
 * the whole picture (the engine passes enable 1 in both cases; 0 also shows the whole picture). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayRegion(int32_t port, uint32_t regionNum, const pf_rect *rect,
                                                        pf_window *window, int32_t enable);
/* Closes whatever is open on a port handed out by GetPort and makes it free again. True when the port was handed
 * out. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_FreePort(int32_t port);
/* Reserves the lowest free port, never the probe port 92, and writes its number to *port. True when one was free. */
PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetPort(int32_t *port);

/* The binding list, in lookup order: 65 names, each looked up once. The binding checks none
 * of them: a name the library lacks leaves its variable null. */
#define PLAYM4_EXPORTS(X) \
    X(PlayM4_OpenFile) \
    X(PlayM4_CloseFile) \
    X(PlayM4_GetFileTotalFrames) \
    X(PlayM4_GetCurrentFrameRate) \
    X(PlayM4_GetFileHeadLength) \
    X(PlayM4_GetFileTime) \
    X(Hik_PlayM4_InitDDraw) \
    X(PlayM4_RealeseDDraw) \
    X(PlayM4_InputData) \
    X(PlayM4_CloseStream) \
    X(PlayM4_Play) \
    X(PlayM4_PlaySound) \
    X(PlayM4_GetVolume) \
    X(PlayM4_SetVolume) \
    X(PlayM4_StopSound) \
    X(PlayM4_Stop) \
    X(PlayM4_Pause) \
    X(PlayM4_Fast) \
    X(PlayM4_Slow) \
    X(PlayM4_OneByOne) \
    X(PlayM4_OneByOneBack) \
    X(PlayM4_GetCurrentFrameNum) \
    X(PlayM4_RefreshPlay) \
    X(PlayM4_SetPicQuality) \
    X(PlayM4_GetLastError) \
    X(PlayM4_OpenStream) \
    X(PlayM4_SetStreamOpenMode) \
    X(PlayM4_GetStreamOpenMode) \
    X(PlayM4_GetSourceBufferRemain) \
    X(PlayM4_SetSourceBufCallBack) \
    X(PlayM4_ResetSourceBufFlag) \
    X(PlayM4_SetDisplayCallBack) \
    X(PlayM4_ConvertToBmpFile) \
    X(PlayM4_GetColor) \
    X(PlayM4_SetColor) \
    X(PlayM4_GetSDKVersion) \
    X(PlayM4_ResetSourceBuffer) \
    X(PlayM4_GetDisplayBuf) \
    X(PlayM4_SetDisplayBuf) \
    X(PlayM4_ThrowBFrameNum) \
    X(PlayM4_InitDDrawDevice) \
    X(PlayM4_ReleaseDDrawDevice) \
    X(PlayM4_SetDDrawDevice) \
    X(PlayM4_SetTimerType) \
    X(PlayM4_GetBMP) \
    X(PlayM4_GetJPEG) \
    X(PlayM4_GetPictureSize) \
    X(PlayM4_SetPlayPos) \
    X(PlayM4_SetCurrentFrameNum) \
    X(PlayM4_GetPlayedTimeEx) \
    X(PlayM4_SetPlayedTimeEx) \
    X(PlayM4_GetPlayedTime) \
    X(PlayM4_SetFileEndMsg) \
    X(PlayM4_SetFileEndCallback) \
    X(PlayM4_RegisterDrawFun) \
    X(PlayM4_SetOverlayMode) \
    X(PlayM4_SetFileRefCallBack) \
    X(PlayM4_GetKeyFramePos) \
    X(PlayM4_GetNextKeyFramePos) \
    X(PlayM4_SetDisplayType) \
    X(PlayM4_GetDisplayType) \
    X(PlayM4_SetJpegQuality) \
    X(PlayM4_SetDisplayRegion) \
    X(PlayM4_FreePort) \
    X(PlayM4_GetPort)

#ifdef __cplusplus
}
#endif

#endif /* PLAYM4_H */

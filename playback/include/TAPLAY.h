/* TAPlay.DLL (libTAPlay.so here): the playback library of the tan series (series 28):
 * self-delimiting frames whose headers begin 00 00 01 B6 and a tag byte, the first being the file
 * head record (tag 0x48).
 *
 * Every entry point the binding looks up, declared in lookup order with its exact export name; the
 * TA engine is its only caller. Conventions (ports, booleans, callbacks on library threads,
 * scales) are in README.md beside this file.
 */
#ifndef TAPLAY_H
#define TAPLAY_H

#include <stdint.h>

#include "playback/include/pf_window.h"
#include "playback/include/playapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key-frame position record, 32 bytes, filled by GetKeyFramePos and GetNextKeyFramePos.
 * Callers rely on filePos only; a key frame beyond 2 GiB - 1 is not found (false). */
typedef struct TAPLAY_FRAME_POS {
    int32_t filePos;        /* byte offset of the key frame in the file */
    uint32_t frameNum;      /* its frame number, counted from 0 */
    uint32_t frameTime;     /* its time in milliseconds from the start of the file */
    uint32_t reserved[5];   /* zero */
} TAPLAY_FRAME_POS;

#define TAPLAY_FRAME_POS_SIZE 32
PLAYAPI_STATIC_ASSERT(sizeof(TAPLAY_FRAME_POS) == TAPLAY_FRAME_POS_SIZE, "TAPLAY_FRAME_POS must be 32 bytes");

/* Callbacks. All are called on a library thread, never inside the call that
 * registered them; they must return quickly and may only post to windows. */

/* The end of the file was played (once per end): (port, user value given at registration). */
typedef void(PLAYAPI *TAPLAY_FILE_END_CB)(int32_t port, void *user);
/* The key-frame index of the open file is complete (once per file): (port, user value). */
typedef void(PLAYAPI *TAPLAY_FILE_REF_CB)(int32_t port, void *user);
/* Every decoded picture before it is shown: size bytes of a width x height picture of type PLAYAPI_FRAME_*, its time
 * stamp in ms, and the user value. */
typedef void(PLAYAPI *TAPLAY_DISPLAY_CB)(int32_t port, const uint8_t *buffer, int32_t size, int32_t width,
                                         int32_t height, int32_t timeStamp, int32_t type, void *user);
/* The BGRA picture about to be shown, writable, so that the caller can draw over it; stride in bytes. */
typedef void(PLAYAPI *TAPLAY_DRAW_CB)(int32_t port, uint8_t *bgra, int32_t width, int32_t height,
                                      int32_t stride, void *user);

/* Entry points, in lookup order. */

/* Prepares the library's display; the engine passes NULL at every construction (windows come with Play). True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_InitDDraw(pf_window *window);
/* Releases what InitDDraw prepared. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RealeseDDraw(void);
/* Closes every port and releases the library-wide resources (no engine calls it; the binding looks it up without a
 * check). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RealeseSDK(void);
/* Opens a recording on the port, paused at its first frame until Play. True when the file is open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_OpenFile(int32_t port, const char *fileName);
/* Stops the port and closes its file. True when a file was open and is now closed; false when nothing was open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CloseFile(int32_t port);
/* Starts or resumes playing the port into the window (NULL: decode without showing). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_Play(int32_t port, pf_window *window);
/* Stops playing and goes back to the start; the file stays open. True when something is open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_Stop(int32_t port);
/* Pauses (pause nonzero; the engine passes 1) or resumes (0) the port. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_Pause(int32_t port, int32_t pause);
/* Doubles the play rate, up to 16x. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_Fast(int32_t port);
/* Halves the play rate, down to 1/16x. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_Slow(int32_t port);
/* Pauses and shows the next frame. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_OneByOne(int32_t port);
/* Seeks to a relative position, 0.0 (start) to 1.0 (end). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetPlayPos(int32_t port, float relativePos);
/* Answers the relative position played, 0.0 to 1.0 (0 when nothing is open). */
PLAYBACK_EXPORT float PLAYAPI TAPlay_GetPlayPos(int32_t port);
/* Registers the message posted to the window at the end of the file (wParam = port, lParam = 0) while no file-end
 * callback is registered; the engine calls it before any file is open. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetFileEndMsg(int32_t port, pf_window *window, uint32_t message);
/* Sets the sound volume of the port, 0 to 65535. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetVolume(int32_t port, uint32_t volume);
/* Switches the sound off, whichever port has it. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_StopSound(void);
/* Switches the sound on for the port (one port at a time; heard at normal speed only). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_PlaySound(int32_t port);
/* Opens a stream on the port from a file head of this format; data then comes through InputData into a source buffer
 * of bufferPoolSize bytes. True on success; false with PLAYAPI_ERR_ORDER when the port is busy. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_OpenStream(int32_t port, const uint8_t *fileHead, uint32_t headSize,
                                                  uint32_t bufferPoolSize);
/* Appends stream data to the port's source buffer. True when taken; false when the buffer is full (the caller offers
 * it again). */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_InputData(int32_t port, const uint8_t *buffer, uint32_t size);
/* Closes the port's stream. True when a stream was open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CloseStream(int32_t port);
/* Answers a bit mask of the display and sound features the library offers (0: none beyond the basics). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetCaps(void);
/* Answers the length of the open file in seconds (0 when nothing is open). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetFileTime(int32_t port);
/* Answers the time played in seconds (0 when nothing is open). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetPlayedTime(int32_t port);
/* Answers the number of frames decoded since the file was opened. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetPlayedFrames(int32_t port);
/* Plays backwards at the current rate. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_Back(int32_t port);
/* Pauses and shows the previous frame (as OneByOneBack). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_BackOne(int32_t port);
/* Sets the display type, 1 normal or 2 quarter size (the engine passes these values through). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDisplayType(int32_t port, int32_t displayType);
/* Registers (NULL: removes) a callback for every decoded picture; the engine passes user NULL. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDisplayCallBack(int32_t port, TAPLAY_DISPLAY_CB callback,
                                                          void *user);
/* Writes a picture as handed to a display callback (type PLAYAPI_FRAME_*) to a BMP file; no port, arguments passed
 * through from the caller. True when written. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width,
                                                        int32_t height, int32_t type, const char *fileName);
/* Answers the number of frames of the open file (0 when nothing is open). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetFileTotalFrames(int32_t port);
/* Answers the frame rate of the open file in frames per second. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetCurrentFrameRate(int32_t port);
/* Answers the time played in milliseconds. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetPlayedTimeEx(int32_t port);
/* Seeks to a time in milliseconds (the engine passes seconds x 1000), landing on the exact frame. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetPlayedTimeEx(int32_t port, uint32_t milliseconds);
/* Answers the number of the frame on display, counted from 0. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetCurrentFrameNum(int32_t port);
/* Sets the stream mode before OpenStream: 0 live stream, 1 file stream (passed through from the caller). True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetStreamOpenMode(int32_t port, uint32_t mode);
/* Answers the length in bytes of the file head of this library's recording format (copied ahead of clips); no port. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetFileHeadLength(void);
/* Answers the library's version as major << 16 | minor << 8 | patch; no port. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetSdkVersion(void);
/* Answers the error code (PLAYAPI_ERR_*) of the last call on the port, PLAYAPI_NOERROR when it succeeded. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetLastError(int32_t port);
/* Shows the current picture again (after a resize, while paused). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RefreshPlay(int32_t port);
/* Switches overlay drawing on (nonzero; the engine passes -1) with colour key 0x00RRGGBB, or off (0); drawing looks
 * the same either way. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetOverlayMode(int32_t port, int32_t overlay, uint32_t colorKey);
/* Writes the picture size of the open file in pixels. True when known. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetPictureSize(int32_t port, int32_t *width, int32_t *height);
/* Chooses high-quality (nonzero; the engine passes 1) or fast (0) picture scaling. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetPicQuality(int32_t port, int32_t highQuality);
/* Switches the port's sound on, mixed with other ports' sound. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_PlaySoundShare(int32_t port);
/* Switches the port's shared sound off. True when it was on. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_StopSoundShare(int32_t port);
/* Answers the stream mode set with SetStreamOpenMode. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetStreamOpenMode(int32_t port);
/* Answers true when overlay drawing is on. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetOverlayMode(int32_t port);
/* Answers the overlay colour key, 0x00RRGGBB. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetColorKey(int32_t port);
/* Answers the port's volume, 0 to 65535 (callers read the low 16 bits). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetVolume(int32_t port);
/* Writes whether high-quality scaling is on. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetPictureQuality(int32_t port, int32_t *highQuality);
/* Answers the bytes of stream data not yet decoded in the source buffer (0 for a file). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetSourceBufferRemain(int32_t port);
/* Discards the stream data in the source buffer. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ResetSourceBuffer(int32_t port);
/* Re-arms the low-source-buffer notice so that it comes again. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ResetSourceBufFlag(int32_t port);
/* Sets how many decoded frames may wait for display (1 to 50). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDisplayBuf(int32_t port, uint32_t frames);
/* Answers how many decoded frames may wait for display. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetDisplayBuf(int32_t port);
/* Pauses and shows the previous frame exactly. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_OneByOneBack(int32_t port);
/* Registers (before OpenFile) the callback told once that the key-frame index of the file is complete. True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetFileRefCallBack(int32_t port, TAPLAY_FILE_REF_CB callback,
                                                          void *user);
/* Seeks to a frame number, landing on that exact frame. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetCurrentFrameNum(int32_t port, uint32_t frameNum);
/* Fills *pos with the last key frame at or before value (type 1: frame number; 2: time in ms, as the engine passes).
 * True when found. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetKeyFramePos(int32_t port, uint32_t value, uint32_t type,
                                                      TAPLAY_FRAME_POS *pos);
/* Fills *pos with the first key frame at or after value (type as GetKeyFramePos). True when found. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetNextKeyFramePos(int32_t port, uint32_t value, uint32_t type,
                                                          TAPLAY_FRAME_POS *pos);
/* Enumerates the display devices. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_InitDDrawDevice(void);
/* Releases what InitDDrawDevice enumerated. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ReleaseDDrawDevice(void);
/* Answers the number of display devices (at least 1). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetDDrawDeviceTotalNums(void);
/* Chooses the port's display device; the engine passes 0 before OpenStream. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDDrawDevice(int32_t port, uint32_t deviceNum);
/* Writes a display device's description and driver name as zero-terminated text, cut to the lengths. True when the
 * device exists. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetDDrawDeviceInfo(uint32_t deviceNum, char *description,
                                                          uint32_t descriptionLen, char *driverName,
                                                          uint32_t driverNameLen);
/* Answers the GetCaps bit mask of one display device. */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetCapsEx(uint32_t deviceNum);
/* Sets how many B-frames to skip for speed (0: decode all; the engine passes 0 or 2). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ThrowBFrameNum(int32_t port, uint32_t count);
/* Answers the display type, 1 normal or 2 quarter size. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetDisplayType(int32_t port);
/* Chooses the streams handed to decode callbacks: 1 video, 2 audio, 3 both. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDecCBStream(int32_t port, uint32_t stream);
/* Zooms display region regionNum (the engine passes 0) to rect, in client pixels of window (the engine passes its
 * video window); enable 1 applies it, 0 shows the whole picture. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDisplayRegion(int32_t port, uint32_t regionNum, const pf_rect *rect,
                                                        pf_window *window, int32_t enable);
/* Shows the current picture of one display region again. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RefreshPlayEx(int32_t port, uint32_t regionNum);
/* Chooses the display device of one display region. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetDDrawDeviceEx(int32_t port, uint32_t regionNum, uint32_t deviceNum);
/* Copies the key-frame index of the open file into buffer; *size: in, the buffer's size, out, the bytes used (or
 * needed when too small). True when copied. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetRefValue(int32_t port, uint8_t *buffer, uint32_t *size);
/* Hands back an index from GetRefValue for the same file so that it is not rebuilt; checked, never trusted. True
 * when accepted. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetRefValue(int32_t port, const uint8_t *buffer, uint32_t size);
/* Opens a stream whose video and audio come separately (InputVideoData, InputAudioData). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_OpenStreamEx(int32_t port, const uint8_t *fileHead, uint32_t headSize,
                                                    uint32_t bufferPoolSize);
/* Closes a stream opened with OpenStreamEx. True when one was open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CloseStreamEx(int32_t port);
/* Appends video data to an OpenStreamEx stream. True when taken; false when the buffer is full. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_InputVideoData(int32_t port, const uint8_t *buffer, uint32_t size);
/* Appends audio data to an OpenStreamEx stream. True when taken; false when the buffer is full. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_InputAudioData(int32_t port, const uint8_t *buffer, uint32_t size);
/* Registers (NULL: removes) a callback that may draw over each picture just before it is shown. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_RigisterDrawFun(int32_t port, TAPLAY_DRAW_CB callback, void *user);
/* Chooses the port's timer, 1 coarse or 2 high resolution (passed through; a library may always use its precise
 * clock). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetTimerType(int32_t port, uint32_t timerType, uint32_t reserved);
/* Writes the timer type set with SetTimerType. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetTimerType(int32_t port, uint32_t *timerType, uint32_t *reserved);
/* Empties one of the port's buffers: 1 source video, 2 source audio, 3 decoded video, 4 decoded audio. True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ResetBuffer(int32_t port, uint32_t bufferType);
/* Answers the fill of one of those buffers (bytes for source buffers, frames for decoded ones). */
PLAYBACK_EXPORT uint32_t PLAYAPI TAPlay_GetBufferValue(int32_t port, uint32_t bufferType);
/* Scales the sound wave, coefficient -100 to 100 (0 leaves it unchanged). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_AdjustWaveAudio(int32_t port, int32_t coefficient);
/* Sets the colour of a display region (the engine passes region 0), each value 0 to 128, 64 neutral. True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetColor(int32_t port, uint32_t regionNum, int32_t brightness,
                                                int32_t contrast, int32_t saturation, int32_t hue);
/* Writes the colour of a display region (the engine passes region 0), each value 0 to 128. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetColor(int32_t port, uint32_t regionNum, int32_t *brightness,
                                                int32_t *contrast, int32_t *saturation, int32_t *hue);
/* Registers the message posted to the window when a stream's picture size or codec changes (wParam = port). True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetEncChangeMsg(int32_t port, pf_window *window, uint32_t message);
/* Sets the picture rectangle that motion detection watches. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetMDRange(int32_t port, const pf_rect *range);
/* Sets the motion-detection threshold, 0 to 100 percent of changed blocks. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetMDThreShold(int32_t port, uint32_t threshold);
/* Writes the nearest frame from frameNum, forwards (direction 1) or backwards (0), whose motion passes the
 * threshold. True when found. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetMDPosition(int32_t port, uint32_t direction, uint32_t frameNum,
                                                     uint32_t *foundFrameNum);
/* Saves the picture on display as a JPEG file at full picture size. True when written. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CatchPic(int32_t port, const char *fileName);
/* Saves the picture on display as JPEG (format 0, as the engine passes) or BMP (1) at full picture size. True when
 * written. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CatchPicEx(int32_t port, const char *fileName, int32_t format);
/* Registers the callback for the end of the file (once per end, on a library thread); while one is registered no end
 * message is posted. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_SetFileEndCallBack(int32_t port, TAPLAY_FILE_END_CB callback,
                                                          void *user);
/* Starts copying the stream data given to the port into a file (type 0: as received). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_StartDataRecord(int32_t port, const char *fileName, int32_t type);
/* Stops that copy and closes its file. True when one was running. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_StopDataRecord(int32_t port);
/* Trades delay for smoothness of a live stream, level 1 (least delay) to 6 (smoothest). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_AdjustFluency(int32_t port, int32_t level);
/* Plays at rate frames per second (0: the file's own rate). True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_ChangeRate(int32_t port, int32_t rate);
/* Writes an answer about the open file as zero-terminated text (command 1: video codec, 2: audio codec, 3:
 * container) and its length. True when answered. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_QueryInfo(int32_t port, int32_t command, char *buffer,
                                                 int32_t bufferLen, int32_t *returnLen);
/* Stops capturing from the sound input. True when a capture was running. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CloseAudioRecord(void);
/* Opens a file on the port for decoding only (pictures go to the display callback, nothing is shown). True on
 * success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CreateFile(int32_t port, const char *fileName);
/* Closes a file opened with CreateFile. True when one was open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_DestroyFile(int32_t port);
/* Opens a stream on the port for decoding only, with a source buffer of bufferPoolSize bytes. True on success. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_CreateStream(int32_t port, uint32_t bufferPoolSize);
/* Closes a stream opened with CreateStream. True when one was open. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_DestroyStream(int32_t port);
/* Writes the picture on display as a BMP file image into buffer and its length to *bmpSize. True when it fitted. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetPicBMP(int32_t port, uint8_t *buffer, uint32_t bufferSize,
                                                 uint32_t *bmpSize);
/* Writes the picture on display as a JPEG file image (quality 1 to 100, passed through) into buffer and its length
 * to *jpegSize. True when it fitted. */
PLAYBACK_EXPORT int32_t PLAYAPI TAPlay_GetPicJPEG(int32_t port, uint8_t *buffer, uint32_t bufferSize,
                                                  uint32_t *jpegSize, int32_t quality);

/* The binding list, in lookup order: 105 lookups of 104 names. X(name) is the first
 * lookup of a name; X_DUP(name) looks up again a name already bound (TAPlay_SetDisplayType),
 * into the same variable, with the same check; skip it to visit each name once.
 * X_UNCHECKED(name) is bound without a check: the library may lack it. */
#define TAPLAY_EXPORTS(X, X_DUP, X_UNCHECKED) \
    X(TAPlay_InitDDraw) \
    X(TAPlay_RealeseDDraw) \
    X_UNCHECKED(TAPlay_RealeseSDK) \
    X(TAPlay_OpenFile) \
    X(TAPlay_CloseFile) \
    X(TAPlay_Play) \
    X(TAPlay_Stop) \
    X(TAPlay_Pause) \
    X(TAPlay_Fast) \
    X(TAPlay_Slow) \
    X(TAPlay_OneByOne) \
    X(TAPlay_SetPlayPos) \
    X(TAPlay_GetPlayPos) \
    X(TAPlay_SetFileEndMsg) \
    X(TAPlay_SetVolume) \
    X(TAPlay_StopSound) \
    X(TAPlay_PlaySound) \
    X(TAPlay_OpenStream) \
    X(TAPlay_InputData) \
    X(TAPlay_CloseStream) \
    X(TAPlay_GetCaps) \
    X(TAPlay_GetFileTime) \
    X(TAPlay_GetPlayedTime) \
    X(TAPlay_GetPlayedFrames) \
    X(TAPlay_Back) \
    X(TAPlay_BackOne) \
    X(TAPlay_SetDisplayType) \
    X(TAPlay_SetDisplayCallBack) \
    X(TAPlay_ConvertToBmpFile) \
    X(TAPlay_GetFileTotalFrames) \
    X(TAPlay_GetCurrentFrameRate) \
    X(TAPlay_GetPlayedTimeEx) \
    X(TAPlay_SetPlayedTimeEx) \
    X(TAPlay_GetCurrentFrameNum) \
    X(TAPlay_SetStreamOpenMode) \
    X(TAPlay_GetFileHeadLength) \
    X(TAPlay_GetSdkVersion) \
    X(TAPlay_GetLastError) \
    X(TAPlay_RefreshPlay) \
    X(TAPlay_SetOverlayMode) \
    X(TAPlay_GetPictureSize) \
    X(TAPlay_SetPicQuality) \
    X(TAPlay_PlaySoundShare) \
    X(TAPlay_StopSoundShare) \
    X(TAPlay_GetStreamOpenMode) \
    X(TAPlay_GetOverlayMode) \
    X(TAPlay_GetColorKey) \
    X(TAPlay_GetVolume) \
    X(TAPlay_GetPictureQuality) \
    X(TAPlay_GetSourceBufferRemain) \
    X(TAPlay_ResetSourceBuffer) \
    X(TAPlay_ResetSourceBufFlag) \
    X(TAPlay_SetDisplayBuf) \
    X(TAPlay_GetDisplayBuf) \
    X(TAPlay_OneByOneBack) \
    X(TAPlay_SetFileRefCallBack) \
    X(TAPlay_SetCurrentFrameNum) \
    X(TAPlay_GetKeyFramePos) \
    X(TAPlay_GetNextKeyFramePos) \
    X(TAPlay_InitDDrawDevice) \
    X(TAPlay_ReleaseDDrawDevice) \
    X(TAPlay_GetDDrawDeviceTotalNums) \
    X(TAPlay_SetDDrawDevice) \
    X(TAPlay_GetDDrawDeviceInfo) \
    X(TAPlay_GetCapsEx) \
    X(TAPlay_ThrowBFrameNum) \
    X_DUP(TAPlay_SetDisplayType) \
    X(TAPlay_GetDisplayType) \
    X(TAPlay_SetDecCBStream) \
    X(TAPlay_SetDisplayRegion) \
    X(TAPlay_RefreshPlayEx) \
    X(TAPlay_SetDDrawDeviceEx) \
    X(TAPlay_GetRefValue) \
    X(TAPlay_SetRefValue) \
    X(TAPlay_OpenStreamEx) \
    X(TAPlay_CloseStreamEx) \
    X(TAPlay_InputVideoData) \
    X(TAPlay_InputAudioData) \
    X(TAPlay_RigisterDrawFun) \
    X(TAPlay_SetTimerType) \
    X(TAPlay_GetTimerType) \
    X(TAPlay_ResetBuffer) \
    X(TAPlay_GetBufferValue) \
    X(TAPlay_AdjustWaveAudio) \
    X(TAPlay_SetColor) \
    X(TAPlay_GetColor) \
    X(TAPlay_SetEncChangeMsg) \
    X(TAPlay_SetMDRange) \
    X(TAPlay_SetMDThreShold) \
    X(TAPlay_GetMDPosition) \
    X(TAPlay_CatchPic) \
    X(TAPlay_CatchPicEx) \
    X(TAPlay_SetFileEndCallBack) \
    X(TAPlay_StartDataRecord) \
    X(TAPlay_StopDataRecord) \
    X(TAPlay_AdjustFluency) \
    X(TAPlay_ChangeRate) \
    X(TAPlay_QueryInfo) \
    X(TAPlay_CloseAudioRecord) \
    X(TAPlay_CreateFile) \
    X(TAPlay_DestroyFile) \
    X(TAPlay_CreateStream) \
    X(TAPlay_DestroyStream) \
    X(TAPlay_GetPicBMP) \
    X(TAPlay_GetPicJPEG)

#ifdef __cplusplus
}
#endif

#endif /* TAPLAY_H */

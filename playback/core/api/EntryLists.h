// The shared entry points as lists, so that each library exports them under
// its own prefix without writing them again:
//
//   #define PLAYAPI_LIBRARY_PREFIX HXPlay_
//   using Dialect = HxDialect;
//   extern "C" {
//   PLAYAPI_COMMON_ENTRIES(PLAYAPI_DEFINE_ENTRY)
//   PLAYAPI_SERIES_ENTRIES(PLAYAPI_DEFINE_ENTRY)
//   }
//
// defines, for each X(result, Name, (parameters), (arguments)), the function
// <prefix><Name> forwarding to LibraryEntries<Dialect>::Name. The library's
// header declares the same names: a signature that differs from it does not
// compile.
#pragma once

#include "LibraryEntries.h"

// Two levels so that PLAYAPI_LIBRARY_PREFIX is replaced by its value before ## pastes; with
// HXPlay_ and OpenFile the result is HXPlay_OpenFile, where a single level would paste the macro's
// own name.
#define PLAYAPI_CAT_(a, b) a##b
#define PLAYAPI_CAT(a, b) PLAYAPI_CAT_(a, b)

// Used as the X of the lists: `parameters` and `arguments` are pasted as given, parentheses
// included, so each entry must list the same names in the same order. Dialect must be a type
// visible where the lists are expanded, giving EndMessage and FramePos for the common entries, and
// LibraryEntries<Dialect> must have a member of each name callable with those arguments and
// returning something convertible to `result`.
#define PLAYAPI_DEFINE_ENTRY(result, name, parameters, arguments)                       \
    PLAYBACK_EXPORT result PLAYAPI PLAYAPI_CAT(PLAYAPI_LIBRARY_PREFIX, name) parameters \
    {                                                                                  \
        return ::playback::api::LibraryEntries<Dialect>::name arguments;               \
    }

// Shared by all five libraries, with the same names and signatures.
#define PLAYAPI_COMMON_ENTRIES(X)                                                                              \
    X(int32_t, OpenFile, (int32_t port, const char *fileName), (port, fileName))                               \
    X(int32_t, CloseFile, (int32_t port), (port))                                                              \
    X(uint32_t, GetFileTotalFrames, (int32_t port), (port))                                                    \
    X(uint32_t, GetCurrentFrameRate, (int32_t port), (port))                                                   \
    X(uint32_t, GetFileHeadLength, (void), ())                                                                 \
    X(uint32_t, GetFileTime, (int32_t port), (port))                                                           \
    X(int32_t, InputData, (int32_t port, const uint8_t *buffer, uint32_t size), (port, buffer, size))          \
    X(int32_t, CloseStream, (int32_t port), (port))                                                            \
    X(int32_t, Play, (int32_t port, pf_window *window), (port, window))                                        \
    X(int32_t, PlaySound, (int32_t port), (port))                                                              \
    X(uint32_t, GetVolume, (int32_t port), (port))                                                             \
    X(int32_t, SetVolume, (int32_t port, uint32_t volume), (port, volume))                                     \
    X(int32_t, StopSound, (void), ())                                                                          \
    X(int32_t, Stop, (int32_t port), (port))                                                                   \
    X(int32_t, Pause, (int32_t port, int32_t pause), (port, pause))                                            \
    X(int32_t, Fast, (int32_t port), (port))                                                                   \
    X(int32_t, Slow, (int32_t port), (port))                                                                   \
    X(int32_t, OneByOne, (int32_t port), (port))                                                               \
    X(int32_t, OneByOneBack, (int32_t port), (port))                                                           \
    X(uint32_t, GetCurrentFrameNum, (int32_t port), (port))                                                    \
    X(int32_t, RefreshPlay, (int32_t port), (port))                                                            \
    X(int32_t, SetPicQuality, (int32_t port, int32_t highQuality), (port, highQuality))                        \
    X(uint32_t, GetLastError, (int32_t port), (port))                                                          \
    X(int32_t, OpenStream, (int32_t port, const uint8_t *fileHead, uint32_t headSize, uint32_t bufferPoolSize), \
      (port, fileHead, headSize, bufferPoolSize))                                                              \
    X(int32_t, SetStreamOpenMode, (int32_t port, uint32_t mode), (port, mode))                                 \
    X(int32_t, GetStreamOpenMode, (int32_t port), (port))                                                      \
    X(uint32_t, GetSourceBufferRemain, (int32_t port), (port))                                                 \
    X(int32_t, ResetSourceBufFlag, (int32_t port), (port))                                                     \
    X(int32_t, ConvertToBmpFile,                                                                               \
      (const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type, const char *fileName), \
      (buffer, size, width, height, type, fileName))                                                           \
    X(int32_t, GetColor,                                                                                       \
      (int32_t port, uint32_t region, int32_t *brightness, int32_t *contrast, int32_t *saturation, int32_t *hue), \
      (port, region, brightness, contrast, saturation, hue))                                                   \
    X(int32_t, SetColor,                                                                                       \
      (int32_t port, uint32_t region, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue),   \
      (port, region, brightness, contrast, saturation, hue))                                                   \
    X(int32_t, ResetSourceBuffer, (int32_t port), (port))                                                      \
    X(uint32_t, GetDisplayBuf, (int32_t port), (port))                                                         \
    X(int32_t, SetDisplayBuf, (int32_t port, uint32_t frames), (port, frames))                                 \
    X(int32_t, ThrowBFrameNum, (int32_t port, uint32_t count), (port, count))                                  \
    X(int32_t, InitDDrawDevice, (void), ())                                                                    \
    X(int32_t, ReleaseDDrawDevice, (void), ())                                                                 \
    X(int32_t, SetDDrawDevice, (int32_t port, uint32_t deviceNum), (port, deviceNum))                          \
    X(int32_t, SetTimerType, (int32_t port, uint32_t timerType, uint32_t reserved), (port, timerType, reserved)) \
    X(int32_t, GetPictureSize, (int32_t port, int32_t *width, int32_t *height), (port, width, height))         \
    X(int32_t, SetPlayPos, (int32_t port, float relativePos), (port, relativePos))                             \
    X(int32_t, SetCurrentFrameNum, (int32_t port, uint32_t frameNum), (port, frameNum))                        \
    X(uint32_t, GetPlayedTimeEx, (int32_t port), (port))                                                       \
    X(int32_t, SetPlayedTimeEx, (int32_t port, uint32_t milliseconds), (port, milliseconds))                   \
    X(uint32_t, GetPlayedTime, (int32_t port), (port))                                                         \
    X(int32_t, SetFileEndMsg, (int32_t port, pf_window *window, Dialect::EndMessage message),                  \
      (port, window, message))                                                                                 \
    X(int32_t, SetOverlayMode, (int32_t port, int32_t overlay, uint32_t colorKey), (port, overlay, colorKey))  \
    X(int32_t, SetFileRefCallBack, (int32_t port, ::playback::api::PortCallback callback, void *user),         \
      (port, callback, user))                                                                                  \
    X(int32_t, GetKeyFramePos, (int32_t port, uint32_t value, uint32_t type, Dialect::FramePos *pos),          \
      (port, value, type, pos))                                                                                \
    X(int32_t, GetNextKeyFramePos, (int32_t port, uint32_t value, uint32_t type, Dialect::FramePos *pos),      \
      (port, value, type, pos))                                                                                \
    X(int32_t, SetDisplayType, (int32_t port, int32_t displayType), (port, displayType))                       \
    X(int32_t, GetDisplayType, (int32_t port), (port))                                                         \
    X(int32_t, SetDisplayRegion,                                                                               \
      (int32_t port, uint32_t region, const pf_rect *rect, pf_window *window, int32_t onOff),                  \
      (port, region, rect, window, onOff))

// Shared by the four series libraries (HXPLAY, DHPLAY, XMPLAY, TAPLAY),
// besides the common ones; the per-port display set-up and the PlayM4
// spellings are each library's own.
#define PLAYAPI_SERIES_ENTRIES(X)                                                                              \
    X(float, GetPlayPos, (int32_t port), (port))                                                               \
    X(uint32_t, GetCaps, (void), ())                                                                           \
    X(uint32_t, GetPlayedFrames, (int32_t port), (port))                                                       \
    X(int32_t, Back, (int32_t port), (port))                                                                   \
    X(int32_t, BackOne, (int32_t port), (port))                                                                \
    X(int32_t, SetDisplayCallBack,                                                                             \
      (int32_t port, ::playback::api::DisplayCallbackWithUser callback, void *user), (port, callback, user))   \
    X(uint32_t, GetSdkVersion, (void), ())                                                                     \
    X(int32_t, PlaySoundShare, (int32_t port), (port))                                                         \
    X(int32_t, StopSoundShare, (int32_t port), (port))                                                         \
    X(int32_t, GetOverlayMode, (int32_t port), (port))                                                         \
    X(uint32_t, GetColorKey, (int32_t port), (port))                                                           \
    X(int32_t, GetPictureQuality, (int32_t port, int32_t *highQuality), (port, highQuality))                   \
    X(uint32_t, GetDDrawDeviceTotalNums, (void), ())                                                           \
    X(int32_t, GetDDrawDeviceInfo,                                                                             \
      (uint32_t deviceNum, char *description, uint32_t descriptionLen, char *driverName, uint32_t driverNameLen), \
      (deviceNum, description, descriptionLen, driverName, driverNameLen))                                     \
    X(uint32_t, GetCapsEx, (uint32_t deviceNum), (deviceNum))                                                  \
    X(int32_t, SetDecCBStream, (int32_t port, uint32_t stream), (port, stream))                                \
    X(int32_t, RefreshPlayEx, (int32_t port, uint32_t regionNum), (port, regionNum))                           \
    X(int32_t, SetDDrawDeviceEx, (int32_t port, uint32_t regionNum, uint32_t deviceNum),                       \
      (port, regionNum, deviceNum))                                                                            \
    X(int32_t, GetRefValue, (int32_t port, uint8_t *buffer, uint32_t *size), (port, buffer, size))             \
    X(int32_t, SetRefValue, (int32_t port, const uint8_t *buffer, uint32_t size), (port, buffer, size))        \
    X(int32_t, OpenStreamEx, (int32_t port, const uint8_t *fileHead, uint32_t headSize, uint32_t bufferPoolSize), \
      (port, fileHead, headSize, bufferPoolSize))                                                              \
    X(int32_t, CloseStreamEx, (int32_t port), (port))                                                          \
    X(int32_t, InputVideoData, (int32_t port, const uint8_t *buffer, uint32_t size), (port, buffer, size))     \
    X(int32_t, InputAudioData, (int32_t port, const uint8_t *buffer, uint32_t size), (port, buffer, size))     \
    X(int32_t, RigisterDrawFun, (int32_t port, ::playback::api::DrawCallback callback, void *user),            \
      (port, callback, user))                                                                                  \
    X(int32_t, GetTimerType, (int32_t port, uint32_t *timerType, uint32_t *reserved), (port, timerType, reserved)) \
    X(int32_t, ResetBuffer, (int32_t port, uint32_t bufferType), (port, bufferType))                           \
    X(uint32_t, GetBufferValue, (int32_t port, uint32_t bufferType), (port, bufferType))                       \
    X(int32_t, AdjustWaveAudio, (int32_t port, int32_t coefficient), (port, coefficient))                      \
    X(int32_t, SetEncChangeMsg, (int32_t port, pf_window *window, uint32_t message), (port, window, message))  \
    X(int32_t, SetMDRange, (int32_t port, const pf_rect *range), (port, range))                                \
    X(int32_t, SetMDThreShold, (int32_t port, uint32_t threshold), (port, threshold))                          \
    X(int32_t, GetMDPosition, (int32_t port, uint32_t direction, uint32_t frameNum, uint32_t *foundFrameNum),  \
      (port, direction, frameNum, foundFrameNum))                                                              \
    X(int32_t, CatchPic, (int32_t port, const char *fileName), (port, fileName))                               \
    X(int32_t, CatchPicEx, (int32_t port, const char *fileName, int32_t format), (port, fileName, format))     \
    X(int32_t, SetFileEndCallBack, (int32_t port, ::playback::api::PortCallback callback, void *user),         \
      (port, callback, user))                                                                                  \
    X(int32_t, StartDataRecord, (int32_t port, const char *fileName, int32_t type), (port, fileName, type))    \
    X(int32_t, StopDataRecord, (int32_t port), (port))                                                         \
    X(int32_t, AdjustFluency, (int32_t port, int32_t level), (port, level))                                    \
    X(int32_t, ChangeRate, (int32_t port, int32_t rate), (port, rate))                                         \
    X(int32_t, QueryInfo, (int32_t port, int32_t command, char *buffer, int32_t bufferLen, int32_t *returnLen), \
      (port, command, buffer, bufferLen, returnLen))                                                           \
    X(int32_t, CloseAudioRecord, (void), ())                                                                   \
    X(int32_t, CreateFile, (int32_t port, const char *fileName), (port, fileName))                             \
    X(int32_t, DestroyFile, (int32_t port), (port))                                                            \
    X(int32_t, CreateStream, (int32_t port, uint32_t bufferPoolSize), (port, bufferPoolSize))                  \
    X(int32_t, DestroyStream, (int32_t port), (port))                                                          \
    X(int32_t, GetPicBMP, (int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t *bmpSize),             \
      (port, buffer, bufferSize, bmpSize))                                                                     \
    X(int32_t, GetPicJPEG,                                                                                     \
      (int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t *jpegSize, int32_t quality),               \
      (port, buffer, bufferSize, jpegSize, quality))

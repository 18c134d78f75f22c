// The entry points the playback libraries share, written once over PortApi
// and compiled per library (as FFmpeg compiles its *_template.c per
// variant). A library supplies a dialect, a struct saying what differs:
//
//   static PortApi &Api();               its ports
//   static constexpr uint32_t kUnknown;  file time, played time and frame
//                                        number when unknown (0 or 0xFFFFFFFF)
//   static constexpr uint32_t kHeadLength, kVersion;
//   static constexpr bool kRegionInClientPixels;  else picture pixels
//   static constexpr bool kRegionSwitchDisables;  the region switch's polarity
//   static constexpr int kCatchPicQuality;        JPEG quality of CatchPic
//   using FramePos = ...;    its key-frame record (begins like KeyFrameRecord)
//   using EndMessage = ...;  the width of its file-end message number
//
// EntryLists.h turns these functions into the library's exported names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "PortApi.h"

namespace playback::api {

// The callbacks every library declares with the same shape.
using PortCallback = void(PLAYAPI *)(int32_t port, void *user);
using DrawCallback = void(PLAYAPI *)(int32_t port, uint8_t *bgra, int32_t width, int32_t height, int32_t stride,
                                     void *user);
using DisplayCallbackWithUser = void(PLAYAPI *)(int32_t port, const uint8_t *buffer, int32_t size, int32_t width,
                                                int32_t height, int32_t timeStamp, int32_t type, void *user);

// Every member is static and reaches its ports only through D::Api(). Entries with nothing to do
// beyond a check hand that check's outcome, and optionally an error code, to Accept. This is how
// they answer and record a port's reason like the working entries do.
template <class D>
struct LibraryEntries {
    static PortApi &Api() { return D::Api(); }

    // Library-wide.
    static uint32_t GetFileHeadLength() { return D::kHeadLength; }
    static uint32_t GetSdkVersion() { return D::kVersion; }
    // The error is read from this dialect's own PortApi, so two libraries loaded together keep
    // separate last errors for the same port number.
    static uint32_t GetLastError(int32_t port) { return Api().LastError(port); }
    static int32_t InitDDrawDevice() { return 1; }  // pictures go through the window handle
    static int32_t ReleaseDDrawDevice() { return 1; }
    // One device is reported here, and 0 is the only device number GetDDrawDeviceInfo and
    // SetDDrawDevice accept. GetCaps and GetCapsEx report no capability bits.
    static uint32_t GetDDrawDeviceTotalNums() { return 1; }
    static uint32_t GetCaps() { return 0; }
    static uint32_t GetCapsEx(uint32_t) { return 0; }
    // Only device 0 is described. Both names are copied through CopyText, which cuts them to the
    // caller's buffer lengths and still ends them with a terminator.
    static int32_t GetDDrawDeviceInfo(uint32_t device, char *description, uint32_t descriptionLength, char *driver,
                                      uint32_t driverLength)
    {
        // One display: the window handle the pictures are presented to.
        if (device != 0)
            return 0;
        CopyText("Window", description, descriptionLength);
        CopyText("pf_window", driver, driverLength);
        return 1;
    }
    // No port is involved: PortApi's static helper converts the caller's buffer straight into a
    // file.
    static int32_t ConvertToBmpFile(const uint8_t *buffer, int32_t size, int32_t width, int32_t height, int32_t type,
                                    const char *fileName)
    {
        return Bool(PortApi::ConvertToBmpFile(buffer, size, width, height, type, fileName));
    }

    // Opening.
    static int32_t OpenFile(int32_t port, const char *fileName) { return Bool(Api().OpenFile(port, fileName)); }
    static int32_t CloseFile(int32_t port) { return Bool(Api().CloseFile(port)); }
    static int32_t OpenStream(int32_t port, const uint8_t *head, uint32_t headSize, uint32_t bufferSize)
    {
        return Bool(Api().OpenStream(port, head, headSize, bufferSize));
    }
    static int32_t CloseStream(int32_t port) { return Bool(Api().CloseStream(port)); }
    static int32_t InputData(int32_t port, const uint8_t *data, uint32_t size)
    {
        return Bool(Api().InputData(port, data, size));
    }
    // Decoding-only opens: the same pipeline, shown only when played into a window.
    static int32_t CreateFile(int32_t port, const char *fileName) { return OpenFile(port, fileName); }
    static int32_t DestroyFile(int32_t port) { return CloseFile(port); }
    // A stream opened this way has no head, so a null head with size 0 goes to the same OpenStream
    // the playing path uses.
    static int32_t CreateStream(int32_t port, uint32_t bufferSize)
    {
        return Bool(Api().OpenStream(port, nullptr, 0, bufferSize));
    }
    static int32_t DestroyStream(int32_t port) { return CloseStream(port); }
    static uint32_t GetSourceBufferRemain(int32_t port) { return Api().SourceRemaining(port); }
    static int32_t ResetSourceBuffer(int32_t port) { return Bool(Api().ResetSource(port)); }
    static int32_t ResetSourceBufFlag(int32_t port) { return Bool(Api().RearmSourceLowWater(port)); }
    // Only modes 0 and 1 are kept. Any other mode leaves the stored mode as it was and is refused
    // through Accept. The mode is kept per port even when no stream is open yet.
    static int32_t SetStreamOpenMode(int32_t port, uint32_t mode)
    {
        KeptValues *kept = Api().Kept(port);
        if (kept && mode <= 1)
            kept->streamOpenMode = mode;
        return Bool(Api().Accept(port, mode <= 1));
    }
    // A port without kept values answers 0, the same as a stored mode 0, so a caller cannot tell
    // the two apart.
    static int32_t GetStreamOpenMode(int32_t port)
    {
        KeptValues *kept = Api().Kept(port);
        return kept ? static_cast<int32_t>(kept->streamOpenMode.load()) : 0;
    }
    // Types 1 and 2 both clear the single source buffer. Types 0, 3 and 4 fail as not supported,
    // and anything above 4 fails as a bad parameter. For example, 5 gives PLAYAPI_ERR_PARAMETER.
    static int32_t ResetBuffer(int32_t port, uint32_t bufferType)
    {
        // The source buffer holds video and audio together.
        if (bufferType == 1 || bufferType == 2)
            return ResetSourceBuffer(port);
        return Bool(Api().Accept(port, false, bufferType <= 4 ? PLAYAPI_ERR_NOT_SUPPORTED : PLAYAPI_ERR_PARAMETER));
    }
    // Types 1 and 2 report the shared source buffer. Type 3 reports decoded frames waiting, with a
    // negative count clamped to 0. Every other type answers 0 without touching the port's error.
    static uint32_t GetBufferValue(int32_t port, uint32_t bufferType)
    {
        if (bufferType == 1 || bufferType == 2)
            return Api().SourceRemaining(port);
        if (bufferType == 3)
            return Api().WithQuery(port, 0u, [](Port &, Pipeline &pl) {
                return static_cast<uint32_t>(std::max(pl.DecodedFramesBuffered(), 0));
            });
        return 0;
    }

    // Transport.
    static int32_t Play(int32_t port, pf_window *window) { return Bool(Api().Play(port, window)); }
    static int32_t Stop(int32_t port) { return Bool(Api().Stop(port)); }
    static int32_t Pause(int32_t port, int32_t pause) { return Bool(Api().Pause(port, pause != 0)); }
    static int32_t Fast(int32_t port) { return Bool(Api().Fast(port)); }
    static int32_t Slow(int32_t port) { return Bool(Api().Slow(port)); }
    static int32_t OneByOne(int32_t port) { return Bool(Api().StepForward(port)); }
    static int32_t OneByOneBack(int32_t port) { return Bool(Api().StepBack(port)); }
    static int32_t BackOne(int32_t port) { return OneByOneBack(port); }
    static int32_t RefreshPlay(int32_t port) { return Bool(Api().Refresh(port)); }
    // Only region 0 is refreshed. Any other region fails through Accept's default error.
    static int32_t RefreshPlayEx(int32_t port, uint32_t region)
    {
        return region == 0 ? RefreshPlay(port) : Bool(Api().Accept(port, false));
    }

    // Sound.
    static int32_t PlaySound(int32_t port) { return Bool(Api().PlaySound(port)); }
    // StopSound takes no port: it stops whichever port is sounding.
    static int32_t StopSound() { return Bool(Api().StopSound()); }
    // Sound is heard from one port at a time, shared or not.
    static int32_t PlaySoundShare(int32_t port) { return PlaySound(port); }
    // Only the port that is sounding may stop shared sound. Another port fails with
    // PLAYAPI_ERR_ORDER and leaves the sound playing. StopSound's own answer is not checked.
    static int32_t StopSoundShare(int32_t port)
    {
        if (!Api().SoundOn(port))
            return Bool(Api().Accept(port, false, PLAYAPI_ERR_ORDER));
        Api().StopSound();
        return Bool(Api().Accept(port, true));
    }
    static int32_t SetVolume(int32_t port, uint32_t volume) { return Bool(Api().SetVolume(port, volume)); }
    static uint32_t GetVolume(int32_t port) { return Api().Volume(port); }

    // Queries.
    static uint32_t GetFileTotalFrames(int32_t port) { return Api().TotalFrames(port); }
    static uint32_t GetCurrentFrameRate(int32_t port) { return Api().FrameRate(port); }
    // Both time queries answer the dialect's kUnknown when the time is not known.
    static uint32_t GetFileTime(int32_t port) { return Api().FileSeconds(port, D::kUnknown); }
    static uint32_t GetPlayedTime(int32_t port) { return Api().PlayedSeconds(port, D::kUnknown); }
    static uint32_t GetPlayedTimeEx(int32_t port) { return Api().PlayedMs(port); }
    static uint32_t GetCurrentFrameNum(int32_t port) { return Api().CurrentFrame(port, D::kUnknown); }
    // The dialect's kUnknown is not used here. 0xFFFFFFFF marks an unknown frame so it can be told
    // apart from frame 0. Frames are counted from 0, so the count played is one more: current
    // frame 9 gives 10, and unknown gives 0.
    static uint32_t GetPlayedFrames(int32_t port)
    {
        const uint32_t frame = Api().CurrentFrame(port, 0xFFFFFFFFu);
        return frame == 0xFFFFFFFFu ? 0 : frame + 1;
    }
    static float GetPlayPos(int32_t port) { return Api().PlayedFraction(port); }
    static int32_t GetPictureSize(int32_t port, int32_t *width, int32_t *height)
    {
        return Bool(Api().PictureSize(port, width, height));
    }
    // Only command 3, the container's name, is answered. Commands 1 and 2 fail as not supported,
    // and others fail as a bad parameter. The buffer must hold the name plus its terminator: a
    // 5-character name needs bufferLength 6, and 5 fails with PLAYAPI_ERR_BUFFER. length receives
    // the name's size without the terminator. 0 is the fallback value given to WithQuery.
    static int32_t QueryInfo(int32_t port, int32_t command, char *buffer, int32_t bufferLength, int32_t *length)
    {
        // The container is known; the codecs are the decoder's business.
        return Api().WithQuery(port, 0, [&](Port &p, Pipeline &pl) {
            if (command != 3)
                return Bool(p.Result(false, command == 1 || command == 2 ? PLAYAPI_ERR_NOT_SUPPORTED
                                                                         : PLAYAPI_ERR_PARAMETER));
            if (!buffer || bufferLength <= 0 || !pl.Format())
                return Bool(p.Result(false, PLAYAPI_ERR_PARAMETER));
            const std::string_view name = pl.Format()->name;
            if (name.size() + 1 > static_cast<size_t>(bufferLength))
                return Bool(p.Result(false, PLAYAPI_ERR_BUFFER));
            std::memcpy(buffer, name.data(), name.size());
            buffer[name.size()] = '\0';
            if (length)
                *length = static_cast<int32_t>(name.size());
            return 1;
        });
    }

    // Seeks.
    static int32_t SetPlayPos(int32_t port, float position) { return Bool(Api().SeekRelative(port, position)); }
    static int32_t SetCurrentFrameNum(int32_t port, uint32_t frame) { return Bool(Api().SeekFrame(port, frame)); }
    static int32_t SetPlayedTimeEx(int32_t port, uint32_t ms) { return Bool(Api().SeekMs(port, ms)); }
    // Both key-frame searches share FindKeyFrame and differ only in next, false here and true in
    // GetNextKeyFramePos. How value and type are read is left to PortApi.
    static int32_t GetKeyFramePos(int32_t port, uint32_t value, uint32_t type, typename D::FramePos *pos)
    {
        return FindKeyFrame(port, value, type, false, pos);
    }
    static int32_t GetNextKeyFramePos(int32_t port, uint32_t value, uint32_t type, typename D::FramePos *pos)
    {
        return FindKeyFrame(port, value, type, true, pos);
    }

    // Pictures.
    static int32_t GetPicBMP(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written)
    {
        return Bool(Api().PictureImage(port, PictureFormat::Bmp, 0, buffer, size, written));
    }
    static int32_t GetPicJPEG(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written, int32_t quality)
    {
        return Bool(Api().PictureImage(port, PictureFormat::Jpeg, quality, buffer, size, written));
    }
    // CatchPic always writes JPEG, at the dialect's fixed quality.
    static int32_t CatchPic(int32_t port, const char *fileName)
    {
        return Bool(Api().PictureFile(port, fileName, PictureFormat::Jpeg, D::kCatchPicQuality));
    }
    // Only the two known formats are written, and any other format fails through Accept's default
    // error. BMP and JPEG both pass the dialect's quality.
    static int32_t CatchPicEx(int32_t port, const char *fileName, int32_t format)
    {
        if (format != PLAYAPI_PICTURE_JPEG && format != PLAYAPI_PICTURE_BMP)
            return Bool(Api().Accept(port, false));
        return Bool(Api().PictureFile(port, fileName,
                                      format == PLAYAPI_PICTURE_BMP ? PictureFormat::Bmp : PictureFormat::Jpeg,
                                      D::kCatchPicQuality));
    }

    // Drawing.
    static int32_t SetColor(int32_t port, uint32_t, int32_t brightness, int32_t contrast, int32_t saturation,
                            int32_t hue)
    {
        // The unnamed uint32_t region argument is ignored, and the colours are set for the port as
        // a whole. GetColor ignores it the same way.
        return Bool(Api().SetColor(port, brightness, contrast, saturation, hue));
    }
    static int32_t GetColor(int32_t port, uint32_t, int32_t *brightness, int32_t *contrast, int32_t *saturation,
                            int32_t *hue)
    {
        return Bool(Api().GetColor(port, brightness, contrast, saturation, hue));
    }
    // The region index is ignored. The dialect decides which onOff value turns the region on: with
    // kRegionSwitchDisables, onOff 0 applies rect, and otherwise any nonzero value does. When the
    // switch says off, no rectangle is passed.
    static int32_t SetDisplayRegion(int32_t port, uint32_t, const pf_rect *rect, pf_window *window, int32_t onOff)
    {
        const bool apply = D::kRegionSwitchDisables ? onOff == 0 : onOff != 0;
        return Bool(Api().SetRegion(port, apply ? rect : nullptr, window, D::kRegionInClientPixels));
    }
    static int32_t SetDisplayType(int32_t port, int32_t type) { return Bool(Api().SetDisplayType(port, type)); }
    static int32_t GetDisplayType(int32_t port) { return Api().DisplayType(port); }
    static int32_t SetPicQuality(int32_t port, int32_t high) { return Bool(Api().SetHighQuality(port, high != 0)); }
    // The port is checked before anything is written, so an unknown port leaves *high untouched.
    // The stored flag is written as 1 or 0.
    static int32_t GetPictureQuality(int32_t port, int32_t *high)
    {
        if (!high || !Api().Get(port))
            return Bool(Api().Accept(port, false));
        *high = Bool(Api().HighQuality(port));
        return Bool(Api().Accept(port, true));
    }
    // Both values are only stored, to be read back by GetOverlayMode and GetColorKey.
    static int32_t SetOverlayMode(int32_t port, int32_t overlay, uint32_t colorKey)
    {
        // Pictures look the same with or without an overlay surface here.
        if (KeptValues *kept = Api().Kept(port)) {
            kept->overlay = overlay != 0;
            kept->colorKey = colorKey;
        }
        return Bool(Api().Accept(port, true));
    }
    // Both getters read back what was stored, and answer 0 for a port without kept values.
    static int32_t GetOverlayMode(int32_t port)
    {
        KeptValues *kept = Api().Kept(port);
        return kept ? Bool(kept->overlay) : 0;
    }
    static uint32_t GetColorKey(int32_t port)
    {
        KeptValues *kept = Api().Kept(port);
        return kept ? kept->colorKey.load() : 0;
    }
    // Counts from 1 to 50 are stored. For example, 0 or 51 fails and keeps the previous count.
    static int32_t SetDisplayBuf(int32_t port, uint32_t frames)
    {
        const bool ok = frames >= 1 && frames <= 50;
        if (KeptValues *kept = Api().Kept(port); kept && ok)
            kept->displayBufferFrames = frames;
        return Bool(Api().Accept(port, ok));
    }
    static uint32_t GetDisplayBuf(int32_t port)
    {
        KeptValues *kept = Api().Kept(port);
        return kept ? kept->displayBufferFrames.load() : 0;
    }
    // Any count is stored, and the call is answered as accepted.
    static int32_t ThrowBFrameNum(int32_t port, uint32_t count)
    {
        // Frame skipping follows the play rate and how well decoding keeps
        // up; the hint is kept for the caller that asks.
        if (KeptValues *kept = Api().Kept(port))
            kept->throwBFrames = count;
        return Bool(Api().Accept(port, true));
    }
    // Device 0 is accepted, and any other device fails as not supported.
    static int32_t SetDDrawDevice(int32_t port, uint32_t device)
    {
        // There is one display: the window handle. Device 0 is it.
        return Bool(Api().Accept(port, device == 0, PLAYAPI_ERR_NOT_SUPPORTED));
    }
    // Both region and device must be 0.
    static int32_t SetDDrawDeviceEx(int32_t port, uint32_t region, uint32_t device)
    {
        return Bool(Api().Accept(port, region == 0 && device == 0, PLAYAPI_ERR_NOT_SUPPORTED));
    }
    // Only timer types 1 and 2 are stored, to be read back by GetTimerType. The third argument is
    // ignored.
    static int32_t SetTimerType(int32_t port, uint32_t timerType, uint32_t)
    {
        // The pipeline always uses the steady high-resolution clock.
        const bool ok = timerType == 1 || timerType == 2;
        if (KeptValues *kept = Api().Kept(port); kept && ok)
            kept->timerType = timerType;
        return Bool(Api().Accept(port, ok));
    }
    // reserved is optional and is set to 0 when given. A missing timerType or an unknown port
    // fails.
    static int32_t GetTimerType(int32_t port, uint32_t *timerType, uint32_t *reserved)
    {
        KeptValues *kept = Api().Kept(port);
        if (!kept || !timerType)
            return Bool(Api().Accept(port, false));
        *timerType = kept->timerType;
        if (reserved)
            *reserved = 0;
        return Bool(Api().Accept(port, true));
    }
    // Values from 1 to 3 are stored, and anything else is refused with the old value kept.
    static int32_t SetDecCBStream(int32_t port, uint32_t streams)
    {
        const bool ok = streams >= 1 && streams <= 3;
        if (KeptValues *kept = Api().Kept(port); kept && ok)
            kept->decodeCallbackStreams = streams;
        return Bool(Api().Accept(port, ok));
    }
    // Nothing is stored: levels from 1 to 6 are accepted, and others are refused.
    static int32_t AdjustFluency(int32_t port, int32_t level)
    {
        // A hint for live streams; the pipeline's queues are bounded anyway.
        return Bool(Api().Accept(port, level >= 1 && level <= 6));
    }

    // Registrations.
    static int32_t SetFileEndMsg(int32_t port, pf_window *window, typename D::EndMessage message)
    {
        // The message number's width comes from the dialect's EndMessage type.
        return Bool(Api().SetFileEndMessage(port, window, message));
    }
    // A null callback passes an empty function to SetFileEndCallback. Otherwise port and user are
    // captured by value, so the C callback is always called with the port it was registered on.
    static int32_t SetFileEndCallBack(int32_t port, PortCallback callback, void *user)
    {
        std::function<void()> call;
        if (callback)
            call = [callback, port, user] { callback(port, user); };
        return Bool(Api().SetFileEndCallback(port, std::move(call)));
    }
    // The index callback is wrapped the same way as the file-end callback.
    static int32_t SetFileRefCallBack(int32_t port, PortCallback callback, void *user)
    {
        std::function<void()> call;
        if (callback)
            call = [callback, port, user] { callback(port, user); };
        return Bool(Api().SetIndexCallback(port, std::move(call)));
    }
    // The wrapper adds the port and the caller's user pointer to each BGRA picture handed to the
    // draw callback.
    static int32_t RigisterDrawFun(int32_t port, DrawCallback callback, void *user)
    {
        decltype(PictureSettings::draw) draw;
        if (callback)
            draw = [callback, port, user](uint8_t *bgra, int width, int height, int stride) {
                callback(port, bgra, width, height, stride, user);
            };
        return Bool(Api().SetDrawCallback(port, std::move(draw)));
    }
    // The picture is always reported as PLAYAPI_FRAME_I420. Its time in milliseconds is narrowed
    // to int32_t, which holds at most 2147483647 ms.
    static int32_t SetDisplayCallBack(int32_t port, DisplayCallbackWithUser callback, void *user)
    {
        decltype(PictureSettings::display) display;
        if (callback)
            display = [callback, port, user](const uint8_t *i420, int size, int width, int height, int64_t timeMs) {
                callback(port, i420, size, width, height, static_cast<int32_t>(timeMs), PLAYAPI_FRAME_I420, user);
            };
        return Bool(Api().SetDisplayCallback(port, std::move(display)));
    }

    // Per-port display set-up: nothing to prepare beyond a valid port.
    static int32_t InitDDrawEx(int32_t port) { return Bool(Api().Accept(port, true)); }
    static int32_t RealeseDDrawEx(int32_t port) { return Bool(Api().Accept(port, true)); }

    // What no engine calls and this core does not do: refused as not supported.
    static int32_t Back(int32_t port) { return NotSupported(port); }
    static int32_t GetRefValue(int32_t port, uint8_t *, uint32_t *) { return NotSupported(port); }
    static int32_t SetRefValue(int32_t port, const uint8_t *, uint32_t) { return NotSupported(port); }
    static int32_t OpenStreamEx(int32_t port, const uint8_t *, uint32_t, uint32_t) { return NotSupported(port); }
    static int32_t CloseStreamEx(int32_t port) { return NotSupported(port); }
    static int32_t InputVideoData(int32_t port, const uint8_t *, uint32_t) { return NotSupported(port); }
    static int32_t InputAudioData(int32_t port, const uint8_t *, uint32_t) { return NotSupported(port); }
    static int32_t AdjustWaveAudio(int32_t port, int32_t) { return NotSupported(port); }
    static int32_t SetEncChangeMsg(int32_t port, pf_window *, uint32_t) { return NotSupported(port); }
    static int32_t SetMDRange(int32_t port, const pf_rect *) { return NotSupported(port); }
    static int32_t SetMDThreShold(int32_t port, uint32_t) { return NotSupported(port); }
    static int32_t GetMDPosition(int32_t port, uint32_t, uint32_t, uint32_t *) { return NotSupported(port); }
    static int32_t StartDataRecord(int32_t port, const char *, int32_t) { return NotSupported(port); }
    static int32_t StopDataRecord(int32_t port) { return NotSupported(port); }
    static int32_t ChangeRate(int32_t port, int32_t) { return NotSupported(port); }
    static int32_t CloseAudioRecord() { return 0; }  // no capture is ever running

private:
    // Each entry routed here fails with PLAYAPI_ERR_NOT_SUPPORTED as the port's reason.
    static int32_t NotSupported(int32_t port) { return Bool(Api().Accept(port, false, PLAYAPI_ERR_NOT_SUPPORTED)); }

    // The layout checks hold the dialect's FramePos to the first fields of KeyFrameRecord: filePos
    // at offset 0, frameNum at 4 and frameTime at 8. The fields are copied one by one because the
    // dialect's record may carry more after them.
    static int32_t FindKeyFrame(int32_t port, uint32_t value, uint32_t type, bool next, typename D::FramePos *pos)
    {
        static_assert(offsetof(typename D::FramePos, filePos) == 0 && offsetof(typename D::FramePos, frameNum) == 4 &&
                      offsetof(typename D::FramePos, frameTime) == 8);
        KeyFrameRecord record;
        // The search and its error reporting belong to PortApi. When it fails, pos is left as the
        // caller gave it.
        if (!Api().FindKeyFrame(port, value, type, next, pos ? &record : nullptr))
            return 0;
        // The whole dialect record is zeroed first, so any fields past frameTime read 0 rather
        // than the caller's leftovers.
        std::memset(pos, 0, sizeof(*pos));
        pos->filePos = record.filePos;
        pos->frameNum = record.frameNum;
        pos->frameTime = record.frameTime;
        return 1;
    }

    // Nothing is written for a null buffer or a length of 0. Otherwise at most length - 1
    // characters are copied and a terminator follows. For example, "pf_window" with length 5 gives
    // "pf_w".
    static void CopyText(const char *text, char *out, uint32_t length)
    {
        if (!out || length == 0)
            return;
        const size_t n = std::min<size_t>(std::strlen(text), length - 1);
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
};

}  // namespace playback::api

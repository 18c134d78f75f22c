// libPlayM4.so: the playback library of the hik series (and of every file
// the sniffer cannot place). Its dialect over the shared entry points, and
// the entries only it has: ports handed out by number, a JPEG quality set
// once, a source-buffer notice, and its own spellings of a few names.
#include "playback/include/PlayM4.h"

#include <atomic>

#include "EntryLists.h"
#include "ExtensionEntries.h"
#include "HikHead.h"

namespace {

using playback::api::Bool;
using playback::api::PictureFormat;
using playback::api::PortApi;

struct PlayM4Dialect {
    static PortApi &Api()
    {
        static PortApi api(0);  // the hik series reads its own container first
        return api;
    }
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    static constexpr uint32_t kHeadLength = static_cast<uint32_t>(hik::kHikHeadLength);
    static constexpr uint32_t kVersion = 0x00010000;  // 1.0.0
    static constexpr bool kRegionInClientPixels = false;
    static constexpr bool kRegionSwitchDisables = false;  // 1 applies; a null rect shows the whole picture
    [[maybe_unused]] static constexpr int kCatchPicQuality = 90;  // hik has no CatchPic
    using FramePos = PLAYM4_FRAME_POS;
    using EndMessage = uint32_t;
};

using Dialect = PlayM4Dialect;
using Entries = playback::api::LibraryEntries<Dialect>;

std::atomic<int> g_jpegQuality{90};

}  // namespace

#define PLAYAPI_LIBRARY_PREFIX PlayM4_

extern "C" {

PLAYAPI_COMMON_ENTRIES(PLAYAPI_DEFINE_ENTRY)
PLAYEXT_DEFINE_GET_TABLE

PLAYBACK_EXPORT int32_t PLAYAPI Hik_PlayM4_InitDDraw(pf_window *)
{
    return 1;  // pictures go through the window handle; nothing to prepare
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RealeseDDraw(void) { return 1; }

PLAYBACK_EXPORT uint32_t PLAYAPI PlayM4_GetSDKVersion(void) { return Entries::GetSdkVersion(); }

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetFileEndCallback(int32_t port, PLAYM4_FILE_END_CB callback, void *user)
{
    return Entries::SetFileEndCallBack(port, callback, user);
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_RegisterDrawFun(int32_t port, PLAYM4_DRAW_CB callback, void *user)
{
    return Entries::RigisterDrawFun(port, callback, user);
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetDisplayCallBack(int32_t port, PLAYM4_DISPLAY_CB callback)
{
    // This library's display callback has no user value; its last argument is 0.
    decltype(playback::PictureSettings::display) display;
    if (callback)
        display = [callback, port](const uint8_t *i420, int size, int width, int height, int64_t timeMs) {
            callback(port, i420, size, width, height, static_cast<int32_t>(timeMs), PLAYAPI_FRAME_I420, 0);
        };
    return Bool(Dialect::Api().SetDisplayCallback(port, std::move(display)));
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetSourceBufCallBack(int32_t port, uint32_t threshold,
                                                            PLAYM4_SOURCE_BUF_CB callback, void *user)
{
    std::function<void(uint32_t)> notice;
    if (callback)
        notice = [callback, port, user](uint32_t remaining) { callback(port, remaining, user); };
    return Bool(Dialect::Api().SetSourceLowWater(port, threshold, std::move(notice)));
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_SetJpegQuality(int32_t quality)
{
    if (quality < 1 || quality > 100)
        return 0;
    g_jpegQuality = quality;
    return 1;
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetJPEG(int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t *jpegSize)
{
    return Bool(Dialect::Api().PictureImage(port, PictureFormat::Jpeg, g_jpegQuality.load(), buffer, bufferSize,
                                            jpegSize));
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetBMP(int32_t port, uint8_t *buffer, uint32_t bufferSize, uint32_t *bmpSize)
{
    return Entries::GetPicBMP(port, buffer, bufferSize, bmpSize);
}

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_GetPort(int32_t *port) { return Bool(Dialect::Api().GetPort(port)); }

PLAYBACK_EXPORT int32_t PLAYAPI PlayM4_FreePort(int32_t port) { return Bool(Dialect::Api().FreePort(port)); }

}  // extern "C"

#include "LibraryApi.h"

#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace playback_test {

namespace {

// The shared entry points really are the same in every library.
#define LIBRARY_SAME_SIGNATURE(name) \
    static_assert(std::is_same_v<decltype(&::PlayM4_##name), decltype(&::HXPlay_##name)>, #name);
LIBRARY_COMMON_ENTRIES(LIBRARY_SAME_SIGNATURE)
#undef LIBRARY_SAME_SIGNATURE
#define LIBRARY_SAME_SIGNATURE_TA(name) \
    static_assert(std::is_same_v<decltype(&::PlayM4_##name), decltype(&::TAPlay_##name)>, #name);
LIBRARY_COMMON_ENTRIES(LIBRARY_SAME_SIGNATURE_TA)
#undef LIBRARY_SAME_SIGNATURE_TA

template <typename Api>
void Bind(Api &api, const char *dll)
{
    SetLibraryFolder(PLAYBACK_LIBRARY_FOLDER);
    api.module = LoadLibrary(dll);
}

std::atomic<DisplayCapture *> g_capture{nullptr};

void Capture(int32_t size, int32_t width, int32_t height, int32_t type)
{
    DisplayCapture *capture = g_capture.load();
    if (!capture)
        return;
    capture->width = width;
    capture->height = height;
    capture->size = size;
    capture->type = type;
    ++capture->calls;
}

void PLAYAPI CaptureM4(int32_t, const uint8_t *, int32_t size, int32_t width, int32_t height, int32_t, int32_t type,
                       int32_t)
{
    Capture(size, width, height, type);
}

void PLAYAPI CaptureWithUser(int32_t, const uint8_t *, int32_t size, int32_t width, int32_t height, int32_t,
                             int32_t type, void *)
{
    Capture(size, width, height, type);
}

// Port numbers the tests use on libraries that do not hand them out: the
// lowest free one, never the probe port (as PlayM4_GetPort does).
class TestPorts {
public:
    bool Take(int32_t *port)
    {
        std::lock_guard lock(mutex_);
        for (int32_t i = 0; i < PLAYAPI_PORT_COUNT; ++i)
            if (i != PLAYAPI_PROBE_PORT && !taken_[static_cast<size_t>(i)]) {
                taken_[static_cast<size_t>(i)] = true;
                *port = i;
                return true;
            }
        return false;
    }
    bool Give(int32_t port)
    {
        std::lock_guard lock(mutex_);
        if (port < 0 || port >= PLAYAPI_PORT_COUNT || !taken_[static_cast<size_t>(port)])
            return false;
        taken_[static_cast<size_t>(port)] = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::array<bool, PLAYAPI_PORT_COUNT> taken_{};
};

TestPorts &HxPorts()
{
    static TestPorts ports;
    return ports;
}

}  // namespace

PlayM4Api &PlayM4()
{
    static PlayM4Api api = [] {
        PlayM4Api a;
        Bind(a, "PlayM4.dll");
        if (a.module == 0)
            return a;
#define PLAYM4_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
        PLAYM4_EXPORTS(PLAYM4_API_BIND)
#undef PLAYM4_API_BIND
        return a;
    }();
    return api;
}

HxPlayApi &HxPlay()
{
    static HxPlayApi api = [] {
        HxPlayApi a;
        Bind(a, "HXPLAY.DLL");
        if (a.module == 0)
            return a;
#define HXPLAY_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
#define HXPLAY_API_SKIP(name)
        HXPLAY_EXPORTS(HXPLAY_API_BIND, HXPLAY_API_SKIP)
#undef HXPLAY_API_BIND
        return a;
    }();
    return api;
}

TaPlayApi &TaPlay()
{
    static TaPlayApi api = [] {
        TaPlayApi a;
        Bind(a, "TAPlay.DLL");
        if (a.module == 0)
            return a;
#define TAPLAY_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
#define TAPLAY_API_SKIP(name)
        TAPLAY_EXPORTS(TAPLAY_API_BIND, TAPLAY_API_SKIP, TAPLAY_API_BIND)
#undef TAPLAY_API_BIND
#undef TAPLAY_API_SKIP
        return a;
    }();
    return api;
}

static TestPorts &TaPorts()
{
    static TestPorts ports;
    return ports;
}

const char *LibraryName(Library library)
{
    switch (library) {
    case Library::PlayM4: return "PlayM4";
    case Library::HXPLAY: return "HXPLAY";
    case Library::TAPlay: return "TAPlay";
    }
    return "?";
}

LibraryApi &Loaded(Library library)
{
    static LibraryApi m4 = [] {
        LibraryApi l;
        PlayM4Api &a = PlayM4();
        l.which = Library::PlayM4;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        l.unknown = 0xFFFFFFFFu;
#define LIBRARY_API_FROM_M4(name) l.name = a.PlayM4_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_M4)
#undef LIBRARY_API_FROM_M4
        return l;
    }();
    static LibraryApi hx = [] {
        LibraryApi l;
        HxPlayApi &a = HxPlay();
        l.which = Library::HXPLAY;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        l.unknown = 0;
#define LIBRARY_API_FROM_HX(name) l.name = a.HXPlay_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_HX)
#undef LIBRARY_API_FROM_HX
        return l;
    }();
    static LibraryApi ta = [] {
        LibraryApi l;
        TaPlayApi &a = TaPlay();
        l.which = Library::TAPlay;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        l.unknown = 0;
#define LIBRARY_API_FROM_TA(name) l.name = a.TAPlay_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_TA)
#undef LIBRARY_API_FROM_TA
        return l;
    }();
    return library == Library::PlayM4 ? m4 : library == Library::HXPLAY ? hx : ta;
}

bool LibraryApi::GetPort(int32_t *port)
{
    if (which == Library::TAPlay)
        return TaPorts().Take(port);
    return which == Library::PlayM4 ? PlayM4().PlayM4_GetPort(port) != 0 : HxPorts().Take(port);
}

bool LibraryApi::FreePort(int32_t port)
{
    if (which == Library::PlayM4)
        return PlayM4().PlayM4_FreePort(port) != 0;
    if (which == Library::TAPlay) {
        if (!TaPorts().Give(port))
            return false;
        TaPlayApi &a = TaPlay();
        a.TAPlay_CloseFile(port);
        a.TAPlay_CloseStream(port);
        a.TAPlay_SetFileEndCallBack(port, nullptr, nullptr);
        a.TAPlay_SetFileRefCallBack(port, nullptr, nullptr);
        a.TAPlay_SetFileEndMsg(port, nullptr, 0);
        a.TAPlay_SetDisplayCallBack(port, nullptr, nullptr);
        a.TAPlay_RigisterDrawFun(port, nullptr, nullptr);
        a.TAPlay_SetColor(port, 0, 64, 64, 64, 64);
        a.TAPlay_SetDisplayRegion(port, 0, nullptr, nullptr, 0);
        a.TAPlay_SetVolume(port, 0xFFFF);
        a.TAPlay_SetDisplayType(port, PLAYAPI_DISPLAY_NORMAL);
        a.TAPlay_SetPicQuality(port, 1);
        a.TAPlay_StopSoundShare(port);
        return true;
    }
    if (!HxPorts().Give(port))
        return false;
    // As PlayM4_FreePort: whatever was open closes, registrations are dropped.
    HxPlayApi &a = HxPlay();
    a.HXPlay_CloseFile(port);
    a.HXPlay_CloseStream(port);
    a.HXPlay_SetFileEndCallBack(port, nullptr, nullptr);
    a.HXPlay_SetFileRefCallBack(port, nullptr, nullptr);
    a.HXPlay_SetFileEndMsg(port, nullptr, 0);
    a.HXPlay_SetDisplayCallBack(port, nullptr, nullptr);
    a.HXPlay_RigisterDrawFun(port, nullptr, nullptr);
    a.HXPlay_SetColor(port, 0, 64, 64, 64, 64);
    a.HXPlay_SetDisplayRegion(port, 0, nullptr, nullptr, -1);
    a.HXPlay_SetVolume(port, 0xFFFF);
    a.HXPlay_SetDisplayType(port, PLAYAPI_DISPLAY_NORMAL);
    a.HXPlay_SetPicQuality(port, 1);
    a.HXPlay_StopSoundShare(port);
    return true;
}

uint32_t LibraryApi::GetSdkVersion()
{
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_GetSdkVersion();
    return which == Library::PlayM4 ? PlayM4().PlayM4_GetSDKVersion() : HxPlay().HXPlay_GetSdkVersion();
}

int32_t LibraryApi::SetFileEndMsg(int32_t port, pf_window *window, uint32_t message)
{
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_SetFileEndMsg(port, window, message);
    return which == Library::PlayM4 ? PlayM4().PlayM4_SetFileEndMsg(port, window, message)
                                    : HxPlay().HXPlay_SetFileEndMsg(port, window, static_cast<uint16_t>(message));
}

int32_t LibraryApi::SetFileEndCallback(int32_t port, PortCallback callback, void *user)
{
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_SetFileEndCallBack(port, callback, user);
    return which == Library::PlayM4 ? PlayM4().PlayM4_SetFileEndCallback(port, callback, user)
                                    : HxPlay().HXPlay_SetFileEndCallBack(port, callback, user);
}

int32_t LibraryApi::RegisterDrawFun(int32_t port,
                                    void(PLAYAPI *callback)(int32_t, uint8_t *, int32_t, int32_t, int32_t, void *),
                                    void *user)
{
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_RigisterDrawFun(port, callback, user);
    return which == Library::PlayM4 ? PlayM4().PlayM4_RegisterDrawFun(port, callback, user)
                                    : HxPlay().HXPlay_RigisterDrawFun(port, callback, user);
}

int32_t LibraryApi::SetDisplayCapture(int32_t port, DisplayCapture *capture)
{
    if (capture)
        g_capture = capture;
    if (which == Library::PlayM4)
        return PlayM4().PlayM4_SetDisplayCallBack(port, capture ? &CaptureM4 : nullptr);
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_SetDisplayCallBack(port, capture ? &CaptureWithUser : nullptr, nullptr);
    return HxPlay().HXPlay_SetDisplayCallBack(port, capture ? &CaptureWithUser : nullptr, nullptr);
}

int32_t LibraryApi::GetJpeg(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written)
{
    if (which == Library::PlayM4) {
        PlayM4().PlayM4_SetJpegQuality(100);
        return PlayM4().PlayM4_GetJPEG(port, buffer, size, written);
    }
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_GetPicJPEG(port, buffer, size, written, 100);
    return HxPlay().HXPlay_GetPicJPEG(port, buffer, size, written, 100);
}

int32_t LibraryApi::GetBmp(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written)
{
    if (which == Library::TAPlay)
        return TaPlay().TAPlay_GetPicBMP(port, buffer, size, written);
    return which == Library::PlayM4 ? PlayM4().PlayM4_GetBMP(port, buffer, size, written)
                                    : HxPlay().HXPlay_GetPicBMP(port, buffer, size, written);
}

namespace {

// Fills a record the size the library declares, pre-set to a pattern so that
// the test sees whether the library zeroed the reserved fields.
template <typename Record, typename Fn>
int32_t FillRecord(Fn &&call, KeyFrameRecord *out)
{
    Record record;
    std::memset(&record, 0xA5, sizeof record);
    const int32_t result = call(&record);
    if (result) {
        out->filePos = record.filePos;
        out->frameNum = record.frameNum;
        out->frameTime = record.frameTime;
        out->reservedZero = true;
        for (const uint32_t r : record.reserved)
            out->reservedZero = out->reservedZero && r == 0;
    }
    return result;
}

}  // namespace

int32_t LibraryApi::KeyFramePos(int32_t port, uint32_t value, uint32_t type, bool next, KeyFrameRecord *record)
{
    if (which == Library::PlayM4)
        return FillRecord<PLAYM4_FRAME_POS>(
            [&](PLAYM4_FRAME_POS *pos) {
                return next ? PlayM4().PlayM4_GetNextKeyFramePos(port, value, type, pos)
                            : PlayM4().PlayM4_GetKeyFramePos(port, value, type, pos);
            },
            record);
    if (which == Library::TAPlay)
        return FillRecord<TAPLAY_FRAME_POS>(
            [&](TAPLAY_FRAME_POS *pos) {
                return next ? TaPlay().TAPlay_GetNextKeyFramePos(port, value, type, pos)
                            : TaPlay().TAPlay_GetKeyFramePos(port, value, type, pos);
            },
            record);
    return FillRecord<HXPLAY_FRAME_POS>(
        [&](HXPLAY_FRAME_POS *pos) {
            return next ? HxPlay().HXPlay_GetNextKeyFramePos(port, value, type, pos)
                        : HxPlay().HXPlay_GetKeyFramePos(port, value, type, pos);
        },
        record);
}

}  // namespace playback_test

/*
 * Loads the five playback libraries at first use and exposes them to tests through one LibraryApi
 * record per library. PlayM4(), HxPlay() and the other loaders resolve each library's exports into
 * its own table. Loaded() then copies the entry points common to all five into a LibraryApi; their
 * signatures are checked at compile time to match. LibraryApi methods dispatch on `which`: PlayM4
 * calls go to its own exports, while the series libraries go through SERIES_CALL and take port
 * numbers from a per-library TestPorts table. One global DisplayCapture pointer receives what the
 * display callbacks report.
 */
#include "LibraryApi.h"

#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace playback_test {

namespace {

// The shared entry points really are the same in every library.
#define LIBRARY_SAME_SIGNATURE(name) \
    static_assert(std::is_same_v<decltype(&::PlayM4_##name), decltype(&::HXPlay_##name)>, #name); \
    static_assert(std::is_same_v<decltype(&::PlayM4_##name), decltype(&::PLAY_##name)>, #name); \
    static_assert(std::is_same_v<decltype(&::PlayM4_##name), decltype(&::XMPlay_##name)>, #name); \
    static_assert(std::is_same_v<decltype(&::PlayM4_##name), decltype(&::TAPlay_##name)>, #name);
// Expands to four static_asserts for every common entry, and a mismatch fails the build with the
// entry's name as the message. This is what lets Loaded() store any library's pointer in the same
// LibraryApi field.
LIBRARY_COMMON_ENTRIES(LIBRARY_SAME_SIGNATURE)
#undef LIBRARY_SAME_SIGNATURE

template <typename Api>
void Bind(Api &api, const char *dll)
{
    // Runs before LoadLibrary on every bind. A failed load leaves module at 0, which each caller
    // checks before resolving any export.
    SetLibraryFolder(PLAYBACK_LIBRARY_FOLDER);
    api.module = LoadLibrary(dll);
}

// Shared by every port and library: the display callbacks carry no pointer of their own, so they
// write into whatever SetDisplayCapture stored last.
std::atomic<DisplayCapture *> g_capture{nullptr};

void Capture(int32_t size, int32_t width, int32_t height, int32_t type)
{
    // Null until SetDisplayCapture first stores a capture; until then each frame report is
    // dropped.
    DisplayCapture *capture = g_capture.load();
    if (!capture)
        return;
    capture->width = width;
    capture->height = height;
    capture->size = size;
    capture->type = type;
    // Counting reports lets a test tell whether the display callback fired at all, and how often.
    ++capture->calls;
}

// PlayM4's callback shape ends in an int32_t where the series shape ends in a void*. Both forward
// only size, width, height and type.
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
    // Scans upward from 0 and marks the lowest port that is neither taken nor PLAYAPI_PROBE_PORT.
    // Once every other port is taken it returns false and leaves *port unchanged. For example,
    // with ports 0 and 1 held and 2 not the probe port, the next Take yields 2.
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
    // Rejects ports that are out of range or not currently taken, so freeing the same port twice
    // returns false the second time.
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

// Each series library has its own table, so their port numbers are independent: the same number
// can be held in HXPLAY and DHPLAY at once.
TestPorts &HxPorts()
{
    static TestPorts ports;
    return ports;
}

TestPorts &DhPorts()
{
    static TestPorts ports;
    return ports;
}

TestPorts &XmPorts()
{
    static TestPorts ports;
    return ports;
}

TestPorts &TaPorts()
{
    static TestPorts ports;
    return ports;
}

}  // namespace

PlayM4Api &PlayM4()
{
    static PlayM4Api api = [] {
        PlayM4Api a;
        // If the DLL did not load, the table is returned with no export resolved; Loaded() reports
        // this through `loaded`.
        Bind(a, "PlayM4.dll");
        if (a.module == 0)
            return a;
#define PLAYM4_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
        // Each export is looked up by its own name. A failed lookup leaves that member null and
        // adds to missing, so tests can check entries one by one.
        PLAYM4_EXPORTS(PLAYM4_API_BIND)
#undef PLAYM4_API_BIND
        a.PlayerExt_GetTable =
            reinterpret_cast<decltype(a.PlayerExt_GetTable)>(GetProcAddress(a.module, "PlayerExt_GetTable"));
        // PlayerExt_GetTable is resolved outside the export list but counts towards missing just
        // the same.
        if (!a.PlayerExt_GetTable)
            ++a.missing;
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
        // Names passed to the skip macro expand to nothing, so they are never looked up and never
        // count as missing.
        HXPLAY_EXPORTS(HXPLAY_API_BIND, HXPLAY_API_SKIP)
#undef HXPLAY_API_BIND
        a.PlayerExt_GetTable =
            reinterpret_cast<decltype(a.PlayerExt_GetTable)>(GetProcAddress(a.module, "PlayerExt_GetTable"));
        if (!a.PlayerExt_GetTable)
            ++a.missing;
        return a;
    }();
    return api;
}

DhPlayApi &DhPlay()
{
    static DhPlayApi api = [] {
        DhPlayApi a;
        Bind(a, "DHPLAY.DLL");
        if (a.module == 0)
            return a;
#define DHPLAY_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
#define DHPLAY_API_SKIP(name)
        DHPLAY_EXPORTS(DHPLAY_API_BIND, DHPLAY_API_SKIP)
#undef DHPLAY_API_BIND
        a.PlayerExt_GetTable =
            reinterpret_cast<decltype(a.PlayerExt_GetTable)>(GetProcAddress(a.module, "PlayerExt_GetTable"));
        if (!a.PlayerExt_GetTable)
            ++a.missing;
        return a;
    }();
    return api;
}

XmPlayApi &XmPlay()
{
    static XmPlayApi api = [] {
        XmPlayApi a;
        Bind(a, "XMPLAY.DLL");
        if (a.module == 0)
            return a;
#define XMPLAY_API_BIND(name)                                                        \
    a.name = reinterpret_cast<decltype(a.name)>(GetProcAddress(a.module, #name)); \
    if (!a.name)                                                                  \
        ++a.missing;
#define XMPLAY_API_SKIP(name)
        XMPLAY_EXPORTS(XMPLAY_API_BIND, XMPLAY_API_SKIP)
#undef XMPLAY_API_BIND
        a.PlayerExt_GetTable =
            reinterpret_cast<decltype(a.PlayerExt_GetTable)>(GetProcAddress(a.module, "PlayerExt_GetTable"));
        if (!a.PlayerExt_GetTable)
            ++a.missing;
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
        // Here the third group of names is bound the same way as the first.
        TAPLAY_EXPORTS(TAPLAY_API_BIND, TAPLAY_API_SKIP, TAPLAY_API_BIND)
#undef TAPLAY_API_BIND
        a.PlayerExt_GetTable =
            reinterpret_cast<decltype(a.PlayerExt_GetTable)>(GetProcAddress(a.module, "PlayerExt_GetTable"));
        if (!a.PlayerExt_GetTable)
            ++a.missing;
#undef TAPLAY_API_SKIP
        return a;
    }();
    return api;
}

const char *LibraryName(Library library)
{
    switch (library) {
    case Library::PlayM4: return "PlayM4";
    case Library::HXPLAY: return "HXPLAY";
    case Library::DHPLAY: return "DHPLAY";
    case Library::XMPLAY: return "XMPLAY";
    case Library::TAPlay: return "TAPlay";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// The series libraries share their names after the prefix: one call for
// whichever of them `which` is.
#define SERIES_CALL(name, arguments)                                  \
    (which == Library::HXPLAY   ? HxPlay().HXPlay_##name arguments    \
     : which == Library::DHPLAY ? DhPlay().PLAY_##name arguments      \
     : which == Library::XMPLAY ? XmPlay().XMPlay_##name arguments    \
                                : TaPlay().TAPlay_##name arguments)

namespace {

// Like SERIES_CALL, the default covers any other value, PlayM4 included. Every caller handles
// PlayM4 first, so neither fallback is reached for it.
TestPorts &SeriesPorts(Library which)
{
    switch (which) {
    case Library::DHPLAY: return DhPorts();
    case Library::XMPLAY: return XmPorts();
    case Library::TAPlay: return TaPorts();
    default: return HxPorts();
    }
}

}  // namespace

LibraryApi &Loaded(Library library)
{
    // All five statics sit before the switch, so the first call of Loaded loads and resolves every
    // library, whichever one is asked for. The order is PlayM4, HXPLAY, DHPLAY, TAPlay, XMPLAY.
    static LibraryApi m4 = [] {
        LibraryApi l;
        PlayM4Api &a = PlayM4();
        l.which = Library::PlayM4;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        // The extension table is fetched once here and kept for the life of the process; it is
        // nullptr when the export was not found.
        l.extension = a.PlayerExt_GetTable ? a.PlayerExt_GetTable() : nullptr;
        // PlayM4 sets unknown to all bits set, while every series library sets it to 0.
        l.unknown = 0xFFFFFFFFu;
// Copies each common entry by its prefixed name; the static_asserts above guarantee the pointer
// types match.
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
        l.extension = a.PlayerExt_GetTable ? a.PlayerExt_GetTable() : nullptr;
        l.unknown = 0;
#define LIBRARY_API_FROM_HX(name) l.name = a.HXPlay_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_HX)
#undef LIBRARY_API_FROM_HX
        return l;
    }();
    static LibraryApi dh = [] {
        LibraryApi l;
        DhPlayApi &a = DhPlay();
        l.which = Library::DHPLAY;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        l.extension = a.PlayerExt_GetTable ? a.PlayerExt_GetTable() : nullptr;
        l.unknown = 0;
#define LIBRARY_API_FROM_DH(name) l.name = a.PLAY_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_DH)
#undef LIBRARY_API_FROM_DH
        return l;
    }();
    static LibraryApi ta = [] {
        LibraryApi l;
        TaPlayApi &a = TaPlay();
        l.which = Library::TAPlay;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        l.extension = a.PlayerExt_GetTable ? a.PlayerExt_GetTable() : nullptr;
        l.unknown = 0;
#define LIBRARY_API_FROM_TA(name) l.name = a.TAPlay_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_TA)
#undef LIBRARY_API_FROM_TA
        return l;
    }();
    static LibraryApi xm = [] {
        LibraryApi l;
        XmPlayApi &a = XmPlay();
        l.which = Library::XMPLAY;
        l.loaded = a.module != 0;
        l.missing = a.missing;
        l.extension = a.PlayerExt_GetTable ? a.PlayerExt_GetTable() : nullptr;
        l.unknown = 0;
#define LIBRARY_API_FROM_XM(name) l.name = a.XMPlay_##name;
        LIBRARY_COMMON_ENTRIES(LIBRARY_API_FROM_XM)
#undef LIBRARY_API_FROM_XM
        return l;
    }();
    switch (library) {
    case Library::PlayM4: return m4;
    case Library::HXPLAY: return hx;
    case Library::DHPLAY: return dh;
    case Library::XMPLAY: return xm;
    case Library::TAPlay: return ta;
    }
    // Fallback for a value outside the enumerators.
    return m4;
}

// PlayM4 hands out its own port and reports success as nonzero. The series libraries get their
// number from the test's table instead.
bool LibraryApi::GetPort(int32_t *port)
{
    if (which == Library::PlayM4)
        return PlayM4().PlayM4_GetPort(port) != 0;
    return SeriesPorts(which).Take(port);
}

bool LibraryApi::FreePort(int32_t port)
{
    if (which == Library::PlayM4)
        return PlayM4().PlayM4_FreePort(port) != 0;
    // A port this table never handed out fails before any library call, so the resets below run
    // only on ports the test owned.
    if (!SeriesPorts(which).Give(port))
        return false;
    // As PlayM4_FreePort: whatever was open closes, registrations are dropped.
    SERIES_CALL(CloseFile, (port));
    SERIES_CALL(CloseStream, (port));
    SERIES_CALL(SetFileEndCallBack, (port, nullptr, nullptr));
    SERIES_CALL(SetFileRefCallBack, (port, nullptr, nullptr));
    SERIES_CALL(SetFileEndMsg, (port, nullptr, 0));
    SERIES_CALL(SetDisplayCallBack, (port, nullptr, nullptr));
    SERIES_CALL(RigisterDrawFun, (port, nullptr, nullptr));
    SERIES_CALL(SetColor, (port, 0, 64, 64, 64, 64));
    // The whole picture: HXPLAY's switch disables the region, the others' enable it.
    SERIES_CALL(SetDisplayRegion, (port, 0, nullptr, nullptr, which == Library::HXPLAY ? -1 : 0));
    SERIES_CALL(SetVolume, (port, 0xFFFF));
    SERIES_CALL(SetDisplayType, (port, PLAYAPI_DISPLAY_NORMAL));
    SERIES_CALL(SetPicQuality, (port, 1));
    SERIES_CALL(StopSoundShare, (port));
    // The reset calls' results are not checked; true means only that the table released the port.
    return true;
}

uint32_t LibraryApi::GetSdkVersion()
{
    return which == Library::PlayM4 ? PlayM4().PlayM4_GetSDKVersion() : SERIES_CALL(GetSdkVersion, ());
}

int32_t LibraryApi::SetFileEndMsg(int32_t port, pf_window *window, uint32_t message)
{
    if (which == Library::PlayM4)
        return PlayM4().PlayM4_SetFileEndMsg(port, window, message);
    if (which == Library::HXPLAY)  // its message number is 16-bit
        return HxPlay().HXPlay_SetFileEndMsg(port, window, static_cast<uint16_t>(message));
    return SERIES_CALL(SetFileEndMsg, (port, window, message));
}

int32_t LibraryApi::SetFileEndCallback(int32_t port, PortCallback callback, void *user)
{
    return which == Library::PlayM4 ? PlayM4().PlayM4_SetFileEndCallback(port, callback, user)
                                    : SERIES_CALL(SetFileEndCallBack, (port, callback, user));
}

int32_t LibraryApi::RegisterDrawFun(int32_t port,
                                    void(PLAYAPI *callback)(int32_t, uint8_t *, int32_t, int32_t, int32_t, void *),
                                    void *user)
{
    return which == Library::PlayM4 ? PlayM4().PlayM4_RegisterDrawFun(port, callback, user)
                                    : SERIES_CALL(RigisterDrawFun, (port, callback, user));
}

int32_t LibraryApi::SetDisplayCapture(int32_t port, DisplayCapture *capture)
{
    // Only a non-null capture replaces g_capture. It is stored before the callback is registered,
    // so the first report already finds it. Passing null unregisters the callback and leaves
    // g_capture as it was.
    if (capture)
        g_capture = capture;
    if (which == Library::PlayM4)
        return PlayM4().PlayM4_SetDisplayCallBack(port, capture ? &CaptureM4 : nullptr);
    // No user pointer is passed because Capture reads the global, not the callback's last
    // argument.
    return SERIES_CALL(SetDisplayCallBack, (port, capture ? &CaptureWithUser : nullptr, nullptr));
}

int32_t LibraryApi::GetJpeg(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written)
{
    if (which == Library::PlayM4) {
        // PlayM4 takes the quality through a separate call with no port, so it is set before every
        // grab. The series libraries take it as the last argument instead.
        PlayM4().PlayM4_SetJpegQuality(100);
        return PlayM4().PlayM4_GetJPEG(port, buffer, size, written);
    }
    return SERIES_CALL(GetPicJPEG, (port, buffer, size, written, 100));
}

int32_t LibraryApi::GetBmp(int32_t port, uint8_t *buffer, uint32_t size, uint32_t *written)
{
    return which == Library::PlayM4 ? PlayM4().PlayM4_GetBMP(port, buffer, size, written)
                                    : SERIES_CALL(GetPicBMP, (port, buffer, size, written));
}

namespace {

// Fills a record the size the library declares, pre-set to a pattern so that
// the test sees whether the library zeroed the reserved fields.
template <typename Record, typename Fn>
int32_t FillRecord(Fn &&call, KeyFrameRecord *out)
{
    Record record;
    // Every byte starts as 0xA5, so a reserved word the library leaves untouched reads 0xA5A5A5A5
    // and clears reservedZero.
    std::memset(&record, 0xA5, sizeof record);
    const int32_t result = call(&record);
    // On a zero result nothing is copied and *out keeps whatever it held.
    if (result) {
        out->filePos = record.filePos;
        out->frameNum = record.frameNum;
        out->frameTime = record.frameTime;
        out->reservedZero = true;
        // reservedZero stays true only if every reserved word is 0; reserved words {0, 0xA5A5A5A5}
        // give false.
        for (const uint32_t r : record.reserved)
            out->reservedZero = out->reservedZero && r == 0;
    }
    return result;
}

}  // namespace

// `next` selects GetNextKeyFramePos over GetKeyFramePos, and value and type pass through
// unchanged. Each library fills its own record type, and HXPLAY takes the final branch.
int32_t LibraryApi::KeyFramePos(int32_t port, uint32_t value, uint32_t type, bool next, KeyFrameRecord *record)
{
    if (which == Library::PlayM4)
        return FillRecord<PLAYM4_FRAME_POS>(
            [&](PLAYM4_FRAME_POS *pos) {
                return next ? PlayM4().PlayM4_GetNextKeyFramePos(port, value, type, pos)
                            : PlayM4().PlayM4_GetKeyFramePos(port, value, type, pos);
            },
            record);
    if (which == Library::DHPLAY)
        return FillRecord<DHPLAY_FRAME_POS>(
            [&](DHPLAY_FRAME_POS *pos) {
                return next ? DhPlay().PLAY_GetNextKeyFramePos(port, value, type, pos)
                            : DhPlay().PLAY_GetKeyFramePos(port, value, type, pos);
            },
            record);
    if (which == Library::TAPlay)
        return FillRecord<TAPLAY_FRAME_POS>(
            [&](TAPLAY_FRAME_POS *pos) {
                return next ? TaPlay().TAPlay_GetNextKeyFramePos(port, value, type, pos)
                            : TaPlay().TAPlay_GetKeyFramePos(port, value, type, pos);
            },
            record);
    if (which == Library::XMPLAY)
        return FillRecord<XMPLAY_FRAME_POS>(
            [&](XMPLAY_FRAME_POS *pos) {
                return next ? XmPlay().XMPlay_GetNextKeyFramePos(port, value, type, pos)
                            : XmPlay().XMPlay_GetKeyFramePos(port, value, type, pos);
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

/*
 * Loads one of three playback libraries by name, binds its exported functions into the
 * BenchLibrary members by prefix plus function name, and sets up a port. PlayM4 asks the library
 * for its port; the other two use port 0. Each library's display callback records the picture's
 * time stamp in the process-wide DisplayLog, along with its arrival time, and LogDisplay turns
 * that callback on and off. ReleasePort undoes the port and display set-up that Load did. A mutex
 * guards DisplayLog's two vectors, so Add can run alongside Clear and the copying readers.
 */
#include "BenchLibrary.h"

#include "playback/include/DHPLAY.h"
#include "DynamicLibrary.h"
#include "playback/include/HXPLAY.h"
#include "playback/include/PlayM4.h"

namespace {

// Of all the callback's arguments, only the time stamp (the sixth) is kept.
void PLAYAPI OnPlayM4Picture(int32_t, const uint8_t *, int32_t, int32_t, int32_t, int32_t timeStamp, int32_t,
                             int32_t)
{
    DisplayLog::Instance().Add(timeStamp);
}

void PLAYAPI OnHxPicture(int32_t, const uint8_t *, int32_t, int32_t, int32_t, int32_t timeStamp, int32_t, void *)
{
    DisplayLog::Instance().Add(timeStamp);
}

// Casts the looked-up symbol to the member's own pointer type; it returns false when the library
// does not export that name.
template <typename F>
bool Bind(HMODULE module, F &function, const std::string &name)
{
    function = reinterpret_cast<F>(GetProcAddress(module, name.c_str()));
    return function != nullptr;
}

}  // namespace

const char *PlaybackLibraryFolder() { return PLAYBACK_LIBRARY_FOLDER; }

// Chooses the file and the export prefix; an unknown name fails before anything is loaded.
bool BenchLibrary::Load(const std::string &which)
{
    name = which;
    SetLibraryFolder(PLAYBACK_LIBRARY_FOLDER);
    std::string prefix;
    if (which == "PlayM4") {
        module_ = LoadLibrary("PlayM4.dll");
        prefix = "PlayM4_";
    } else if (which == "HXPLAY") {
        module_ = LoadLibrary("HXPLAY.DLL");
        prefix = "HXPlay_";
    } else if (which == "DHPLAY") {
        module_ = LoadLibrary("DHPLAY.DLL");
        prefix = "PLAY_";
    } else {
        return false;
    }
    if (!module_)
        return false;
    // Every one of these must bind, and && stops at the first missing export, so a false result
    // may leave later members unbound.
    bool ok = Bind(module_, OpenFile, prefix + "OpenFile") && Bind(module_, CloseFile, prefix + "CloseFile") &&
              Bind(module_, Play, prefix + "Play") && Bind(module_, Stop, prefix + "Stop") &&
              Bind(module_, Pause, prefix + "Pause") && Bind(module_, Fast, prefix + "Fast") &&
              Bind(module_, OneByOne, prefix + "OneByOne") && Bind(module_, OneByOneBack, prefix + "OneByOneBack") &&
              Bind(module_, GetCurrentFrameNum, prefix + "GetCurrentFrameNum") &&
              Bind(module_, SetCurrentFrameNum, prefix + "SetCurrentFrameNum") &&
              Bind(module_, GetPlayedTimeEx, prefix + "GetPlayedTimeEx") &&
              Bind(module_, GetFileTotalFrames, prefix + "GetFileTotalFrames") &&
              Bind(module_, GetCurrentFrameRate, prefix + "GetCurrentFrameRate") &&
              Bind(module_, GetPictureSize, prefix + "GetPictureSize") &&
              Bind(module_, setDisplayCallback_, prefix + "SetDisplayCallBack");
    // Only PlayM4 binds GetPort/FreePort, so it is the only case that later frees a port.
    if (which == "PlayM4") {
        ok = ok && Bind(module_, SetFileEndCallback, "PlayM4_SetFileEndCallback") &&
             Bind(module_, getPort_, "PlayM4_GetPort") && Bind(module_, freePort_, "PlayM4_FreePort");
        if (ok) {
            int32_t(PLAYAPI * setJpegQuality)(int32_t) = nullptr;
            if (Bind(module_, setJpegQuality, "PlayM4_SetJpegQuality"))
                setJpegQuality(100);  // as the player's binding does
            // GetPort returns nonzero on success and writes the port number into `port`.
            ok = getPort_(&port) != 0;
        }
    } else if (which == "DHPLAY") {
        // Port 0, as the DH engine plays; the display needs no per-port set-up.
        ok = ok && Bind(module_, SetFileEndCallback, "PLAY_SetFileEndCallBack");
        if (ok)
            port = 0;
    } else {
        // HXPLAY needs its display initialised on port 0 before playing; the release function is
        // bound here so that ReleasePort can undo it.
        ok = ok && Bind(module_, SetFileEndCallback, "HXPlay_SetFileEndCallBack") &&
             Bind(module_, initDisplay_, "HXPlay_InitDDrawEx") &&
             Bind(module_, releaseDisplay_, "HXPlay_RealeseDDrawEx");
        if (ok) {
            port = 0;
            initDisplay_(port);
        }
    }
    return ok;
}

// A negative port means it is already released, so a second call does nothing; each release step
// runs only if its function was bound.
void BenchLibrary::ReleasePort()
{
    if (port < 0)
        return;
    if (freePort_)
        freePort_(port);
    if (releaseDisplay_)
        releaseDisplay_(port);
    port = -1;
}

bool BenchLibrary::LogDisplay(bool on)
{
    if (name == "PlayM4") {
        // setDisplayCallback_ is stored as one pointer type and cast back to each library's own
        // signature: PlayM4's callback takes no user pointer, while the other two take a void*
        // user argument, passed here as nullptr.
        auto set = reinterpret_cast<decltype(&PlayM4_SetDisplayCallBack)>(setDisplayCallback_);
        return set(port, on ? &OnPlayM4Picture : nullptr) != 0;
    }
    if (name == "DHPLAY") {
        auto set = reinterpret_cast<decltype(&PLAY_SetDisplayCallBack)>(setDisplayCallback_);
        return set(port, on ? &OnHxPicture : nullptr, nullptr) != 0;
    }
    auto set = reinterpret_cast<decltype(&HXPlay_SetDisplayCallBack)>(setDisplayCallback_);
    return set(port, on ? &OnHxPicture : nullptr, nullptr) != 0;
}

DisplayLog &DisplayLog::Instance()
{
    static DisplayLog log;
    return log;
}

void DisplayLog::Add(int32_t timeStampMs)
{
    // The arrival time is taken before the lock, so waiting for the mutex does not delay the
    // recorded time.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    stamps_.push_back(timeStampMs);
    arrivals_.push_back(now);
}

void DisplayLog::Clear()
{
    std::lock_guard lock(mutex_);
    stamps_.clear();
    arrivals_.clear();
    // Reserves 65536 entries so that appends from the callback rarely reallocate while a
    // measurement runs.
    stamps_.reserve(1 << 16);
    arrivals_.reserve(1 << 16);
}

std::vector<int32_t> DisplayLog::TimeStamps() const
{
    // Returns a copy made under the lock, so the caller can read it while callbacks keep adding
    // entries.
    std::lock_guard lock(mutex_);
    return stamps_;
}

std::vector<std::chrono::steady_clock::time_point> DisplayLog::Arrivals() const
{
    std::lock_guard lock(mutex_);
    return arrivals_;
}

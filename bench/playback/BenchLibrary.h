// One playback library (libPlayM4.so or libHXPLAY.so), loaded as the player
// loads it, behind the operations the benchmark uses. The two export the same
// operations under their own prefixes; only port handling and the display
// callback's last argument differ.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "playback/include/pf_window.h"
#include "WinTypes.h"
#include "playback/include/playapi.h"

struct BenchLibrary {
    std::string name;  // "PlayM4", "HXPLAY" or "DHPLAY"
    int32_t port = -1;

    int32_t(PLAYAPI *OpenFile)(int32_t, const char *) = nullptr;
    int32_t(PLAYAPI *CloseFile)(int32_t) = nullptr;
    int32_t(PLAYAPI *Play)(int32_t, pf_window *) = nullptr;
    int32_t(PLAYAPI *Stop)(int32_t) = nullptr;
    int32_t(PLAYAPI *Pause)(int32_t, int32_t) = nullptr;
    int32_t(PLAYAPI *Fast)(int32_t) = nullptr;
    int32_t(PLAYAPI *OneByOne)(int32_t) = nullptr;
    int32_t(PLAYAPI *OneByOneBack)(int32_t) = nullptr;
    uint32_t(PLAYAPI *GetCurrentFrameNum)(int32_t) = nullptr;
    int32_t(PLAYAPI *SetCurrentFrameNum)(int32_t, uint32_t) = nullptr;
    uint32_t(PLAYAPI *GetPlayedTimeEx)(int32_t) = nullptr;
    uint32_t(PLAYAPI *GetFileTotalFrames)(int32_t) = nullptr;
    uint32_t(PLAYAPI *GetCurrentFrameRate)(int32_t) = nullptr;
    int32_t(PLAYAPI *GetPictureSize)(int32_t, int32_t *, int32_t *) = nullptr;
    int32_t(PLAYAPI *SetFileEndCallback)(int32_t, void(PLAYAPI *)(int32_t, void *), void *) = nullptr;

    // Loads "PlayM4", "HXPLAY" or "DHPLAY" from the build's library folder and
    // takes a port (PlayM4: GetPort; HXPLAY: port 0 and its display set-up;
    // DHPLAY: port 0).
    bool Load(const std::string &which);
    void ReleasePort();
    // Routes every decoded picture to DisplayLog (or stops doing so).
    bool LogDisplay(bool on);

private:
    HMODULE module_ = 0;
    int32_t(PLAYAPI *getPort_)(int32_t *) = nullptr;
    int32_t(PLAYAPI *freePort_)(int32_t) = nullptr;
    int32_t(PLAYAPI *initDisplay_)(int32_t) = nullptr;
    int32_t(PLAYAPI *releaseDisplay_)(int32_t) = nullptr;
    void *setDisplayCallback_ = nullptr;
};

// What the display callback saw: each picture's time stamp (ms) and when it
// came, in arrival order.
struct DisplayLog {
    static DisplayLog &Instance();
    void Add(int32_t timeStampMs);
    void Clear();
    std::vector<int32_t> TimeStamps() const;
    std::vector<std::chrono::steady_clock::time_point> Arrivals() const;

private:
    mutable std::mutex mutex_;
    std::vector<int32_t> stamps_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

// The libraries' folder in the build (set at compile time).
const char *PlaybackLibraryFolder();

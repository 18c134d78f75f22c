// Test-side handle on a fake playback library that a binding unit loaded.
//
// The fakes (built from FakePlaybackLibrary.cpp) export every entry point of
// their library's header, record each call and answer from a script:
// - every entry answers 1 unless scripted (float results: the scripted value
//   in millionths);
// - out-parameters are left untouched unless scripted;
// - callbacks registered through an entry are kept with their user value,
//   per registering entry; a null callback removes the registration.
// The helper reaches the fake through a few extra exports (Fake_*) that only
// fakes have.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "FakeCall.h"
#include "WinTypes.h"

class FakeLibrary {
public:
    // The handle the binding unit loaded (e.g. HXPLAY::HXPlayHandle). Throws
    // std::runtime_error when it is no fake library.
    explicit FakeLibrary(HMODULE module);

    void Reset();  // forget calls, scripts and callbacks

    // The answer of every later call of the entry.
    void SetResult(const std::string &entry, int64_t value);
    // Answered one per call first, then SetResult's value (or 1).
    void QueueResults(const std::string &entry, std::vector<int64_t> values);
    // Written, in order, to the entry's non-null int32/uint32 out-pointer
    // arguments (GetPictureSize w, h; GetColor 4 values; the port of
    // PlayM4_GetPort; ...). Extra values are ignored, missing ones leave the
    // later pointers untouched.
    void SetOutInts(const std::string &entry, std::vector<int32_t> values);
    // Copied into the entry's first buffer or record argument (key-frame
    // record, JPEG/BMP buffer, text buffer), never more than the caller's
    // buffer holds (its size argument, or the record's size); the entry's
    // size out-parameter after the buffer, where it has one, is set to
    // bytes.size().
    void SetOutBytes(const std::string &entry, std::vector<uint8_t> bytes);

    std::vector<FakeCall> Calls() const;
    std::vector<std::string> CallNames() const;
    int Count(const std::string &entry) const;

    // Calls the registered file-end callback(s) with (port, user value) from a
    // new thread and waits for it to finish. Answers how many were called.
    int FireFileEnd(int32_t port);
    // The same for the file-index callback(s).
    int FireFileRef(int32_t port);
    // The thread of the last Fire* call (a default id before any).
    std::thread::id LastCallbackThread() const;

private:
    void *Resolve(const char *name) const;

    HMODULE FModule;
};

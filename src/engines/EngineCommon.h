// Mechanisms every engine repeats around its own library calls. Each engine
// still makes its calls itself, in its own order and under its own guards;
// these helpers only take the values (or callables) it hands them.
#pragma once

#include <cstdint>

#include "ClipCopy.h"
#include "playback/include/pf_window.h"

// A library that never reports an empty source buffer must not hold the
// caller in ResetSourceBuffer for ever: this many resets at most.
constexpr int kMaxSourceBufferResets = 1000;

// Seconds to a library's milliseconds, wrapping as its 32-bit argument does
// (no signed overflow on the way).
inline uint32_t SecondsToMilliseconds(int32_t seconds)
{
    return static_cast<uint32_t>(static_cast<int64_t>(seconds) * 1000);
}

// Resets the source buffer while `remaining()` answers bytes left, until a
// `reset()` fails or kMaxSourceBufferResets rounds have run. Answers the last
// reset's result: false when the buffer was empty to begin with.
template <typename Remaining, typename Reset>
bool ResetSourceBufferUntilEmpty(Remaining remaining, Reset reset)
{
    bool resetDone = false;
    for (int round = 0; round < kMaxSourceBufferResets && remaining() != 0; ++round) {
        resetDone = reset();
        if (!resetDone)
            break;
    }
    return resetDone;
}

// The libraries' last error after a stream open refused because the port
// still holds an open stream.
constexpr uint32_t kLastErrorPortBusy = 2;

// Opens a stream through `open`; when the port is busy (`lastError()`
// answers kLastErrorPortBusy) and `closeStream()` frees it, opens once more.
template <typename Open, typename LastError, typename CloseStream>
bool OpenStreamFreeingBusyPort(Open open, LastError lastError, CloseStream closeStream)
{
    bool opened = open();
    if (!opened && lastError() == kLastErrorPortBusy && closeStream())
        opened = open();
    return opened;
}

// Converts the four colour values a library filled in to percent, only when
// it answered success (`read`); a refused read leaves them as they are.
// Answers `read`.
bool ColoursToPercentIfRead(bool read, int32_t &brightness, int32_t &contrast, int32_t &saturation, int32_t &hue);

// Scales `rect` from the video window's pixels to the picture's, given the
// picture size and the window's client rectangle. An empty client area gives
// no scale: answers false and leaves `rect` alone.
bool ScaleRegionToPicture(pf_rect &rect, int32_t pictureWidth, int32_t pictureHeight, const pf_rect &client);

// The stretch SaveClip copies, from the file head length and the file offsets
// of two key-frame records. Without a start key frame (`startFound` false)
// the clip starts right after the file head, so the head is not copied twice.
ClipRange KeyFrameClipRange(uint32_t headLength, bool startFound, int32_t startFilePos, int32_t endFilePos);

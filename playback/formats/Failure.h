// Why an open, a seek or a snapshot failed, as a value: a code a caller can
// act on and a short text in plain words. A reader that refuses a file says
// why in one; the pipeline keeps it (adding its own reasons: no picture in
// time, no decoder); the API layer keeps the last one per port, hands it out
// through the extension table and is the one place that writes it to the
// debug sink, so that a failure is told once however far it climbs.
//
// The codes are the extension table's PLAYEXT_FAILURE_* (playext.h), value
// for value: they cross the libraries' C interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace playback {

enum class FailureCode : int32_t {
    None = 0,
    // Opening.
    NotARecording = 1,  // no reader knows the bytes
    Damaged = 2,        // a recording's head, but nothing after it gives a first picture
    Truncated = 3,      // a recording's head, but the data ends before its first picture
    Unreadable = 4,     // the file cannot be opened or read
    Empty = 5,          // no bytes, or nothing but zeros
    NoVideo = 6,        // a container without video (sound only, or no streams)
    NoDecoder = 7,      // video in a coding this library cannot decode
    Timeout = 8,        // the picture asked for did not come in time
    // Seeking.
    OutOfRange = 9,     // a position outside the recording
    NotSeekable = 10,   // a stream, or a recording whose frames cannot be found by position
    NotReady = 11,      // the answer needs the part of the frame index still being read
    Undecodable = 12,   // no picture could be shown at the position
    // Snapshots.
    NoPicture = 13,      // nothing on display yet
    EncodeFailed = 14,   // the picture could not be encoded
    WriteFailed = 15,    // the picture file could not be written
    BufferTooSmall = 16,  // the caller's buffer cannot hold the picture
    // Any call.
    BadArgument = 17,  // a value the call does not take
};

struct Failure {
    FailureCode code = FailureCode::None;
    std::string text;  // plain words, no newline; empty: the code's own words say it

    explicit operator bool() const { return code != FailureCode::None; }
};

// The code's own words ("damaged before its first picture").
const char *FailureWords(FailureCode code);

// The failure in one line: the code's words, then the text in brackets.
std::string Describe(const Failure &failure);

// A failure whose text is printf-formatted (cut at a few hundred characters).
Failure MakeFailure(FailureCode code, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Records `failure` where the caller asked for it (`why` may be null).
inline void RecordFailure(Failure *why, Failure failure)
{
    if (why)
        *why = std::move(failure);
}

}  // namespace playback

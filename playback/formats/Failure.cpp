/*
 * Turns a FailureCode into fixed plain words and builds Failure values from printf-style text.
 * Describe joins those words with the failure's own text, and MakeFailure formats that text into a
 * fixed local buffer before wrapping it with its code.
 */
#include "Failure.h"

#include <cstdarg>
#include <cstdio>

namespace playback {

const char *FailureWords(FailureCode code)
{
    switch (code) {
    case FailureCode::None: return "no failure";
    case FailureCode::NotARecording: return "not a recording this library knows";
    case FailureCode::Damaged: return "damaged before its first picture";
    case FailureCode::Truncated: return "cut short before its first picture";
    case FailureCode::Unreadable: return "cannot be read";
    case FailureCode::Empty: return "empty";
    case FailureCode::NoVideo: return "no video in it";
    case FailureCode::NoDecoder: return "its video cannot be decoded";
    case FailureCode::Timeout: return "no picture in time";
    case FailureCode::OutOfRange: return "outside the recording";
    case FailureCode::NotSeekable: return "cannot be sought";
    case FailureCode::NotReady: return "the frame index is still being read";
    case FailureCode::Undecodable: return "no picture could be shown there";
    case FailureCode::NoPicture: return "no picture on display";
    case FailureCode::EncodeFailed: return "the picture could not be encoded";
    case FailureCode::WriteFailed: return "the picture file could not be written";
    case FailureCode::BufferTooSmall: return "the buffer is too small";
    case FailureCode::BadArgument: return "a value the call does not take";
    }
    // Reached only for a number that names no FailureCode, since every named code returns above.
    return "failed";
}

std::string Describe(const Failure &failure)
{
    std::string line = FailureWords(failure.code);
    // With empty text the line is the words alone: {Damaged, ""} gives "damaged before its first
    // picture"; with text "no sync" it gives "damaged before its first picture (no sync)".
    if (!failure.text.empty())
        line += " (" + failure.text + ")";
    return line;
}

Failure MakeFailure(FailureCode code, const char *format, ...)
{
    // vsnprintf writes at most 319 characters plus the terminator, so a longer message is cut
    // there rather than written past the buffer.
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return Failure{code, text};
}

}  // namespace playback

// The 30-minute recordings of the long-recording tests, made once per test
// program: a 20-second clip (176x144, 25 fps, a key frame every 50 frames,
// no B-frames) repeated 90 times by stream copy, so that frame n shows the
// clip's frame n % 500. At about 1 Mbit/s (220 MB) its index takes a second
// or more to build, as a recorder's does.
#pragma once

#include <cstdint>
#include <string>

namespace playback_test {

inline constexpr int64_t kLongClipFrames = 500;
inline constexpr int64_t kLongRepeats = 90;
inline constexpr int64_t kLongFrameUs = 40'000;

// Each answers an empty string when the tool that makes it failed.
const std::string &LongClip();           // the 20-second clip (MP4)
const std::string &LongRecording();      // the series-0 recording of it, 30 minutes
const std::string &RawLongRecording();   // the same 30 minutes as a raw H.264 stream

}  // namespace playback_test

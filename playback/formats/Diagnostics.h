// The playback libraries' debug sink: short reasons for what the readers and
// the core decided ("reader hik refused x.mp4: Invalid data found ..."), one
// line each, written to stderr as "playback: ..." when the environment
// variable PLAYER_DEBUG is set, and dropped otherwise. The libraries are
// separate shared objects, so they cannot use the player's own debug output.
//
// For decisions only (opening, refusing, falling back), never per packet or
// per frame. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace playback {

// True when lines go somewhere: PLAYER_DEBUG is set, or a hook is installed.
bool DiagnosticsEnabled();

// Writes one line (printf-style, no newline needed) when enabled.
void Diagnose(const char *format, ...) __attribute__((format(printf, 1, 2)));

// libavformat's/libavcodec's text for an AVERROR code.
std::string AvErrorText(int error);

// Tests: every line (without the "playback: " prefix) goes to `hook`
// instead of stderr, whether or not PLAYER_DEBUG is set; an empty hook
// restores the normal sink. The hook is called under the sink's lock, one line
// at a time, and must not write to the sink itself.
using DiagnosticsHook = std::function<void(std::string_view line)>;
void SetDiagnosticsHook(DiagnosticsHook hook);

// Quiets FFmpeg's own log (damaged recordings make it complain on every
// packet) unless PLAYER_DEBUG is set, when its warnings stay on. Done once
// per process: every copy of the core calls it, and only the first finds
// FFmpeg still at its default level; a level the host program chose is kept.
void ConfigureFFmpegLog();

}  // namespace playback

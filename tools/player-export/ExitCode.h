// The exit codes of player-export, shared with the window that runs it as a
// child process. With several inputs the program exits with the highest code
// of any input.
#pragma once

#include <string>

namespace player_export {

enum ExitCode : int {
    kDone = 0,
    kInternal = 1,     // anything else
    kBadArguments = 2, // unknown option, bad time, camera not in the file, empty range, output = input
    kUnreadable = 3,   // missing, a folder, no permission, not a recording the player knows
    kNothingPlayable = 4,  // no video, no picture in the range, damaged before the first picture
    kCannotWrite = 5,  // folder missing or unwritable, disk full, output exists without -y, muxer refuses
    kCancelled = 6,    // SIGINT, SIGTERM or SIGHUP: nothing left behind
};

// A failure of one input: its exit code and the message shown for it.
struct Failure {
    int code = kDone;
    std::string message;
    explicit operator bool() const { return code != kDone; }
};

}  // namespace player_export

// Runs one program as a child process and reports what the operating system
// accounted for it: wall time (monotonic clock, fork to reap), user + system
// CPU seconds and peak resident memory, as wait4() gives them for the child
// and whatever it waited for itself.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;    // -1 when it did not exit normally
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system
    long maxRssKb = 0;
    std::string output;   // stdout and stderr, when captured
};

// `env` entries are NAME=VALUE pairs added to this process's environment.
// Without `capture` both output streams go to /dev/null.
ProcessResult RunProcess(const std::vector<std::string> &args, double timeoutSeconds, bool capture = false,
                         const std::vector<std::pair<std::string, std::string>> &env = {});

// A program that runs until it is told to end (a player with a window):
// what the operating system says of it after `seconds` of wall time, read
// just before it is ended with SIGTERM.
struct SampledProcess {
    bool started = false;
    bool endedEarly = false;  // it exited (or died) before the sample
    int exitCode = -1;        // after SIGTERM: 0 when it closed normally
    double cpuSeconds = 0;    // utime + stime of /proc/PID/stat at the sample
    double warmCpuSeconds = -1;  // the same at `warmSeconds`, when asked for
    double peakMb = 0;        // VmHWM of /proc/PID/status at the sample
    double closeSeconds = 0;  // from SIGTERM to its exit
    bool killed = false;      // it did not exit within the grace time after SIGTERM
    std::string output;       // stdout and stderr
};

// Starts `args` in its own process group, samples it after `seconds` (and
// calls `atSample` with its pid then, e.g. to look at its windows), sends
// SIGTERM, waits up to `graceSeconds`, then kills the group. With
// `warmSeconds` > 0 its CPU time is read at that time as well.
SampledProcess RunSampled(const std::vector<std::string> &args, double seconds, double graceSeconds,
                          double warmSeconds = 0, const std::function<void(int pid)> &atSample = {});

// Full path of a program found on PATH, empty when there is none.
std::string FindProgram(const std::string &name);

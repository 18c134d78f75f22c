// Runs one program as a child process and reports what the operating system
// accounted for it: wall time (monotonic clock, fork to reap), user + system
// CPU seconds and peak resident memory, as wait4() gives them for the child
// and whatever it waited for itself.
#pragma once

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

// Full path of a program found on PATH, empty when there is none.
std::string FindProgram(const std::string &name);

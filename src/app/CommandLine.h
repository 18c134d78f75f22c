// The program's command line: `player [RECORDING]`, `--help`, `--version`.
// Parsed before anything needs a display, so that both answers work
// without one.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum Action {
        Run,      // start the window, opening `recording` when not empty
        Help,     // print Usage() to stdout, exit 0
        Version,  // print VersionText() to stdout, exit 0
        Invalid,  // print `error` and Usage() to stderr, exit 2
    };
    Action action = Run;
    std::string recording;
    std::string error;
};

// `arguments` without the program name. "-h"/"--help" and "--version" win
// wherever they stand; any other word starting with '-' is an unknown
// option; "--" makes every later word a recording. The first recording is
// opened, further ones are ignored (as a drop of several files is).
CommandLine ParseCommandLine(const std::vector<std::string> &arguments);

// "Player 0.1": the project's version.
std::string VersionText();
// The short usage, with the keys.
std::string Usage();
// The exit code of an action: 0 for Run, Help and Version, 2 for Invalid.
int ExitCode(CommandLine::Action action);

// The debug output sink (the debugger output of the original platform).
// Lines go to stderr when the environment variable PLAYER_DEBUG is set, and
// to every active DebugCapture, which tests use to read them.
#pragma once

#include <string>
#include <vector>

void OutputDebugString(const std::string &text);

// While alive, collects every line written to the debug output (any thread).
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    std::vector<std::string> Lines() const;
    void Append(const std::string &text);

private:
    struct State;
    State *state_;
};

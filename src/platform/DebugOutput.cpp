/*
 * OutputDebugString sends each line to stderr when PLAYER_DEBUG was set at its first call, and to
 * every live DebugCapture. Captures add themselves to a global list under g_capturesMutex when
 * built and remove themselves when destroyed. Each capture keeps its lines behind its own mutex,
 * taken after the list mutex, so Lines() can be read while other threads write.
 */
#include "DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

struct DebugCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {

std::mutex g_capturesMutex;
std::vector<DebugCapture *> &Captures()
{
    static std::vector<DebugCapture *> captures;
    return captures;
}

}  // namespace

void OutputDebugString(const std::string &text)
{
    // Read once, on the first call; setting the variable later changes nothing.
    static const bool toStderr = std::getenv("PLAYER_DEBUG") != nullptr;
    if (toStderr)
        std::fprintf(stderr, "%s\n", text.c_str());
    std::lock_guard lock(g_capturesMutex);
    for (DebugCapture *capture : Captures())
        capture->Append(text);
}

DebugCapture::DebugCapture() : state_(new State)
{
    std::lock_guard lock(g_capturesMutex);
    Captures().push_back(this);
}

DebugCapture::~DebugCapture()
{
    {
        std::lock_guard lock(g_capturesMutex);
        auto &captures = Captures();
        captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
    }
    delete state_;
}

std::vector<std::string> DebugCapture::Lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

void DebugCapture::Append(const std::string &text)
{
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back(text);
}

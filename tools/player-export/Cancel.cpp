/*
 * Routes SIGINT, SIGTERM and SIGHUP to one handler that sets a process-wide atomic flag, which
 * CancelFlag hands out; nothing in this code ever clears it.
 */
#include "Cancel.h"

#include <signal.h>

namespace player_export {
namespace {

std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnSignal(int) { g_cancel.store(true); }

}  // namespace

std::atomic<bool> &CancelFlag() { return g_cancel; }

void CancelOnSignals()
{
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

}  // namespace player_export

// SIGINT, SIGTERM and SIGHUP set one flag that every export's read loop polls
// (and that the readers' file sources check on every read): the job then
// removes its partial output and ends with exit code 6.
#pragma once

#include <atomic>

namespace player_export {

std::atomic<bool> &CancelFlag();
// Installs the handlers; the flag stays set once a signal came.
void CancelOnSignals();

}  // namespace player_export

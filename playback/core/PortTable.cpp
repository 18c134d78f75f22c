/*
 * Creates every port once, in the constructor, and keeps them for the table's lifetime, which is
 * why Get takes no lock. The handed-out flags and the sound port are guarded by mutex_. Release
 * clears a port's flag under that lock, then closes and resets the port under the port's own
 * Lock(), so waiting for a running command never blocks other Allocate or Release calls.
 */
#include "PortTable.h"

namespace playback {

PortTable::PortTable()
{
    for (int i = 0; i < kPortCount; ++i)
        ports_[static_cast<size_t>(i)] = std::make_unique<Port>(i);
}

PortTable::~PortTable() { CloseAll(); }

Port *PortTable::Get(int number)
{
    // Outside 0..499 there is no port, so a caller's bad number yields null rather than an
    // out-of-range index.
    if (number < 0 || number >= kPortCount)
        return nullptr;
    return ports_[static_cast<size_t>(number)].get();
}

bool PortTable::Allocate(int *number)
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kPortCount; ++i) {
        // With ports 0..91 handed out, the next Allocate returns 93, never 92.
        if (i == kProbePort || handedOut_[static_cast<size_t>(i)])
            continue;
        handedOut_[static_cast<size_t>(i)] = true;
        *number = i;
        return true;
    }
    return false;
}

bool PortTable::Release(int number)
{
    Port *port = Get(number);
    if (!port)
        return false;
    {
        std::lock_guard lock(mutex_);
        // A second Release of the same number fails here and leaves the port untouched.
        if (!handedOut_[static_cast<size_t>(number)])
            return false;
        handedOut_[static_cast<size_t>(number)] = false;
        // A released port can no longer be the one sound is heard from.
        if (soundPort_ == number)
            soundPort_ = -1;
    }
    // Lock() waits for any command in progress on the port before its pipeline is closed and its
    // state cleared.
    auto portLock = port->Lock();
    port->Close();
    port->ResetSettings();
    port->SetError(0);
    port->SetFailure({});
    return true;
}

bool PortTable::HandedOut(int number) const
{
    std::lock_guard lock(mutex_);
    return number >= 0 && number < kPortCount && handedOut_[static_cast<size_t>(number)];
}

void PortTable::SetSoundPort(int number)
{
    std::lock_guard lock(mutex_);
    soundPort_ = number;
}

int PortTable::SoundPort() const
{
    std::lock_guard lock(mutex_);
    return soundPort_;
}

void PortTable::CloseAll()
{
    for (auto &port : ports_) {
        if (!port)
            continue;
        // Each port's Lock() makes the close wait for a command still running on it.
        auto lock = port->Lock();
        port->Close();
    }
}

}  // namespace playback

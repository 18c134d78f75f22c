// The ports of one playback library: numbers 0..499 (the probe port 92
// among them), handed out by Allocate and taken back by Release, and the one
// port whose sound is on.
//
// Thread-safety: all members lock.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "Port.h"

namespace playback {

class PortTable {
public:
    static constexpr int kPortCount = 500;
    static constexpr int kProbePort = 92;

    PortTable();
    ~PortTable();

    Port *Get(int number);  // null outside 0..499

    // Reserves the lowest port not handed out, never the probe port. False
    // when every port is taken.
    bool Allocate(int *number);
    // Closes what is open on a handed-out port and frees it; false when the
    // port was not handed out.
    bool Release(int number);
    bool HandedOut(int number) const;

    // Sound is heard from one port at a time.
    void SetSoundPort(int number);  // -1: none
    int SoundPort() const;

    // Closes every port (library unload).
    void CloseAll();

private:
    std::array<std::unique_ptr<Port>, kPortCount> ports_;
    mutable std::mutex mutex_;
    std::array<bool, kPortCount> handedOut_{};
    int soundPort_ = -1;
};

}  // namespace playback

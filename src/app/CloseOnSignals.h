// Turns SIGINT (Ctrl+C) and SIGTERM (kill) into an ordinary close of the
// program, run from the event loop.
//
// A signal handler may do almost nothing, so it only writes the signal's
// number into a pipe (the self-pipe pattern); a socket notifier on the pipe's
// read end then runs the close callback on the event loop's thread, where
// the window can be closed as if the user had closed it. The handler also
// gives both signals back their default action at once, so a second signal
// while the program is closing ends the process immediately. A signal that
// was ignored when the program started (a background job's SIGINT, nohup)
// stays ignored.
//
// One instance at a time (the handler has one pipe to write to). The
// destructor restores the previous actions if no signal came.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

class CloseOnSignals : public QObject {
public:
    // Installs the handlers. `close` runs once, on the thread that owns this
    // object, with the number of the first signal received.
    explicit CloseOnSignals(std::function<void(int signal)> close, QObject *parent = nullptr);
    ~CloseOnSignals() override;

    CloseOnSignals(const CloseOnSignals &) = delete;
    CloseOnSignals &operator=(const CloseOnSignals &) = delete;

    // False when the pipe or the handlers could not be set up (another
    // instance exists, or the system refused); the signals then keep the
    // actions they had.
    bool Installed() const { return installed_; }

private:
    void ReadSignal();

    std::function<void(int)> close_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
    bool fired_ = false;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

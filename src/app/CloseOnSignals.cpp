#include "CloseOnSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The pipe's write end for the handler; -1 while no instance is installed.
volatile sig_atomic_t gWriteFd = -1;

extern "C" void OnCloseSignal(int signal);

// Gives `signal` its default action back if this file's handler holds it.
void DefaultActionIfOurs(int signal)
{
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != OnCloseSignal)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls here: sigaction and write.
extern "C" void OnCloseSignal(int signal)
{
    const int savedErrno = errno;
    DefaultActionIfOurs(SIGINT);
    DefaultActionIfOurs(SIGTERM);
    const int fd = gWriteFd;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

CloseOnSignals::CloseOnSignals(std::function<void(int)> close, QObject *parent)
    : QObject(parent), close_(std::move(close))
{
    if (gWriteFd >= 0)
        return;  // another instance owns the handlers
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWriteFd = writeFd_;

    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, nullptr, &previousInt_) != 0 || sigaction(SIGTERM, nullptr, &previousTerm_) != 0) {
        gWriteFd = -1;
        return;
    }
    // A signal the program was started with ignored stays ignored, as the
    // shell asks of background jobs (SIGINT) and nohup of its programs.
    if (previousInt_.sa_handler != SIG_IGN)
        sigaction(SIGINT, &action, nullptr);
    if (previousTerm_.sa_handler != SIG_IGN)
        sigaction(SIGTERM, &action, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadSignal(); });
    installed_ = true;
}

CloseOnSignals::~CloseOnSignals()
{
    if (installed_) {
        // After a signal both actions are the default already, on purpose.
        if (!fired_) {
            sigaction(SIGINT, &previousInt_, nullptr);
            sigaction(SIGTERM, &previousTerm_, nullptr);
        }
        gWriteFd = -1;
    }
    notifier_.reset();
    if (readFd_ >= 0)
        ::close(readFd_);
    if (writeFd_ >= 0)
        ::close(writeFd_);
}

void CloseOnSignals::ReadSignal()
{
    unsigned char byte = 0;
    if (read(readFd_, &byte, 1) != 1 || fired_)
        return;
    fired_ = true;
    notifier_->setEnabled(false);
    if (close_)
        close_(byte);
}

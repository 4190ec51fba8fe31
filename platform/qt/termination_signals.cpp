// The signals that ask a process to end, delivered as Qt events through a pipe.
#include "platform/qt/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <QSocketNotifier>

namespace korvane::platform {

namespace {

// Turns SIGTERM, SIGINT and SIGHUP into calls of a callback from the Qt event loop. The handler
// writes the signal's number as one byte into a pipe; a notifier on the read end then runs
// readSignals(), which passes each byte to the callback outside signal context. The handler finds
// the pipe through g_writeFd, so a second instance is refused while one is live.
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The write end of the live instance's pipe, for the handler; -1 when none.
std::atomic<int> g_writeFd{-1};
std::array<struct sigaction, kSignals.size()> g_former{};

// Can interrupt code at any point, so it makes only async-signal-safe calls and puts errno back.
extern "C" void onTerminationSignal(int signal) {
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds signals enough to close the station.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (g_writeFd.load() >= 0) {
        error_ = "the termination signals are handled already";
        return;
    }
    // Non-blocking at both ends: a full pipe cannot hang the handler, and an empty one ends the
    // loop in readSignals().
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::string("cannot make the signal pipe: ") + std::strerror(errno);
        return;
    }
    // Set before the handlers are installed, so the first signal already finds the pipe.
    g_writeFd.store(fds_[1]);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(kSignals[i], &action, &g_former[i]) != 0) {
            error_ = std::string("cannot handle signal ") + std::to_string(kSignals[i]) + ": " +
                     std::strerror(errno);
        }
    }
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    active_ = error_.empty();
}

TerminationSignals::~TerminationSignals() {
    if (fds_[1] < 0) {
        return;
    }
    // The former handlers return before the pipe closes, or a late signal could write to a closed
    // descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_former[i], nullptr);
    }
    g_writeFd.store(-1);
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TerminationSignals::readSignals() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(fds_[0], numbers, sizeof numbers);
        // With 20 bytes waiting, the reads give 16, then 4, then -1.
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            onSignal_(numbers[i]);
        }
    }
}

}  // namespace korvane::platform

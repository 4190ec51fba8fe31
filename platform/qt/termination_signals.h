// The signals that ask a process to end (TERM, INT, HUP), delivered as Qt events.
#pragma once

#include <functional>
#include <string>

#include <QObject>

class QSocketNotifier;

namespace korvane::platform {

// Catches SIGTERM, SIGINT and SIGHUP for the process and calls `onSignal` with the signal's
// number from the application's event loop, so that the station can run its orderly close
// instead of ending where it stands. A signal handler may do almost nothing safely: it writes
// the number into a pipe, whose read end a socket notifier watches. One instance at a time;
// the signals' former handling comes back when it is destroyed.
class TerminationSignals final : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up; the reason is in lastError().
    bool active() const { return active_; }
    const std::string& lastError() const { return error_; }

  private:
    void readSignals();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    int fds_[2] = {-1, -1};
    bool active_ = false;
    std::string error_;
};

}  // namespace korvane::platform

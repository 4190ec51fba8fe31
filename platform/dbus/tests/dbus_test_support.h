// Helpers for the host-link tests on a private session bus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

namespace korvane::platform::dbus::testing {

// A dbus-daemon of our own for the whole test program, so tests never touch the user's session.
// Started before the tests run; DBUS_SESSION_BUS_ADDRESS points at it (child processes inherit it).
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not start; error() then says why.
    const QString& address() const { return address_; }
    const QString& error() const { return error_; }

  private:
    QProcess daemon_;
    QString address_;
    QString error_;
};

// Starts the private bus unless the arguments only list the tests; call from main().
std::unique_ptr<PrivateBus> startPrivateBusFor(int argc, char** argv);

// A new connection of its own to the private bus.
QDBusConnection connectToPrivateBus();
void disconnect(QDBusConnection& bus);

// Sends `call` without blocking the event loop and returns the answer once it has arrived.
QDBusMessage callAndWait(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs = 30000);
QDBusMessage callStation(QDBusConnection& bus, const QString& destination, const QString& method,
                         const QVariantList& args = {});

// Runs the event loop until `condition` holds; false when it still does not hold after `limitMs`.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000);

// A round trip to the bus daemon.
void ping(QDBusConnection& bus);

// The unique name owning org.korvane.Station; empty when none.
QString stationOwner(QDBusConnection& bus);

// An org.korvane.Host object that records every notification.
class HostRecorder final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvane.Host")

  public:
    std::vector<std::uint32_t> messages() const;

  public Q_SLOTS:
    Q_SCRIPTABLE void Notify(uint message);

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> messages_;
};

// A host whose object lives on a thread of its own, so it answers while the test's thread is
// blocked inside a notification.
class ThreadedHost {
  public:
    ThreadedHost();
    ~ThreadedHost();
    ThreadedHost(const ThreadedHost&) = delete;
    ThreadedHost& operator=(const ThreadedHost&) = delete;

    QDBusConnection& bus() { return bus_; }
    std::vector<std::uint32_t> messages() const { return recorder_->messages(); }

  private:
    QDBusConnection bus_;
    QThread thread_;
    HostRecorder* recorder_;
};

// A child process whose standard output is read line by line.
class Child {
  public:
    Child(const QString& program, const QStringList& args,
          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for an output line starting with `prefix`; returns it (empty when none came in time).
    QString waitForLine(const QString& prefix, int limitMs = 20000);
    // Waits for the process to end; its exit code, or -1 when it did not end in time or crashed.
    int waitForExit(int limitMs = 30000);
    // Ends the process at once, as a crash would.
    void kill() { process_.kill(); }
    QStringList lines() const { return lines_; }
    QString errorOutput();

  private:
    void readLines();

    QProcess process_;
    QStringList lines_;
    QString partial_;
    QString stderr_;
};

}  // namespace korvane::platform::dbus::testing

// Helpers for the host-link tests on a private session bus.
#include "platform/dbus/tests/dbus_test_support.h"

#include <atomic>
#include <cstring>

#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/dbus/dbus_names.h"

namespace korvane::platform::dbus::testing {

// Runs a dbus-daemon as a child process and gives the tests connections, calls, waits, recording
// hosts and child programs on that bus. The constructor reads the daemon's address from its output
// and puts it into the environment, where Qt looks it up, so it must have run before
// connectToPrivateBus. Waits on the station run the event loop, because the station's object often
// lives on the waiting thread itself. ThreadedHost instead answers on a second thread, and the
// recorder's mutex guards what the two threads share.
PrivateBus::PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays our direct child, so QProcess can stop it later;
    // --print-address=1 writes the address to standard output, which is read below.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start dbus-daemon: ") + daemon_.errorString();
        return;
    }
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    // The address may come in pieces, so output is gathered until a newline, for at most about 10
    // seconds. A daemon that has ended stops the loop early.
    while (!line.contains('\n') && waited.elapsed() < 10000) {
        if (!daemon_.waitForReadyRead(200) && daemon_.state() != QProcess::Running) {
            break;
        }
        line += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromLocal8Bit(line).trimmed();
    if (address_.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon printed no address: ") +
                 QString::fromLocal8Bit(daemon_.readAllStandardError());
        return;
    }
    // Set only once an address is known; both early returns leave the variable as it was and
    // address_ empty.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
}

// Asks the daemon to end and kills it only after 5 seconds without success.
PrivateBus::~PrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

std::unique_ptr<PrivateBus> startPrivateBusFor(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return nullptr;
        }
    }
    return std::make_unique<PrivateBus>();
}

QDBusConnection connectToPrivateBus() {
    static std::atomic<int> counter{0};
    // Qt hands back the existing connection when a name is used again, so each call makes a fresh
    // name: korvane-test-1, then korvane-test-2. That gives every caller its own unique name on
    // the bus.
    const QString name = QStringLiteral("korvane-test-%1").arg(++counter);
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

void disconnect(QDBusConnection& bus) {
    // The connection closes only when no QDBusConnection refers to it any more.
    const QString name = bus.name();
    // Drops the caller's reference; the name had to be read before, because the handle is invalid
    // from here on.
    bus = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

QDBusMessage callAndWait(QDBusConnection& bus, const QDBusMessage& call, int timeoutMs) {
    QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    // No timer is needed for the loop: Qt finishes the call with an error once timeoutMs has
    // passed, and that emits finished too. A call already finished skips the loop.
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pending.reply();
}

QDBusMessage callStation(QDBusConnection& bus, const QString& destination, const QString& method,
                         const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(destination, QLatin1String(kStationPath),
                                                       QLatin1String(kStationInterface), method);
    call.setArguments(args);
    return callAndWait(bus, call);
}

bool waitUntil(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer waited;
    waited.start();
    // The condition is tested before the clock, so one that holds already returns without running
    // any event, and one met in the last round still counts.
    while (!condition()) {
        if (waited.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The daemon takes the messages of one connection in order, so its answer shows that it has taken
// what this connection sent earlier. The answer itself is not looked at.
void ping(QDBusConnection& bus) {
    bus.call(QDBusMessage::createMethodCall(
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
             QDBus::Block, 5000);
}

QString stationOwner(QDBusConnection& bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << QString::fromLatin1(kStationService);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // A name without an owner is answered with an error, which becomes an empty string here, as
    // does a call that timed out.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().toString();
}

std::vector<std::uint32_t> HostRecorder::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

void HostRecorder::Notify(uint message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(message);
}

ThreadedHost::ThreadedHost() : bus_(connectToPrivateBus()), recorder_(new HostRecorder) {
    thread_.start();
    // Moved before it is registered, so that Notify runs on thread_ from the first call on.
    recorder_->moveToThread(&thread_);
    bus_.registerObject(QLatin1String(kHostPath), recorder_,
                        QDBusConnection::ExportScriptableSlots);
}

ThreadedHost::~ThreadedHost() {
    bus_.unregisterObject(QLatin1String(kHostPath));
    disconnect(bus_);
    QThread* home = QThread::currentThread();
    // An object can only be moved away by the thread it lives on, so the recorder's thread does
    // it. The blocking call needs that thread's event loop, hence quit() comes after it.
    QMetaObject::invokeMethod(
        recorder_, [this, home] { recorder_->moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete recorder_;
}

Child::Child(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    process_.setProgram(program);
    process_.setArguments(args);
    process_.setProcessEnvironment(env);
    process_.start();
    process_.waitForStarted(10000);
}

// Kills without asking first, so a child left over from a failed test does not keep the station's
// name.
Child::~Child() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void Child::readLines() {
    partial_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
    stderr_ += QString::fromLocal8Bit(process_.readAllStandardError());
    qsizetype end;
    // Only whole lines are moved to lines_: "ready :1.5\nSet" gives "ready :1.5" and keeps "Set"
    // until its newline comes.
    while ((end = partial_.indexOf(QLatin1Char('\n'))) >= 0) {
        lines_.append(partial_.left(end));
        partial_.remove(0, end + 1);
    }
}

QString Child::waitForLine(const QString& prefix, int limitMs) {
    QElapsedTimer waited;
    waited.start();
    // Starts at the first line ever read, so a line that came before this call is found too, and
    // asking twice for one prefix returns the same line.
    qsizetype seen = 0;
    while (true) {
        readLines();
        for (; seen < lines_.size(); ++seen) {
            if (lines_[seen].startsWith(prefix)) {
                return lines_[seen];
            }
        }
        if (waited.elapsed() > limitMs || process_.state() == QProcess::NotRunning) {
            // Output may have come between the read above and the end of the process, so
            // everything is read and searched once more.
            readLines();
            for (const QString& line : lines_) {
                if (line.startsWith(prefix)) {
                    return line;
                }
            }
            return {};
        }
        process_.waitForReadyRead(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

int Child::waitForExit(int limitMs) {
    QElapsedTimer waited;
    waited.start();
    // Short waits alternate with event handling, so objects on this thread can still answer the
    // child while it closes.
    while (process_.state() != QProcess::NotRunning && waited.elapsed() < limitMs) {
        process_.waitForFinished(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    readLines();
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process_.exitCode();
}

QString Child::errorOutput() {
    readLines();
    return stderr_;
}

}  // namespace korvane::platform::dbus::testing

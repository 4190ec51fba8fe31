// Taking the station over from a running copy through the session bus.
#include "platform/dbus/station_takeover.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>

#include "platform/dbus/dbus_names.h"

namespace korvane::platform::dbus {

namespace {

// Answers of org.freedesktop.DBus.RequestName. The name is requested without flags: it is never
// offered for replacement, so no client can take it from a running station (a second copy takes
// over through Close, after which the name is free).
constexpr uint kNoFlags = 0;
constexpr uint kPrimaryOwner = 1;
// Possible because the request does not forbid queuing: this connection then stands in line and
// can still get the name later.
constexpr uint kInQueue = 2;
constexpr uint kAlreadyOwner = 4;

// Bounds each single question to the daemon, apart from the two timeouts in TakeoverOptions.
constexpr int kBusCallTimeoutMs = 5000;
// With the default acquireTimeout of 10000 ms this makes at most about 500 polls.
constexpr unsigned long kPollMs = 20;

QDBusMessage callBusDaemon(QDBusConnection& bus, const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, kBusCallTimeoutMs);
}

// The unique name owning the station's service; empty when it has none.
QString stationOwner(QDBusConnection& bus) {
    const QDBusMessage reply =
        callBusDaemon(bus, QStringLiteral("GetNameOwner"), {QString::fromLatin1(kStationService)});
    // The daemon answers with an error when nobody owns the name, so a failed call and a free name
    // both come back as empty.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().toString();
}

std::string describe(const QDBusMessage& reply) {
    return reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
}

}  // namespace

// Works in three steps: close the running copy if there is one, request the name, then poll while
// the request is queued. A failed Close does not end the takeover; its message is kept and later
// ones are appended, so problem may be filled even when ownsName is true.
TakeoverResult takeOverStation(QDBusConnection& bus, const TakeoverOptions& options) {
    TakeoverResult result;
    if (!bus.isConnected()) {
        result.problem = "not connected to the D-Bus session bus";
        return result;
    }
    const QString self = bus.baseService();
    const QString service = QString::fromLatin1(kStationService);

    const QString running = stationOwner(bus);
    // A connection that already owns the name must not ask itself to close; it goes on to the
    // request, which answers kAlreadyOwner.
    if (!running.isEmpty() && running != self) {
        result.foundRunningCopy = true;
        // Addressed to the unique name, so Close reaches the copy just found even if the service
        // name changes hands meanwhile.
        const QDBusMessage close = QDBusMessage::createMethodCall(
            running, QLatin1String(kStationPath), QLatin1String(kStationInterface),
            QStringLiteral("Close"));
        // The other copy holds its reply back until its close sequence has run, hence the long
        // timeout.
        const QDBusMessage reply =
            bus.call(close, QDBus::Block, static_cast<int>(options.closeTimeout.count()));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            result.closedRunningCopy = true;
        } else {
            result.problem = "the running copy (" + running.toStdString() +
                             ") did not confirm that it closed (" + describe(reply) + ")";
        }
    }

    // The flags must be a uint, as kNoFlags is: the daemon expects an unsigned argument and
    // rejects a call with a signed one.
    const QDBusMessage request =
        callBusDaemon(bus, QStringLiteral("RequestName"), {service, kNoFlags});
    if (request.type() != QDBusMessage::ReplyMessage || request.arguments().isEmpty()) {
        const std::string why =
            "cannot request the name " + service.toStdString() + " (" + describe(request) + ")";
        result.problem = result.problem.empty() ? why : result.problem + "; " + why;
        return result;
    }
    const uint answer = request.arguments().constFirst().toUInt();
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
        result.ownsName = true;
        return result;
    }
    if (answer == kInQueue) {
        // The closing copy has not let go of the name yet: wait for it.
        QElapsedTimer waited;
        waited.start();
        while (true) {
            // The daemon moves a queued request up by itself, so asking who owns the name is
            // enough; the request is not repeated.
            if (stationOwner(bus) == self) {
                result.ownsName = true;
                return result;
            }
            // Tested after the question, so the owner is looked up at least once even with a
            // timeout of zero.
            if (waited.elapsed() >= options.acquireTimeout.count()) {
                break;
            }
            QThread::msleep(kPollMs);
        }
    }
    const std::string why = "another program still holds " + service.toStdString() +
                            "; the host interface starts when it lets go";
    result.problem = result.problem.empty() ? why : result.problem + "; " + why;
    return result;
}

// Only a missing session bus gives an empty result. A failed takeover is reported on err and the
// connection is still returned, since a queued request can succeed later.
std::optional<QDBusConnection> connectStationBus(std::ostream& err,
                                                 const TakeoverOptions& options) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        err << "korvane: no D-Bus session bus (" << bus.lastError().message().toStdString()
            << "); running without the host interface\n";
        return std::nullopt;
    }
    const TakeoverResult result = takeOverStation(bus, options);
    if (!result.problem.empty()) {
        err << "korvane: " << result.problem << '\n';
    }
    return bus;
}

}  // namespace korvane::platform::dbus

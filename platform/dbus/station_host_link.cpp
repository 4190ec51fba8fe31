// The station's end of the host interface on D-Bus.
#include "platform/dbus/station_host_link.h"

#include <utility>
#include <variant>

#include <QDBusError>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QStringList>

#include "platform/dbus/dbus_names.h"

namespace korvane::platform::dbus {

namespace {

// Passes calls on the station's D-Bus object to the listener and carries notifications back to the
// one registered host. SetHost, Hide, Show and Command first go through checks that answer a
// refused caller themselves, so the methods need only return. The host is kept as a unique bus
// name in host_, set by SetHost and cleared once the watcher, a failed notification or a question
// to the bus daemon shows that the name has gone. Close takes its own path: its callers gather in
// pendingCloses_ and are answered together when the listener's close sequence has finished.
bool nameIsGone(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

StationHostLink::StationHostLink(QDBusConnection bus, HostListener& listener,
                                 std::chrono::milliseconds notifyTimeout)
    : bus_(std::move(bus)),
      listener_(listener),
      notifyTimeout_(notifyTimeout),
      watcher_(new QDBusServiceWatcher(this)) {
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
        // The signal may concern a name watched earlier; only the loss of the present host clears
        // the registration.
        if (name == host_) {
            forgetHost();
        }
    });
    // The slot is looked up from its text at run time, so the name and the QString parameter must
    // match nameLost exactly; the compiler does not check them.
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameLost"), this,
                 SLOT(nameLost(QString)));
}

void StationHostLink::nameLost(const QString& name) {
    // The daemon reports each name this connection loses, so the others are passed over.
    if (name == QLatin1String(kStationService)) {
        listener_.hostNameLost();
    }
}

StationHostLink::~StationHostLink() {
    // After a failed registration the path may belong to another object on this connection, which
    // unregistering would take off the bus.
    if (exported_) {
        bus_.unregisterObject(QLatin1String(kStationPath));
    }
}

bool StationHostLink::exportObject(std::string* error) {
    if (!bus_.isConnected()) {
        if (error) {
            *error = "not connected to the bus: " + bus_.lastError().message().toStdString();
        }
        return false;
    }
    // Only slots marked Q_SCRIPTABLE become callable from the bus; nameLost is not marked and
    // stays internal.
    if (!bus_.registerObject(QLatin1String(kStationPath), this,
                             QDBusConnection::ExportScriptableSlots)) {
        if (error) {
            *error = std::string("the object path ") + kStationPath + " is already in use";
        }
        return false;
    }
    exported_ = true;
    return true;
}

// True only when the host sent a normal reply in time. Each failure leaves its reason in
// lastNotifyError_.
bool StationHostLink::notifyHost(std::uint32_t message) {
    if (host_.isEmpty()) {
        lastNotifyError_ = "no host registered";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        host_, QLatin1String(kHostPath), QLatin1String(kHostInterface), QStringLiteral("Notify"));
    // The argument goes out as an unsigned 32-bit D-Bus value, the type the host's Notify has to
    // accept.
    call << static_cast<uint>(message);
    const QDBusMessage reply =
        bus_.call(call, QDBus::Block, static_cast<int>(notifyTimeout_.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) {
        lastNotifyError_.clear();
        return true;
    }
    // Built before the host may be forgotten below, since forgetHost clears the name used here.
    lastNotifyError_ = "host " + host_.toStdString() + ": " + reply.errorName().toStdString() +
                       ": " + reply.errorMessage().toStdString();
    // A host that disconnects while the call is on its way makes the call fail in another way
    // (no reply); the daemon knows by then that the name has gone, so it is asked.
    if (nameIsGone(reply.errorName()) || !hostStillThere()) {
        // From here on notifications stop at the empty host_ check, without a bus call, until
        // SetHost is called again.
        forgetHost();
    }
    return false;
}

bool StationHostLink::callerMayDrive() {
    if (!calledFromDBus() || host_.isEmpty()) {
        return true;
    }
    // On a received message service() is the sender's unique name. With :1.42 registered, a call
    // from :1.42 passes here, while one from :1.57 passes only if :1.42 has lost its owner.
    if (message().service() == host_) {
        return true;
    }
    // The host may have gone without the watcher's word having arrived yet.
    if (!hostStillThere()) {
        forgetHost();
        return true;
    }
    sendErrorReply(
        QDBusError::AccessDenied,
        QStringLiteral("the station is driven by its host %1; only it may do this").arg(host_));
    return false;
}

bool StationHostLink::stationTakesRequest() {
    // An empty text means the request is accepted; any other text goes to the caller as the
    // reason.
    const std::string why = listener_.hostRequestRefused();
    if (why.empty()) {
        return true;
    }
    if (calledFromDBus()) {
        sendErrorReply(QLatin1String(kErrorBusy), QString::fromStdString(why));
    }
    return false;
}

QVariantMap StationHostLink::Quality() {
    QVariantMap report;
    // The map sorts by key and holds each key once: the listener's order is not kept, and a
    // repeated key keeps its last value.
    for (const HostReportEntry& e : listener_.hostQuality()) {
        const QString key = QString::fromStdString(e.key);
        if (const auto* number = std::get_if<double>(&e.value)) {
            report.insert(key, *number);
        } else if (const auto* text = std::get_if<std::string>(&e.value)) {
            report.insert(key, QString::fromStdString(*text));
        } else {
            QStringList list;
            // Reached when the value is neither number nor text; std::get throws if it is not a
            // list of strings, so a new kind of value needs its own branch above.
            for (const std::string& item : std::get<std::vector<std::string>>(e.value)) {
                list << QString::fromStdString(item);
            }
            report.insert(key, list);
        }
    }
    return report;
}

bool StationHostLink::callerIsPinnedHost() {
    if (!calledFromDBus()) {
        return true;
    }
    const QString pinned = QString::fromStdString(listener_.hostPinnedName());
    if (pinned.isEmpty()) {
        return true;
    }
    const QDBusMessage owner = askBusDaemon(QStringLiteral("GetNameOwner"), pinned);
    // The daemon answers with a unique name, comparable with the sender's. An error, a timeout or
    // a pinned name without owner all end in refusal, unlike hostStillThere, which keeps the host
    // when in doubt.
    if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
        owner.arguments().constFirst().toString() == message().service()) {
        return true;
    }
    sendErrorReply(
        QDBusError::AccessDenied,
        QStringLiteral("only the owner of %1 may register as the station's host").arg(pinned));
    return false;
}

void StationHostLink::SetHost() {
    // The order matters: each check sends its own error, and stopping at the first failure keeps
    // the caller from getting two replies.
    if (!callerMayDrive() || !callerIsPinnedHost() || !stationTakesRequest()) {
        return;
    }
    if (calledFromDBus()) {
        // Set before the listener is told, so a notification sent from within hostSetHost already
        // goes to the new host.
        setHost(message().service());
    }
    listener_.hostSetHost();
}

void StationHostLink::Hide() {
    if (callerMayDrive() && stationTakesRequest()) {
        listener_.hostHide();
    }
}

void StationHostLink::Show() {
    if (callerMayDrive() && stationTakesRequest()) {
        listener_.hostShow();
    }
}

void StationHostLink::Command(uint id) {
    if (!callerMayDrive() || !stationTakesRequest()) {
        return;
    }
    // Asked before the command runs, so a refusal with its reason is told apart from an id the
    // station does not know.
    if (const std::string why = listener_.hostCommandRefused(id);
        !why.empty() && calledFromDBus()) {
        sendErrorReply(QLatin1String(kErrorCommandRefused), QString::fromStdString(why));
        return;
    }
    if (!listener_.hostCommand(id) && calledFromDBus()) {
        sendErrorReply(QLatin1String(kErrorUnknownCommand),
                       QStringLiteral("the station has no command %1").arg(id));
    }
}

void StationHostLink::Close() {
    // A call from this process has no D-Bus message to answer, so nothing is queued.
    if (!calledFromDBus()) {
        listener_.hostClose();
        return;
    }
    // The reply waits until the close sequence has finished, which may be after this call has
    // returned (a station still starting holds the request back). A second Close that arrives
    // meanwhile (a message box runs an event loop) does not start the sequence again: it is
    // answered together with the first.
    if (closing_ && pendingCloses_.size() >= kMaxWaitingCloses) {
        sendErrorReply(QLatin1String(kErrorBusy),
                       QStringLiteral("the station is closing already; too many wait for it"));
        return;
    }
    // Without this Qt would send an empty reply as soon as the slot returns, and the caller would
    // take the station for closed.
    setDelayedReply(true);
    // Queued before the sequence starts, because the callback may run before hostCloseThen returns
    // and must find this call in the list.
    pendingCloses_.append(message());
    if (closing_) {
        return;
    }
    closing_ = true;
    // The guarded pointer turns the callback into a no-op when the link is destroyed before the
    // sequence ends.
    listener_.hostCloseThen([link = QPointer<StationHostLink>(this)] {
        if (link) {
            link->closeFinished();
        }
    });
}

void StationHostLink::closeFinished() {
    closing_ = false;
    // Emptying the list while taking it keeps any call from being answered twice.
    const QList<QDBusMessage> pending = std::exchange(pendingCloses_, {});
    for (const QDBusMessage& call : pending) {
        bus_.send(call.createReply());
    }
    flush();
}

QDBusMessage StationHostLink::askBusDaemon(const QString& method, const QString& name) {
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method)
        << name;
    // Blocks the calling thread without running its event loop, for at most the notify timeout.
    return bus_.call(ask, QDBus::Block, static_cast<int>(notifyTimeout_.count()));
}

bool StationHostLink::hostStillThere() {
    const QDBusMessage answer = askBusDaemon(QStringLiteral("NameHasOwner"), host_);
    // Without an answer the host is kept: only a name known to be gone is forgotten.
    return answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty() ||
           answer.arguments().first().toBool();
}

void StationHostLink::setHost(const QString& name) {
    host_ = name;
    // Replaces the whole watch list, so the previous host is no longer watched.
    watcher_->setWatchedServices({name});
}

void StationHostLink::forgetHost() {
    host_.clear();
    watcher_->setWatchedServices({});
}

void StationHostLink::flush() {
    // Messages leave a connection in order and the daemon handles them in order, so its answer
    // to this call means every earlier message has been delivered.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // The returned id is not used; only the arrival of an answer, or the timeout, matters.
    bus_.call(ping, QDBus::Block, static_cast<int>(notifyTimeout_.count()));
}

}  // namespace korvane::platform::dbus

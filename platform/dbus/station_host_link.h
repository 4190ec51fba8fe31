// The station's end of the host interface on D-Bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "platform/host_link.h"

class QDBusServiceWatcher;

namespace korvane::platform::dbus {

// The station's end of the host interface: the object /org/korvane/Station (interface
// org.korvane.Station) whose methods forward to the station's HostListener, and the notifier that
// calls org.korvane.Host.Notify on the registered host.
//
// While a host is registered and its bus name still has an owner, SetHost, Hide, Show and Command
// are taken only from that host's unique name; any other caller gets AccessDenied and nothing
// runs. With no live host any client of the session bus may call them (the session bus only
// admits processes of the same user), so a terminal can drive a station that has no host. Close
// is open to every caller: it only runs the orderly close, and a second copy of the station
// takes over through it. With a pinned host name (HostListener::hostPinnedName), SetHost is taken
// only from the present owner of that well-known name. Close calls that arrive while a close runs
// are answered with it, up to kMaxWaitingCloses; any more are refused (kErrorBusy).
//
// The link watches the station's own service name: should the bus tell this connection that it
// lost the name, the station is told (HostListener::hostNameLost). Notifications go only to the
// unique bus name of the last caller of SetHost, never to a well-known name someone could claim
// later.
class StationHostLink final : public QObject, public HostNotifier, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvane.Station")

  public:
    static constexpr std::chrono::milliseconds kDefaultNotifyTimeout{2000};
    // Close calls answered together when the close sequence has run.
    static constexpr int kMaxWaitingCloses = 16;

    StationHostLink(QDBusConnection bus, HostListener& listener,
                    std::chrono::milliseconds notifyTimeout = kDefaultNotifyTimeout);
    ~StationHostLink() override;

    StationHostLink(const StationHostLink&) = delete;
    StationHostLink& operator=(const StationHostLink&) = delete;

    // Puts the object on the bus at /org/korvane/Station. Returns false, with the reason in
    // `error`, when the connection is down or the path is already taken.
    bool exportObject(std::string* error = nullptr);

    // Calls Notify(message) on the registered host and waits at most the notify timeout for its
    // answer. No host: nothing is sent. A host whose name has gone is forgotten.
    bool notifyHost(std::uint32_t message) override;

    // The registered host's unique bus name; empty when no host is registered.
    QString hostName() const { return host_; }
    // Why the last notification was not acknowledged; empty after one that was.
    const std::string& lastNotifyError() const { return lastNotifyError_; }

  public Q_SLOTS:
    // The methods of org.korvane.Station.
    Q_SCRIPTABLE void SetHost();
    Q_SCRIPTABLE void Hide();
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE void Command(uint id);
    Q_SCRIPTABLE void Close();
    Q_SCRIPTABLE QVariantMap Quality();

  private Q_SLOTS:
    // org.freedesktop.DBus.NameLost for this connection.
    void nameLost(const QString& name);

  private:
    // Whether the caller of SetHost owns the pinned host name (or nothing is pinned); when not,
    // it has been answered with AccessDenied.
    bool callerIsPinnedHost();
    // Whether the present D-Bus caller may drive the station; when not, it has been answered
    // with AccessDenied. Calls from this process (not through the bus) always may.
    bool callerMayDrive();
    // Whether the station takes the request; when not, the caller has been answered with why.
    bool stationTakesRequest();
    // Answers every Close waiting for the close sequence.
    void closeFinished();
    // Whether the registered host's name still has an owner on the bus (asked of the daemon).
    bool hostStillThere();
    // Asks the bus daemon `method` about the bus name `name`, waiting at most the notify timeout.
    QDBusMessage askBusDaemon(const QString& method, const QString& name);
    void setHost(const QString& name);
    void forgetHost();
    // Returns once everything sent so far on the connection has reached the bus daemon, so a
    // reply is not lost when the process ends right after it.
    void flush();

    QDBusConnection bus_;
    HostListener& listener_;
    std::chrono::milliseconds notifyTimeout_;
    QDBusServiceWatcher* watcher_;
    QString host_;
    std::string lastNotifyError_;
    bool exported_ = false;
    bool closing_ = false;
    QList<QDBusMessage> pendingCloses_;
};

}  // namespace korvane::platform::dbus

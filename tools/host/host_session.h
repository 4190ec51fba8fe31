// One korvane-host run on the session bus: requests sent, notifications printed, stills saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "tools/host/host_options.h"

class QEventLoop;
class QSocketNotifier;

namespace korvane::host {

// Saves stills as numbered PNG files in one folder, never over an existing file, each written
// under a temporary name and renamed into place.
class StillSaver {
  public:
    explicit StillSaver(QString dir);

    // Creates the folder when needed and finds where the numbering continues.
    bool prepare(QString* error);
    // Saves `image` as the next still; returns its path, or nothing with the reason in `error`.
    std::optional<QString> save(const QImage& image, QString* error);

  private:
    QString dir_;
    int next_ = 1;
};

// The host's object /org/korvane/Host, interface org.korvane.Host: the station calls Notify.
// Only the station this host registered with is listened to: a Notify from any other bus name
// (a forged 1324 would make the host save whatever the clipboard holds) is answered with
// AccessDenied and reported, never acted on.
class HostEndpoint final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvane.Host")

  public:
    using QObject::QObject;

    // The station's unique bus name, recorded when the host registers; empty: nobody is
    // listened to.
    void setStation(const QString& uniqueName) { station_ = uniqueName; }

  public Q_SLOTS:
    Q_SCRIPTABLE void Notify(uint message);

  Q_SIGNALS:
    void notified(uint message);
    void refused(const QString& sender, uint message);

  private:
    QString station_;
};

// One run of korvane-host on a bus connection: registers, sends the requests in order, prints
// the notifications and saves the stills, listens until the station closes.
class HostSession final : public QObject {
    Q_OBJECT

  public:
    using ClipboardImage = std::function<QImage()>;

    HostSession(QDBusConnection bus, HostOptions options, std::ostream& out, std::ostream& err,
                ClipboardImage clipboardImage);

    // Runs everything; returns the exit status (0 done, 1 failure).
    int run();

    // How long the station may take for a request, and for its close sequence.
    std::chrono::milliseconds callTimeout{30000};
    std::chrono::milliseconds closeTimeout{60000};

  private:
    // Sends one request; false when it failed (the reason is on the error stream).
    bool runAction(const HostAction& action);
    // Watches the requests file while listening; false when it cannot be opened.
    bool openRequests();
    void readRequests();
    void closeRequests();
    void onNotified(uint message);
    void saveStill();
    bool callStation(const QString& method, const QVariantList& args,
                     std::chrono::milliseconds timeout, const std::string& what,
                     QDBusMessage* replyOut = nullptr);
    // Asks the station for the portrait check of its last still and prints it.
    bool printQuality(std::chrono::milliseconds timeout);
    bool stationRunning();
    // The unique bus name that owns the station's service now; empty when none does.
    QString stationOwner();
    void stopListening();

    QDBusConnection bus_;
    HostOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    ClipboardImage clipboardImage_;
    HostEndpoint endpoint_;
    std::optional<StillSaver> saver_;
    QEventLoop* listenLoop_ = nullptr;
    int requestsFd_ = -1;
    bool requestsOwned_ = false;
    QSocketNotifier* requestsNotifier_ = nullptr;
    std::string requestsBuffer_;
    bool closedNotified_ = false;
    bool closeRequested_ = false;
    bool failed_ = false;
};

}  // namespace korvane::host

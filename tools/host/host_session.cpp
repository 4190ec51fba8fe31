// One korvane-host run on the session bus: requests, notifications, stills, the portrait check.
#include "tools/host/host_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/dbus/dbus_names.h"
#include "platform/host_link.h"

namespace korvane::host {

namespace dbus = korvane::platform::dbus;

namespace {

// Carries out one run against the station over D-Bus: checks, export of the host object,
// registration, the requests in order, then a listening loop until the station goes, the time is
// up or a close request ends it. Calls are asynchronous and wait in nested event loops, so
// notifications and the loss of the station can arrive in the middle of a request. Their handlers
// therefore set flags, which the run reads between its steps, and queue slower work such as saving
// a still. No lock guards those flags, so the session must stay on one thread. Failures in setup
// or in command-line requests end the run; later ones are gathered into the exit status.
QString stillName(int number) {
    // Four is the least width, not a limit: 7 gives still-0007.png and 12345 gives
    // still-12345.png.
    return QStringLiteral("still-%1.png").arg(number, 4, 10, QLatin1Char('0'));
}

}  // namespace

StillSaver::StillSaver(QString dir) : dir_(std::move(dir)) {}

// Must run before save(), which expects the folder to exist. Numbering goes on after the highest
// number found and leaves gaps alone: with still-0001.png and still-0007.png there, the next is 8.
bool StillSaver::prepare(QString* error) {
    QDir dir(dir_);
    // Creates missing parents too, and succeeds when the folder is already there.
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create the folder %1").arg(dir_);
        return false;
    }
    // Nine digits at most keep toInt() and the + 1 within an int: 999999999 gives 1000000000.
    // Names with longer numbers are passed over.
    static const QRegularExpression pattern(QStringLiteral("^still-(\\d{1,9})\\.png$"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch()) {
            next_ = std::max(next_, match.captured(1).toInt() + 1);
        }
    }
    return true;
}

// `next_` moves past the new still only after the commit, so a failed write leaves its number for
// the next try.
std::optional<QString> StillSaver::save(const QImage& image, QString* error) {
    if (image.isNull()) {
        *error = QStringLiteral("there is no image");
        return std::nullopt;
    }
    const QDir dir(dir_);
    QString path = dir.filePath(stillName(next_));
    // A file may have appeared since prepare() looked. QSaveFile replaces an existing file when it
    // commits, so the name must be free beforehand.
    while (QFileInfo::exists(path)) {
        path = dir.filePath(stillName(++next_));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QImageWriter writer(&file, "png");
    // The image goes to QSaveFile's temporary file; `path` itself does not appear until commit(),
    // so a reader of the folder never finds half a PNG under that name.
    if (!writer.write(image)) {
        *error = QStringLiteral("%1: %2").arg(path, writer.errorString());
        file.cancelWriting();
        return std::nullopt;
    }
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    ++next_;
    return path;
}

// Runs the handlers of `notified` before it returns, and the D-Bus answer goes out after that, so
// slow work in a handler would keep the station waiting.
void HostEndpoint::Notify(uint message) {
    // The sender of a received message is given as a unique bus name, which is why `station_` has
    // to hold that form and not the service name. A direct call from within the process has no
    // sender and passes. `this->` is needed because the parameter hides QDBusContext::message().
    if (calledFromDBus() && (station_.isEmpty() || this->message().service() != station_)) {
        // Sending the error also stops QtDBus from sending the ordinary empty answer.
        sendErrorReply(QDBusError::AccessDenied,
                       QStringLiteral("this host listens only to the station it registered with"));
        emit refused(this->message().service(), message);
        return;
    }
    emit notified(message);
}

// The two streams are kept as references and must outlive the session. An empty `clipboardImage`
// is accepted; saving a still then fails for want of an image.
HostSession::HostSession(QDBusConnection bus, HostOptions options, std::ostream& out,
                         std::ostream& err, ClipboardImage clipboardImage)
    : bus_(std::move(bus)),
      options_(std::move(options)),
      out_(out),
      err_(err),
      clipboardImage_(std::move(clipboardImage)) {
    connect(&endpoint_, &HostEndpoint::notified, this, &HostSession::onNotified);
    connect(&endpoint_, &HostEndpoint::refused, this, [this](const QString& sender, uint message) {
        err_ << "korvane-host: ignored notification " << message << " from " << sender.toStdString()
             << ", which is not the station\n";
    });
}

// Meant for one run per object: the flags it reads at the end are not reset at the start.
int HostSession::run() {
    if (!bus_.isConnected()) {
        err_ << "korvane-host: cannot reach the D-Bus session bus: "
             << bus_.lastError().message().toStdString() << '\n';
        return 1;
    }
    // Done before the station is contacted, so an unusable folder fails the run before any request
    // has had an effect.
    if (options_.stillsDir) {
        saver_.emplace(QString::fromStdString(*options_.stillsDir));
        QString error;
        if (!saver_->prepare(&error)) {
            err_ << "korvane-host: " << error.toStdString() << '\n';
            return 1;
        }
    }
    const QString hostPath = QString::fromLatin1(dbus::kHostPath);
    // Exported before SetHost is sent, so the station finds the object as soon as it knows this
    // host. ExportScriptableSlots limits the export to slots marked Q_SCRIPTABLE, here Notify.
    if (!bus_.registerObject(hostPath, &endpoint_, QDBusConnection::ExportScriptableSlots)) {
        err_ << "korvane-host: cannot export " << dbus::kHostPath << " on the bus\n";
        return 1;
    }
    // Takes the object off the bus on each of the returns below.
    struct Unexport {
        QDBusConnection& bus;
        QString path;
        ~Unexport() { bus.unregisterObject(path); }
    } unexport{bus_, hostPath};

    const QString service = QString::fromLatin1(dbus::kStationService);
    // Set up before the check that the station runs, so that a station leaving just after that
    // check is still noticed.
    QDBusServiceWatcher stationWatcher(service, bus_, QDBusServiceWatcher::WatchForUnregistration);
    bool stationGone = false;
    connect(&stationWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [&] {
        // During a request there is no listening loop to stop; the flag then keeps the run from
        // starting one. The lambda refers to a local, which works because the watcher ends with
        // run() too.
        stationGone = true;
        stopListening();
    });
    if (!stationRunning()) {
        err_ << "korvane-host: the station is not running (nothing owns " << dbus::kStationService
             << " on the session bus)\n";
        return 1;
    }

    if (options_.registerHost) {
        // The station's own connection, as it is now: notifications from anyone else are not
        // the station's.
        const QString station = stationOwner();
        if (station.isEmpty()) {
            err_ << "korvane-host: the station is not running\n";
            return 1;
        }
        // Recorded before the call, because the station may notify while SetHost is still being
        // answered and would be refused under an empty name.
        endpoint_.setStation(station);
        if (!callStation(QStringLiteral("SetHost"), {}, callTimeout, "--register")) {
            return 1;
        }
    }
    // The first failure ends the run and the remaining requests are not sent.
    for (const HostAction& action : options_.actions) {
        if (!runAction(action)) {
            // A still notified during an earlier request may still be waiting in the event queue;
            // this saves it before the run ends.
            QCoreApplication::sendPostedEvents();
            return 1;
        }
    }

    if (options_.requestsPath && !closedNotified_ && !stationGone && !openRequests()) {
        return 1;
    }
    // Once the station has closed or gone there is nothing to wait for. A loop started then could
    // run forever without a timeout, as stopListening() has no effect before `listenLoop_` is set.
    if (options_.listen && !closedNotified_ && !stationGone) {
        QEventLoop loop;
        listenLoop_ = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        if (options_.timeoutSeconds) {
            // Running out of time is reported but does not set `failed_`, so by itself it leaves
            // the exit status at 0.
            connect(&timer, &QTimer::timeout, &loop, [&] {
                err_ << "korvane-host: stopped listening after " << *options_.timeoutSeconds
                     << " s\n";
                loop.quit();
            });
            // parseSeconds allows at most 1000000 s, so the product fits an int; 2.5 s gives 2500.
            timer.start(static_cast<int>(*options_.timeoutSeconds * 1000.0));
        }
        loop.exec();
        // A stopListening() still in the queue is delivered by sendPostedEvents() below and would
        // otherwise reach a loop that no longer exists.
        listenLoop_ = nullptr;
    }
    closeRequests();
    // Stills announced just before the end are still saved.
    QCoreApplication::sendPostedEvents();
    // A station that leaves after being asked to close has done as told, even without
    // notification, so that case is left out.
    if (options_.listen && stationGone && !closedNotified_ && !closeRequested_) {
        err_ << "korvane-host: the station went away without notifying that it closed\n";
        failed_ = true;
    }
    return failed_ ? 1 : 0;
}

// `what` is the request in its command-line form, such as "--command 1023", and is used for errors
// even when the request came from the requests file.
bool HostSession::runAction(const HostAction& action) {
    const std::string what = "--" + requestText(action);
    switch (action.kind) {
        case HostAction::Kind::Show:
            return callStation(QStringLiteral("Show"), {}, callTimeout, what);
        case HostAction::Kind::Hide:
            return callStation(QStringLiteral("Hide"), {}, callTimeout, what);
        case HostAction::Kind::Command:
            // The cast makes the QVariant an unsigned int, which QtDBus sends as a 32-bit unsigned
            // D-Bus value.
            return callStation(QStringLiteral("Command"), {static_cast<uint>(action.id)},
                               callTimeout, what);
        case HostAction::Kind::Quality:
            return printQuality(callTimeout);
        case HostAction::Kind::Close:
            // Set before the call, since the station may go away before it answers.
            closeRequested_ = true;
            return callStation(QStringLiteral("Close"), {}, closeTimeout, what);
    }
    return false;
}

bool HostSession::openRequests() {
    const std::string& path = *options_.requestsPath;
    if (path == "-") {
        // `requestsOwned_` stays false, so closeRequests() leaves standard input open.
        requestsFd_ = STDIN_FILENO;
    } else {
        // Opened for writing too, so that the pipe never reads as ended while no script has it
        // open: one script after another may write to it.
        requestsFd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (requestsFd_ < 0) {
            err_ << "korvane-host: --requests: cannot open " << path << ": " << std::strerror(errno)
                 << '\n';
            return false;
        }
        // Set before the checks below, so that closeRequests() closes the descriptor when one of
        // them fails.
        requestsOwned_ = true;
        struct stat info {};
        // The open descriptor is examined, not the path, so the answer holds for the very file
        // that will be read even if the name is changed meanwhile.
        if (::fstat(requestsFd_, &info) != 0 || !S_ISFIFO(info.st_mode)) {
            err_ << "korvane-host: --requests: " << path << " is not a named pipe (make one with "
                 << "mkfifo)\n";
            closeRequests();
            return false;
        }
        // Whoever can write to the pipe drives the station: it must be this user's alone.
        if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            err_ << "korvane-host: --requests: " << path
                 << (info.st_uid != ::geteuid() ? " belongs to another user"
                                                : " can be written by other users")
                 << "; use a named pipe of your own that only you can write (mkfifo -m 600 in "
                 << "$XDG_RUNTIME_DIR)\n";
            closeRequests();
            return false;
        }
    }
    // The notifier fires only while an event loop runs. It is created after the command-line
    // requests have finished, so lines from the file come after those.
    requestsNotifier_ = new QSocketNotifier(requestsFd_, QSocketNotifier::Read, this);
    connect(requestsNotifier_, &QSocketNotifier::activated, this, &HostSession::readRequests);
    return true;
}

void HostSession::readRequests() {
    char chunk[512];
    // One read for each activation: standard input has not been made non-blocking here, so a
    // second read could wait. Input beyond 512 bytes activates the notifier again.
    const ssize_t got = ::read(requestsFd_, chunk, sizeof chunk);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        // Standard input has ended: no further requests, but the notifications still come.
        requestsNotifier_->setEnabled(false);
        return;
    }
    // EAGAIN or EINTR: nothing was read, and the notifier stays on for another try.
    if (got < 0) {
        return;
    }
    // A line may be split between reads, "comm" and then "and 7\n", so the unfinished part is kept
    // in a member until its '\n' comes.
    requestsBuffer_.append(chunk, static_cast<std::size_t>(got));
    // A request runs a nested loop while it waits for its answer; no second read starts meanwhile.
    requestsNotifier_->setEnabled(false);
    std::size_t end = 0;
    while ((end = requestsBuffer_.find('\n')) != std::string::npos) {
        const std::string line = requestsBuffer_.substr(0, end);
        // Removed before the request runs, so the buffer already holds just what is still to be
        // done.
        requestsBuffer_.erase(0, end + 1);
        // Blank lines get no answer, neither "done" nor "failed".
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const std::optional<HostAction> action = parseRequestLine(line);
        if (!action) {
            err_ << "korvane-host: --requests: '" << line
                 << "' is not a request (show, hide, close, quality or command ID)\n";
            // A refused line is echoed as it was written. std::endl flushes, so a script waiting
            // for the answer gets it at once.
            out_ << "failed " << line << std::endl;
            failed_ = true;
            continue;
        }
        const bool ok = runAction(*action);
        // The answer uses the request's normal form: "  command   7" is answered "done command 7".
        // Notifications that arrived while it ran have been printed before it.
        out_ << (ok ? "done " : "failed ") << requestText(*action) << std::endl;
        if (!ok) {
            failed_ = true;
        }
        // Close ends the listening whether it succeeded or not. The notifier stays off and later
        // lines are not run: after "close\nshow\n" no show is sent.
        if (action->kind == HostAction::Kind::Close) {
            stopListening();
            return;
        }
    }
    // What is left here has no '\n' yet; the limit keeps an endless line from filling memory.
    if (requestsBuffer_.size() > 4096) {
        err_ << "korvane-host: --requests: a line longer than 4096 bytes was dropped\n";
        requestsBuffer_.clear();
        failed_ = true;
    }
    requestsNotifier_->setEnabled(true);
}

// Can be called more than once, and when nothing was opened. The notifier goes first, because it
// must not watch a descriptor that has been closed.
void HostSession::closeRequests() {
    delete requestsNotifier_;
    requestsNotifier_ = nullptr;
    if (requestsOwned_ && requestsFd_ >= 0) {
        ::close(requestsFd_);
    }
    requestsFd_ = -1;
    requestsOwned_ = false;
}

void HostSession::onNotified(uint message) {
    // Each number is printed, also those that lead to no action below.
    out_ << "notify " << message << std::endl;
    if (message == platform::WM_CAMERA_CAPTURED && saver_) {
        // Saved after the answer to Notify has gone out: the station serves the clipboard only
        // once it is no longer waiting for this host.
        QMetaObject::invokeMethod(this, &HostSession::saveStill, Qt::QueuedConnection);
    } else if (message == platform::WM_CAMERA_CLOSED) {
        // The flag is set at once so that run() sees it even before listening. The stop is queued
        // behind any saveStill() queued earlier, so a 1324 just before the end is still dealt
        // with.
        closedNotified_ = true;
        QMetaObject::invokeMethod(this, &HostSession::stopListening, Qt::QueuedConnection);
    }
}

// Needs `saver_`, which onNotified() checks before it queues this. The clipboard is read now, not
// when the notification came. A failure marks the run but does not end the listening.
void HostSession::saveStill() {
    const QImage image = clipboardImage_ ? clipboardImage_() : QImage();
    if (image.isNull()) {
        err_ << "korvane-host: notification 1324, but the clipboard holds no image\n";
        failed_ = true;
        return;
    }
    QString error;
    const std::optional<QString> path = saver_->save(image, &error);
    if (!path) {
        err_ << "korvane-host: cannot save the still: " << error.toStdString() << '\n';
        failed_ = true;
        return;
    }
    out_ << "saved " << path->toStdString() << std::endl;
}

// Returns false only when the call fails; a station without a still gives an empty report, which
// counts as success.
bool HostSession::printQuality(std::chrono::milliseconds timeout) {
    QDBusMessage reply;
    if (!callStation(QStringLiteral("Quality"), {}, timeout, "--quality", &reply)) {
        return false;
    }
    // A map arrives wrapped in a QDBusArgument, which qdbus_cast unpacks.
    const QVariantMap report = reply.arguments().isEmpty()
                                   ? QVariantMap()
                                   : qdbus_cast<QVariantMap>(reply.arguments().front());
    if (report.isEmpty()) {
        out_ << "quality: no still yet" << std::endl;
        return true;
    }
    out_ << "overall " << report.value(QStringLiteral("overall")).toString().toStdString() << '\n';
    for (const QString& reason : report.value(QStringLiteral("reasons")).toStringList()) {
        out_ << "reason " << reason.toStdString() << '\n';
    }
    // Each measure: its name, value and verdict, in the station's order of names.
    for (auto it = report.cbegin(); it != report.cend(); ++it) {
        const QString key = it.key();
        // An entry counts as a measure when a second one exists under its name with ".verdict"
        // added. For m = 0.123456789 and m.verdict = good the line is "m 0.123457 good", with six
        // significant digits. The verdict entries themselves are passed over.
        if (key.endsWith(QLatin1String(".verdict")) || !report.contains(key + ".verdict")) {
            continue;
        }
        out_ << key.toStdString() << ' '
             << QString::number(it.value().toDouble(), 'g', 6).toStdString() << ' '
             << report.value(key + ".verdict").toString().toStdString() << '\n';
    }
    out_ << std::flush;
    return true;
}

// True when the station sent a normal reply; otherwise the reason goes to the error stream under
// the name in `what`. `replyOut` may be null and is written on success alone.
bool HostSession::callStation(const QString& method, const QVariantList& args,
                              std::chrono::milliseconds timeout, const std::string& what,
                              QDBusMessage* replyOut) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(dbus::kStationService), QString::fromLatin1(dbus::kStationPath),
        QString::fromLatin1(dbus::kStationInterface), method);
    call.setArguments(args);
    // The call is asynchronous so that notifications the station sends while it works (1324
    // during a capture, 1325 during the close) are answered meanwhile.
    QDBusPendingCall pending = bus_.asyncCall(call, static_cast<int>(timeout.count()));
    // A call that has already ended, for instance because it could not be sent, needs no waiting.
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // Other events are handled here too. A stop of the listening loop that comes meanwhile
        // takes effect once this inner loop has returned.
        loop.exec();
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (replyOut != nullptr) {
            *replyOut = reply;
        }
        return true;
    }
    const QString name = reply.errorName();
    err_ << "korvane-host: " << what << ": ";
    // Both names mean that nobody owns the station's service.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        err_ << "the station is not running";
    } else if (name == QLatin1String(dbus::kErrorUnknownCommand)) {
        // The station's own text is printed alone, without the D-Bus error name that other errors
        // get below.
        err_ << reply.errorMessage().toStdString();
    } else if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
               name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        // The bus says NoReply both when the time is up and when the station disconnected.
        if (stationRunning()) {
            // Whole seconds: a timeout of 30000 ms is shown as 30.
            err_ << "the station did not answer within " << timeout.count() / 1000 << " s";
        } else {
            err_ << "the station went away before answering";
        }
    } else {
        err_ << name.toStdString() << ": " << reply.errorMessage().toStdString();
    }
    err_ << '\n';
    return false;
}

bool HostSession::stationRunning() {
    return !stationOwner().isEmpty();
}

// Asks the bus itself, not the station, so a station that is busy still counts as running. The
// result is a unique name of the form ":1.42", the same form in which Notify sees its sender.
QString HostSession::stationOwner() {
    const QDBusMessage owner = bus_.call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
            << QString::fromLatin1(dbus::kStationService),
        QDBus::Block, 5000);
    // An error reply is the usual answer when the name has no owner. A failed or late answer from
    // the bus gives the same empty result.
    if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty()) {
        return {};
    }
    return owner.arguments().constFirst().toString();
}

// Has no effect outside the listening loop, so handlers may call it at any point of the run.
void HostSession::stopListening() {
    if (listenLoop_) {
        listenLoop_->quit();
    }
}

}  // namespace korvane::host

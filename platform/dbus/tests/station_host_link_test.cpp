// The host link's methods and notifications on a private session bus.
#include "platform/dbus/station_host_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "platform/dbus/dbus_names.h"
#include "platform/dbus/tests/dbus_test_support.h"

namespace korvane::platform::dbus {
namespace {

using testing::callStation;
using testing::HostRecorder;
using testing::ThreadedHost;
using testing::waitUntil;
using namespace std::chrono_literals;

// Drives a real StationHostLink over the private bus and checks both sides: the reply a caller
// gets and the events this listener records as text. The fixture builds a new link on its own
// connection for each test, and clients reach it by that connection's unique name. Link, listener
// and most clients share the test's thread, so requests are served only while an event loop runs,
// as it does inside call and waitUntil. Tests that expect a host to answer a notification use
// ThreadedHost, because notifyHost blocks that thread. The flags and callbacks of the listener let
// a test refuse requests, hold a Close or act in the middle of one.
class FakeStation final : public HostListener {
  public:
    void hostSetHost() override { events.push_back("SetHost"); }
    void hostHide() override { events.push_back("Hide"); }
    void hostShow() override { events.push_back("Show"); }
    bool hostCommand(std::uint32_t id) override {
        events.push_back("Command " + std::to_string(id));
        // The event is recorded before the answer, so a refused command still shows in events.
        // Only 9999 is refused.
        return id != kUnknownCommand;
    }
    void hostClose() override {
        // Recorded before onClose runs, so whatever a nested event loop delivers during the close
        // lands after "Close" in events.
        events.push_back("Close");
        if (onClose) {
            onClose();
        }
    }
    std::string hostRequestRefused() override { return refusal; }
    std::string hostPinnedName() override { return pinned; }
    void hostNameLost() override { events.push_back("NameLost"); }
    void hostCloseThen(std::function<void()> finished) override {
        // Without holdClose the base class decides; the tests that expect a "Close" event rely on
        // it reaching hostClose.
        if (!holdClose) {
            HostListener::hostCloseThen(std::move(finished));
            return;
        }
        // A different text from "Close", so a test can tell a held close from one that ran.
        // hostClose is not called here, nor when heldClose runs later.
        events.push_back("Close held");
        heldClose = std::move(finished);
    }

    static constexpr std::uint32_t kUnknownCommand = 9999;
    std::vector<std::string> events;
    std::function<void()> onClose;
    // When set, a Close is held back (as a station still starting does) until heldClose runs.
    bool holdClose = false;
    // Empty until a Close has been held, which is what a test waits for before it calls it.
    std::function<void()> heldClose;
    // When set, every request but Close is refused with this reason (too many wait).
    std::string refusal;
    // The well-known name whose owner alone may register; empty: anyone may.
    std::string pinned;
};

class StationHostLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stationBus_ = testing::connectToPrivateBus();
        ASSERT_TRUE(stationBus_.isConnected());
        // The link is given station_, which is declared before link_ and so outlives it even if
        // TearDown did not reset the link.
        link_ = std::make_unique<StationHostLink>(stationBus_, station_, 300ms);
        std::string error;
        // A failed assertion here skips the test body, but TearDown still runs and copes with a
        // link that was never exported.
        ASSERT_TRUE(link_->exportObject(&error)) << error;
        // Tests call the link by this unique name, so no test has to own the well-known station
        // name just to reach it.
        station = stationBus_.baseService();
    }
    void TearDown() override {
        // The link goes first, so that no copy of the connection it may hold keeps the connection
        // open after the disconnect.
        link_.reset();
        testing::disconnect(stationBus_);
    }

    // Runs an event loop until the reply is there, and the link serves the request in that same
    // loop.
    QDBusMessage call(QDBusConnection& from, const char* method, const QVariantList& args = {}) {
        return callStation(from, station, QString::fromLatin1(method), args);
    }

    FakeStation station_;
    // Invalid until SetUp assigns a real connection; QDBusConnection has no default constructor.
    QDBusConnection stationBus_{QString()};
    std::unique_ptr<StationHostLink> link_;
    QString station;
};

// One request and the text FakeStation records when it gets through.
struct MethodCase {
    const char* method;
    QVariantList args;
    const char* event;
};

TEST_F(StationHostLinkTest, EachMethodReachesTheListenerWithItsArgument) {
    // The u suffix makes each argument an unsigned D-Bus integer, which a plain 1018 would not be.
    // 4294967295 is the largest 32-bit value and shows that the id arrives without turning
    // negative.
    const MethodCase cases[] = {
        {"SetHost", {}, "SetHost"},
        {"Hide", {}, "Hide"},
        {"Show", {}, "Show"},
        {"Command", {1018u}, "Command 1018"},
        {"Command", {1015u}, "Command 1015"},
        {"Command", {4294967295u}, "Command 4294967295"},
        {"Close", {}, "Close"},
    };
    QDBusConnection client = testing::connectToPrivateBus();
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.event);
        // Cleared for each case, so the comparison below also catches an event delivered twice.
        station_.events.clear();
        const QDBusMessage reply = call(client, c.method, c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(station_.events, std::vector<std::string>{c.event});
    }
    testing::disconnect(client);
}

TEST_F(StationHostLinkTest, CommandWithoutHandlerIsAnErrorForTheCaller) {
    QDBusConnection client = testing::connectToPrivateBus();
    const QDBusMessage reply = call(client, "Command", {FakeStation::kUnknownCommand});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QLatin1String(kErrorUnknownCommand));
    // The message must name the id, so that the caller can see which command was refused.
    EXPECT_TRUE(reply.errorMessage().contains(QLatin1String("9999")));
    // The listener was asked: the error comes from its false, not from a check made before it.
    EXPECT_EQ(station_.events, std::vector<std::string>{"Command 9999"});
    testing::disconnect(client);
}

TEST_F(StationHostLinkTest, WrongArgumentTypeNeverReachesTheListener) {
    QDBusConnection client = testing::connectToPrivateBus();
    // The text "1018" is a D-Bus string and not an unsigned integer, so it must be turned down and
    // not converted.
    const QDBusMessage reply = call(client, "Command", {QStringLiteral("1018")});
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(station_.events.empty());
    testing::disconnect(client);
}

TEST_F(StationHostLinkTest, NotificationReachesTheRegisteredHost) {
    // Its object answers on a second thread, while this one is blocked inside notifyHost.
    ThreadedHost host;
    ASSERT_EQ(call(host.bus(), "SetHost").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(link_->hostName(), host.bus().baseService());

    EXPECT_TRUE(link_->notifyHost(WM_CAMERA_CAPTURED));
    EXPECT_TRUE(link_->notifyHost(WM_CAMERA_CLOSED));
    // No wait is needed: notifyHost returned true after the host had answered, and the host
    // records a message before it answers. The plain numbers pin what the two constants are on the
    // bus.
    EXPECT_EQ(host.messages(), (std::vector<std::uint32_t>{1324, 1325}));
    EXPECT_TRUE(link_->lastNotifyError().empty());
}

TEST_F(StationHostLinkTest, WithoutARegisteredHostNothingIsSent) {
    // A host object is on the bus but never called SetHost: it must not hear anything.
    ThreadedHost bystander;
    // False here means that there was nobody to tell.
    EXPECT_FALSE(link_->notifyHost(WM_CAMERA_CAPTURED));
    EXPECT_FALSE(link_->notifyHost(WM_CAMERA_CLOSED));
    EXPECT_TRUE(link_->hostName().isEmpty());
    waitUntil([] { return false; }, 50);  // let anything sent by mistake arrive
    EXPECT_TRUE(bystander.messages().empty());
}

// While a host lives, only it drives the station; another caller is refused and nothing runs.
// Close is open to all.
TEST_F(StationHostLinkTest, WhileAHostLivesOnlyItDrivesTheStation) {
    ThreadedHost host;
    ASSERT_EQ(call(host.bus(), "SetHost").type(), QDBusMessage::ReplyMessage);
    // Close is left out because it is open to all; it is tried on its own at the end.
    const MethodCase refused[] = {
        {"SetHost", {}, "SetHost"},
        {"Hide", {}, "Hide"},
        {"Show", {}, "Show"},
        {"Command", {1018u}, "Command 1018"},
    };
    QDBusConnection stranger = testing::connectToPrivateBus();
    for (const MethodCase& c : refused) {
        SCOPED_TRACE(c.event);
        // Cleared once for both calls below, so the final comparison shows exactly one event, the
        // one from the host.
        station_.events.clear();
        const QDBusMessage reply = call(stranger, c.method, c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QLatin1String("org.freedesktop.DBus.Error.AccessDenied"));
        EXPECT_TRUE(station_.events.empty());
        // The host itself is taken.
        EXPECT_EQ(call(host.bus(), c.method, c.args).type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(station_.events, std::vector<std::string>{c.event});
    }
    // The stranger's refused SetHost must not have replaced the host, and the host's own repeated
    // SetHost must not have removed it.
    EXPECT_EQ(link_->hostName(), host.bus().baseService()) << "the host kept its place";
    EXPECT_TRUE(link_->notifyHost(WM_CAMERA_CAPTURED));
    EXPECT_EQ(host.messages(), std::vector<std::uint32_t>{1324});

    station_.events.clear();
    EXPECT_EQ(call(stranger, "Close").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(station_.events, std::vector<std::string>{"Close"});
    testing::disconnect(stranger);
}

TEST_F(StationHostLinkTest, OnceTheHostHasGoneAnyCallerDrivesTheStation) {
    QDBusConnection hostBus = testing::connectToPrivateBus();
    ASSERT_EQ(call(hostBus, "SetHost").type(), QDBusMessage::ReplyMessage);
    // Closes the connection without a word to the station, as a host that ended would.
    testing::disconnect(hostBus);
    QDBusConnection next = testing::connectToPrivateBus();
    // At once, before the watcher may have heard that the host has gone.
    EXPECT_EQ(call(next, "Command", {1018u}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(next, "SetHost").type(), QDBusMessage::ReplyMessage);
    // The new caller has taken the place of the old host, whose unique name no longer has an
    // owner.
    EXPECT_EQ(link_->hostName(), next.baseService());
    testing::disconnect(next);
}

TEST_F(StationHostLinkTest, AStationWithTooManyRequestsWaitingRefusesAllButClose) {
    // Any text that is not empty counts as a refusal.
    station_.refusal = "too many";
    QDBusConnection client = testing::connectToPrivateBus();
    for (const char* method : {"SetHost", "Hide", "Show"}) {
        const QDBusMessage reply = call(client, method);
        EXPECT_EQ(reply.errorName(), QLatin1String(kErrorBusy)) << method;
    }
    // Apart from the loop because it carries an argument; without one it could fail for the wrong
    // reason.
    EXPECT_EQ(call(client, "Command", {1018u}).errorName(), QLatin1String(kErrorBusy));
    EXPECT_TRUE(station_.events.empty());
    EXPECT_TRUE(link_->hostName().isEmpty()) << "a refused SetHost registers nobody";
    EXPECT_EQ(call(client, "Close").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(station_.events, std::vector<std::string>{"Close"});
    testing::disconnect(client);
}

TEST_F(StationHostLinkTest, HostThatDoesNotAnswerCostsAtMostTheTimeout) {
    // This host's object lives on the test's own thread, which is blocked inside notifyHost: it
    // cannot answer, exactly like a hung host.
    QDBusConnection hostBus = testing::connectToPrivateBus();
    HostRecorder hung;
    ASSERT_TRUE(hostBus.registerObject(QLatin1String(kHostPath), &hung,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_EQ(call(hostBus, "SetHost").type(), QDBusMessage::ReplyMessage);

    // Nothing can run Notify while this thread waits, so the call ends only when the link gives
    // up.
    EXPECT_FALSE(link_->notifyHost(WM_CAMERA_CAPTURED));
    // "NoReply" is part of the D-Bus error name for a call that got no answer in time.
    EXPECT_NE(link_->lastNotifyError().find("NoReply"), std::string::npos)
        << link_->lastNotifyError();
    // A slow host is not dropped: it is still alive and may answer next time.
    EXPECT_EQ(link_->hostName(), hostBus.baseService());

    // Taken off the bus while hung still exists; as the later local it is destroyed before
    // hostBus.
    hostBus.unregisterObject(QLatin1String(kHostPath));
    testing::disconnect(hostBus);
}

TEST_F(StationHostLinkTest, HostThatDiedIsForgottenAtTheNextNotification) {
    QDBusConnection hostBus = testing::connectToPrivateBus();
    ASSERT_EQ(call(hostBus, "SetHost").type(), QDBusMessage::ReplyMessage);
    const QString hostName = hostBus.baseService();
    testing::disconnect(hostBus);
    // The bus daemon drops the name once it has seen the connection close; until then a call
    // would still be routed to it. Wait for that, without letting the station's link process
    // any event of its own.
    QDBusConnectionInterface* daemon = stationBus_.interface();
    // Asks the daemon up to 200 times with 10 ms between, about 2 seconds in all. Sleeping instead
    // of using waitUntil keeps the loop still, so that notifyHost is what has to find out.
    for (int i = 0; i < 200 && daemon->isServiceRegistered(hostName).value(); ++i) {
        QThread::msleep(10);
    }

    // The bus's answer to the notification itself says the name is gone.
    EXPECT_FALSE(link_->notifyHost(WM_CAMERA_CAPTURED));
    EXPECT_TRUE(link_->hostName().isEmpty());
    // With the host forgotten, this behaves as if none had ever registered.
    EXPECT_FALSE(link_->notifyHost(WM_CAMERA_CLOSED));
}

TEST_F(StationHostLinkTest, HostWhoseNameVanishesIsForgottenWithoutANotification) {
    QDBusConnection hostBus = testing::connectToPrivateBus();
    ASSERT_EQ(call(hostBus, "SetHost").type(), QDBusMessage::ReplyMessage);
    ASSERT_FALSE(link_->hostName().isEmpty());
    testing::disconnect(hostBus);
    // The other way to lose a host: no notification is sent, and running the event loop is enough
    // for the link to hear that the name has gone.
    EXPECT_TRUE(waitUntil([&] { return link_->hostName().isEmpty(); }));
}

TEST_F(StationHostLinkTest, CloseAnswersAfterTheCloseSequenceHasToldTheHost) {
    ThreadedHost host;
    ASSERT_EQ(call(host.bus(), "SetHost").type(), QDBusMessage::ReplyMessage);
    std::vector<std::uint32_t> seenByHostDuringClose;
    // Runs inside hostClose, before the Close is answered. The host is told there and the copy of
    // its messages is taken at once, so the check below proves the order and not just the final
    // state.
    station_.onClose = [&] {
        link_->notifyHost(WM_CAMERA_CLOSED);
        seenByHostDuringClose = host.messages();
    };
    const QDBusMessage reply = call(host.bus(), "Close");
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(seenByHostDuringClose, std::vector<std::uint32_t>{1325});
    // One "Close" only: telling the host from inside the sequence did not start it again.
    EXPECT_EQ(station_.events, (std::vector<std::string>{"SetHost", "Close"}));
}

TEST_F(StationHostLinkTest, CloseArrivingDuringTheCloseSequenceDoesNotRunItTwice) {
    QDBusConnection host = testing::connectToPrivateBus();
    QDBusConnection secondCopy = testing::connectToPrivateBus();
    // Sends without waiting, so that several requests can be open at once; call would return only
    // after the answer.
    auto request = [&](QDBusConnection& from, const char* method) {
        return from.asyncCall(QDBusMessage::createMethodCall(station, QLatin1String(kStationPath),
                                                             QLatin1String(kStationInterface),
                                                             QString::fromLatin1(method)),
                              30000);
    };
    // The close sequence runs an event loop (as a message box would), in which further requests
    // are delivered: another Close, then a Hide that shows the Close has come in.
    std::optional<QDBusPendingCall> second;
    station_.onClose = [&] {
        second = request(secondCopy, "Close");
        // Sent on the same connection as the Close before it, and the bus keeps that order. Once
        // "Hide" is recorded, the second Close has therefore arrived as well. The reply is not
        // needed.
        request(secondCopy, "Hide");
        waitUntil([&] {
            return std::find(station_.events.begin(), station_.events.end(), "Hide") !=
                   station_.events.end();
        });
    };
    QDBusPendingCall first = request(host, "Close");
    // second stays empty until onClose has run, so it is tested before it is used.
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second && second->isFinished(); }));
    EXPECT_FALSE(first.isError()) << first.error().message().toStdString();
    EXPECT_FALSE(second->isError()) << second->error().message().toStdString();
    // Had the second Close run the sequence again, another "Close" would stand here; it is
    // answered all the same.
    EXPECT_EQ(station_.events, (std::vector<std::string>{"Close", "Hide"}));

    // Once it has finished, a later Close runs the sequence again.
    station_.onClose = nullptr;
    EXPECT_EQ(call(host, "Close").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(station_.events, (std::vector<std::string>{"Close", "Hide", "Close"}));
    testing::disconnect(host);
    testing::disconnect(secondCopy);
}

TEST_F(StationHostLinkTest, AHeldCloseIsAnsweredWhenItHasRun) {
    QDBusConnection host = testing::connectToPrivateBus();
    station_.holdClose = true;
    QDBusPendingCall first = host.asyncCall(
        QDBusMessage::createMethodCall(station, QLatin1String(kStationPath),
                                       QLatin1String(kStationInterface), QStringLiteral("Close")),
        30000);
    // Goes on only when the Close has reached the listener; before that there is nothing to
    // release.
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(station_.heldClose); }));
    // Held: no answer yet, and another request is served meanwhile.
    EXPECT_EQ(call(host, "Show").type(), QDBusMessage::ReplyMessage);
    // Show was sent later on the same connection and has been answered, so the Close is really
    // being held and is not just slow.
    EXPECT_FALSE(first.isFinished());
    station_.heldClose();
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    EXPECT_FALSE(first.isError()) << first.error().message().toStdString();
    // No plain "Close" appears, because the fake never passes a held close on to hostClose.
    EXPECT_EQ(station_.events, (std::vector<std::string>{"Close held", "Show"}));
    testing::disconnect(host);
}

// With a pinned host name, only the connection that owns it may register; nobody may while the
// name has no owner.
TEST_F(StationHostLinkTest, APinnedHostNameAloneMayRegister) {
    station_.pinned = "org.example.TrustedHost";
    QDBusConnection stranger = testing::connectToPrivateBus();
    QDBusConnection trusted = testing::connectToPrivateBus();

    // Nobody owns the pinned name yet, and that must not open the door to everyone. The message
    // has to say which name is wanted.
    QDBusMessage refused = call(stranger, "SetHost");
    EXPECT_EQ(refused.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_NE(refused.errorMessage().toStdString().find("org.example.TrustedHost"),
              std::string::npos);

    ASSERT_EQ(
        trusted.interface()->registerService(QStringLiteral("org.example.TrustedHost")).value(),
        QDBusConnectionInterface::ServiceRegistered);
    // The same stranger again, now that the name has an owner: what counts is who owns it, not
    // that it exists.
    EXPECT_EQ(call(stranger, "SetHost").errorName().toStdString(),
              "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(call(trusted, "SetHost").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(link_->hostName(), trusted.baseService());
    // One event for three requests; the two refused ones never reached the listener.
    EXPECT_EQ(station_.events, std::vector<std::string>{"SetHost"});
    testing::disconnect(stranger);
    testing::disconnect(trusted);
}

// Close calls that arrive while a close waits are answered with it, up to a bound; more are
// refused at once rather than kept.
TEST_F(StationHostLinkTest, ClosesWaitingForOneCloseAreBounded) {
    QDBusConnection host = testing::connectToPrivateBus();
    station_.holdClose = true;
    std::vector<QDBusPendingCall> calls;
    // Three more than may wait. With a bound of N, calls 0 to N-1 are kept and calls N to N+2 are
    // refused.
    for (int i = 0; i < StationHostLink::kMaxWaitingCloses + 3; ++i) {
        calls.push_back(
            host.asyncCall(QDBusMessage::createMethodCall(station, QLatin1String(kStationPath),
                                                          QLatin1String(kStationInterface),
                                                          QStringLiteral("Close")),
                           30000));
    }
    // Waits for exactly three answers; the kept calls cannot finish before heldClose runs.
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(calls.begin(), calls.end(),
                             [](const QDBusPendingCall& c) { return c.isFinished(); }) == 3;
    }));
    // All calls use one connection and arrive in the order sent, so the refused ones must be the
    // last three.
    for (int i = StationHostLink::kMaxWaitingCloses; i < static_cast<int>(calls.size()); ++i) {
        ASSERT_TRUE(calls[i].isFinished());
        EXPECT_EQ(calls[i].error().name().toStdString(), kErrorBusy);
    }
    // One call of the stored function has to answer every waiting Close.
    station_.heldClose();
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(calls.begin(), calls.end(),
                           [](const QDBusPendingCall& c) { return c.isFinished(); });
    }));
    for (int i = 0; i < StationHostLink::kMaxWaitingCloses; ++i) {
        EXPECT_FALSE(calls[i].isError()) << i;
    }
    // The listener was asked once for the whole group; the later closes joined the first.
    EXPECT_EQ(station_.events, std::vector<std::string>{"Close held"});
    testing::disconnect(host);
}

// Should the station's name go to another connection, the station is told.
TEST_F(StationHostLinkTest, LosingTheStationNameTellsTheStation) {
    // The name must be registered as replaceable, or the daemon would not let the other connection
    // take it below.
    ASSERT_EQ(stationBus_.interface()
                  ->registerService(QString::fromLatin1(kStationService),
                                    QDBusConnectionInterface::DontQueueService,
                                    QDBusConnectionInterface::AllowReplacement)
                  .value(),
              QDBusConnectionInterface::ServiceRegistered);
    QDBusConnection other = testing::connectToPrivateBus();
    ASSERT_EQ(other.interface()
                  ->registerService(QString::fromLatin1(kStationService),
                                    QDBusConnectionInterface::ReplaceExistingService)
                  .value(),
              QDBusConnectionInterface::ServiceRegistered);
    // The loss is reported by a signal from the daemon, so it reaches the listener only while the
    // event loop runs.
    EXPECT_TRUE(waitUntil([&] {
        return std::find(station_.events.begin(), station_.events.end(), "NameLost") !=
               station_.events.end();
    }));
    testing::disconnect(other);
}

TEST_F(StationHostLinkTest, SecondExportOnTheSameConnectionFails) {
    FakeStation other;
    // A connection holds one object per path, and the fixture's link has already taken this one.
    StationHostLink second(stationBus_, other);
    std::string error;
    EXPECT_FALSE(second.exportObject(&error));
    // The error has to name the path, so that the reader knows what was in the way.
    EXPECT_NE(error.find(kStationPath), std::string::npos) << error;
}

}  // namespace
}  // namespace korvane::platform::dbus

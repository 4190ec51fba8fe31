// The takeover of a running copy on a private session bus.
#include "platform/dbus/station_takeover.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QProcessEnvironment>

#include "platform/dbus/dbus_names.h"
#include "platform/dbus/tests/dbus_test_support.h"

namespace korvane::platform::dbus {
namespace {

using testing::Child;
using testing::stationOwner;
using testing::ThreadedHost;
using testing::waitUntil;
using namespace std::chrono_literals;

// Checks takeOverStation and the copies that use it against a real bus daemon, first with
// connections inside this process and then with child processes running the test station program.
// A child prints its steps as lines, and its "ready" line carries its unique name, which is
// compared with the owner the daemon reports. All tests share one bus and one well-known name, so
// SetUp demands that the name is free and TearDown waits until it is again.
const QString kTestStation = QStringLiteral(KORVANE_TEST_STATION);

// The second field between spaces: "ready :1.7" gives ":1.7".
QString uniqueNameOf(const QString& readyLine) {
    return readyLine.section(QLatin1Char(' '), 1, 1);
}

class TakeoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bus_ = testing::connectToPrivateBus();
        ASSERT_TRUE(bus_.isConnected());
        ASSERT_TRUE(stationOwner(bus_).isEmpty()) << "a station of an earlier test is still there";
    }
    // The daemon frees a name only when it has seen the connection close, which can be a little
    // after disconnect returns or a child ends.
    void TearDown() override {
        // Every station of a test is gone before the next starts.
        EXPECT_TRUE(waitUntil([&] { return stationOwner(bus_).isEmpty(); }));
        testing::disconnect(bus_);
    }

    QDBusConnection bus_{QString()};
};

TEST_F(TakeoverTest, WithNoStationRunningTheNameIsTakenAtOnce) {
    QDBusConnection mine = testing::connectToPrivateBus();
    const TakeoverResult result = takeOverStation(mine);
    EXPECT_FALSE(result.foundRunningCopy);
    EXPECT_TRUE(result.ownsName);
    EXPECT_TRUE(result.problem.empty()) << result.problem;
    // Asked over a separate connection, so the answer comes from the daemon and not from what mine
    // believes.
    EXPECT_EQ(stationOwner(bus_), mine.baseService());
    testing::disconnect(mine);
}

// The station's name is not offered for replacement: a client asking for it with
// ReplaceExisting is put in line, and the station keeps it.
TEST_F(TakeoverTest, AClientAskingToReplaceTheStationDoesNotGetItsName) {
    QDBusConnection mine = testing::connectToPrivateBus();
    ASSERT_TRUE(takeOverStation(mine).ownsName);
    QDBusConnection impostor = testing::connectToPrivateBus();
    const QDBusMessage reply = impostor.call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
        << QString::fromLatin1(kStationService) << 0x2u /* ReplaceExisting */);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // The daemon answers 1 when the caller has become the owner; a caller put in line gets another
    // number.
    EXPECT_NE(reply.arguments().value(0).toUInt(), 1u) << "the impostor became the owner";
    EXPECT_EQ(stationOwner(bus_), mine.baseService());
    // Leaves first, because it still waits in line and would otherwise inherit the name when mine
    // closes.
    testing::disconnect(impostor);
    testing::disconnect(mine);
}

TEST_F(TakeoverTest, NameHeldByAProgramThatIsNoStationIsWaitedForWithABound) {
    // Something else owns the name, without allowing it to be taken over and without a Close.
    QDBusConnection squatter = testing::connectToPrivateBus();
    ASSERT_EQ(squatter.interface()
                  ->registerService(QString::fromLatin1(kStationService),
                                    QDBusConnectionInterface::DontQueueService,
                                    QDBusConnectionInterface::DontAllowReplacement)
                  .value(),
              QDBusConnectionInterface::ServiceRegistered);

    QDBusConnection mine = testing::connectToPrivateBus();
    // Explicit limits keep the test short, since this holder neither closes nor gives way.
    TakeoverOptions options;
    options.closeTimeout = 2000ms;
    options.acquireTimeout = 200ms;
    const TakeoverResult result = takeOverStation(mine, options);
    EXPECT_TRUE(result.foundRunningCopy);
    EXPECT_FALSE(result.closedRunningCopy);
    EXPECT_FALSE(result.ownsName);
    // Both failures must be reported: the Close without a confirmation, and the name that stayed
    // with its holder.
    EXPECT_NE(result.problem.find("did not confirm"), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find("still holds"), std::string::npos) << result.problem;
    EXPECT_EQ(stationOwner(bus_), squatter.baseService());

    // The request stays in line: when the holder lets go, the name is ours.
    testing::disconnect(squatter);
    // No second takeover is called here; the daemon passes the name on to the request that is
    // still waiting.
    EXPECT_TRUE(waitUntil([&] { return stationOwner(bus_) == mine.baseService(); }));
    testing::disconnect(mine);
}

TEST_F(TakeoverTest, SecondCopyClosesTheFirstWhichToldItsHostAndTakesTheName) {
    Child first(kTestStation, {});
    const QString firstReady = first.waitForLine(QStringLiteral("ready "));
    ASSERT_FALSE(firstReady.isEmpty()) << first.errorOutput().toStdString();
    ASSERT_EQ(stationOwner(bus_), uniqueNameOf(firstReady));

    // Answers on its own thread, so the first copy's notification is taken even while this thread
    // waits for the second copy.
    ThreadedHost host;
    ASSERT_EQ(testing::callStation(host.bus(), QString::fromLatin1(kStationService),
                                   QStringLiteral("SetHost"))
                  .type(),
              QDBusMessage::ReplyMessage);

    Child second(kTestStation, {});
    const QString secondReady = second.waitForLine(QStringLiteral("ready "));
    ASSERT_FALSE(secondReady.isEmpty()) << second.errorOutput().toStdString();

    // The first copy ran its whole close sequence, telling its host, and ended.
    EXPECT_EQ(first.waitForExit(), 0) << first.errorOutput().toStdString();
    // The whole output in order: the host is told between the start and the end of the close, and
    // "taken" shows that it answered.
    const QStringList expected = {
        firstReady, QStringLiteral("SetHost"), QStringLiteral("Close begin"),
        QStringLiteral("notified 1325 taken"), QStringLiteral("Close end")};
    // Complete by now, because waitForExit reads the remaining output after the process has ended.
    EXPECT_EQ(first.lines(), expected);
    EXPECT_EQ(host.messages(), std::vector<std::uint32_t>{1325});

    // The second copy owns the name, said nothing went wrong, and is the station now.
    EXPECT_EQ(stationOwner(bus_), uniqueNameOf(secondReady));
    EXPECT_TRUE(second.errorOutput().isEmpty()) << second.errorOutput().toStdString();
    QDBusConnection client = testing::connectToPrivateBus();
    EXPECT_EQ(
        testing::callStation(client, QString::fromLatin1(kStationService), QStringLiteral("Hide"))
            .type(),
        QDBusMessage::ReplyMessage);
    // Shows that the request reached the second copy itself, not just that somebody answered.
    EXPECT_EQ(second.waitForLine(QStringLiteral("Hide")), QStringLiteral("Hide"));

    // And a third copy takes over from the second in the same way.
    Child third(kTestStation, {});
    const QString thirdReady = third.waitForLine(QStringLiteral("ready "));
    ASSERT_FALSE(thirdReady.isEmpty()) << third.errorOutput().toStdString();
    EXPECT_EQ(second.waitForExit(), 0);
    // Looks for one line and not the whole list, since this copy has also printed its "Hide".
    EXPECT_TRUE(second.lines().contains(QStringLiteral("Close end")));
    EXPECT_EQ(stationOwner(bus_), uniqueNameOf(thirdReady));

    // Ends the last copy, so that the name is free when TearDown looks.
    EXPECT_EQ(
        testing::callStation(client, QString::fromLatin1(kStationService), QStringLiteral("Close"))
            .type(),
        QDBusMessage::ReplyMessage);
    EXPECT_EQ(third.waitForExit(), 0);
    testing::disconnect(client);
}

TEST_F(TakeoverTest, WithoutASessionBusTheStationRunsAndSaysSoOnce) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the private bus address for this child only; nothing listens at that path, so its
    // connection fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/korvane-test-bus"));
    // Without a bus nobody can send it a Close, so the option makes it end by itself.
    Child station(kTestStation, {QStringLiteral("--exit-when-ready")}, env);
    EXPECT_EQ(station.waitForExit(), 0);
    EXPECT_EQ(station.lines(), QStringList{QStringLiteral("ready without bus")});
    const QString errors = station.errorOutput();
    // Exactly one message: none would hide the missing interface, and several would be noise.
    EXPECT_EQ(errors.count(QLatin1String("running without the host interface")), 1)
        << errors.toStdString();
}

}  // namespace
}  // namespace korvane::platform::dbus

// korvane-host as a program, against a stand-in station process, both on the private bus.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "platform/dbus/dbus_names.h"
#include "platform/dbus/tests/dbus_test_support.h"

namespace korvane::host {
namespace {

namespace testing = korvane::platform::dbus::testing;
using testing::Child;

// Both macros must expand to string literals, because QStringLiteral builds its data at compile
// time.
const QString kHost = QStringLiteral(KORVANE_HOST);
const QString kTestStation = QStringLiteral(KORVANE_TEST_STATION);

class HostEndToEndTest : public ::testing::Test {
  protected:
    // The private bus serves the whole run, so a station left over from an earlier test would
    // answer the requests of this one. ASSERT in SetUp keeps the test body from running in that
    // case.
    void SetUp() override {
        bus_ = testing::connectToPrivateBus();
        ASSERT_TRUE(testing::stationOwner(bus_).isEmpty());
    }
    // The Child objects of a test body are destroyed before TearDown runs, but the bus may drop
    // the station's name a little later, hence the wait rather than a single look. The next test's
    // SetUp depends on the name being free.
    void TearDown() override {
        EXPECT_TRUE(testing::waitUntil([&] { return testing::stationOwner(bus_).isEmpty(); }));
        testing::disconnect(bus_);
    }

    // EXPECT is used because a gtest ASSERT can only stand in a function returning void. The
    // station is handed back even when "ready " did not come, and the failure is recorded.
    std::unique_ptr<Child> startStation() {
        auto station = std::make_unique<Child>(kTestStation, QStringList{});
        EXPECT_FALSE(station->waitForLine(QStringLiteral("ready ")).isEmpty())
            << station->errorOutput().toStdString();
        return station;
    }

    // QDBusConnection has no default constructor, so an unnamed connection holds the place until
    // SetUp assigns the real one.
    QDBusConnection bus_{QString()};
};

TEST_F(HostEndToEndTest, RequestsArriveInOrderAndBothNotificationsArePrinted) {
    auto station = startStation();
    // The 60 s limit only keeps a lost notification from hanging the run. Reaching a timeout also
    // exits with 0, so the two printed lines are what prove that the close was heard.
    Child host(kHost, {"--register", "--hide", "--show", "--command", "1018", "--command=1023",
                       "--close", "--listen", "--timeout", "60"});
    EXPECT_EQ(host.waitForExit(), 0) << host.errorOutput().toStdString();
    EXPECT_EQ(host.lines(), (QStringList{"notify 1324", "notify 1325"}));
    EXPECT_TRUE(host.errorOutput().isEmpty()) << host.errorOutput().toStdString();

    EXPECT_EQ(station->waitForExit(), 0);
    // "notified 1325 taken" lies between "Close begin" and "Close end": the host has to take a
    // notification while its own Close request is still unanswered.
    const QStringList expected = {"SetHost",      "Hide",
                                  "Show",         "Command 1018",
                                  "Command 1023", "notified 1324 taken",
                                  "Close begin",  "notified 1325 taken",
                                  "Close end"};
    // The first line is the "ready " line, which is not a request.
    EXPECT_EQ(station->lines().mid(1), expected);
}

TEST_F(HostEndToEndTest, ListenerStopsWhenTheStationIsClosedByAnotherProgram) {
    auto station = startStation();
    Child listener(kHost, {"--register", "--listen"});
    // Without this wait the closer could end the station before the listener had registered, and
    // 1325 would have no one to go to.
    ASSERT_FALSE(station->waitForLine(QStringLiteral("SetHost")).isEmpty());

    Child closer(kHost, {"--close"});
    EXPECT_EQ(closer.waitForExit(), 0) << closer.errorOutput().toStdString();
    EXPECT_TRUE(closer.lines().isEmpty());  // the closer is not the host: it hears nothing

    EXPECT_EQ(listener.waitForExit(), 0) << listener.errorOutput().toStdString();
    EXPECT_EQ(listener.lines(), QStringList{"notify 1325"});
    EXPECT_EQ(station->waitForExit(), 0);
}

TEST_F(HostEndToEndTest, FailuresGiveAClearMessageAndAnExitStatus) {
    struct Case {
        QStringList args;
        bool withStation;
        int status;
        const char* message;
    };
    // Status 1 is for a request that failed at run time, 2 for a command line that was refused.
    const Case cases[] = {
        {{"--show"}, false, 1, "the station is not running"},
        {{"--register", "--listen", "--timeout", "5"}, false, 1, "the station is not running"},
        {{"--command", "77"}, true, 1, "the station has no command 77"},
        {{"--bogus"}, false, 2, "unknown argument '--bogus'"},
        {{}, false, 2, "nothing to do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        std::unique_ptr<Child> station = c.withStation ? startStation() : nullptr;
        Child host(kHost, c.args);
        EXPECT_EQ(host.waitForExit(), c.status);
        EXPECT_TRUE(host.errorOutput().contains(QLatin1String(c.message)))
            << host.errorOutput().toStdString();
        if (station) {
            // A refused command leaves the station running, so a second host closes it. Otherwise
            // the next case without a station would find one.
            Child closer(kHost, {"--close"});
            EXPECT_EQ(closer.waitForExit(), 0);
            EXPECT_EQ(station->waitForExit(), 0);
        }
    }
}

TEST_F(HostEndToEndTest, StationThatVanishesWithoutClosingEndsTheListenerWithAnError) {
    Child station(kTestStation, {});
    ASSERT_FALSE(station.waitForLine(QStringLiteral("ready ")).isEmpty());
    Child listener(kHost, {"--register", "--listen"});
    ASSERT_FALSE(station.waitForLine(QStringLiteral("SetHost")).isEmpty());
    testing::waitUntil([] { return false; }, 200);  // let the listener start listening
    station.kill();
    // Whether the answer to SetHost got out before the end or not, the listener says so.
    EXPECT_EQ(listener.waitForExit(), 1);
    EXPECT_TRUE(listener.errorOutput().contains(QLatin1String("the station went away")))
        << listener.errorOutput().toStdString();
}

TEST_F(HostEndToEndTest, OffscreenClipboardIsPrivateToEachProcess) {
    // Documented limitation: on the offscreen platform the host cannot see the station's
    // clipboard, and says so rather than saving nothing silently.
    auto station = startStation();
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No --listen is needed, since --save-stills implies it. The still that could not be saved
    // does not hold back --close, so 1325 still arrives, and the failure shows only in the exit
    // status.
    Child host(kHost, {"--register", "--save-stills", dir.path(), "--command", "1023", "--close"},
               env);
    EXPECT_EQ(host.waitForExit(), 1);
    const QString errors = host.errorOutput();
    EXPECT_TRUE(errors.contains(QLatin1String("private to this process"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("the clipboard holds no image")))
        << errors.toStdString();
    EXPECT_EQ(host.lines(), (QStringList{"notify 1324", "notify 1325"}));
    EXPECT_EQ(station->waitForExit(), 0);
}

}  // namespace
}  // namespace korvane::host

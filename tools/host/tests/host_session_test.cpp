// The still saver, and korvane-host sessions against a station host link in this process.
#include "tools/host/host_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "platform/dbus/station_host_link.h"
#include "platform/dbus/tests/dbus_test_support.h"
#include "platform/host_link.h"

namespace korvane::host {
namespace {

namespace testing = korvane::platform::dbus::testing;
using korvane::platform::dbus::StationHostLink;

// The colour depends on the position, so a shifted, cropped or turned picture does not compare
// equal. Pixel (10, 20), for example, is red 70, green 260 % 256 = 4, blue 30.
QImage testPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
        }
    }
    return image;
}

// Splits at '\n' and drops it. Empty text gives no lines, and a last line without a line end still
// counts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// ---- StillSaver ---------------------------------------------------------------------------------

TEST(StillSaver, NumbersStillsAfterTheOnesAlreadyThereAndKeepsThePixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Numbering goes on from the highest still, not from the first gap: 0002 to 0006 are free, yet
    // the next one is 0008. The file other-0099 has another prefix and must not count.
    for (const char* name : {"still-0001.png", "still-0007.png", "other-0099.png"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    StillSaver saver(dir.path());
    QString error;
    ASSERT_TRUE(saver.prepare(&error)) << error.toStdString();

    const QImage first = testPicture(40, 30);
    const QImage second = testPicture(30, 40);
    const auto firstPath = saver.save(first, &error);
    const auto secondPath = saver.save(second, &error);
    ASSERT_TRUE(firstPath && secondPath) << error.toStdString();
    EXPECT_EQ(*firstPath, dir.filePath(QStringLiteral("still-0008.png")));
    EXPECT_EQ(*secondPath, dir.filePath(QStringLiteral("still-0009.png")));
    // The PNG reader may choose another pixel format than the picture had, and QImage's comparison
    // takes the format into account, so both sides are brought to RGB32.
    EXPECT_EQ(QImage(*firstPath).convertToFormat(QImage::Format_RGB32), first);
    EXPECT_EQ(QImage(*secondPath).convertToFormat(QImage::Format_RGB32), second);
    // The files that were there are untouched, and no temporary file is left behind.
    QFile old(dir.filePath(QStringLiteral("still-0007.png")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("x"));
    // Three files from the start and two stills; a temporary file left over would make it six.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);
}

TEST(StillSaver, FileThatAppearedMeanwhileIsNotOverwritten) {
    QTemporaryDir dir;
    StillSaver saver(dir.path());
    QString error;
    // The folder is still empty here, so the saver expects to begin at 0001. The file made next
    // takes that number after the count was fixed, and save() has to move on to 0002 by itself.
    ASSERT_TRUE(saver.prepare(&error));
    QFile intruder(dir.filePath(QStringLiteral("still-0001.png")));
    ASSERT_TRUE(intruder.open(QIODevice::WriteOnly));
    intruder.write("keep");
    intruder.close();
    const auto path = saver.save(testPicture(4, 4), &error);
    ASSERT_TRUE(path) << error.toStdString();
    EXPECT_EQ(*path, dir.filePath(QStringLiteral("still-0002.png")));
    ASSERT_TRUE(intruder.open(QIODevice::ReadOnly));
    EXPECT_EQ(intruder.readAll(), QByteArray("keep"));
}

TEST(StillSaver, FailuresAreReported) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    // The parent of this path is a plain file, so the folder cannot be created whatever rights the
    // user running the test has.
    StillSaver underAFile(dir.filePath(QStringLiteral("file/stills")));
    EXPECT_FALSE(underAFile.prepare(&error));
    EXPECT_TRUE(error.contains(QLatin1String("cannot create"))) << error.toStdString();

    StillSaver saver(dir.path());
    ASSERT_TRUE(saver.prepare(&error));
    EXPECT_FALSE(saver.save(QImage(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("no image"))) << error.toStdString();
}

// ---- HostSession against a station in this process ----------------------------------------------

// A station whose host link lives on a thread of its own, so it can wait for the host's answers
// while the session runs on the test's thread. Command 1023 notifies 1324; Close notifies 1325;
// 9999 is no command.
class ThreadedStation final : public korvane::platform::HostListener {
  public:
    // The link is exported before the bus name is claimed, so a host that finds the name also
    // finds the object. The move to the thread comes last because a QObject can only be pushed
    // away from the thread it currently lives in.
    ThreadedStation() : bus_(testing::connectToPrivateBus()) {
        link_ = new StationHostLink(bus_, *this);
        std::string error;
        exported_ = link_->exportObject(&error);
        bus_.interface()->registerService(QStringLiteral("org.korvane.Station"));
        thread_.start();
        link_->moveToThread(&thread_);
    }
    // The link must be back on this thread before it is deleted here, and only its own thread may
    // send it. The blocking call makes sure the move is done before the event loop is told to
    // quit, and wait() is needed because a QThread must not be destroyed while it runs.
    ~ThreadedStation() override {
        // Taken here because inside the lambda currentThread() would be the station's thread.
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            link_, [this, home] { link_->moveToThread(home); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        delete link_;
        testing::disconnect(bus_);
    }

    bool exported() const { return exported_; }
    // Returns a copy made under the lock, since the station's thread may be adding events while
    // the test reads them.
    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

    void hostSetHost() override { record("SetHost"); }
    void hostHide() override { record("Hide"); }
    void hostShow() override { record("Show"); }
    // The event is recorded before the id is judged, so a refused command shows up in events()
    // too. For 1023 the host is notified before the command itself is answered, which makes the
    // session handle a notification in the middle of its own request.
    bool hostCommand(std::uint32_t id) override {
        record("Command " + std::to_string(id));
        if (id == 1023) {
            link_->notifyHost(korvane::platform::WM_CAMERA_CAPTURED);
        }
        return id != 9999;
    }
    // As with 1023, the notification goes out before the request is answered.
    void hostClose() override {
        record("Close");
        link_->notifyHost(korvane::platform::WM_CAMERA_CLOSED);
    }
    // After a capture: a report as the station gives it (the real one is built from the portrait
    // check; a few entries of each kind are enough for the host).
    std::vector<korvane::platform::HostReportEntry> hostQuality() override {
        record("Quality");
        // The call has just recorded itself, so a count below 2 means it was the first event, and
        // the empty report stands for "no still yet". Any earlier event is enough to get the full
        // report, be it a capture or not. events() locks the mutex itself, so it must not be
        // called with the lock held.
        if (events().size() < 2) {
            return {};
        }
        // A measure is a number under its name, with its verdict under the same name plus
        // ".verdict"; the session joins the two into one printed line.
        return {{"overall", std::string("fail")},
                {"summary", std::string("fail: Head tilted 12° — level the head")},
                {"reasons", std::vector<std::string>{"Head tilted 12° — level the head"}},
                {"roll", 12.25},
                {"roll.verdict", std::string("fail")},
                {"face_count", 1.0},
                {"face_count.verdict", std::string("pass")}};
    }

  private:
    void record(std::string event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    QDBusConnection bus_;
    QThread thread_;
    StationHostLink* link_ = nullptr;
    bool exported_ = false;
    // Mutable so that the const events() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class HostSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hostBus_ = testing::connectToPrivateBus();
        ASSERT_TRUE(hostBus_.isConnected());
        ASSERT_TRUE(stillsDir_.isValid());
    }
    void TearDown() override { testing::disconnect(hostBus_); }

    // Parses the arguments as the program would and runs one session to its end on the test's
    // thread. Refused arguments give -1, which no test expects as a status. Output gathers in out_
    // and err_, which are not cleared between calls.
    int run(const std::vector<std::string>& args) {
        const ParsedHostOptions parsed = parseHostOptions(args);
        EXPECT_TRUE(parsed.options) << parsed.error;
        if (!parsed.options) {
            return -1;
        }
        // The clipboard is passed as a function, so the session can read it at the moment of a
        // capture rather than once at the start.
        HostSession session(hostBus_, *parsed.options, out_, err_,
                            [] { return QGuiApplication::clipboard()->image(); });
        return session.run();
    }

    QDBusConnection hostBus_{QString()};
    QTemporaryDir stillsDir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(HostSessionTest, SavesTheClipboardImageAfterEachCapturedStillUntilTheStationCloses) {
    ThreadedStation station;
    ASSERT_TRUE(station.exported());
    const QImage still = testPicture(64, 48);
    // Set before the session starts, because run() does not return until the station has closed.
    QGuiApplication::clipboard()->setImage(still);

    const std::string dir = stillsDir_.path().toStdString();
    EXPECT_EQ(run({"--register", "--save-stills", dir, "--command", "1023", "--command", "1023",
                   "--close"}),
              0)
        << err_.str();
    // The order shows that a still is saved before the next notification is printed. The same
    // picture is written twice, under two numbers, since one file belongs to one notification and
    // not to one distinct image.
    EXPECT_EQ(
        linesOf(out_.str()),
        (std::vector<std::string>{"notify 1324", "saved " + dir + "/still-0001.png", "notify 1324",
                                  "saved " + dir + "/still-0002.png", "notify 1325"}));
    EXPECT_EQ(station.events(),
              (std::vector<std::string>{"SetHost", "Command 1023", "Command 1023", "Close"}));
    EXPECT_EQ(QImage(stillsDir_.filePath(QStringLiteral("still-0001.png")))
                  .convertToFormat(QImage::Format_RGB32),
              still);
    EXPECT_TRUE(err_.str().empty()) << err_.str();
}

TEST_F(HostSessionTest, CapturedStillWithAnEmptyClipboardIsAnError) {
    ThreadedStation station;
    // The clipboard belongs to the one QGuiApplication of the run, so an image set by another test
    // would still be there.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(run({"--register", "--save-stills", stillsDir_.path().toStdString(), "--command",
                   "1023", "--close"}),
              1);
    EXPECT_NE(err_.str().find("the clipboard holds no image"), std::string::npos) << err_.str();
    // The failed save does not stop the requests: --close is still sent and 1325 is heard. Only
    // the final status tells of the failure.
    EXPECT_EQ(linesOf(out_.str()), (std::vector<std::string>{"notify 1324", "notify 1325"}));
    EXPECT_TRUE(QDir(stillsDir_.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(HostSessionTest, UnknownCommandStopsTheRemainingRequests) {
    ThreadedStation station;
    EXPECT_EQ(run({"--hide", "--command", "9999", "--show"}), 1);
    EXPECT_NE(err_.str().find("--command 9999: the station has no command 9999"), std::string::npos)
        << err_.str();
    // "Show" is missing because the refused command ended the list, and "SetHost" because
    // --register was not given.
    EXPECT_EQ(station.events(), (std::vector<std::string>{"Hide", "Command 9999"}));
}

TEST_F(HostSessionTest, QualityPrintsTheVerdictTheReasonsAndEachMeasure) {
    ThreadedStation station;
    EXPECT_EQ(run({"--quality", "--command", "1018", "--quality"}), 0) << err_.str();
    // An empty report is not an error, so the status stays 0. In the full one, face_count is
    // printed before roll although the station lists roll first, 1.0 is printed as 1, and the
    // summary gets no line of its own.
    EXPECT_EQ(linesOf(out_.str()),
              (std::vector<std::string>{"quality: no still yet", "overall fail",
                                        "reason Head tilted 12° — level the head",
                                        "face_count 1 pass", "roll 12.25 fail"}));
    EXPECT_EQ(station.events(), (std::vector<std::string>{"Quality", "Command 1018", "Quality"}));
}

TEST_F(HostSessionTest, WithoutAStationNothingIsSentAndTheMessageSaysSo) {
    EXPECT_EQ(run({"--register", "--show"}), 1);
    EXPECT_NE(err_.str().find("the station is not running"), std::string::npos) << err_.str();
    EXPECT_TRUE(out_.str().empty());
}

TEST_F(HostSessionTest, ListeningEndsAtTheTimeout) {
    ThreadedStation station;
    // Nobody closes the station here, so only the timeout can end the session, and that counts as
    // a normal end.
    EXPECT_EQ(run({"--register", "--listen", "--timeout", "0.2"}), 0);
    EXPECT_NE(err_.str().find("stopped listening after 0.2 s"), std::string::npos) << err_.str();
    EXPECT_TRUE(out_.str().empty());
    EXPECT_EQ(station.events(), std::vector<std::string>{"SetHost"});
}

// A Notify from a bus name other than the station the host registered with is refused and
// reported; the clipboard is not saved as a still.
TEST_F(HostSessionTest, ANotificationFromAnotherProgramIsIgnored) {
    ThreadedStation station;
    QGuiApplication::clipboard()->setImage(testPicture(32, 24));
    QDBusConnection forger = testing::connectToPrivateBus();
    ASSERT_TRUE(forger.isConnected());
    // Stays an invalid message until the reply comes, so the type check below also fails if no
    // reply arrived at all.
    QDBusMessage answer;
    // The timer fires on this thread, inside the event loop that the session runs while it
    // listens: 50 ms in, well before the 0.5 s timeout.
    QTimer::singleShot(50, [&] {
        QDBusMessage forged = QDBusMessage::createMethodCall(
            hostBus_.baseService(), QStringLiteral("/org/korvane/Host"),
            QStringLiteral("org.korvane.Host"), QStringLiteral("Notify"));
        // The cast fixes the D-Bus type of the argument to unsigned 32 bits, whatever the type of
        // the constant.
        forged << static_cast<uint>(korvane::platform::WM_CAMERA_CAPTURED);
        // The call has to be asynchronous: the host it addresses is served by this same thread,
        // and a blocking call would keep it from answering.
        QDBusPendingCall pending = forger.asyncCall(forged, 5000);
        // The watcher has no parent, so it deletes itself once the reply has been taken.
        auto* watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [&answer](auto* w) {
            answer = w->reply();
            w->deleteLater();
        });
    });
    // A refused notification does not fail the session, which goes on listening until its timeout
    // and returns 0.
    EXPECT_EQ(run({"--register", "--save-stills", stillsDir_.path().toStdString(), "--listen",
                   "--timeout", "0.5"}),
              0)
        << err_.str();
    EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_NE(
        err_.str().find("ignored notification 1324 from " + forger.baseService().toStdString()),
        std::string::npos)
        << err_.str();
    EXPECT_TRUE(out_.str().empty()) << out_.str();
    // The clipboard did hold an image, so an empty folder means that the forged notification saved
    // nothing.
    EXPECT_TRUE(QDir(stillsDir_.path()).entryList(QDir::Files).isEmpty());
    testing::disconnect(forger);
}

// The requests pipe drives the station: one that another user owns or others may write is
// refused before anything is read from it.
TEST_F(HostSessionTest, ARequestsPipeOthersCanWriteIsRefused) {
    ThreadedStation station;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string pipe = dir.filePath(QStringLiteral("requests")).toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // mkfifo's mode is cut down by the umask, and with the common 022 a request for 0622 would
    // give 0600. chmod is not affected by it, so the write bits for group and others are really
    // set.
    ASSERT_EQ(::chmod(pipe.c_str(), 0622), 0);
    EXPECT_EQ(run({"--register", "--requests", pipe}), 1);
    EXPECT_NE(err_.str().find("can be written by other users"), std::string::npos) << err_.str();
    // The pipe is checked after the host has registered, so SetHost is there, but no request
    // follows it.
    EXPECT_EQ(station.events(), std::vector<std::string>{"SetHost"});
}

}  // namespace
}  // namespace korvane::host

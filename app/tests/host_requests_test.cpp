// The host's requests that arrive while the station starts or runs a sequence: held back, run in
// order after it; a bounded number of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/host_requests.h"
#include "app/tests/station_fixture.h"
#include "capture/still_output.h"
#include "control/command_codes.h"
#include "control/control_ids.h"

namespace korvane::app {
namespace {

using namespace control::ids;
using control::testing::ScriptedModule;
using testing::Station;

TEST(HostRequestQueue, HoldsUntilReleasedThenRunsInOrderAndAtOnce) {
    HostRequestQueue queue;
    std::vector<std::string> ran;
    queue.submit([&] { ran.push_back("a"); });
    queue.submit([&] {
        ran.push_back("b");
        // One that arrives while the held ones run waits behind them.
        queue.submit([&] { ran.push_back("d"); });
    });
    queue.submit([&] { ran.push_back("c"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.pending(), 3u);
    queue.release();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    queue.submit([&] { ran.push_back("e"); });
    EXPECT_EQ(ran.back(), "e");
    EXPECT_FALSE(queue.holding());
}

TEST(HostRequestQueue, WaitsWhileBusyAndRunsInOrderOnceFree) {
    bool busy = false;
    HostRequestQueue queue([&] { return busy; });
    std::vector<std::string> ran;
    queue.release();
    queue.submit([&] { ran.push_back("a"); });
    EXPECT_EQ(ran, std::vector<std::string>{"a"}) << "free: at once";

    busy = true;
    queue.submit([&] { ran.push_back("b"); });
    queue.submit([&] { ran.push_back("c"); });
    queue.drain();
    EXPECT_EQ(ran.size(), 1u) << "nothing runs while busy";
    busy = false;
    queue.submit([&] { ran.push_back("d"); });
    EXPECT_EQ(ran.size(), 1u) << "a newcomer does not overtake the waiting ones";
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(HostRequestQueue, ARequestThatMakesTheStationBusyLetsTheRestWait) {
    bool busy = false;
    HostRequestQueue queue([&] { return busy; });
    std::vector<std::string> ran;
    queue.submit([&] {
        ran.push_back("a");
        busy = true;
    });
    queue.submit([&] { ran.push_back("b"); });
    queue.release();
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_EQ(queue.pending(), 1u);
    busy = false;
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

TEST(HostRequestQueue, RefusesBeyondItsCapacityButNeverAClose) {
    HostRequestQueue queue([] { return true; });
    queue.release();
    int ran = 0;
    for (std::size_t i = 0; i < HostRequestQueue::kCapacity; ++i) {
        EXPECT_TRUE(queue.submit([&] { ++ran; }));
    }
    EXPECT_TRUE(queue.full());
    EXPECT_FALSE(queue.submit([&] { ran += 1000; })) << "one more is refused";
    EXPECT_TRUE(queue.submit([&] { ran += 100; }, true)) << "a close is always kept";
    EXPECT_EQ(queue.pending(), HostRequestQueue::kCapacity + 1);
    EXPECT_EQ(ran, 0);
}

TEST(HostRequestQueue, AFirstRequestGoesAheadOfTheWaitingOnes) {
    bool busy = true;
    HostRequestQueue queue([&] { return busy; });
    queue.release();
    std::vector<std::string> ran;
    queue.submit([&] { ran.push_back("capture"); });
    queue.submitFirst([&] { ran.push_back("close"); });
    EXPECT_TRUE(ran.empty());
    busy = false;
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"close", "capture"}));
    queue.submitFirst([&] { ran.push_back("at once"); });
    EXPECT_EQ(ran.back(), "at once");
}

// A start-up message box, and what makes the simulated camera bring it up.
struct BoxCase {
    const char* text;
    void (*camera)(ScriptedModule&);
};

const BoxCase kStartUpBoxes[] = {
    {"Error 101 in Init_Camera",
     [](ScriptedModule& m) { m.readyOnQuery = ScriptedModule::kNever; }},
    {"Auto Focus Off", [](ScriptedModule& m) { m.focusOnAfter = ScriptedModule::kNever; }},
    // The first type query run finds the enhanced-zoom head, the second a known one.
    {"Enhanced Zoom Camera detected, Install Enhanced Zoom Software",
     [](ScriptedModule& m) {
         m.typeAnswers = {64, 64, 8};
     }},
};

class HeldRequests : public Station {
  protected:
    // Index of the first log entry of `op` (with `code` for commands); the log's size if none.
    std::size_t firstOf(const std::string& op, std::int64_t code = -1) const {
        const auto& e = log->entries();
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (e[i].op == op &&
                (code < 0 || (e[i].op == "write" && e[i].reg == 7u && e[i].value == code))) {
                return i;
            }
        }
        return e.size();
    }
    std::size_t lastOf(std::int64_t code) const {
        const auto& e = log->entries();
        for (std::size_t i = e.size(); i-- > 0;) {
            if (e[i].op == "write" && e[i].reg == 7u && e[i].value == code) {
                return i;
            }
        }
        return e.size();
    }
};

TEST_F(HeldRequests, ACloseDuringAStartUpBoxRunsOnceStartUpHasFinished) {
    for (const BoxCase& box : kStartUpBoxes) {
        SCOPED_TRACE(box.text);
        dialog.reset();
        module = ScriptedModule{};
        module.typeAnswers = {8};
        box.camera(module);
        host.messages.clear();
        makeDialog();
        log->clear();
        bool asked = false;
        notice.whileBoxUp = [&](const std::string& text) {
            if (text == box.text && !asked) {
                asked = true;
                dialog->hostClose();
                EXPECT_FALSE(dialog->closed()) << "the close waits for start-up";
            }
        };
        EXPECT_EQ(dialog->OnInitDialog(), 0);
        ASSERT_TRUE(asked);
        EXPECT_TRUE(dialog->closed());
        EXPECT_EQ(dialog->state().m_CameraType, 4);
        EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CLOSED});
        // The close sequence came after the whole start-up: the last type query, then the zoom
        // read-back, then the camera closed, last of all.
        const auto& entries = log->entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().op, "close");
        EXPECT_LT(lastOf(152), firstOf("write", 155));
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const auto& e) { return e.op == "close"; }),
                  1);
        notice.whileBoxUp = nullptr;
    }
}

TEST_F(HeldRequests, RequestsDuringStartUpRunInTheirOrderAfterIt) {
    module.readyOnQuery = ScriptedModule::kNever;
    notice.whileBoxUp = [&](const std::string&) {
        EXPECT_TRUE(dialog->hostCommand(kCmdFlashOn));
        EXPECT_FALSE(dialog->hostCommand(4242)) << "an unknown id is refused at once";
        dialog->hostShow();
        dialog->hostHide();
        const auto sent = commands();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 140), 0) << "not during start-up";
    };
    ASSERT_EQ(dialog->OnInitDialog(), 0);
    // The command after start-up's type queries; the hide last, so the window stays hidden and
    // streaming stays off although start-up showed the window.
    EXPECT_LT(lastOf(152), lastOf(140));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(device->reg(6), 0);
    EXPECT_FALSE(dialog->closed());
}

TEST_F(HeldRequests, AHeldCloseAnswersTheHostWhenItHasRun) {
    module.readyOnQuery = ScriptedModule::kNever;
    int answered = 0;
    bool closedWhenAnswered = false;
    notice.whileBoxUp = [&](const std::string&) {
        dialog->hostCloseThen([&] {
            ++answered;
            closedWhenAnswered = dialog->closed();
        });
        EXPECT_EQ(answered, 0);
    };
    ASSERT_EQ(dialog->OnInitDialog(), 0);
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(closedWhenAnswered);
}

TEST_F(HeldRequests, TheWindowsCloseDuringStartUpWaitsToo) {
    module.focusOnAfter = ScriptedModule::kNever;
    notice.whileBoxUp = [&](const std::string&) {
        dialog->close();
        EXPECT_FALSE(dialog->closed());
    };
    ASSERT_EQ(dialog->OnInitDialog(), 0);
    EXPECT_TRUE(dialog->closed());
    EXPECT_EQ(log->entries().back().op, "close");
}

}  // namespace
}  // namespace korvane::app

namespace korvane::app {
namespace {

// Captures in the request log: each one stops streaming twice in a row (before and after the
// still's processing), which live video never does.
int capturesIn(const std::vector<sim::LogEntry>& entries) {
    int captures = 0;
    bool off = false;
    for (const auto& e : entries) {
        if (e.op != "write" || e.reg != 6u) {
            continue;
        }
        const bool nowOff = e.value == 0;
        if (nowOff && off) {
            ++captures;
        }
        off = nowOff;
    }
    return captures;
}

class SequenceRequests : public HeldRequests {
  protected:
    void SetUp() override {
        HeldRequests::SetUp();
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data != nullptr) {
            savedData_ = data;
        }
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        HeldRequests::TearDown();
        if (savedData_) {
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

  private:
    std::optional<std::string> savedData_;
};

// A still whose save fails is kept in the recovery folder, behind two message boxes. A host's
// capture that arrives while the first box is up would replace that still before it is kept;
// it waits instead, and runs once the first capture has finished.
TEST_F(SequenceRequests, AHostsCaptureDuringASaveErrorBoxWaitsUntilTheStillIsKept) {
    storeDword("Capture Type", 1);
    storeDword("Save File Type", 0);
    storeDword("PreviewCapture", 0);
    storeText("JPG File Name", (dir / "no such folder" / "Korvane.JPG").string());
    makeDialog();
    start();
    int asked = 0;
    notice.whileBoxUp = [&](const std::string& text) {
        if (text == capture::StillOutput::kJpegSaveError && asked++ == 0) {
            EXPECT_TRUE(dialog->hostCommand(kCapture));
            EXPECT_EQ(dialog->waitingRequests(), 1u);
        }
    };
    dialog->OnCommand(kCapture);
    EXPECT_EQ(capturesIn(log->entries()), 1) << "the host's capture ran inside the first";
    ASSERT_EQ(dialog->waitingRequests(), 1u);
    ASSERT_EQ(notice.entries.size(), 2u);
    EXPECT_EQ(notice.entries[1].text.rfind("The still could not be saved where it was meant", 0),
              0u)
        << notice.entries[1].text;

    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->waitingRequests() == 0; }, 5000));
    EXPECT_EQ(capturesIn(log->entries()), 2);
    EXPECT_EQ(host.messages, (std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED,
                                                         platform::WM_CAMERA_CAPTURED}));
    // Both stills were kept, each under a name of its own.
    std::size_t kept = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir / "data" / "Korvane" / "recovered")) {
        ++kept;
    }
    EXPECT_EQ(kept, 2u);
}

// A second "&CAPTURE" while a still is under review does nothing; the host's Save still runs.
TEST_F(SequenceRequests, ACaptureDuringReviewDoesNothingAndTheHostCanStillSave) {
    storeDword("PreviewCapture", 1);
    makeDialog();
    start();
    dialog->OnCommand(kCapture);
    ASSERT_TRUE(dialog->capture().sequence().reviewing());
    const std::size_t before = log->entries().size();
    EXPECT_TRUE(dialog->hostCommand(kCapture));
    EXPECT_EQ(log->entries().size(), before) << "no request reached the camera";
    EXPECT_TRUE(dialog->hostCommand(kDontSave));
    EXPECT_FALSE(dialog->capture().sequence().reviewing());
}

// Every way of closing keeps a still under review: it goes to the recovery folder, the host hears
// 1324 as for a save and then 1325.
TEST_F(SequenceRequests, AStillUnderReviewIsKeptByEveryClose) {
    struct CloseCase {
        const char* name;
        std::function<void(CTRENSILDlg&)> close;
    };
    const CloseCase closes[] = {
        {"host's Close", [](CTRENSILDlg& d) { d.hostCloseThen([] {}); }},
        {"signal", [](CTRENSILDlg& d) { d.closeRequested(); }},
        {"close box", [](CTRENSILDlg& d) { d.close(); }},
    };
    for (const CloseCase& c : closes) {
        SCOPED_TRACE(c.name);
        storeDword("PreviewCapture", 1);
        makeDialog();
        start();
        host.messages.clear();
        std::filesystem::remove_all(dir / "data");
        dialog->OnCommand(kCapture);
        ASSERT_TRUE(dialog->capture().sequence().reviewing());
        c.close(*dialog);
        ASSERT_TRUE(dialog->closed());
        ASSERT_TRUE(dialog->keptAtClose().has_value());
        EXPECT_EQ(dialog->keptAtClose()->kind, capture::OutputResult::Kind::Recovered);
        const std::filesystem::path kept = dialog->keptAtClose()->recoveredPath;
        EXPECT_EQ(kept.parent_path(), dir / "data" / "Korvane" / "recovered");
        EXPECT_EQ(kept.extension(), ".JPG");
        EXPECT_GT(std::filesystem::file_size(kept), 1000u);
        EXPECT_EQ(host.messages, (std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED,
                                                             platform::WM_CAMERA_CLOSED}));
        EXPECT_EQ(log->entries().back().op, "close");
    }
    // Without a still under review nothing is kept.
    makeDialog();
    start();
    host.messages.clear();
    dialog->closeRequested();
    EXPECT_TRUE(dialog->closed());
    EXPECT_FALSE(dialog->keptAtClose().has_value());
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CLOSED});
}

// A signal (or a host's Close) while the operator's "Enter file Name" dialog is up does not wait
// for the operator: the dialog closes as Cancel, the still it was for is kept instead of dropped,
// the host hears of it, and the close runs.
TEST_F(SequenceRequests, ASignalClosesTheNameDialogAndKeepsItsStill) {
    storeDword("Capture Type", 1);
    storeDword("Save File Type", 1);
    storeDword("PreviewCapture", 0);
    storeText("Path", (dir / "stills/").string());
    std::filesystem::create_directories(dir / "stills");
    makeDialog();
    start();
    host.messages.clear();
    bool dialogShown = false;
    QTimer::singleShot(200, [&] {
        dialogShown = QApplication::activeModalWidget() != nullptr &&
                      QApplication::activeModalWidget() != dialog.get();
        dialog->closeRequested();
    });
    // A safety net: should the close not close the dialog, the test ends instead of hanging.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    safety.start(10000);
    dialog->OnCommand(kCapture);
    EXPECT_TRUE(safety.isActive()) << "the close did not close the name dialog";
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->closed(); }, 5000));
    std::size_t kept = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir / "data" / "Korvane" / "recovered")) {
        EXPECT_EQ(entry.path().extension(), ".JPG");
        ++kept;
    }
    EXPECT_EQ(kept, 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "stills"));
    EXPECT_EQ(host.messages, (std::vector<std::uint32_t>{platform::WM_CAMERA_CAPTURED,
                                                         platform::WM_CAMERA_CLOSED}));
}

// A host's Close while a message box waits for the operator closes the box and then the station;
// requests other than Close still wait for the box.
TEST_F(SequenceRequests, AHostsCloseDoesNotWaitForAMessageBox) {
    start();
    bool boxOpen = false;
    int answered = 0;
    QTimer::singleShot(200, [&] {
        boxOpen = QApplication::activeModalWidget() != nullptr;
        dialog->hostShow();
        EXPECT_EQ(dialog->waitingRequests(), 1u) << "a show waits for the box";
        for (int i = 0; i < 3; ++i) {
            dialog->hostCloseThen([&] { ++answered; });
        }
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    safety.start(10000);
    // The box's own event loop makes the station busy, as any box of a sequence does.
    QMessageBox message(QMessageBox::NoIcon, "Korvane", "The operator is away", QMessageBox::Ok,
                        dialog.get());
    message.exec();
    EXPECT_TRUE(safety.isActive()) << "the close did not close the box";
    EXPECT_TRUE(boxOpen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->closed(); }, 5000));
    EXPECT_EQ(answered, 3) << "every waiting Close is answered by the one close";
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CLOSED});
}

// The station's name went to another program: the operator is told, then the station closes.
TEST_F(SequenceRequests, LosingTheBusNameTellsTheOperatorAndCloses) {
    start();
    dialog->hostNameLost();
    EXPECT_TRUE(dialog->closed());
    ASSERT_FALSE(notice.entries.empty());
    EXPECT_EQ(notice.entries.front().text, CTRENSILDlg::kNameLostText);
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{platform::WM_CAMERA_CLOSED});
}

// The pinned host's bus name comes from the settings file and is never written by the station.
TEST_F(SequenceRequests, ThePinnedHostNameIsReadFromTheSettings) {
    start();
    EXPECT_EQ(dialog->hostPinnedName(), "");
    dialog->OnClose();
    EXPECT_FALSE(stored("HostBusName").has_value()) << "the station wrote the pin";
    storeText("HostBusName", "org.example.Host");
    makeDialog();
    start();
    EXPECT_EQ(dialog->hostPinnedName(), "org.example.Host");
}

// The camera the settings name is the one the camera link looks for, unless the command line
// named one; the station never writes the setting.
TEST_F(SequenceRequests, TheCameraTheSettingsNameIsLookedForUnlessTheCommandLineNamedOne) {
    struct Case {
        const char* name;
        const char* stored;       // nullptr: no "Camera" value
        const char* commandLine;  // what --camera put in the environment; nullptr: nothing
        const char* lookedFor;    // nullptr: none named
    };
    const Case cases[] = {
        {"none", nullptr, nullptr, nullptr},
        {"stored", "camera0-usb-PTZ_Pro", nullptr, "camera0-usb-PTZ_Pro"},
        {"command_line_first", "camera0-usb-PTZ_Pro", "camera1-webcam", "camera1-webcam"},
        {"empty_stored", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.commandLine != nullptr) {
            qputenv("KORVANE_CAMERA", c.commandLine);
        } else {
            qunsetenv("KORVANE_CAMERA");
        }
        if (c.stored != nullptr) {
            storeText("Camera", c.stored);
        }
        makeDialog();
        start();
        const QByteArray named = qgetenv("KORVANE_CAMERA");
        EXPECT_EQ(named.isEmpty() ? std::string() : named.toStdString(),
                  c.lookedFor != nullptr ? std::string(c.lookedFor) : std::string());
        dialog->OnClose();
        EXPECT_EQ(stored("Camera").has_value(), c.stored != nullptr) << "the station wrote it";
        qunsetenv("KORVANE_CAMERA");
        if (c.stored != nullptr) {
            ASSERT_TRUE(key->open());
            key->remove("Camera");
            ASSERT_TRUE(key->close());
        }
    }
}

// A held arrow key's pan stops when the capture starts: its release comes during the review,
// which ignores it.
TEST_F(SequenceRequests, ARunningPanStopsWhenTheCaptureStarts) {
    storeDword("PreviewCapture", 1);
    makeDialog();
    start();
    control::PtzControl& ptz = dialog->ptz();
    // The first key-downs of a held key are single steps; its repeats then start the pan.
    for (int i = 0; i < 10 && ptz.m_PanRightHeld == 0; ++i) {
        ptz.PreTranslateMessage(
            {control::KeyEvent::Kind::Down, control::PtzKey::Right, false, false, i > 0});
    }
    ASSERT_EQ(ptz.m_PanRightHeld, 1);
    const std::size_t sent = commands().size();
    dialog->OnCommand(kCapture);
    const std::vector<std::int64_t> after = commands();
    ASSERT_GT(after.size(), sent);
    EXPECT_EQ(after[sent], control::cmd::kPanTiltStop) << "the stop comes first";
    EXPECT_EQ(ptz.m_PanRightHeld, 0);
    // The key's release in review sends nothing more.
    const std::size_t inReview = commands().size();
    ptz.PreTranslateMessage({control::KeyEvent::Kind::Up, control::PtzKey::Right});
    EXPECT_EQ(commands().size(), inReview);
}

}  // namespace
}  // namespace korvane::app

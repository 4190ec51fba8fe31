// The host's requests that arrive while the station starts: held back, run in order after it.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/host_requests.h"
#include "app/tests/station_fixture.h"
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
        dialog = std::make_unique<CTRENSILDlg>(*services);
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

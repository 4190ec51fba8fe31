// A simulated camera with a scripted control module, and the scripts of expected requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "camera/tests/link_fixture.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "platform/notice.h"
#include "settings/settings_store.h"
#include "sim/camera_device.h"

namespace korvane::control::testing {

// A camera head's control module whose answers each test fixes.
class ScriptedModule final : public sim::ControlModule {
  public:
    static constexpr int kNever = -1;

    int readyOnQuery = 1;  // the first ready query (137) answered 175; kNever: none is
    int focusOnAfter = 0;  // autofocus reports on after this many commands 9; kNever: never
    std::vector<std::uint16_t> typeAnswers{14};  // answers to 152 in turn; the last repeats
    std::uint16_t zoom = 0;                      // the lens: 157 drives it, 155 reports it

    int readyQueries = 0;
    int focusOns = 0;
    int typeQueries = 0;

    void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) override {
        switch (code) {
            case 137:
                ++readyQueries;
                b = readyOnQuery != kNever && readyQueries >= readyOnQuery ? 175 : 0;
                break;
            case 9:
                ++focusOns;
                break;
            case 170:
                a = focusOnAfter != kNever && focusOns >= focusOnAfter ? 2 : 0;
                break;
            case 152: {
                const auto i = std::min<std::size_t>(static_cast<std::size_t>(typeQueries),
                                                     typeAnswers.size() - 1);
                a = typeAnswers[i];
                ++typeQueries;
                break;
            }
            case 155:
                a = zoom;
                break;
            case 157:
                zoom = a;
                break;
            default:
                break;
        }
    }
    void updateView(sim::View&) override {}
};

// Passes every property call on to the camera link and writes it into a shared trace
// ("get 36", "set 11 137").
class TracingPort final : public PropertyPort {
  public:
    TracingPort(PropertyPort& inner, std::vector<std::string>& trace)
        : inner_(inner), trace_(trace) {}
    int get(unsigned id, std::int32_t& value) override {
        trace_.push_back("get " + std::to_string(id));
        return inner_.get(id, value);
    }
    int set(unsigned id, std::int32_t value) override {
        trace_.push_back("set " + std::to_string(id) + " " + std::to_string(value));
        return inner_.set(id, value);
    }

  private:
    PropertyPort& inner_;
    std::vector<std::string>& trace_;
};

// The window's control exchange, written into the same trace.
class TracingDialog final : public DialogData {
  public:
    explicit TracingDialog(std::vector<std::string>& trace) : trace_(trace) {}
    void takeFromControls() override { trace_.push_back("take"); }
    void showInControls() override { trace_.push_back("show"); }
    void setChecked(int id, bool checked) override {
        trace_.push_back("check " + std::to_string(id) + (checked ? " on" : " off"));
    }

  private:
    std::vector<std::string>& trace_;
};

// Records every notice and how many device requests had been made when it came.
class StampedNotice final : public platform::Notice {
  public:
    using Entry = platform::RecordingNotice::Entry;

    void messageBox(const std::string& text, const std::string& caption) override {
        recorded.messageBox(text, caption);
        at.push_back(requestsSoFar());
    }
    void beep(unsigned hz, unsigned ms) override {
        recorded.beep(hz, ms);
        at.push_back(requestsSoFar());
    }

    static Entry box(std::string text, std::string caption) {
        return {Entry::Kind::MessageBox, std::move(text), std::move(caption), 0, 0};
    }
    static Entry beepOf(unsigned hz, unsigned ms) { return {Entry::Kind::Beep, {}, {}, hz, ms}; }

    const sim::RequestLog* log = nullptr;
    platform::RecordingNotice recorded;
    std::vector<std::size_t> at;

  private:
    std::size_t requestsSoFar() const { return log != nullptr ? log->entries().size() : 0; }
};

// A virtual time as the request descriptions show it.
inline std::string stamp(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "t=%.3f", ms);
    return text;
}

// The device requests a sequence is expected to make, with the virtual time of each. Registers:
// 7 takes the command code, 26 is A, 4 is B.
class Script {
  public:
    explicit Script(double startMs) : t_(startMs) {}

    Script& wait(double ms) {
        t_ += ms;
        return *this;
    }
    Script& cmd(int code) {
        add("write 7 = " + std::to_string(code));
        add("command " + std::to_string(code));
        return *this;
    }
    Script& writeA(long v) { return write(26, v); }
    Script& writeB(long v) { return write(4, v); }
    Script& readA(std::optional<long> v = {}) { return read(26, v); }
    Script& readB(std::optional<long> v = {}) { return read(4, v); }
    Script& write(unsigned reg, long v) {
        add("write " + std::to_string(reg) + " = " + std::to_string(v));
        return *this;
    }
    Script& read(unsigned reg, std::optional<long> v = {}) {
        add("read " + std::to_string(reg) + (v ? " = " + std::to_string(*v) : std::string{}));
        return *this;
    }
    Script& upload(unsigned sel) {
        add("upload " + std::to_string(sel));
        return *this;
    }

    // Index of the next request: where a notice is expected to come.
    std::size_t mark() const { return lines_.size(); }
    double endMs() const { return t_; }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    void add(const std::string& what) { lines_.push_back(stamp(t_) + " " + what); }

    double t_;
    std::vector<std::string> lines_;
};

// One log entry in the Script's form. Reads carry their value only when `withReadValues`.
inline std::string describe(const sim::LogEntry& e, bool withReadValues) {
    std::string what = e.op;
    if (e.op == "command") {
        const auto pos = e.extra.find("\"code\":");
        what +=
            " " + (pos == std::string::npos ? std::string("?")
                                            : std::to_string(std::stol(e.extra.substr(pos + 7))));
    } else if (e.op == "upload") {
        what += " " + std::to_string(e.sel.value_or(0));
    } else if (e.op == "write" || e.op == "read") {
        what += " " + std::to_string(e.reg.value_or(0));
        if (e.value && (e.op == "write" || withReadValues)) {
            what += " = " + std::to_string(*e.value);
        }
    }
    if (e.ok && !*e.ok) {
        what += " (refused)";
    }
    return stamp(e.tMs) + " " + what;
}

// A camera on the in-process simulator and a virtual clock, opened, with a scripted control
// module, and the camera-module sequences over it.
class ModuleFixture : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        device->setControlModule(&head);
        openCamera();
        notice.log = log.get();
        settings.m_ZoomPosition = 37;  // so that the zoom restore is told apart from A = 0
    }

    void TearDown() override {
        LinkFixture::TearDown();
        device->setControlModule(nullptr);
    }

    double nowMs() const { return static_cast<double>(clock.now().count()) / 1000.0; }

    // Forgets what has been sent so far.
    void clearRecords() {
        log->clear();
        trace.clear();
    }

    // Checks the device log request by request against `script`, and that the sequence ended at
    // the script's end (its last waits included). Read values are compared where the script
    // gives them.
    void expectRequests(const Script& script) {
        const auto& want = script.lines();
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < log->entries().size(); ++i) {
            const bool withValue = i < want.size() && want[i].find(" = ") != std::string::npos;
            seen.push_back(describe(log->entries()[i], withValue));
        }
        int reported = 0;
        for (std::size_t i = 0; i < std::max(want.size(), seen.size()) && reported < 5; ++i) {
            const std::string w = i < want.size() ? want[i] : "(nothing)";
            const std::string s = i < seen.size() ? seen[i] : "(nothing)";
            if (w != s) {
                ADD_FAILURE() << "request " << i << ": expected " << w << ", got " << s;
                ++reported;
            }
        }
        EXPECT_EQ(seen.size(), want.size());
        EXPECT_DOUBLE_EQ(nowMs(), script.endMs()) << "time at the end of the sequence";
    }

    // The commands the module received, in order.
    std::vector<int> commandCodes() const {
        std::vector<int> codes;
        for (const auto& e : log->entries()) {
            if (e.op == "command") {
                const auto pos = e.extra.find("\"code\":");
                codes.push_back(std::stoi(e.extra.substr(pos + 7)));
            }
        }
        return codes;
    }

    ScriptedModule head;
    std::vector<std::string> trace;
    CameraLinkPort link;
    TracingPort port{link, trace};
    CommandChannel channel{port, clock};
    StampedNotice notice;
    TracingDialog dialog{trace};
    settings::SettingsRecord settings;
    StationState state;
    CameraModule camera{channel, notice, settings, state, &dialog};
};

}  // namespace korvane::control::testing

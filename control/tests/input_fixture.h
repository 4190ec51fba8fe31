// The pan/tilt/zoom and exposure controls over the camera-module fixture, for their tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "control/control_view.h"
#include "control/exposure_control.h"
#include "control/ptz_control.h"
#include "control/tests/module_fixture.h"
#include "sim/camera_device.h"

namespace korvane::control::testing {

// The window's controls as the camera controls change them, written into the shared trace
// ("focus 1037", "text 1095 Live Brightness", "slider 1198 0").
class TracingView final : public ControlView {
  public:
    explicit TracingView(std::vector<std::string>& trace) : trace_(trace) {}
    void focusControl(int id) override { trace_.push_back("focus " + std::to_string(id)); }
    void setControlText(int id, const std::string& text) override {
        trace_.push_back("text " + std::to_string(id) + " " + text);
    }
    void setSliderPosition(int id, int position) override {
        trace_.push_back("slider " + std::to_string(id) + " " + std::to_string(position));
    }

  private:
    std::vector<std::string>& trace_;
};

// A control module that answers the position and gain queries with values each test fixes, in
// turn (the last one repeats), and takes every other command silently.
class AnsweringModule final : public sim::ControlModule {
  public:
    std::vector<std::uint16_t> panAnswers{0}, tiltAnswers{0}, zoomAnswers{0};
    std::vector<std::uint16_t> redAnswers{0}, blueAnswers{0};

    void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) override {
        switch (code) {
            case 156:
                a = next(panAnswers, pan_);
                b = next(tiltAnswers, tilt_);
                break;
            case 155:
                a = next(zoomAnswers, zoom_);
                break;
            case 144:
                a = next(redAnswers, red_);
                break;
            case 145:
                b = next(blueAnswers, blue_);
                break;
            default:
                break;
        }
    }
    void updateView(sim::View&) override {}

  private:
    static std::uint16_t next(const std::vector<std::uint16_t>& answers, std::size_t& i) {
        const std::uint16_t v = answers[std::min(i, answers.size() - 1)];
        ++i;
        return v;
    }
    std::size_t pan_ = 0, tilt_ = 0, zoom_ = 0, red_ = 0, blue_ = 0;
};

// The camera-module fixture with the pan/tilt/zoom and exposure controls over it.
class InputFixture : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        state.m_CameraType = 4;
        start_ = nowMs();
    }

    // Forgets what has been sent and restarts the relative times.
    void restart() {
        clearRecords();
        notice.recorded.entries.clear();
        notice.at.clear();
        start_ = nowMs();
    }

    // Each command the module received, as "code@ms" with ms since the last restart.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& e : log->entries()) {
            if (e.op != "command") {
                continue;
            }
            const auto pos = e.extra.find("\"code\":");
            char text[48];
            std::snprintf(text, sizeof text, "%d@%g", std::stoi(e.extra.substr(pos + 7)),
                          e.tMs - start_);
            out.emplace_back(text);
        }
        return out;
    }

    double elapsedMs() const { return nowMs() - start_; }

    std::vector<platform::RecordingNotice::Entry>& notices() { return notice.recorded.entries; }

    TracingView view{trace};
    PtzControl ptz{channel, notice, settings, state, view, "Korvane"};
    ExposureControl exposure{channel, notice, settings, state, camera, dialog, view};

  private:
    double start_ = 0;
};

}  // namespace korvane::control::testing

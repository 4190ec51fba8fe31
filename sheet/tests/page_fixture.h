// A settings page's logic against the simulated camera on virtual time, with a recording main
// window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/exposure_control.h"
#include "control/tests/input_fixture.h"
#include "control/tests/module_fixture.h"
#include "sheet/color_gains.h"
#include "sheet/station_window.h"
#include "sim/camera_head.h"

namespace korvane::sheet::testing {

using control::testing::Script;

// The main window's layouts and display window, written into a list.
class RecordingWindow final : public StationWindow {
  public:
    void LayoutLawEnforcement() override { calls.push_back("law"); }
    void LayoutStandard() override { calls.push_back("standard"); }
    void placeDisplayWindow(int width, int height) override {
        calls.push_back("display " + std::to_string(width) + "x" + std::to_string(height));
    }
    std::vector<std::string> calls;
};

// A page's logic against the simulated camera on a virtual clock. The control module is the
// scripted one (its zoom answers what a test sets) unless useRealHead() puts the simulated head
// in (its colour gains follow white balance as a camera's do).
class PageFixture : public control::testing::ModuleFixture {
  protected:
    void SetUp() override {
        control::testing::ModuleFixture::SetUp();
        state.m_CameraType = 4;
    }
    void TearDown() override {
        control::testing::ModuleFixture::TearDown();
        realHead_.reset();
    }

    void useRealHead() {
        realHead_ = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(realHead_.get());
    }
    sim::CameraHead& realHead() { return *realHead_; }

    RecordingWindow window;
    control::testing::TracingView view{trace};
    control::ExposureControl exposure{channel, notice, settings, state, camera, dialog, view};
    ExposureColorGains gains{exposure, state};

  private:
    std::unique_ptr<sim::CameraHead> realHead_;
};

}  // namespace korvane::sheet::testing

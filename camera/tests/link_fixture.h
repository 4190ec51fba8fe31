// The camera link's tests' fixture: a simulated camera in this process on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "platform/clock.h"
#include "sim/camera_device.h"
#include "sim/request_log.h"

namespace korvane::testing {

// A simulated camera in this process on a virtual clock, installed as the link's device bus.
class LinkFixture : public ::testing::Test {
  protected:
    void SetUp() override { makeCamera(sim::Config{}); }

    void TearDown() override {
        Close_Camera();
        Camera_SetDeviceBus(nullptr);
    }

    // Replaces the simulated camera (closing the link first).
    void makeCamera(const sim::Config& config) {
        Close_Camera();
        bus.reset();
        device.reset();
        log = std::make_unique<sim::RequestLog>(clock);
        device = std::make_unique<sim::CameraDevice>(config, clock, log.get());
        bus = std::make_unique<sim::InProcessBus>(*device);
        Camera_SetDeviceBus(bus.get());
    }

    void openCamera() {
        ASSERT_EQ(Open_Camera(), 0);
        log->clear();
    }

    // The value of a 16-bit bridge property.
    unsigned get(unsigned id) {
        unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        unsigned len = 0;
        EXPECT_EQ(Get_CameraProperty(id, buffer, 4, &len), 0) << "property " << id;
        return buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (buffer[3] << 24);
    }

    // Log entries of one kind.
    std::vector<sim::LogEntry> entries(const std::string& op) const {
        std::vector<sim::LogEntry> out;
        for (const auto& e : log->entries()) {
            if (e.op == op) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Starts a 640 × 480 stream in `format`, compressed or not.
    void startStream(int format, bool compressed, int w = 640, int h = 480) {
        ASSERT_EQ(Set_CameraProperty(31, w, 4), 0);
        ASSERT_EQ(Set_CameraProperty(32, h, 4), 0);
        ASSERT_EQ(Set_CameraProperty(33, w, 4), 0);
        ASSERT_EQ(Set_CameraProperty(34, h, 4), 0);
        ASSERT_EQ(Set_CameraProperty(13, format, 4), 0);
        ASSERT_EQ(Set_CameraProperty(9, compressed ? 1 : 0, 4), 0);
        ASSERT_EQ(Set_CameraProperty(8, 1, 4), 0);
    }

    platform::VirtualClock clock;
    std::unique_ptr<sim::RequestLog> log;
    std::unique_ptr<sim::CameraDevice> device;
    std::unique_ptr<sim::InProcessBus> bus;
};

}  // namespace korvane::testing

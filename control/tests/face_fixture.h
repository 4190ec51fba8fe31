#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "camera/tests/link_fixture.h"
#include "sim/camera_head.h"

namespace korvane::control::testing {

// The simulated camera with its head in this process on a virtual clock, opened through the
// camera link and streaming the live picture as the preview reads it: compressed frames
// decoded into 640 × 480 24-bit bottom-up rows.
class HeadFixture : public korvane::testing::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        makeHead(sim::Config{});
    }

    void TearDown() override {
        LinkFixture::TearDown();
        if (device) {
            device->setControlModule(nullptr);
        }
    }

    // A camera answering the type query with `typeAnswer` (14: "PTZ Rev 3", with its own lens),
    // or showing `config`'s subject picture.
    void makeHead(const sim::Config& config) {
        head.reset();
        makeCamera(config);
        head = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(head.get());
        openCamera();
        clock.advance(std::chrono::milliseconds(100));  // the module has warmed up
        startStream(camera::kFormatBgr24, true);
    }

    // Puts the head at a pan, tilt and zoom position and lets it get there.
    void placeHead(int pan, int tilt, int zoom) {
        std::uint16_t a = static_cast<std::uint16_t>(static_cast<std::int16_t>(pan));
        std::uint16_t b = static_cast<std::uint16_t>(static_cast<std::int16_t>(tilt));
        head->command(160, a, b);
        a = static_cast<std::uint16_t>(zoom);
        head->command(157, a, b);
        clock.advance(std::chrono::seconds(5));
    }

    // The next live frame.
    const std::vector<std::uint8_t>& frame() {
        int length = 0;
        EXPECT_EQ(Read_CameraFrame(pixels.data(), static_cast<unsigned>(pixels.size()), &length),
                  0);
        return pixels;
    }

    std::unique_ptr<sim::CameraHead> head;
    std::vector<std::uint8_t> pixels =
        std::vector<std::uint8_t>(static_cast<std::size_t>(camera::kLiveFrameBytes));
};

}  // namespace korvane::control::testing

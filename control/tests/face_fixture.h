// The simulated camera with its head, streaming live frames through the link, for face tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "camera/tests/link_fixture.h"
#include "decode/pixel_convert.h"
#include "sim/camera_head.h"
#include "sim/scene.h"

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
        if (device) {
            device->setControlModule(nullptr);  // the device tells its module of the close
        }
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

// A portrait to show in the subject's place, as a photograph would frame it: the simulated
// subject seen at `zoom`, 480 × 480, turned a quarter clockwise (1) or counter-clockwise (-1) or
// not at all (0), as a camera mounted on its side would see it.
inline std::shared_ptr<sim::Picture> portraitPicture(int quarterTurn, double zoom = 2.0) {
    sim::View view;
    view.zoom = zoom;
    view.panY = -0.05;
    std::array<std::uint8_t, 256> curve{};
    for (int i = 0; i < 256; ++i) {
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> yuy2(640 * 480 * 2);
    sim::renderSceneYuy2(yuy2, 640, 480, view, curve);
    std::vector<std::uint8_t> bgr(640 * 480 * 3);
    Convert_Yuy2ToBgr24(bgr.data(), 640, 480, yuy2.data());
    constexpr int kSide = 480;
    auto photo = std::make_shared<sim::Picture>();
    photo->width = kSide;
    photo->height = kSide;
    photo->rgb.resize(kSide * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Output (x, y) shows the portrait's (px, py); the portrait is the frame's middle.
            const int px = quarterTurn > 0 ? y : quarterTurn < 0 ? kSide - 1 - y : x;
            const int py = quarterTurn > 0 ? kSide - 1 - x : quarterTurn < 0 ? x : y;
            const std::uint8_t* src =
                bgr.data() + static_cast<std::size_t>(479 - py) * 1920 + (px + 80) * 3;
            std::uint8_t* dst = photo->rgb.data() + (static_cast<std::size_t>(y) * kSide + x) * 3;
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return photo;
}

}  // namespace korvane::control::testing

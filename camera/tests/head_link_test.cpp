// The simulated head as the station reaches it: through the camera link's properties 11 (the
// command), 29 (A) and 6 (B).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "camera/camera_link.h"
#include "platform/clock.h"
#include "sim/camera_device.h"
#include "sim/camera_head.h"
#include "sim/request_log.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

class HeadThroughLink : public ::testing::Test {
  protected:
    void TearDown() override {
        Close_Camera();
        Camera_SetDeviceBus(nullptr);
    }

    // A camera with its head, powered on now, opened through the link.
    void start(const sim::Config& config = sim::Config{}) {
        Close_Camera();
        bus.reset();
        head.reset();
        device.reset();
        log = std::make_unique<sim::RequestLog>(clock);
        device = std::make_unique<sim::CameraDevice>(config, clock, log.get());
        head = std::make_unique<sim::CameraHead>(clock, device->config(), device->faults());
        device->setControlModule(head.get());
        bus = std::make_unique<sim::InProcessBus>(*device);
        Camera_SetDeviceBus(bus.get());
        ASSERT_EQ(Open_Camera(), 0);
    }

    void send(int code) { Set_CameraProperty(11, code, 4); }
    void setA(int v) { Set_CameraProperty(29, v, 4); }
    void setB(int v) { Set_CameraProperty(6, v, 4); }
    unsigned get(unsigned id) {
        unsigned char buffer[4] = {};
        unsigned len = 0;
        EXPECT_EQ(Get_CameraProperty(id, buffer, 4, &len), 0) << "property " << id;
        return buffer[0] | buffer[1] << 8 | buffer[2] << 16 |
               static_cast<unsigned>(buffer[3]) << 24;
    }
    void wait(int ms) { clock.advance(milliseconds(ms)); }
    // The zoom read as the station makes it: A := 0, command 155, 100 ms, read A.
    unsigned zoom() {
        setA(0);
        send(155);
        wait(100);
        return get(29);
    }

    platform::VirtualClock clock;
    std::unique_ptr<sim::RequestLog> log;
    std::unique_ptr<sim::CameraDevice> device;
    std::unique_ptr<sim::CameraHead> head;
    std::unique_ptr<sim::InProcessBus> bus;
};

TEST_F(HeadThroughLink, StartUpCheckFindsTheModuleReadyAtOnce) {
    start();
    wait(50);
    send(137);
    wait(100);
    EXPECT_EQ(get(6), 175u);
    send(170);
    wait(100);
    EXPECT_EQ(get(29), 2u);
}

TEST_F(HeadThroughLink, ReadyAnswerAfterALongerWarmUp) {
    sim::Config config;
    config.readyDelayMs = 700;
    start(config);
    int queries = 0;
    wait(50);
    for (;;) {
        send(137);
        wait(100);
        ++queries;
        if (get(6) == 175 || queries == 10) {
            break;
        }
    }
    EXPECT_EQ(get(6), 175u);
    EXPECT_EQ(queries, 8);  // the queries go at 50, 150, ... ms; ready from 700 ms
}

TEST_F(HeadThroughLink, EachTypeAnswer) {
    for (const unsigned answer : {2u, 8u, 13u, 14u, 26u, 27u, 62u, 64u, 0u, 1u, 3u, 200u}) {
        SCOPED_TRACE(answer);
        sim::Config config;
        config.typeAnswer = static_cast<std::uint16_t>(answer);
        start(config);
        send(152);
        wait(200);
        EXPECT_EQ(get(29), answer);
    }
}

TEST_F(HeadThroughLink, ZoomMovesWhileCommandedAndStopsOnThree) {
    start();
    EXPECT_EQ(zoom(), 0u);
    send(1);  // zoom in, medium: 3000 steps a second
    wait(400);
    EXPECT_EQ(zoom(), 1200u);  // the position when 155 was sent, 400 ms in
    EXPECT_EQ(zoom(), 1500u);
    send(3);
    wait(1000);
    EXPECT_EQ(zoom(), 1800u);  // stopped 600 ms in
}

TEST_F(HeadThroughLink, PanLeftOfCentreReadsBackNegative) {
    start();
    send(63);  // pan left, medium
    wait(500);
    send(65);
    send(156);
    wait(250);
    // The station keeps the low 16 bits and takes values above 20000 as negative.
    const int pan = static_cast<int>(get(29) & 0xFFFF);
    const int tilt = static_cast<int>(get(6) & 0xFFFF);
    EXPECT_EQ(pan, 65536 - 200);
    EXPECT_EQ(pan > 20000 ? pan - 65536 : pan, -200);
    EXPECT_EQ(tilt, 0);

    // Home again: the stored position goes back as it was read.
    setA(pan);
    setB(tilt);
    send(160);
    wait(1000);
    send(156);
    EXPECT_EQ(get(29), 65536u - 200u);
}

}  // namespace
}  // namespace korvane

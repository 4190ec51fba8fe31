// The link against a device that cannot be trusted: a sensor that reports an absurd size, frames
// read out at a size nobody programmed, a device that goes away or answers too late, and a device
// path longer than a socket address holds.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_link_debug.h"
#include "camera/tests/link_fixture.h"
#include "platform/socket_device.h"
#include "sim/daemon/server.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::LinkFixture;

bool untouched(const std::vector<std::uint8_t>& bytes, std::uint8_t fill) {
    return std::all_of(bytes.begin(), bytes.end(), [fill](std::uint8_t b) { return b == fill; });
}

// Bytes of a w x h frame in the 24-, 16- or 8-bit format.
std::size_t frameBytes(int format, std::size_t w, std::size_t h) {
    return w * h * (format == 2 ? 3 : format == 4 ? 2 : 1);
}

class HostileDevice : public LinkFixture {};

// --- A sensor that reports an absurd size --------------------------------------------------------

struct SensorReport {
    std::uint16_t width, height;       // what registers 33 and 34 say
    unsigned boundWidth, boundHeight;  // the sensor size the link takes
    unsigned largestResolution;
};

class AbsurdSensor : public LinkFixture, public ::testing::WithParamInterface<SensorReport> {
  protected:
    void SetUp() override {
        sim::Config config;
        config.sensorWidth = 2560;  // what the sensor can really read out
        config.sensorHeight = 1920;
        config.faults.reportedSensorWidth = GetParam().width;
        config.faults.reportedSensorHeight = GetParam().height;
        makeCamera(config);
        openCamera();
    }
};

TEST_P(AbsurdSensor, IsBoundedByTheLargestResolution) {
    const SensorReport& r = GetParam();
    EXPECT_EQ(get(36), r.boundWidth);
    EXPECT_EQ(get(37), r.boundHeight);
    EXPECT_EQ(get(35), r.largestResolution);
    // No window beyond the bound is taken, by dimension, by resolution code or by scale.
    EXPECT_EQ(Set_CameraProperty(31, r.boundWidth + 1, 4), 5);
    EXPECT_EQ(Set_CameraProperty(32, r.boundHeight + 1, 4), 5);
    EXPECT_EQ(Set_CameraProperty(33, 65535, 4), 5);
    EXPECT_EQ(Set_CameraProperty(34, 65535, 4), 5);
    ASSERT_EQ(Set_CameraProperty(31, r.boundWidth, 4), 0);
    ASSERT_EQ(Set_CameraProperty(32, r.boundHeight, 4), 0);
    EXPECT_EQ(Set_CameraProperty(47, 2, 4), 5);
    EXPECT_EQ(get(31), r.boundWidth);
    EXPECT_EQ(get(32), r.boundHeight);
}

INSTANTIATE_TEST_SUITE_P(Link, AbsurdSensor,
                         ::testing::Values(SensorReport{65535, 32769, 2560, 1920, 13},
                                           SensorReport{65535, 65535, 2560, 1920, 13},
                                           SensorReport{65535, 480, 2560, 480, 6},
                                           SensorReport{3000, 1000, 2560, 1000, 9},
                                           SensorReport{100, 65535, 100, 1920, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The largest window such a sensor allows: every size fits and every read stays in its buffers.
TEST_F(HostileDevice, AbsurdSensorStreamsItsLargestWindowWithinTheBuffers) {
    sim::Config config;
    config.sensorWidth = 2560;
    config.sensorHeight = 1920;
    config.faults.reportedSensorWidth = 65535;
    config.faults.reportedSensorHeight = 32769;
    makeCamera(config);
    openCamera();
    for (int format : {2, 4, 6}) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "format " << format << " compressed " << compressed);
            startStream(format, compressed, 2560, 1920);
            const std::size_t pixels = 2560u * 1920u;
            const auto snap = Camera_Snapshot();
            EXPECT_EQ(snap.decodeBufferSize, pixels * 2);
            EXPECT_EQ(snap.readSize, pixels * (compressed ? 3 : 2));
            const std::size_t frameSize = frameBytes(format, 2560, 1920);
            EXPECT_EQ(snap.outputFrameSize, frameSize);
            std::vector<std::uint8_t> frame(frameSize);
            int len = 0;
            ASSERT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
            EXPECT_EQ(static_cast<std::size_t>(len), frameSize);
            ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
        }
    }
}

// --- Frames read out at a size nobody programmed ------------------------------------------------

struct HostileCase {
    const char* name;
    bool compressed;
    std::uint16_t frameWidth, frameHeight;  // what the device sends
    int result;
};

class HostileWindow : public LinkFixture, public ::testing::WithParamInterface<HostileCase> {};

// The stream's window is 320 x 240; the device sends frames of another size. A compressed frame
// of another size is refused untouched; raw bytes fill at most the buffer the link sized, and the
// picture covers the stream's window, never more.
TEST_P(HostileWindow, NeverMakesAReadLeaveItsBuffers) {
    const HostileCase& c = GetParam();
    openCamera();
    device->faults().frameWidth = c.frameWidth;
    device->faults().frameHeight = c.frameHeight;
    for (int format : {2, 4, 6}) {
        SCOPED_TRACE(format);
        startStream(format, c.compressed, 320, 240);
        const std::size_t size = frameBytes(format, 320, 240);
        std::vector<std::uint8_t> frame(size, 0x5A);
        int len = -1;
        EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(size), &len), c.result);
        if (c.result == 0) {
            EXPECT_EQ(static_cast<std::size_t>(len), size);
        } else {
            EXPECT_EQ(len, -1);
            EXPECT_TRUE(untouched(frame, 0x5A));
        }
        ASSERT_EQ(Set_CameraProperty(8, 0, 4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Link, HostileWindow,
                         ::testing::Values(HostileCase{"smaller_jpeg", true, 64, 32, 1},
                                           HostileCase{"larger_jpeg", true, 1280, 960, 1},
                                           HostileCase{"wider_jpeg", true, 640, 240, 1},
                                           HostileCase{"smaller_raw", false, 64, 32, 0},
                                           HostileCase{"larger_raw", false, 1280, 1024, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A device that goes away
// ----------------------------------------------------------------------

TEST_F(HostileDevice, AVanishedDeviceIsLostUntilOpenedAgain) {
    openCamera();
    EXPECT_FALSE(Camera_IsDeviceLost());
    startStream(2, true);
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
    bus->disconnect();
    EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 1);
    EXPECT_TRUE(Camera_IsDeviceLost());
    // Open_Camera finds the camera again: the lost device is closed and the camera reopened.
    EXPECT_EQ(Open_Camera(), 0);
    EXPECT_FALSE(Camera_IsDeviceLost());
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(get(1), 1u);  // programmed afresh
    startStream(2, true);
    EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
    Close_Camera();
    EXPECT_FALSE(Camera_IsDeviceLost());
}

// A folder below /tmp removed with its contents.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/kvlink-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = name;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// korvane-camsim's server in a thread of this process, on the real clock, serving a simulated
// camera on a socket file.
class ServedCamera {
  public:
    ServedCamera(const std::string& socketPath, const sim::Config& config)
        : device_(config, clock_, nullptr) {
        sim::daemon::ServerOptions options;
        options.socketPath = socketPath;
        server_ = std::make_unique<sim::daemon::Server>(device_, options);
        std::string error;
        if (!server_->listen(error)) {
            throw std::runtime_error(error);
        }
        thread_ = std::thread([this] { server_->run(); });
    }
    ~ServedCamera() {
        server_->stop();
        thread_.join();
    }

  private:
    platform::RealClock clock_;
    sim::CameraDevice device_;
    std::unique_ptr<sim::daemon::Server> server_;
    std::thread thread_;
};

class LinkOverSocket : public ::testing::Test {
  protected:
    void TearDown() override {
        Close_Camera();
        Camera_SetDeviceBus(nullptr);
    }

    // Opens the camera, trying again while the daemon is still busy with a dropped client.
    static int openWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int result = Open_Camera();
        while (result != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            result = Open_Camera();
        }
        return result;
    }

    static unsigned get(unsigned id) {
        unsigned char buffer[4] = {};
        unsigned len = 0;
        EXPECT_EQ(Get_CameraProperty(id, buffer, 4, &len), 0) << id;
        return buffer[0] | buffer[1] << 8;
    }

    // An uncompressed 8-bit stream of a w x h window.
    static void startStream(int w, int h) {
        const std::pair<unsigned, int> steps[] = {{31, w}, {32, h}, {33, w}, {34, h},
                                                  {13, 6}, {9, 0},  {8, 1}};
        for (const auto& [id, value] : steps) {
            ASSERT_EQ(Set_CameraProperty(id, value, 4), 0) << id;
        }
    }

    TempDir dir_;
};

// One frame read that the device answers later than the timeout: the connection is failed for
// good, and the link reports the device lost as if it had been unplugged; opening it again
// reaches the camera on a new connection.
TEST_F(LinkOverSocket, ATimedOutRequestLosesTheDevice) {
    sim::Config config;
    config.fps = 0.4;  // the second frame is due 2.5 s after the first, well past the timeout
    ServedCamera served(dir_.path() + "/camera0", config);
    platform::SocketDeviceBus bus(dir_.path(), 1000ms);
    Camera_SetDeviceBus(&bus);
    ASSERT_EQ(Open_Camera(), 0) << bus.lastError();
    startStream(64, 32);
    std::vector<std::uint8_t> frame(64 * 32);
    int len = 0;
    ASSERT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
    EXPECT_FALSE(Camera_IsDeviceLost());

    EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 1);
    EXPECT_TRUE(Camera_IsDeviceLost());
    // Every later request fails; stored properties still read their words.
    EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 1);
    EXPECT_EQ(Set_CameraProperty(10, 80, 4), 1);  // the table upload is refused
    EXPECT_EQ(get(31), 64u);
    EXPECT_TRUE(Camera_IsDeviceLost());

    ASSERT_EQ(openWithin(8000ms), 0) << bus.lastError();
    EXPECT_FALSE(Camera_IsDeviceLost());
    EXPECT_EQ(get(36), 1280u);
    startStream(64, 32);
    EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
    Close_Camera();
}

// A device path of 511 characters, far beyond the 107 bytes of a socket address, opens.
TEST_F(LinkOverSocket, ADevicePathOf511CharactersOpens) {
    const std::string name = "camera0";
    std::string folder = dir_.path();
    while (folder.size() + 1 + name.size() < 511) {
        // Components of at most 200 characters with their separator; none left of just one.
        const std::size_t left = 511 - (folder.size() + 1 + name.size());
        std::size_t part = std::min<std::size_t>(left, 200);
        if (left - part == 1) {
            --part;
        }
        folder += "/" + std::string(part - 1, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(folder));
    }
    const std::string path = folder + "/" + name;
    ASSERT_EQ(path.size(), 511u);

    // The daemon binds a short path; the socket file then moves into the long folder.
    ServedCamera served(dir_.path() + "/s", sim::Config{});
    std::filesystem::rename(dir_.path() + "/s", path);
    platform::SocketDeviceBus bus(folder, 2000ms);
    ASSERT_EQ(bus.firstInterface(), path);
    Camera_SetDeviceBus(&bus);
    ASSERT_EQ(Open_Camera(), 0) << bus.lastError();
    EXPECT_EQ(get(36), 1280u);
    startStream(64, 32);
    std::vector<std::uint8_t> frame(64 * 32);
    int len = 0;
    EXPECT_EQ(Read_CameraFrame(frame.data(), static_cast<unsigned>(frame.size()), &len), 0);
    Close_Camera();
}

}  // namespace
}  // namespace korvane

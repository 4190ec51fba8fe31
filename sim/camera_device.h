#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "sim/request_log.h"

namespace korvane::sim {

// Faults the simulated camera can be told to show. All are off by default.
struct Faults {
    bool openFails = false;              // the device cannot be opened
    bool identityFails = false;          // the identity request is refused
    std::vector<std::uint16_t> refusedWrites;  // registers whose writes are refused
    std::vector<std::uint16_t> refusedReads;   // registers whose reads are refused
    bool readsFail = false;              // every frame read fails
    std::uint32_t shortReadBytes = 0;    // non-zero: a frame read delivers at most this many bytes
    bool corruptJpeg = false;            // compressed frames carry damaged entropy data
};

struct Config {
    std::uint16_t sensorWidth = 1280;
    std::uint16_t sensorHeight = 1024;
    double fps = 30.0;
    std::uint32_t seed = 1;
    std::u16string model = u"Korvane KV-PT3 Photo ID Head";  // identity text 1
    std::u16string serial = u"KV3-000417";                    // identity text 2
    std::u16string firmware = u"Firmware 3.12 (simulated)";   // identity text 3
    std::array<std::uint16_t, 3> identityWords{0x0103, 0x0312, 0x0417};
    Faults faults;
};

// The camera's driver and head as the station sees them through the device interface: registers,
// table uploads, the identity record, raw properties, streaming and frame delivery.
// Not thread-safe: one client at a time, as the real driver serves one open handle.
class CameraDevice {
public:
    CameraDevice(Config config, platform::Clock& clock, RequestLog* log = nullptr);
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // A client opened or closed the device (logged; open may fail by fault).
    bool open();
    void close();

    // The driver side of one device-control request and one frame read; same contract as
    // platform::Device.
    bool control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned);
    bool read(std::span<std::uint8_t> buffer, std::uint32_t& got);

    // Inspection for tests and tools.
    std::uint16_t reg(std::uint16_t number) const;
    const std::array<std::uint8_t, 256>& toneCurve() const;        // last upload with selector 13
    const std::array<std::uint16_t, 128>& quantTables() const;     // last upload with selector 25
    bool streaming() const;
    Faults& faults();
    const Config& config() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A device bus with one simulated camera on it, for tests: the camera link runs against the
// simulator in the same process and on the same clock.
class InProcessBus final : public platform::DeviceBus {
public:
    explicit InProcessBus(CameraDevice& device, std::string path = "sim:0");

    std::optional<std::string> firstInterface() override;  // nothing while unplugged
    std::unique_ptr<platform::Device> open(const std::string& path) override;

    void setPresent(bool present) { present_ = present; }
    // Simulates a cable pull: every request on handles opened so far fails.
    void disconnect();

private:
    CameraDevice& device_;
    std::string path_;
    bool present_ = true;
    std::shared_ptr<bool> alive_;
};

}  // namespace korvane::sim

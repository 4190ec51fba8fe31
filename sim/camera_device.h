// The simulated camera as the station's device interface reaches it, its faults, an in-process bus.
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
#include "sim/scene.h"

namespace korvane::sim {

// Faults the simulated camera can be told to show. All are off by default; each can be changed
// at any time through CameraDevice::faults() and takes effect at the next request.
struct Faults {
    bool openFails = false;                    // the device cannot be opened
    bool identityFails = false;                // the identity request is refused
    std::vector<std::uint16_t> refusedWrites;  // registers whose writes are refused; a table
                                               // selector (13, 25) refuses its upload, a raw id
                                               // (256..511) its raw writes
    std::vector<std::uint16_t> refusedReads;   // registers (or raw ids) whose reads are refused
    bool readsFail = false;                    // every frame read fails
    std::uint32_t shortReadBytes = 0;  // non-zero: a frame read delivers at most this many bytes
    bool corruptJpeg = false;          // compressed frames carry damaged entropy data (the
                                       // marker segments stay intact)
    // A sensor that misreports its size: non-zero values are what registers 33 and 34 read (any
    // 16-bit size), while frames are still read out of the real sensor (Config's size).
    std::uint16_t reportedSensorWidth = 0;
    std::uint16_t reportedSensorHeight = 0;
    // A hostile window: non-zero values are the size every frame is read out at, whatever
    // registers 29 and 30 say (still within the real sensor, or the read fails).
    std::uint16_t frameWidth = 0;
    std::uint16_t frameHeight = 0;
    // The head's control module (sim/camera_head.h):
    bool moduleNeverReady = false;  // the ready query (137) never answers 175
    bool autofocusNeverOn = false;  // the autofocus state (170) never reaches 2
};

struct Config {
    std::uint16_t sensorWidth = 1280;
    std::uint16_t sensorHeight = 1024;
    double fps = 30.0;       // frame rate while streaming; outside (0, 1000] the default 30 is used
    std::uint32_t seed = 1;  // the scene's subject and textures
    std::u16string model = u"Korvane KV-PT3 Photo ID Head";  // identity text 1
    std::u16string serial = u"KV3-000417";                   // identity text 2
    std::u16string firmware = u"Firmware 3.12 (simulated)";  // identity text 3
    std::array<std::uint16_t, 3> identityWords{0x0103, 0x0312, 0x0417};
    // The head's control module (sim/camera_head.h): its answer to the type query (152), and
    // how long after power-on it takes until the ready query (137) answers 175. The station
    // asks first 50 ms into its start-up check, so the default is ready by then.
    std::uint16_t typeAnswer = 8;
    std::uint32_t readyDelayMs = 20;
    // A picture of the user's shown in place of the rendered subject (nullptr: the subject).
    std::shared_ptr<const Picture> subject;
    Faults faults;
};

// The camera head's control module: it receives every command written to register 7, with its
// parameters and answers in registers 26 (A) and 4 (B), and sets up the view each frame is
// rendered from. Without a module, commands are only stored.
class ControlModule {
  public:
    virtual ~ControlModule() = default;
    // A command code was written to register 7. `a` and `b` hold registers 26 and 4; the module
    // changes them to answer.
    virtual void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) = 0;
    // Called before each frame is rendered, with the sensor's view; the module moves it
    // (pan, tilt, zoom, ...).
    virtual void updateView(View& view) = 0;
    // The client closed the device (or went away): a real head stops what it was doing.
    virtual void closed() {}
};

// Where a streaming device's frames come from. Without one the device renders its scene; the
// bridge to a real camera puts that camera's frames here.
class FrameSource {
  public:
    enum class Form {
        Failed,  // no frame: the read fails
        Yuy2,    // `picture` holds the w x h frame as YUY2 (the device encodes it when asked to)
        Jpeg,    // `jpeg` holds the frame as a JPEG the station's decoder takes as it is
    };
    virtual ~FrameSource() = default;
    // The frame `view` shows, w x h; `picture` is w * h * 2 bytes. `compressed` says that the
    // station asked for a JPEG: only then may the source answer with Form::Jpeg.
    virtual Form frame(const View& view, int w, int h, bool compressed,
                       std::span<std::uint8_t> picture, std::vector<std::uint8_t>& jpeg) = 0;
    // Streaming was switched off, or the client closed the device: a real camera's stream can
    // stop until frames are asked for again.
    virtual void stopped() {}
};

// The camera's driver and head as the station sees them through the device interface: registers,
// table uploads, the identity record, raw properties, streaming and frame delivery.
//
// Registers 0..255 hold 16-bit values (all 0 at power-on) except 33 and 34, which read the
// sensor width and height and refuse writes. Register 6 switches streaming (non-zero = on);
// register 10 selects the transfer (bit 4, value 16: one JPEG per frame; else YUY2); registers
// 29 and 30 are the window width and height. Like a sensor that applies new settings at the next
// frame, each frame is read out with the window and transfer in force when it is read, even if
// they changed while streaming. Raw properties 256..511 hold 32-bit values, all 0 at power-on.
//
// Not thread-safe: one client at a time, as the real driver serves one open handle.
class CameraDevice {
  public:
    CameraDevice(Config config, platform::Clock& clock, RequestLog* log = nullptr);
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // A client opened or closed the device (logged). open fails by fault or while another client
    // has it open. close stops streaming; the registers and tables keep their values.
    bool open();
    void close();
    bool isOpen() const;

    // The driver side of one device-control request and one frame read; same contract as
    // platform::Device. Requests while the device is not open are refused.
    bool control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned);
    bool read(std::span<std::uint8_t> buffer, std::uint32_t& got);

    // The head's control module (not owned; nullptr removes it).
    void setControlModule(ControlModule* module);
    // The frames' source (not owned; nullptr: the rendered scene).
    void setFrameSource(FrameSource* source);

    // Inspection for tests and tools.
    std::uint16_t reg(std::uint16_t number) const;
    std::uint32_t rawProperty(std::uint16_t id) const;          // id 256..511, else 0
    const std::array<std::uint8_t, 256>& toneCurve() const;     // last upload with selector 13
    const std::array<std::uint16_t, 128>& quantTables() const;  // last upload with selector 25
    bool streaming() const;
    std::optional<std::uint64_t> lastFrameNumber() const;  // the frame the last read delivered
    View view() const;  // the view frames are rendered from (frame number 0)
    Faults& faults();
    const Config& config() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A device bus with one simulated camera on it, for tests: the camera link runs against the
// simulator in the same process and on the same clock. A handle closes the device when it is
// destroyed.
class InProcessBus final : public platform::DeviceBus {
  public:
    explicit InProcessBus(CameraDevice& device, std::string path = "sim:0");

    std::optional<std::string> firstInterface() override;  // nothing while unplugged
    std::unique_ptr<platform::Device> open(const std::string& path) override;

    void setPresent(bool present) { present_ = present; }
    // Simulates a cable pull: every request on handles opened so far fails, and the device sees
    // its client go (it is closed). Handles opened afterwards work again.
    void disconnect();

    // What the handles opened on this bus share with it.
    struct Connection {
        bool alive = true;
        int openHandles = 0;
    };

  private:
    CameraDevice& device_;
    std::string path_;
    bool present_ = true;
    std::shared_ptr<Connection> connection_;
};

}  // namespace korvane::sim

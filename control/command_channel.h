// The camera module's command channel: parameters, code, answers and the waits between.
#pragma once

#include <cstdint>
#include <optional>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "platform/clock.h"
#include "settings/orientation.h"

namespace korvane::control {

// Camera properties by number, as the camera link offers them. Both calls return the link's
// result code (0 done).
class PropertyPort {
  public:
    virtual ~PropertyPort() = default;
    // `value` receives the property as a 32-bit value, 0 where the link returned nothing.
    virtual int get(unsigned id, std::int32_t& value) = 0;
    virtual int set(unsigned id, std::int32_t value) = 0;
};

// A camera link's properties with 4-byte values (the process-wide link unless another is given).
class CameraLinkPort final : public PropertyPort {
  public:
    explicit CameraLinkPort(camera::CameraLink& link = camera::processLink()) : link_(link) {}
    int get(unsigned id, std::int32_t& value) override;
    int set(unsigned id, std::int32_t value) override;

  private:
    camera::CameraLink& link_;
};

// The camera module's command channel: parameters in A and B, the code, the answers, and the
// fixed waits between them. The sequences that use it go on after a failed request, as the
// module's answers decide what happens next, so only tryReadA reports failure.
class CommandChannel {
  public:
    CommandChannel(PropertyPort& port, platform::Clock& clock) : port_(port), clock_(clock) {}

    void send(std::int32_t code) { port_.set(camera::kPropCommand, code); }
    void writeA(std::int32_t value) { port_.set(camera::kPropParamA, value); }
    void writeB(std::int32_t value) { port_.set(camera::kPropParamB, value); }
    // A pan/tilt move's steps: pan in A and tilt in B, in the order the steps give.
    void writeSteps(const settings::HeadSteps& steps) {
        if (steps.panFirst) {
            writeA(steps.pan);
            writeB(steps.tilt);
        } else {
            writeB(steps.tilt);
            writeA(steps.pan);
        }
    }
    std::int32_t readA() { return read(camera::kPropParamA); }
    std::int32_t readB() { return read(camera::kPropParamB); }
    // Result A, or nothing when the link could not ask the camera (not open).
    std::optional<std::int32_t> tryReadA();

    // Any other camera property (stream set-up).
    void setProperty(unsigned id, std::int32_t value) { port_.set(id, value); }
    std::int32_t getProperty(unsigned id) { return read(id); }

    // A blocking wait of `ms` milliseconds.
    void wait(std::uint32_t ms) { clock_.sleep(ms); }

    platform::Clock& clock() { return clock_; }

  private:
    std::int32_t read(unsigned id);

    PropertyPort& port_;
    platform::Clock& clock_;
};

}  // namespace korvane::control

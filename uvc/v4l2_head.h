// The head's actuator on a real camera: the module's commands carried out with the V4L2
// controls the camera has, each write logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/camera_device.h"
#include "sim/head_protocol.h"
#include "sim/request_log.h"
#include "uvc/camera_profile.h"
#include "uvc/video_device.h"

namespace korvane::uvc {

// The station functions a camera's controls carry, for --list and the type the bridge answers.
struct Functions {
    bool pan = false, tilt = false, zoom = false, focus = false, exposure = false,
         whiteBalance = false, home = false;
    // How each motion is carried: "speed", "relative", "absolute on a timer", "" (none).
    std::string panBy, tiltBy, zoomBy;
};
Functions cameraFunctions(const std::vector<ControlInfo>& controls);

// The answer to the type query for a camera: no type of head without a flash exists, so the one
// whose features fit is chosen: a camera that pans and tilts is a "PTZ Rev 2" (8: medium and fast
// pan and tilt, iris steps by 5 and 6, auto positioning); any other a "Zoom Rev 2" (26: zoom and
// iris only, no pan or tilt at the medium and fast settings).
std::uint16_t typeAnswerFor(const Functions& functions);

// A short name of a control for the log ("pan_absolute"); the kernel's name for others.
std::string controlKey(const ControlInfo& control);

// Units. The head's zoom 0..15100 spans the zoom control's range linearly, its pan -2400..2400
// and tilt -1200..1200 the absolute pan and tilt controls' ranges (centre on centre when the
// range is symmetric). Every value written is ranged and rounded to the control's step as the
// driver would round it, so the position kept is the one the camera takes; pan and tilt that
// change together are written in one request. Continuous motions take the best control there
// is: a speed control at 1/12, 1/3 or all of its maximum for slow, medium and fast (the head's
// own speed ratios); else relative steps every 100 ms; else absolute positions every 100 ms,
// moving at the head's own speeds. A single step moves at least one step of the camera, and
// what it moved too far (or too little) is carried into the next. A camera that pans only by
// speed steps and goes to positions by timed pulses of its speed. Without a way, a command does
// nothing and answers what it found.
//
// One position per axis: read from the camera where it can be read (when no write of the
// bridge's is still under way), else kept from the writes that succeeded and from how long the
// speed ran.
class V4l2Head final : public sim::ControlModule, private sim::HeadActuator {
  public:
    static constexpr int kTickMs = 100;
    // How long after a write the camera may still be moving to it: its position read within
    // this time is not taken as where the bridge's next move starts.
    static constexpr int kSettleMs = 2000;

    // `log` receives one "control" entry per control write (nullptr: none).
    V4l2Head(VideoDevice& device, platform::Clock& clock, sim::RequestLog* log);

    void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) override;
    void updateView(sim::View& view) override;
    void closed() override { stopAll(); }
    // Runs the timer's writes that are due; the daemon's frames and commands call it.
    void poll();
    // Stops every motion (the station closed, or the bridge ends).
    void stopAll();

    // The camera model's geometry: head steps in the camera's degrees, its zoom map, Home and
    // inversion (without one, the head's ranges are spread over the controls').
    void setProfile(const CameraProfile& profile);

    const Functions& functions() const { return functions_; }
    std::uint16_t typeAnswer() const { return type_; }

  private:
    struct Axis {
        // A run on the timer (relative or absolute writes).
        int direction = 0;  // 0: at rest
        double speed = 0;   // head units per second
        platform::Clock::Duration last{0};
        // A run of the camera's own speed control, or a timed pulse of it.
        int speedDirection = 0;
        double speedRate = 0;  // head units per second, as the head's own speeds
        platform::Clock::Duration speedSince{0};
        std::optional<platform::Clock::Duration> pulseEnd;

        double pos = 0;                     // where the head is (head units)
        std::optional<std::int32_t> value;  // the absolute control's value, read or applied
        double goal = 0;                    // where steps and runs aim (head units, exact)
        bool goalSet = false;
        double carry = 0;  // relative control units asked for and not yet sent
        std::optional<platform::Clock::Duration> lastWrite;
    };

    void run(sim::HeadAxis axis, int direction, int speedClass) override;
    void stopZoom() override;
    void stopPanTilt() override;
    void step(sim::HeadAxis axis, int direction) override;
    void zoomTo(int position) override;
    void moveBy(int panSteps, int tiltSteps) override;
    void moveTo(int pan, int tilt) override;
    double zoomPosition() override;
    double panPosition() override;
    double tiltPosition() override;
    void irisStep(int direction) override;
    void setIrisManual() override { irisManual_ = true; }
    bool irisManual() override { return irisManual_; }
    void whiteBalanceAuto() override;
    void whiteBalanceHold() override;
    void setRedGain(int gain) override;
    void setBlueGain(int gain) override;
    int redGain() override { return red_; }
    int blueGain() override { return blue_; }
    void setColourLevel(int level) override;
    void setBrightness(int level) override;
    void setContrast(int level) override;
    void setSharpness(int code) override;
    void setFlashIrisLevel(int) override {}
    void flash(bool) override {}
    void setAutofocus(bool on) override;
    std::uint16_t focusState() override;
    bool ready() override { return true; }
    std::uint16_t typeCode() override { return type_; }

    // A control the bridge may write (listed and not read-only).
    const ControlInfo* find(std::uint32_t id) const;
    const ControlInfo* listed(std::uint32_t id) const;
    bool write(std::uint32_t id, std::int64_t value);
    // Writes the values in one request (ranged and on their steps first); each logged.
    bool writeAll(std::vector<ControlValue>& values);
    std::optional<std::int32_t> read(std::uint32_t id);
    // Head units <-> an absolute control's value, over `halfRange` either side of the centre
    // (pan, tilt) or 0..kZoomMax (zoom).
    std::int64_t toControl(const ControlInfo& c, double head, double low, double high) const;
    double fromControl(const ControlInfo& c, std::int32_t value, double low, double high) const;
    // A level with a neutral point (0..255, neutral n) onto a control: n is its default.
    void writeLevel(std::uint32_t id, int level, int neutral);

    Axis& axis(sim::HeadAxis a);
    AxisMap mapOf(sim::HeadAxis a) const;
    double headOf(sim::HeadAxis a, std::int32_t value) const;
    // The absolute control's value for a head position, on the control's step.
    std::int32_t controlOf(sim::HeadAxis a, double head) const;
    // Reads the axis's position from the camera where it can and no write is under way.
    void refresh(sim::HeadAxis a);
    void syncGoal(sim::HeadAxis a);
    // The axis's position as the camera reads it, else as kept.
    double position(sim::HeadAxis a);
    // Writes the absolute controls' values (pan and tilt in one request); the position follows
    // only when the write succeeded.
    bool commitAbsolute(const std::vector<std::pair<sim::HeadAxis, std::int32_t>>& targets);
    void relativeMove(sim::HeadAxis a, double delta, bool singleStep);
    void absoluteStep(sim::HeadAxis a, int direction);
    void goTo(const std::vector<std::pair<sim::HeadAxis, double>>& targets);
    void endSpeedRun(sim::HeadAxis a);
    void pulse(sim::HeadAxis a, double delta);
    void manualExposure();
    void writeWhiteTemperature();

    VideoDevice& device_;
    platform::Clock& clock_;
    sim::RequestLog* log_;
    std::vector<ControlInfo> controls_;
    Functions functions_;
    std::uint16_t type_;

    std::optional<CameraProfile> profile_;
    Axis zoom_, pan_, tilt_;
    int iris_ = 6;
    bool irisManual_ = false;
    bool exposureManual_ = false;
    std::int32_t exposureBase_ = 0;
    int red_ = 200, blue_ = 150;
    bool autofocus_ = true;
};

// The driver's rounding of a value for an integer control: into its range, to the nearest step
// counted from its minimum.
std::int32_t onStep(const ControlInfo& control, std::int64_t value);

}  // namespace korvane::uvc

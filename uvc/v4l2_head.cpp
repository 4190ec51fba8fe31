// The module's commands onto V4L2 controls: motions by speed, relative or timed absolute writes,
// positions, exposure and iris, colour, focus; every write logged.

#include "uvc/v4l2_head.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

#include "sim/camera_head.h"

namespace korvane::uvc {

namespace {

using sim::HeadAxis;

struct Known {
    std::uint32_t id;
    const char* key;
};

constexpr Known kKnown[] = {
    {V4L2_CID_PAN_ABSOLUTE, "pan_absolute"},
    {V4L2_CID_PAN_RELATIVE, "pan_relative"},
    {V4L2_CID_PAN_SPEED, "pan_speed"},
    {V4L2_CID_TILT_ABSOLUTE, "tilt_absolute"},
    {V4L2_CID_TILT_RELATIVE, "tilt_relative"},
    {V4L2_CID_TILT_SPEED, "tilt_speed"},
    {V4L2_CID_ZOOM_ABSOLUTE, "zoom_absolute"},
    {V4L2_CID_ZOOM_CONTINUOUS, "zoom_continuous"},
    {V4L2_CID_FOCUS_AUTO, "focus_automatic_continuous"},
    {V4L2_CID_FOCUS_ABSOLUTE, "focus_absolute"},
    {V4L2_CID_EXPOSURE_AUTO, "auto_exposure"},
    {V4L2_CID_EXPOSURE_ABSOLUTE, "exposure_time_absolute"},
    {V4L2_CID_IRIS_ABSOLUTE, "iris_absolute"},
    {V4L2_CID_AUTO_WHITE_BALANCE, "white_balance_automatic"},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "white_balance_temperature"},
    {V4L2_CID_RED_BALANCE, "red_balance"},
    {V4L2_CID_BLUE_BALANCE, "blue_balance"},
    {V4L2_CID_BRIGHTNESS, "brightness"},
    {V4L2_CID_CONTRAST, "contrast"},
    {V4L2_CID_SATURATION, "saturation"},
    {V4L2_CID_SHARPNESS, "sharpness"},
};

bool has(const std::vector<ControlInfo>& controls, std::uint32_t id) {
    return std::any_of(controls.begin(), controls.end(),
                       [id](const ControlInfo& c) { return c.id == id; });
}

const char* motionWay(const std::vector<ControlInfo>& controls, std::uint32_t speed,
                      std::uint32_t relative, std::uint32_t absolute) {
    if (speed != 0 && has(controls, speed)) {
        return "speed";
    }
    if (relative != 0 && has(controls, relative)) {
        return "relative";
    }
    if (has(controls, absolute)) {
        return "absolute on a timer";
    }
    return "";
}

// The head's speeds per second by class, and its fastest, for each axis.
const double* speeds(HeadAxis axis) {
    return axis == HeadAxis::Zoom  ? sim::head::kZoomSpeed
           : axis == HeadAxis::Pan ? sim::head::kPanSpeed
                                   : sim::head::kTiltSpeed;
}

}  // namespace

std::string controlKey(const ControlInfo& control) {
    for (const Known& k : kKnown) {
        if (k.id == control.id) {
            return k.key;
        }
    }
    return control.name;
}

Functions cameraFunctions(const std::vector<ControlInfo>& c) {
    Functions f;
    f.panBy = motionWay(c, V4L2_CID_PAN_SPEED, V4L2_CID_PAN_RELATIVE, V4L2_CID_PAN_ABSOLUTE);
    f.tiltBy = motionWay(c, V4L2_CID_TILT_SPEED, V4L2_CID_TILT_RELATIVE, V4L2_CID_TILT_ABSOLUTE);
    f.zoomBy = motionWay(c, V4L2_CID_ZOOM_CONTINUOUS, 0, V4L2_CID_ZOOM_ABSOLUTE);
    f.pan = !f.panBy.empty();
    f.tilt = !f.tiltBy.empty();
    f.zoom = !f.zoomBy.empty();
    f.focus = has(c, V4L2_CID_FOCUS_AUTO);
    f.exposure = has(c, V4L2_CID_IRIS_ABSOLUTE) || has(c, V4L2_CID_EXPOSURE_ABSOLUTE);
    f.whiteBalance = has(c, V4L2_CID_AUTO_WHITE_BALANCE) ||
                     has(c, V4L2_CID_WHITE_BALANCE_TEMPERATURE) || has(c, V4L2_CID_RED_BALANCE);
    f.home = has(c, V4L2_CID_PAN_ABSOLUTE) && has(c, V4L2_CID_TILT_ABSOLUTE);
    return f;
}

std::uint16_t typeAnswerFor(const Functions& f) {
    return f.pan && f.tilt ? 8 : 26;
}

V4l2Head::V4l2Head(VideoDevice& device, platform::Clock& clock, sim::RequestLog* log)
    : device_(device),
      clock_(clock),
      log_(log),
      controls_(device.controls()),
      functions_(cameraFunctions(controls_)),
      type_(typeAnswerFor(functions_)) {}

const ControlInfo* V4l2Head::find(std::uint32_t id) const {
    for (const ControlInfo& c : controls_) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

bool V4l2Head::write(std::uint32_t id, std::int64_t value) {
    const ControlInfo* c = find(id);
    if (c == nullptr) {
        return false;
    }
    const auto v =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(value, c->minimum, c->maximum));
    const bool ok = device_.setControl(id, v);
    if (log_ != nullptr) {
        sim::LogEntry e;
        e.op = "control";
        e.id = id;
        e.value = v;
        e.extra = "\"control\":\"" + controlKey(*c) + "\"";
        if (!ok) {
            std::string why;
            for (const char ch : device_.lastError()) {
                why +=
                    (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ? ' ' : ch;
            }
            e.extra += ",\"error\":\"" + why + "\"";
        }
        e.ok = ok;
        log_->add(std::move(e));
    }
    return ok;
}

std::optional<std::int32_t> V4l2Head::read(std::uint32_t id) {
    const ControlInfo* c = find(id);
    std::int32_t v = 0;
    if (c == nullptr || c->writeOnly || !device_.getControl(id, v)) {
        return std::nullopt;
    }
    return v;
}

std::int64_t V4l2Head::toControl(const ControlInfo& c, double head, double low, double high) const {
    const double t = (std::clamp(head, low, high) - low) / (high - low);
    return c.minimum + std::llround(t * (static_cast<double>(c.maximum) - c.minimum));
}

double V4l2Head::fromControl(const ControlInfo& c, std::int32_t value, double low,
                             double high) const {
    if (c.maximum == c.minimum) {
        return low;
    }
    const double t =
        (static_cast<double>(value) - c.minimum) / (static_cast<double>(c.maximum) - c.minimum);
    return low + t * (high - low);
}

void V4l2Head::writeLevel(std::uint32_t id, int level, int neutral) {
    const ControlInfo* c = find(id);
    if (c == nullptr) {
        return;
    }
    // 0 → minimum, the neutral level → the default, 255 → maximum, straight between.
    double v = 0;
    if (level <= neutral) {
        v = c->minimum + (c->defaultValue - static_cast<double>(c->minimum)) * level / neutral;
    } else {
        v = c->defaultValue + (c->maximum - static_cast<double>(c->defaultValue)) *
                                  (level - neutral) / (255.0 - neutral);
    }
    write(id, std::llround(v));
}

void V4l2Head::command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) {
    poll();
    sim::runHeadCommand(*this, code, a, b);
}

void V4l2Head::updateView(sim::View&) {
    poll();
}

// --- Motions ---------------------------------------------------------------------------------

namespace {

struct AxisControls {
    std::uint32_t speed, relative, absolute;
    double low, high;
};

AxisControls axisControls(HeadAxis axis) {
    switch (axis) {
        case HeadAxis::Zoom:
            return {V4L2_CID_ZOOM_CONTINUOUS, 0, V4L2_CID_ZOOM_ABSOLUTE, 0,
                    double{sim::head::kZoomMax}};
        case HeadAxis::Pan:
            return {V4L2_CID_PAN_SPEED, V4L2_CID_PAN_RELATIVE, V4L2_CID_PAN_ABSOLUTE,
                    -double{sim::head::kPanLimit}, double{sim::head::kPanLimit}};
        case HeadAxis::Tilt:
        default:
            return {V4L2_CID_TILT_SPEED, V4L2_CID_TILT_RELATIVE, V4L2_CID_TILT_ABSOLUTE,
                    -double{sim::head::kTiltLimit}, double{sim::head::kTiltLimit}};
    }
}

}  // namespace

void V4l2Head::run(HeadAxis axis, int direction, int speedClass) {
    const AxisControls ac = axisControls(axis);
    Motion& m = axis == HeadAxis::Zoom ? zoomRun_ : axis == HeadAxis::Pan ? panRun_ : tiltRun_;
    const double* s = speeds(axis);
    if (const ControlInfo* c = find(ac.speed)) {
        const double fraction = s[speedClass] / s[2];
        const std::int64_t top = std::max<std::int64_t>(std::abs(c->maximum), 1);
        write(ac.speed, direction * std::max<std::int64_t>(1, std::llround(top * fraction)));
        m.direction = 0;  // the camera moves itself
        return;
    }
    if (find(ac.relative) != nullptr || find(ac.absolute) != nullptr) {
        m.direction = direction;
        m.speed = s[speedClass];
        m.last = clock_.now();
    }
}

void V4l2Head::stopZoom() {
    zoomRun_.direction = 0;
    if (find(V4L2_CID_ZOOM_CONTINUOUS) != nullptr) {
        write(V4L2_CID_ZOOM_CONTINUOUS, 0);
    }
}

void V4l2Head::stopPanTilt() {
    panRun_.direction = 0;
    tiltRun_.direction = 0;
    if (find(V4L2_CID_PAN_SPEED) != nullptr) {
        write(V4L2_CID_PAN_SPEED, 0);
    }
    if (find(V4L2_CID_TILT_SPEED) != nullptr) {
        write(V4L2_CID_TILT_SPEED, 0);
    }
}

// Moves an axis by `delta` head units with the relative control, else the absolute one.
void V4l2Head::axisMove(HeadAxis axis, double delta) {
    const AxisControls ac = axisControls(axis);
    double& pos = axis == HeadAxis::Zoom ? zoom_ : axis == HeadAxis::Pan ? pan_ : tilt_;
    if (const ControlInfo* rel = find(ac.relative)) {
        // A relative step in the absolute control's units where there is one, else the
        // relative control's maximum spans the head's half range.
        const ControlInfo* abs = find(ac.absolute);
        const double unitsPerStep =
            abs != nullptr ? (static_cast<double>(abs->maximum) - abs->minimum) / (ac.high - ac.low)
                           : std::max(1, rel->maximum) / ac.high;
        const std::int64_t units = std::llround(delta * unitsPerStep);
        if (units != 0) {
            write(ac.relative, units);
        }
        pos = std::clamp(pos + delta, ac.low, ac.high);
        return;
    }
    axisGoTo(axis, pos + delta);
}

void V4l2Head::axisGoTo(HeadAxis axis, double where) {
    const AxisControls ac = axisControls(axis);
    double& pos = axis == HeadAxis::Zoom ? zoom_ : axis == HeadAxis::Pan ? pan_ : tilt_;
    const ControlInfo* abs = find(ac.absolute);
    if (abs == nullptr) {
        if (find(ac.relative) != nullptr) {
            axisMove(axis, std::clamp(where, ac.low, ac.high) - pos);
        }
        return;
    }
    const double target = std::clamp(where, ac.low, ac.high);
    const std::int64_t before = toControl(*abs, pos, ac.low, ac.high);
    const std::int64_t after = toControl(*abs, target, ac.low, ac.high);
    pos = target;
    if (after != before || !abs->writeOnly) {
        write(ac.absolute, after);
    }
}

void V4l2Head::poll() {
    const platform::Clock::Duration now = clock_.now();
    const struct {
        HeadAxis axis;
        Motion* motion;
    } axes[] = {
        {HeadAxis::Zoom, &zoomRun_}, {HeadAxis::Pan, &panRun_}, {HeadAxis::Tilt, &tiltRun_}};
    for (const auto& [axis, m] : axes) {
        if (m->direction == 0 || now - m->last < std::chrono::milliseconds(kTickMs)) {
            continue;
        }
        const double seconds = static_cast<double>((now - m->last).count()) / 1e6;
        m->last = now;
        const AxisControls ac = axisControls(axis);
        const double& pos = axis == HeadAxis::Zoom ? zoom_ : axis == HeadAxis::Pan ? pan_ : tilt_;
        const double delta = m->direction * m->speed * seconds;
        const bool atLimit =
            (m->direction > 0 && pos >= ac.high) || (m->direction < 0 && pos <= ac.low);
        if (atLimit) {
            m->direction = 0;
            continue;
        }
        axisMove(axis, delta);
    }
}

void V4l2Head::step(HeadAxis axis, int direction) {
    const AxisControls ac = axisControls(axis);
    if (find(ac.relative) != nullptr || find(ac.absolute) != nullptr) {
        axisMove(axis, direction * double{sim::head::kSingleStep});
    }
}

void V4l2Head::zoomTo(int position) {
    zoomRun_.direction = 0;
    axisGoTo(HeadAxis::Zoom, position);
}

void V4l2Head::moveBy(int panSteps, int tiltSteps) {
    panRun_.direction = 0;
    tiltRun_.direction = 0;
    axisMove(HeadAxis::Pan, panSteps);
    axisMove(HeadAxis::Tilt, tiltSteps);
}

void V4l2Head::moveTo(int pan, int tilt) {
    panRun_.direction = 0;
    tiltRun_.direction = 0;
    axisGoTo(HeadAxis::Pan, pan);
    axisGoTo(HeadAxis::Tilt, tilt);
}

double V4l2Head::zoomPosition() {
    const ControlInfo* c = find(V4L2_CID_ZOOM_ABSOLUTE);
    if (c != nullptr) {
        if (const auto v = read(c->id)) {
            zoom_ = fromControl(*c, *v, 0, sim::head::kZoomMax);
        }
    }
    return zoom_;
}

double V4l2Head::panPosition() {
    const ControlInfo* c = find(V4L2_CID_PAN_ABSOLUTE);
    if (c != nullptr) {
        if (const auto v = read(c->id)) {
            pan_ = fromControl(*c, *v, -sim::head::kPanLimit, sim::head::kPanLimit);
        }
    }
    return pan_;
}

double V4l2Head::tiltPosition() {
    const ControlInfo* c = find(V4L2_CID_TILT_ABSOLUTE);
    if (c != nullptr) {
        if (const auto v = read(c->id)) {
            tilt_ = fromControl(*c, *v, -sim::head::kTiltLimit, sim::head::kTiltLimit);
        }
    }
    return tilt_;
}

// --- Exposure, colour, focus -------------------------------------------------------------------

void V4l2Head::manualExposure() {
    if (exposureManual_) {
        return;
    }
    exposureManual_ = true;
    if (const ControlInfo* c = find(V4L2_CID_EXPOSURE_AUTO);
        c != nullptr && c->minimum <= V4L2_EXPOSURE_MANUAL && c->maximum >= V4L2_EXPOSURE_MANUAL) {
        write(c->id, V4L2_EXPOSURE_MANUAL);
    }
    if (const ControlInfo* c = find(V4L2_CID_EXPOSURE_ABSOLUTE)) {
        exposureBase_ = read(c->id).value_or(c->defaultValue);
    }
}

void V4l2Head::irisStep(int direction) {
    const int next = std::clamp(iris_ + direction, 0, sim::head::kIrisMax);
    const ControlInfo* iris = find(V4L2_CID_IRIS_ABSOLUTE);
    const ControlInfo* exposure = find(V4L2_CID_EXPOSURE_ABSOLUTE);
    if (iris == nullptr && exposure == nullptr) {
        return;
    }
    manualExposure();
    iris_ = next;
    if (iris != nullptr) {
        write(iris->id, toControl(*iris, iris_, 0, sim::head::kIrisMax));
    } else {
        // Half a stop a step about the exposure in force when the bridge took it over.
        const double base = std::max(1, exposureBase_);
        write(exposure->id, std::llround(base * std::exp2((iris_ - sim::head::kIrisStart) / 2.0)));
    }
}

void V4l2Head::whiteBalanceAuto() {
    red_ = sim::head::kAutoRedGain;
    blue_ = sim::head::kAutoBlueGain;
    write(V4L2_CID_AUTO_WHITE_BALANCE, 1);
}

void V4l2Head::whiteBalanceHold() {
    write(V4L2_CID_AUTO_WHITE_BALANCE, 0);
}

// A camera with a colour temperature only: a redder gain asks for a warmer picture (a higher
// setting), a bluer one for a cooler, both about the control's default.
void V4l2Head::writeWhiteTemperature() {
    const ControlInfo* t = find(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
    if (t == nullptr) {
        return;
    }
    const double span = static_cast<double>(t->maximum) - t->minimum;
    const double shift =
        ((red_ - sim::head::kAutoRedGain) - (blue_ - sim::head::kAutoBlueGain)) * span / 510.0;
    write(t->id, std::llround(t->defaultValue + shift));
}

void V4l2Head::setRedGain(int gain) {
    red_ = gain;
    write(V4L2_CID_AUTO_WHITE_BALANCE, 0);
    if (find(V4L2_CID_RED_BALANCE) != nullptr) {
        writeLevel(V4L2_CID_RED_BALANCE, gain, sim::head::kAutoRedGain);
    } else {
        writeWhiteTemperature();
    }
}

void V4l2Head::setBlueGain(int gain) {
    blue_ = gain;
    write(V4L2_CID_AUTO_WHITE_BALANCE, 0);
    if (find(V4L2_CID_BLUE_BALANCE) != nullptr) {
        writeLevel(V4L2_CID_BLUE_BALANCE, gain, sim::head::kAutoBlueGain);
    } else {
        writeWhiteTemperature();
    }
}

void V4l2Head::setColourLevel(int level) {
    writeLevel(V4L2_CID_SATURATION, level, sim::head::kNeutralColourLevel);
}

void V4l2Head::setBrightness(int level) {
    writeLevel(V4L2_CID_BRIGHTNESS, level, sim::head::kNeutralBrightness);
}

void V4l2Head::setContrast(int level) {
    writeLevel(V4L2_CID_CONTRAST, level, sim::head::kNeutralContrast);
}

void V4l2Head::setSharpness(int code) {
    // 144 none, then 151 down to 145 stronger and stronger: 0..7 over the control's range.
    if (const ControlInfo* c = find(V4L2_CID_SHARPNESS)) {
        const int level = code == 144 ? 0 : 152 - code;
        write(c->id, toControl(*c, level, 0, 7));
    }
}

void V4l2Head::setAutofocus(bool on) {
    autofocus_ = on;
    write(V4L2_CID_FOCUS_AUTO, on ? 1 : 0);
}

std::uint16_t V4l2Head::focusState() {
    // A fixed-focus camera is always in focus; one with autofocus reports it as set.
    return autofocus_ ? sim::head::kFocusLocked : sim::head::kFocusOff;
}

}  // namespace korvane::uvc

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

// controlKey walks this table from the top. An id without a row is logged under the name the
// driver gave, so a control can be used before it is listed here.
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

// A control the bridge can write: listed and not read-only.
bool has(const std::vector<ControlInfo>& controls, std::uint32_t id) {
    // A read-only control counts as missing, by the same test as V4l2Head::find, so the functions
    // reported and the controls the motions pick agree.
    return std::any_of(controls.begin(), controls.end(),
                       [id](const ControlInfo& c) { return c.id == id && !c.readOnly; });
}

// Picks in the order speed, relative, absolute, the same order V4l2Head::run and poll follow.
// Change one and the reported way no longer matches the motion carried out. An empty result means
// the axis cannot move.
const char* motionWay(const std::vector<ControlInfo>& controls, std::uint32_t speed,
                      std::uint32_t relative, std::uint32_t absolute) {
    // An id of 0 stands for "this axis has no such control"; zoom passes it for the relative one.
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
    // The result points at an array indexed by speed class. run and pulse divide by element 2, the
    // fastest, to turn a class into a fraction of the camera's maximum.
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

// Works from the control list alone, so it can run while a V4l2Head is still being constructed,
// and for a listing without one.
Functions cameraFunctions(const std::vector<ControlInfo>& c) {
    Functions f;
    f.panBy = motionWay(c, V4L2_CID_PAN_SPEED, V4L2_CID_PAN_RELATIVE, V4L2_CID_PAN_ABSOLUTE);
    f.tiltBy = motionWay(c, V4L2_CID_TILT_SPEED, V4L2_CID_TILT_RELATIVE, V4L2_CID_TILT_ABSOLUTE);
    f.zoomBy = motionWay(c, V4L2_CID_ZOOM_CONTINUOUS, 0, V4L2_CID_ZOOM_ABSOLUTE);
    // The flags follow from the strings: a motion is offered exactly when a way to carry it was
    // found.
    f.pan = !f.panBy.empty();
    f.tilt = !f.tiltBy.empty();
    f.zoom = !f.zoomBy.empty();
    f.focus = has(c, V4L2_CID_FOCUS_AUTO);
    f.exposure = has(c, V4L2_CID_IRIS_ABSOLUTE) || has(c, V4L2_CID_EXPOSURE_ABSOLUTE);
    f.whiteBalance = has(c, V4L2_CID_AUTO_WHITE_BALANCE) ||
                     has(c, V4L2_CID_WHITE_BALANCE_TEMPERATURE) || has(c, V4L2_CID_RED_BALANCE);
    // Home is a place on both axes, so one absolute control is not enough.
    f.home = has(c, V4L2_CID_PAN_ABSOLUTE) && has(c, V4L2_CID_TILT_ABSOLUTE);
    return f;
}

// Both axes are needed for 8. A camera that only pans, or only tilts, answers 26 like one that
// does neither.
std::uint16_t typeAnswerFor(const Functions& f) {
    return f.pan && f.tilt ? 8 : 26;
}

// The members are initialised in the order of their declaration: the control list first, then the
// functions from it, then the type from those. Reordering them in the class would read a member
// before it is built. The list and its ranges are taken once, here.
V4l2Head::V4l2Head(VideoDevice& device, platform::Clock& clock, sim::RequestLog* log)
    : device_(device),
      clock_(clock),
      log_(log),
      controls_(device.controls()),
      functions_(cameraFunctions(controls_)),
      type_(typeAnswerFor(functions_)) {}

// Includes read-only controls, for a position that can be read but not set. The pointer goes into
// controls_, so it holds as long as that vector is left unchanged.
const ControlInfo* V4l2Head::listed(std::uint32_t id) const {
    for (const ControlInfo& c : controls_) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Null means "cannot be written". The motions test this before they choose a way, and several
// helpers dereference the result without a second test.
const ControlInfo* V4l2Head::find(std::uint32_t id) const {
    const ControlInfo* c = listed(id);
    return c != nullptr && !c->readOnly ? c : nullptr;
}

// Takes 64 bits so that a value beyond the 32-bit range is clamped rather than wrapped. Example:
// range -10..10, step 4, value 1: the offset 11 plus 2 is 13, which divides to 3 steps, giving -10
// + 12 = 2.
std::int32_t onStep(const ControlInfo& c, std::int64_t value) {
    const std::int64_t v = std::clamp<std::int64_t>(value, c.minimum, c.maximum);
    // For menus, booleans and other types the step does not describe a grid of values, so they are
    // ranged and no more.
    if (c.type != V4L2_CTRL_TYPE_INTEGER) {
        return static_cast<std::int32_t>(v);
    }
    const std::int64_t step = std::max(c.step, 1);
    const std::int64_t rounded = c.minimum + (v - c.minimum + step / 2) / step * step;
    // Rounding up can pass the maximum: with 0..10 and step 4, a value of 10 rounds to 12 and is
    // brought back to 10.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, c.minimum, c.maximum));
}

// Each id must be writable, as find's result is dereferenced here and again for the log. The
// caller's vector is changed: afterwards it holds the ranged and stepped values, which
// commitAbsolute keeps as the axis's value.
bool V4l2Head::writeAll(std::vector<ControlValue>& values) {
    for (ControlValue& v : values) {
        v.value = onStep(*find(v.id), v.value);
    }
    // The copy keeps the values as requested for the log, whatever setControls does to its
    // argument.
    const std::vector<ControlValue> sent = values;
    const bool ok = device_.setControls(values);
    if (log_ != nullptr) {
        std::string why;
        // The message is pasted into a JSON string without escaping, so quotes, backslashes and
        // control characters become spaces; one of them would break the log line.
        for (const char ch : device_.lastError()) {
            why += (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ? ' ' : ch;
        }
        // The request has one result for all its values, so every entry carries the same ok and
        // the same error text.
        for (const ControlValue& v : sent) {
            sim::LogEntry e;
            e.op = "control";
            e.id = v.id;
            e.value = v.value;
            e.extra = "\"control\":\"" + controlKey(*find(v.id)) + "\"";
            if (!ok) {
                e.extra += ",\"error\":\"" + why + "\"";
            }
            e.ok = ok;
            log_->add(std::move(e));
        }
    }
    return ok;
}

// Answers false both for a control that is missing or read-only and for a write the device
// refused. Callers that need no result can therefore write without testing for the control first.
bool V4l2Head::write(std::uint32_t id, std::int64_t value) {
    const ControlInfo* c = find(id);
    if (c == nullptr) {
        return false;
    }
    // Clamped before the cast to 32 bits: callers pass results of llround that may lie far outside
    // the control's range.
    std::vector<ControlValue> values = {
        {id, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, c->minimum, c->maximum))}};
    return writeAll(values);
}

// Empty when the control is absent, cannot be read, or the device call fails. Callers then go on
// with the position they kept.
std::optional<std::int32_t> V4l2Head::read(std::uint32_t id) {
    const ControlInfo* c = listed(id);
    std::int32_t v = 0;
    if (c == nullptr || c->writeOnly || !device_.getControl(id, v)) {
        return std::nullopt;
    }
    return v;
}

// Linear, with positions outside low..high taken as the nearer end; high must differ from low.
// Example: level 3 of 0..7 on a control 0..100 is 42.86, so 43.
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

// Two slopes are used because a control's default need not lie in the middle of its range.
// Example: neutral 128 on a control 0..200 with default 50: level 64 gives 25, level 255 gives
// 200. The neutral must lie above 0 and below 255, or one of the divisions is by zero.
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

// Timed work that is due runs first, so a pulse that has ended is stopped and a run is brought up
// to date before the command acts or answers a position. runHeadCommand then calls back into the
// HeadActuator methods of this object.
void V4l2Head::command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) {
    poll();
    sim::runHeadCommand(*this, code, a, b);
}

// The view is left as it is; the call serves as a clock tick for timed motions.
void V4l2Head::updateView(sim::View&) {
    poll();
}

// --- Motions ---------------------------------------------------------------------------------

namespace {

// The ids of an axis's three controls and the ends of its range in head units.
struct AxisControls {
    std::uint32_t speed, relative, absolute;
    double low, high;
};

AxisControls axisControls(HeadAxis axis) {
    switch (axis) {
        case HeadAxis::Zoom:
            // No V4L2 control has the id 0, so find fails for zoom's relative control and the
            // methods go on to the next way without a special case.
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

constexpr HeadAxis kAxes[] = {HeadAxis::Zoom, HeadAxis::Pan, HeadAxis::Tilt};

}  // namespace

V4l2Head::Axis& V4l2Head::axis(HeadAxis a) {
    return a == HeadAxis::Zoom ? zoom_ : a == HeadAxis::Pan ? pan_ : tilt_;
}

// Built anew on each call, so a profile set later counts from the next conversion on. Uses listed,
// so a read-only position still converts to head units.
AxisMap V4l2Head::mapOf(HeadAxis a) const {
    const AxisControls ac = axisControls(a);
    const ControlInfo* c = listed(ac.absolute);
    AxisMap map(ac.low, ac.high, c != nullptr ? c->minimum : 0, c != nullptr ? c->maximum : 0);
    // A profile replaces the even spread just for the axes it describes; the others keep it.
    if (profile_) {
        const CameraProfile& p = *profile_;
        // The pan and tilt controls count arc seconds.
        if (a == HeadAxis::Pan && p.panDegreesPerStep) {
            // Example: 0.05 degrees per head step is 180 arc seconds per step, or -180 when the
            // axis is inverted.
            map.setScale(*p.panDegreesPerStep * 3600.0 * (p.panInverted ? -1 : 1), p.panHome);
        } else if (a == HeadAxis::Tilt && p.tiltDegreesPerStep) {
            map.setScale(*p.tiltDegreesPerStep * 3600.0 * (p.tiltInverted ? -1 : 1), p.tiltHome);
        } else if (a == HeadAxis::Zoom && !p.zoom.empty()) {
            map.setPoints(p.zoom);
        }
    }
    return map;
}

// The goals were worked out under the previous map. Dropping them makes the next step derive its
// aim from the camera's value under the new one.
void V4l2Head::setProfile(const CameraProfile& profile) {
    profile_ = profile;
    for (const HeadAxis a : kAxes) {
        axis(a).goalSet = false;
    }
}

double V4l2Head::headOf(HeadAxis a, std::int32_t value) const {
    return mapOf(a).toHead(value);
}

// The axis must have a listed absolute control, as the pointer is not tested. Callers check with
// find, or rely on run having started the axis.
std::int32_t V4l2Head::controlOf(HeadAxis a, double head) const {
    return onStep(*listed(axisControls(a).absolute), std::llround(mapOf(a).toControl(head)));
}

// When it returns early or the read fails, pos and value stay as the last write or read left them,
// and callers move on from those.
void V4l2Head::refresh(HeadAxis a) {
    Axis& s = axis(a);
    const AxisControls ac = axisControls(a);
    const ControlInfo* c = listed(ac.absolute);
    if (c == nullptr ||
        (s.lastWrite && clock_.now() - *s.lastWrite < std::chrono::milliseconds(kSettleMs))) {
        return;  // nothing to read, or the camera may still be on its way to the last write
    }
    if (const auto v = read(c->id)) {
        // An empty value also differs from what was read, so the first successful read clears the
        // goal too.
        if (s.value != *v) {
            s.goalSet = false;  // moved by something else: steps start again from here
        }
        s.value = *v;
        s.pos = headOf(a, *v);
    }
}

// A goal already set is kept, so that successive steps add up exactly instead of starting from the
// camera's rounded position each time.
void V4l2Head::syncGoal(HeadAxis a) {
    Axis& s = axis(a);
    const AxisControls ac = axisControls(a);
    refresh(a);
    if (find(ac.absolute) == nullptr || s.goalSet) {
        return;
    }
    // With no value read or written yet, the kept position is the best start there is.
    s.goal = s.value ? headOf(a, *s.value) : std::clamp(s.pos, ac.low, ac.high);
    s.goalSet = true;
}

// Each axis given must have a writable absolute control. On failure no axis state changes, so the
// kept position stays where the camera was last known to be.
bool V4l2Head::commitAbsolute(const std::vector<std::pair<HeadAxis, std::int32_t>>& targets) {
    std::vector<ControlValue> values;
    std::vector<HeadAxis> axes;
    for (const auto& [a, target] : targets) {
        const ControlInfo* c = find(axisControls(a).absolute);
        Axis& s = axis(a);
        const std::int32_t v = onStep(*c, target);
        // A write-only control is sent even when the value matches, since its real state cannot be
        // read back to confirm it.
        if (s.value == v && !c->writeOnly) {
            continue;  // already there
        }
        values.push_back({c->id, v});
        // axes runs parallel to values, leaving out the skipped targets; the loop after the write
        // depends on equal indexes.
        axes.push_back(a);
    }
    // Nothing to write counts as success, so goTo and absoluteStep still record the exact aim when
    // it rounds to the value already in force.
    if (values.empty()) {
        return true;
    }
    if (!writeAll(values)) {
        return false;
    }
    for (std::size_t i = 0; i < axes.size(); ++i) {
        const AxisControls ac = axisControls(axes[i]);
        Axis& s = axis(axes[i]);
        s.value = values[i].value;
        s.pos = std::clamp(headOf(axes[i], values[i].value), ac.low, ac.high);
        // Starts the settling time in which refresh does not take the camera's reading.
        s.lastWrite = clock_.now();
    }
    return true;
}

// Moves an axis by `delta` head units with its relative control, the remainder of the
// control's step carried; a single step sends at least one step of the control.
void V4l2Head::relativeMove(HeadAxis a, double delta, bool singleStep) {
    // The axis must have a writable relative control, as rel is used untested.
    const AxisControls ac = axisControls(a);
    const ControlInfo* rel = find(ac.relative);
    Axis& s = axis(a);
    // A relative step in the absolute control's units where there is one, else the relative
    // control's maximum spans the head's half range.
    const ControlInfo* abs = listed(ac.absolute);
    const AxisMap map = mapOf(a);
    // Without an absolute control, a relative maximum of 4800 over a pan half range of 2400 gives
    // 2 control units per head unit.
    const double unitsPerHead = abs != nullptr ? std::abs(map.toControl(1) - map.toControl(0))
                                               : std::max(1, rel->maximum) / ac.high;
    const double wanted = delta * unitsPerHead + s.carry;
    const double step = std::max(rel->step, 1);
    // Example: 2 units per head unit, step 4, two moves of 5. The first wants 10, rounds to 12 and
    // carries -2; the second wants 8 and sends 8. Together that is 20, exactly what was asked.
    auto units = static_cast<std::int64_t>(std::llround(wanted / step) * step);
    const int direction = delta > 0 ? 1 : -1;
    if (singleStep && units * direction <= 0 && s.carry * direction <= 0) {
        units = direction * static_cast<std::int64_t>(step);
    }
    units = std::clamp<std::int64_t>(units, rel->minimum, rel->maximum);
    // Small ticks add up here instead of being lost. With step 4 and 1 unit wanted per tick, the
    // first tick sends nothing and carries 1; the second wants 2, which rounds to one step.
    if (units == 0) {
        s.carry = wanted;
        return;
    }
    // The position advances by what was sent, not by delta, and the difference stays in the carry.
    // A refused write leaves both untouched.
    if (write(ac.relative, units)) {
        s.carry = wanted - static_cast<double>(units);
        s.pos = std::clamp(s.pos + static_cast<double>(units) / unitsPerHead, ac.low, ac.high);
        s.lastWrite = clock_.now();
    }
}

// One single step on an absolute control: the exact aim moves by the head's step; the camera
// goes to the nearest of its steps, at least one step when it was not already ahead.
void V4l2Head::absoluteStep(HeadAxis a, int direction) {
    const AxisControls ac = axisControls(a);
    const ControlInfo& c = *find(ac.absolute);
    const AxisMap map = mapOf(a);
    Axis& s = axis(a);
    syncGoal(a);
    // Kept so that a refused write can put the aim back; the next step then starts from the same
    // place.
    const double before = s.goal;
    s.goal = std::clamp(before + direction * double{sim::head::kSingleStep}, ac.low, ac.high);
    const double from = map.toControl(before);
    const double to = map.toControl(s.goal);
    if (to == from) {
        return;  // at the end of the range
    }
    const int way = to > from ? 1 : -1;  // the control's direction (a profile may invert it)
    const std::int32_t at = s.value.value_or(onStep(c, std::llround(from)));
    std::int32_t target = onStep(c, std::llround(to));
    // Never go back against the step. Example: control step 10, 1 control unit per head step,
    // camera at 10. The first step aims at 11 and sends 20. The second aims at 12, which rounds to
    // 10, so it holds at 20 until the aim catches up.
    if (static_cast<std::int64_t>(target - at) * way < 0) {
        target = at;
    }
    // Rounding left the camera where it is and it is not ahead of the old aim, so one control step
    // is forced. In the example above this is what turns the aim of 11 into 20.
    if (target == at && (at - from) * way <= 0) {
        target = onStep(c, static_cast<std::int64_t>(at) + way * std::max(c.step, 1));
    }
    if (!commitAbsolute({{a, target}})) {
        s.goal = before;
    }
}

// Prefers a control that takes a place directly, then a relative move, then a timed pulse.
// Absolute targets are collected and sent together after the loop, while the other ways start
// inside it. Callers first clear the axis's direction, or poll would carry an old run on.
void V4l2Head::goTo(const std::vector<std::pair<HeadAxis, double>>& targets) {
    std::vector<std::pair<HeadAxis, std::int32_t>> absolute;
    std::vector<double> goals;
    for (const auto& [a, where] : targets) {
        const AxisControls ac = axisControls(a);
        Axis& s = axis(a);
        const double target = std::clamp(where, ac.low, ac.high);
        if (find(ac.absolute) != nullptr) {
            absolute.emplace_back(a, controlOf(a, target));
            goals.push_back(target);
        } else if (find(ac.relative) != nullptr) {
            // The distance is taken from pos, so it is read from the camera first where that is
            // possible.
            refresh(a);
            relativeMove(a, target - s.pos, false);
        } else if (find(ac.speed) != nullptr) {
            refresh(a);
            pulse(a, target - s.pos);
        }
    }
    // The unrounded targets become the goals, so later steps count from the place asked for, not
    // from the nearest control step.
    if (commitAbsolute(absolute)) {
        for (std::size_t i = 0; i < absolute.size(); ++i) {
            Axis& s = axis(absolute[i].first);
            s.goal = goals[i];
            s.goalSet = true;
        }
    }
}

// A motion by the speed control for as long as the head at its own medium speed (slow for a
// single step) would take: the way a camera without positions steps and goes to a place.
void V4l2Head::pulse(HeadAxis a, double delta) {
    const AxisControls ac = axisControls(a);
    const ControlInfo* c = find(ac.speed);
    Axis& s = axis(a);
    // Less than half a head unit counts as already there.
    if (c == nullptr || std::abs(delta) < 0.5) {
        return;
    }
    const bool single = std::abs(delta) <= sim::head::kSingleStep;
    const int speedClass = single ? 0 : 1;
    const double* sp = speeds(a);
    const int direction = delta > 0 ? 1 : -1;
    const std::int64_t top = std::max<std::int64_t>(std::abs(c->maximum), 1);
    // At least 1 in size, because 0 would stop the camera: a maximum of 3 at a twelfth gives 0.25,
    // which would round to 0.
    if (!write(ac.speed,
               direction * std::max<std::int64_t>(1, std::llround(top * sp[speedClass] / sp[2])))) {
        return;
    }
    s.speedDirection = direction;
    s.speedRate = sp[speedClass];
    s.speedSince = clock_.now();
    // Example: 600 head units at 300 per second last 2 seconds. poll sends the stop, so it comes
    // with the first poll after this time.
    s.pulseEnd = clock_.now() +
                 std::chrono::microseconds(std::llround(std::abs(delta) / sp[speedClass] * 1e6));
}

// Writes 0 even when no run is recorded, so a stop command reaches the camera regardless. If the
// write fails the run stays recorded, and for a pulse the next poll tries again.
void V4l2Head::endSpeedRun(HeadAxis a) {
    const AxisControls ac = axisControls(a);
    Axis& s = axis(a);
    if (find(ac.speed) == nullptr) {
        return;
    }
    const bool stopped = write(ac.speed, 0);
    if (s.speedDirection != 0 && stopped) {
        // Where the run took the head: read back where the camera tells, else as far as the
        // head's own speed would have gone.
        const double seconds = static_cast<double>((clock_.now() - s.speedSince).count()) / 1e6;
        s.pos = std::clamp(s.pos + s.speedDirection * s.speedRate * seconds, ac.low, ac.high);
        s.speedDirection = 0;
        s.pulseEnd.reset();
        // Clears the settling time along with the goal, so that refresh may read the camera at
        // once and later steps start from where it stopped.
        s.lastWrite.reset();
        s.goalSet = false;
        refresh(a);
    }
}

// With a speed control the camera moves by itself after one write. Otherwise this just records the
// run, and poll sends the moves.
void V4l2Head::run(HeadAxis a, int direction, int speedClass) {
    const AxisControls ac = axisControls(a);
    Axis& s = axis(a);
    const double* sp = speeds(a);
    if (const ControlInfo* c = find(ac.speed)) {
        const double fraction = sp[speedClass] / sp[2];
        const std::int64_t top = std::max<std::int64_t>(std::abs(c->maximum), 1);
        if (s.speedDirection != 0) {
            // A change of speed: the distance so far is counted before the new one runs.
            const double seconds = static_cast<double>((clock_.now() - s.speedSince).count()) / 1e6;
            s.pos = std::clamp(s.pos + s.speedDirection * s.speedRate * seconds, ac.low, ac.high);
        }
        if (write(ac.speed, direction * std::max<std::int64_t>(1, std::llround(top * fraction)))) {
            s.speedDirection = direction;
            s.speedRate = sp[speedClass];
            s.speedSince = clock_.now();
            // A run that takes over from a pulse must not be stopped by the pulse's end time.
            s.pulseEnd.reset();
        }
        s.direction = 0;  // the camera moves itself
        return;
    }
    if (find(ac.relative) != nullptr || find(ac.absolute) != nullptr) {
        // Done from rest only; a change of speed in a running motion keeps the exact aim.
        if (s.direction == 0) {
            s.goalSet = false;  // a run starts from where the camera is
            syncGoal(a);
        }
        s.direction = direction;
        s.speed = sp[speedClass];
        // The first tick counts time from here, not from an earlier run.
        s.last = clock_.now();
    }
}

// Clears both kinds of run. One on the timer needs no write, since it ends when poll sends nothing
// more.
void V4l2Head::stopZoom() {
    zoom_.direction = 0;
    endSpeedRun(HeadAxis::Zoom);
}

void V4l2Head::stopPanTilt() {
    pan_.direction = 0;
    tilt_.direction = 0;
    endSpeedRun(HeadAxis::Pan);
    endSpeedRun(HeadAxis::Tilt);
}

// Unlike the stop commands, this writes 0 only where a speed run is recorded, so closing with the
// camera at rest sends nothing.
void V4l2Head::stopAll() {
    for (const HeadAxis a : kAxes) {
        Axis& s = axis(a);
        s.direction = 0;
        if (s.speedDirection != 0) {
            endSpeedRun(a);
        }
    }
}

void V4l2Head::poll() {
    const platform::Clock::Duration now = clock_.now();
    std::vector<std::pair<HeadAxis, std::int32_t>> absolute;
    for (const HeadAxis a : kAxes) {
        Axis& s = axis(a);
        if (s.pulseEnd && now >= *s.pulseEnd) {
            endSpeedRun(a);
        }
        if (s.direction == 0 || now - s.last < std::chrono::milliseconds(kTickMs)) {
            continue;
        }
        // Uses the time really passed, not the nominal tick, so late polls keep the speed: after
        // 250 ms the axis moves a quarter of its speed per second.
        const double seconds = static_cast<double>((now - s.last).count()) / 1e6;
        s.last = now;
        const AxisControls ac = axisControls(a);
        const double delta = s.direction * s.speed * seconds;
        if (find(ac.relative) != nullptr) {
            const bool atLimit =
                (s.direction > 0 && s.pos >= ac.high) || (s.direction < 0 && s.pos <= ac.low);
            if (atLimit) {
                s.direction = 0;
                continue;
            }
            relativeMove(a, delta, false);
            continue;
        }
        const double limit = s.direction > 0 ? ac.high : ac.low;
        // Multiplying by the direction makes one test serve both ways. Going down to -2400 from
        // -2300 leaves 100, so the run goes on; at -2400 it leaves 0 and ends.
        if ((limit - s.goal) * s.direction <= 0) {
            s.direction = 0;
            continue;
        }
        s.goal += delta;
        // The last move lands exactly on the limit, and the next tick ends the run.
        if ((limit - s.goal) * s.direction <= 0) {
            s.goal = limit;
        }
        absolute.emplace_back(a, controlOf(a, s.goal));
    }
    // Sent after the loop so that pan and tilt share one request. A goal that still rounds to the
    // same control value causes no write.
    commitAbsolute(absolute);
}

// Relative comes first, then absolute, then a pulse, unlike run, which prefers speed. A step is
// ignored while a speed run or pulse is under way on an axis that has no other way.
void V4l2Head::step(HeadAxis a, int direction) {
    const AxisControls ac = axisControls(a);
    if (find(ac.relative) != nullptr) {
        refresh(a);
        relativeMove(a, direction * double{sim::head::kSingleStep}, true);
    } else if (find(ac.absolute) != nullptr) {
        absoluteStep(a, direction);
    } else if (find(ac.speed) != nullptr && axis(a).speedDirection == 0) {
        pulse(a, direction * double{sim::head::kSingleStep});
    }
}

void V4l2Head::zoomTo(int position) {
    zoom_.direction = 0;
    goTo({{HeadAxis::Zoom, static_cast<double>(position)}});
}

// Ends timed runs on both axes even when one has no distance to go; that axis is then left out of
// the request. goTo clamps the sums to the range.
void V4l2Head::moveBy(int panSteps, int tiltSteps) {
    pan_.direction = 0;
    tilt_.direction = 0;
    std::vector<std::pair<HeadAxis, double>> targets;
    for (const auto& [a, delta] :
         {std::pair{HeadAxis::Pan, panSteps}, std::pair{HeadAxis::Tilt, tiltSteps}}) {
        if (delta == 0) {
            continue;
        }
        const AxisControls ac = axisControls(a);
        Axis& s = axis(a);
        if (find(ac.absolute) != nullptr) {
            syncGoal(a);
            // Counts from the aim, not from the camera's reading. Two quick moves of 50 from 100
            // therefore end at 200, even if the camera has only reached 120 when the second
            // arrives.
            targets.emplace_back(a, s.goal + delta);
        } else {
            refresh(a);
            targets.emplace_back(a, s.pos + delta);
        }
    }
    goTo(targets);
}

void V4l2Head::moveTo(int pan, int tilt) {
    pan_.direction = 0;
    tilt_.direction = 0;
    goTo({{HeadAxis::Pan, static_cast<double>(pan)}, {HeadAxis::Tilt, static_cast<double>(tilt)}});
}

// Reads the camera even while it settles, so the answer shows it on its way. value and the goal
// change only once it has settled, or a mere question would upset the next step.
double V4l2Head::position(HeadAxis a) {
    const AxisControls ac = axisControls(a);
    Axis& s = axis(a);
    if (const ControlInfo* c = listed(ac.absolute)) {
        if (const auto v = read(c->id)) {
            const bool settled =
                !s.lastWrite || clock_.now() - *s.lastWrite >= std::chrono::milliseconds(kSettleMs);
            if (settled && s.value != *v) {
                s.value = *v;
                s.goalSet = false;
            }
            s.pos = headOf(a, *v);
            return s.pos;
        }
    }
    // The estimate is returned without being stored. speedSince still marks the start of the run,
    // so storing it would count the same distance again at the next question.
    if (s.speedDirection != 0) {
        const double seconds = static_cast<double>((clock_.now() - s.speedSince).count()) / 1e6;
        return std::clamp(s.pos + s.speedDirection * s.speedRate * seconds, ac.low, ac.high);
    }
    return s.pos;
}

double V4l2Head::zoomPosition() {
    return position(HeadAxis::Zoom);
}

double V4l2Head::panPosition() {
    return position(HeadAxis::Pan);
}

double V4l2Head::tiltPosition() {
    return position(HeadAxis::Tilt);
}

// --- Exposure, colour, focus -------------------------------------------------------------------

void V4l2Head::manualExposure() {
    // Taken over once. Reading the base again later would pick up the bridge's own exposure, and
    // the steps would compound.
    if (exposureManual_) {
        return;
    }
    // Tried again at the next step when the camera refused it (busy, say).
    if (const ControlInfo* c = find(V4L2_CID_EXPOSURE_AUTO);
        c != nullptr && c->minimum <= V4L2_EXPOSURE_MANUAL && c->maximum >= V4L2_EXPOSURE_MANUAL &&
        !write(c->id, V4L2_EXPOSURE_MANUAL)) {
        return;
    }
    // Also reached when the camera has no exposure mode control or its range lacks the manual
    // setting: there is nothing to switch.
    exposureManual_ = true;
    if (const ControlInfo* c = find(V4L2_CID_EXPOSURE_ABSOLUTE)) {
        exposureBase_ = read(c->id).value_or(c->defaultValue);
    }
}

void V4l2Head::irisStep(int direction) {
    const int next = std::clamp(iris_ + direction, 0, sim::head::kIrisMax);
    const ControlInfo* iris = find(V4L2_CID_IRIS_ABSOLUTE);
    const ControlInfo* exposure = find(V4L2_CID_EXPOSURE_ABSOLUTE);
    // Leaves before iris_ changes, so no steps are counted on a camera that cannot carry them out.
    if (iris == nullptr && exposure == nullptr) {
        return;
    }
    // Must come before the exposure write: it takes the camera out of automatic and reads the base
    // the step is computed from.
    manualExposure();
    iris_ = next;
    if (iris != nullptr) {
        write(iris->id, toControl(*iris, iris_, 0, sim::head::kIrisMax));
    } else {
        // Half a stop a step about the exposure in force when the bridge took it over.
        const double base = std::max(1, exposureBase_);
        // Example: with a base of 100, two steps above the start give 200 and one step below gives
        // 71. The base is at least 1, since 0 would stay 0 at every step.
        write(exposure->id, std::llround(base * std::exp2((iris_ - sim::head::kIrisStart) / 2.0)));
    }
}

// The stored gains go back to the automatic ones, so queries answer those and a later temperature
// is reckoned from no shift.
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
    // Example: control 2800..6500, red 51 above its automatic gain and blue unchanged: 51 * 3700 /
    // 510 = 370 above the default. Equal changes of both gains cancel out.
    const double shift =
        ((red_ - sim::head::kAutoRedGain) - (blue_ - sim::head::kAutoBlueGain)) * span / 510.0;
    write(t->id, std::llround(t->defaultValue + shift));
}

// The gain is stored first, because writeWhiteTemperature reads both stored gains. Automatic is
// switched off before the colour write so that it does not override the setting.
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
    // Tested separately from red, so a camera with just one of the two balances uses the
    // temperature for the other.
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
        // Example: code 151 becomes 1, 148 becomes 4 and 145 becomes 7; on a control 0..70 that is
        // 10, 40 and 70.
        const int level = code == 144 ? 0 : 152 - code;
        write(c->id, toControl(*c, level, 0, 7));
    }
}

// The flag is kept whatever the write returns, because focusState answers from it without asking
// the camera.
void V4l2Head::setAutofocus(bool on) {
    autofocus_ = on;
    write(V4L2_CID_FOCUS_AUTO, on ? 1 : 0);
}

std::uint16_t V4l2Head::focusState() {
    // A fixed-focus camera is always in focus; one with autofocus reports it as set.
    return autofocus_ ? sim::head::kFocusLocked : sim::head::kFocusOff;
}

}  // namespace korvane::uvc

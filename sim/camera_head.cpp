// The simulated camera head: its axes, lens, iris, colour and flash moving with the clock.
#include "sim/camera_head.h"

#include <algorithm>
#include <cmath>

#include "camera/head_lens.h"

namespace korvane::sim {

namespace {

// Moves a simulated camera head along with a clock and turns its state into the numbers a frame is
// formed with. Nothing runs in the background: command(), updateView() and state() first call
// advance(), which moves the three axes by the time elapsed since the last such call. A command
// then goes to runHeadCommand, which is handed this object as the actuator; the methods it can
// call change an axis or settings_ and take no time step of their own. updateView() fills a View
// from both and uses up an armed flash.
constexpr std::uint16_t kTypeRev3 = 14;

// Steps per pixel at a zoom position, between the table's entries in a straight line.
double stepsPerPixel(const double* lens, double zoom) {
    const double t = std::clamp(zoom, 0.0, double{head::kZoomMax}) / camera::kLensZoomSpacing;
    // Stopping at the last but one entry keeps lens[i + 1] inside the table when zoom is at its
    // maximum.
    const int i = std::min(static_cast<int>(t), camera::kLensEntries - 2);
    const double f = std::min(t - i, 1.0);
    return lens[i] + (lens[i + 1] - lens[i]) * f;
}

// Sharpness codes by strength: 144 is none, then 151 down to 145 ever stronger.
int sharpnessLevel(int code) {
    // 151 gives 1, 149 gives 3 and 145 gives 7.
    return code == 144 ? 0 : 152 - code;
}

// SplitMix64: the state moves on with each call, so equal seeds give equal sequences. The
// arithmetic relies on unsigned wrap-around.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

void CameraHead::Axis::advance(double seconds) {
    if (seconds <= 0.0) {
        return;
    }
    if (motion == Motion::Run) {
        position += speed * seconds;
        // Reaching a limit ends the run, so moving() turns false without a stop command.
        if (position >= max || position <= min) {
            position = std::clamp(position, min, max);
            motion = Motion::None;
        }
    } else if (motion == Motion::GoTo) {
        const double remaining = target - position;
        const double step = speed * seconds;
        // Landing exactly on the target avoids overshooting and swinging back. With 500 zoom steps
        // left at 7550 per second, a 0.1 s advance could cover 755, so the axis stops at the
        // target.
        if (std::abs(remaining) <= step) {
            position = target;
            motion = Motion::None;
        } else {
            position += remaining > 0 ? step : -step;
        }
    }
}

void CameraHead::Axis::run(double velocity) {
    motion = Motion::Run;
    speed = velocity;
}

void CameraHead::Axis::goTo(double where, double speedPerSecond) {
    // A target beyond a limit becomes the limit, so the motion can finish: pan 3000 ends at 2400.
    target = std::clamp(where, min, max);
    speed = speedPerSecond;
    motion = target == position ? Motion::None : Motion::GoTo;
}

// powerOn_ and last_ start from one clock reading. The lens table is chosen here once, from the
// type answer at construction.
CameraHead::CameraHead(platform::Clock& clock, const Config& config, const Faults& faults)
    : clock_(clock),
      config_(config),
      faults_(faults),
      powerOn_(clock.now()),
      last_(powerOn_),
      lens_(config.typeAnswer == kTypeRev3 ? camera::kLensPtzRev3.data()
                                           : camera::kLensPtzRev2.data()),
      random_(0x666c617368000000ULL ^ config.seed) {
    zoom_.max = head::kZoomMax;
    pan_.min = -head::kPanLimit;
    pan_.max = head::kPanLimit;
    tilt_.min = -head::kTiltLimit;
    tilt_.max = head::kTiltLimit;
}

void CameraHead::advance() {
    const platform::Clock::Duration now = clock_.now();
    if (now <= last_) {
        return;
    }
    // The tick count is divided as microseconds, giving the seconds that the axis speeds are
    // stated in.
    const double seconds = static_cast<double>((now - last_).count()) / 1e6;
    last_ = now;
    zoom_.advance(seconds);
    pan_.advance(seconds);
    tilt_.advance(seconds);
}

double CameraHead::magnification(double zoom) const {
    return lens_[0] / stepsPerPixel(lens_, zoom);
}

double CameraHead::pixelsPerStep(double zoom) const {
    return 1.0 / stepsPerPixel(lens_, zoom);
}

void CameraHead::command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) {
    // The elapsed time belongs to the motion in force before this command. Without this step a
    // stop would discard the movement since the last call, and the position queries, which only
    // read the axes, would answer with old values.
    advance();
    runHeadCommand(*this, code, a, b);
}

CameraHead::Axis& CameraHead::axis(HeadAxis which) {
    return which == HeadAxis::Zoom ? zoom_ : which == HeadAxis::Pan ? pan_ : tilt_;
}

// speedClass indexes three-entry tables unchecked, so it must be 0 (slow), 1 (medium) or 2 (fast).
// Direction -1 at class 1 runs pan at -400 steps per second.
void CameraHead::run(HeadAxis which, int direction, int speedClass) {
    const double* speeds = which == HeadAxis::Zoom  ? head::kZoomSpeed
                           : which == HeadAxis::Pan ? head::kPanSpeed
                                                    : head::kTiltSpeed;
    axis(which).run(direction * speeds[speedClass]);
}

void CameraHead::stopZoom() {
    zoom_.stop();
}

void CameraHead::stopPanTilt() {
    pan_.stop();
    tilt_.stop();
}

void CameraHead::step(HeadAxis which, int direction) {
    Axis& ax = axis(which);
    const double speed = which == HeadAxis::Pan ? head::kPanSpeed[2] : head::kTiltSpeed[2];
    // The target is counted from where the axis is now, not from a pending target: a second step
    // up given at tilt 3 on the way to 10 goes to 13.
    ax.goTo(ax.position + direction * head::kSingleStep, speed);
}

void CameraHead::zoomTo(int position) {
    zoom_.goTo(position, head::kZoomSpeed[2]);
}

// Each axis runs at its own speed and finishes by itself: 300 steps take pan 0.25 s and tilt a
// third of a second.
void CameraHead::moveBy(int panSteps, int tiltSteps) {
    pan_.goTo(pan_.position + panSteps, head::kPanSpeed[2]);
    tilt_.goTo(tilt_.position + tiltSteps, head::kTiltSpeed[2]);
}

void CameraHead::moveTo(int pan, int tilt) {
    pan_.goTo(pan, head::kPanSpeed[2]);
    tilt_.goTo(tilt, head::kTiltSpeed[2]);
}

double CameraHead::zoomPosition() {
    return zoom_.position;
}

double CameraHead::panPosition() {
    return pan_.position;
}

double CameraHead::tiltPosition() {
    return tilt_.position;
}

void CameraHead::irisStep(int direction) {
    settings_.iris = std::clamp(settings_.iris + direction, 0, head::kIrisMax);
}

void CameraHead::setIrisManual() {
    settings_.irisManualMode = true;
}

bool CameraHead::irisManual() {
    return settings_.irisManualMode;
}

void CameraHead::whiteBalanceAuto() {
    settings_.autoWhite = true;
    settings_.redGain = head::kAutoRedGain;
    settings_.blueGain = head::kAutoBlueGain;
}

void CameraHead::whiteBalanceHold() {
    // The gains stay as they are, so the picture does not change at the moment of holding.
    settings_.autoWhite = false;
}

void CameraHead::setRedGain(int gain) {
    settings_.autoWhite = false;
    settings_.redGain = gain;
}

void CameraHead::setBlueGain(int gain) {
    settings_.autoWhite = false;
    settings_.blueGain = gain;
}

int CameraHead::redGain() {
    return settings_.redGain;
}

int CameraHead::blueGain() {
    return settings_.blueGain;
}

void CameraHead::setColourLevel(int level) {
    settings_.colourLevel = level;
}

void CameraHead::setBrightness(int level) {
    settings_.brightness = level;
}

void CameraHead::setContrast(int level) {
    settings_.contrast = level;
}

void CameraHead::setSharpness(int code) {
    settings_.sharpnessCode = code;
}

void CameraHead::setFlashIrisLevel(int level) {
    settings_.flashIrisLevel = level;
}

void CameraHead::flash(bool on) {
    settings_.flashArmed = on;
    if (on) {
        // The top bit of the random number picks field 0 or 1. Arming again before a frame draws
        // anew but still gives one flash.
        litField_ = static_cast<int>(splitmix(random_) >> 63);
    }
}

void CameraHead::setAutofocus(bool on) {
    settings_.autofocus = on;
}

std::uint16_t CameraHead::focusState() {
    // Autofocus being off takes precedence over the fault.
    return !settings_.autofocus       ? head::kFocusOff
           : faults_.autofocusNeverOn ? head::kFocusSearching
                                      : head::kFocusLocked;
}

bool CameraHead::ready() {
    const bool warm = clock_.now() - powerOn_ >= std::chrono::milliseconds(config_.readyDelayMs);
    return warm && !faults_.moduleNeverReady;
}

std::uint16_t CameraHead::typeCode() {
    return config_.typeAnswer;
}

void CameraHead::updateView(View& view) {
    advance();
    // A reference, not a copy: clearing settings_.flashArmed further down shows through s as well.
    const State& s = settings_;
    const double zoom = zoom_.position;
    // A pan or tilt step turns the head by a fixed angle: 1 / (steps per pixel at the widest)
    // sensor pixels there, more pixels as the lens magnifies.
    const double stepUnits = 1.0 / (lens_[0] * view.sensorHeight);
    view.panX = pan_.position * stepUnits;
    // Tilt counts upwards while panY grows downwards, hence the sign.
    view.panY = -tilt_.position * stepUnits;
    view.zoom = magnification(zoom);

    // Half a stop per iris step; brightness scales the signal about its neutral setting.
    view.exposure = std::exp2((s.iris - head::kIrisStart) / 2.0) * (s.brightness + 132) / 256.0;
    view.contrast = s.contrast / double{head::kNeutralContrast};
    view.redGain = s.redGain / double{head::kAutoRedGain};
    view.blueGain = s.blueGain / double{head::kAutoBlueGain};
    view.saturation = s.colourLevel / double{head::kNeutralColourLevel};
    // The power-on code 149 is level 3, which gives 0.45.
    view.sharpen = 0.15 * sharpnessLevel(s.sharpnessCode);
    // Focus held while the lens zooms drifts off further the more the lens magnifies.
    view.defocus = s.autofocus ? 0.0 : 3.0 + 1.5 * std::log2(view.zoom);

    // Written for every frame, so a View used again does not keep the flash of an earlier one.
    view.flashField = -1;
    view.flashGain = 1.0;
    if (s.flashArmed) {
        // The flash fires for this frame only, into one field; the flash iris sets how much.
        settings_.flashArmed = false;
        view.flashField = litField_;
        // The power-on level 17 gives a gain of 1.98.
        view.flashGain = 1.3 + 0.04 * s.flashIrisLevel;
    }
}

CameraHead::State CameraHead::state() {
    advance();
    // settings_ never receives positions or motion flags; the axes hold them, so they are filled
    // into the copy. An armed flash stays armed.
    State s = settings_;
    s.zoom = zoom_.position;
    s.pan = pan_.position;
    s.tilt = tilt_.position;
    s.zoomMoving = zoom_.moving();
    s.panMoving = pan_.moving();
    s.tiltMoving = tilt_.moving();
    return s;
}

}  // namespace korvane::sim

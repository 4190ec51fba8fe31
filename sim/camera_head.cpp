#include "sim/camera_head.h"

#include <algorithm>
#include <cmath>

namespace korvane::sim {

namespace {

// The lenses, as drive steps per sensor pixel at zoom positions 0, 200, 400, ... 15000 (the
// picture moves 1 / entry pixels per pan or tilt step). The magnification at a position is the
// first entry over the entry there.
constexpr int kLensEntries = 76;
constexpr int kLensSpacing = 200;

// "PTZ Rev 2" and most heads: 7.1×.
constexpr double kLensRev2[kLensEntries] = {
    1.4285, 1.4056, 1.3725, 1.3565, 1.3257, 1.3011, 1.2727, 1.2544, 1.228,  1.2069, 1.1824,
    1.1589, 1.1385, 1.1182, 1.0903, 1.0736, 1.0683, 1.046,  1.0162, 1.0,    0.9842, 0.9708,
    0.9523, 0.9259, 0.909,  0.8928, 0.8695, 0.8474, 0.8296, 0.8119, 0.7983, 0.7786, 0.7582,
    0.7441, 0.7305, 0.7042, 0.6944, 0.673,  0.6542, 0.6422, 0.625,  0.606,  0.5882, 0.5741,
    0.5555, 0.5418, 0.5263, 0.5116, 0.4954, 0.4803, 0.468,  0.4524, 0.4385, 0.4285, 0.4109,
    0.3964, 0.3864, 0.3738, 0.3619, 0.3493, 0.3389, 0.3255, 0.3153, 0.3043, 0.2941, 0.2845,
    0.2752, 0.2643, 0.2564, 0.2463, 0.238,  0.2298, 0.2222, 0.2158, 0.2068, 0.2,
};

// "PTZ Rev 3": 10×.
constexpr double kLensRev3[kLensEntries] = {
    0.9756, 0.9478, 0.9375, 0.9202, 0.909,  0.8875, 0.872,  0.8571, 0.8426, 0.8152, 0.8021,
    0.7853, 0.7692, 0.7537, 0.7425, 0.7309, 0.7062, 0.6906, 0.6773, 0.6642, 0.647,  0.6351,
    0.6218, 0.6097, 0.5938, 0.5827, 0.5668, 0.5543, 0.5429, 0.5298, 0.5168, 0.5032, 0.4941,
    0.4816, 0.4719, 0.4587, 0.447,  0.4357, 0.4235, 0.4109, 0.4009, 0.3926, 0.3791, 0.3703,
    0.3579, 0.3496, 0.3381, 0.3278, 0.317,  0.3073, 0.2948, 0.2857, 0.2736, 0.2644, 0.2551,
    0.2463, 0.2356, 0.2305, 0.224,  0.2144, 0.2067, 0.1994, 0.1927, 0.1808, 0.1736, 0.1662,
    0.1591, 0.1515, 0.1409, 0.1312, 0.1262, 0.1219, 0.1139, 0.1086, 0.1036, 0.0968,
};

constexpr std::uint16_t kTypeRev3 = 14;

// Steps per pixel at a zoom position, between the table's entries in a straight line.
double stepsPerPixel(const double* lens, double zoom) {
    const double t = std::clamp(zoom, 0.0, double{head::kZoomMax}) / kLensSpacing;
    const int i = std::min(static_cast<int>(t), kLensEntries - 2);
    const double f = std::min(t - i, 1.0);
    return lens[i] + (lens[i + 1] - lens[i]) * f;
}

// Sharpness codes by strength: 144 is none, then 151 down to 145 ever stronger.
int sharpnessLevel(int code) {
    return code == 144 ? 0 : 152 - code;
}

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
        if (position >= max || position <= min) {
            position = std::clamp(position, min, max);
            motion = Motion::None;
        }
    } else if (motion == Motion::GoTo) {
        const double remaining = target - position;
        const double step = speed * seconds;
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
    target = std::clamp(where, min, max);
    speed = speedPerSecond;
    motion = target == position ? Motion::None : Motion::GoTo;
}

CameraHead::CameraHead(platform::Clock& clock, const Config& config, const Faults& faults)
    : clock_(clock),
      config_(config),
      faults_(faults),
      powerOn_(clock.now()),
      last_(powerOn_),
      lens_(config.typeAnswer == kTypeRev3 ? kLensRev3 : kLensRev2),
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
    advance();
    runHeadCommand(*this, code, a, b);
}

CameraHead::Axis& CameraHead::axis(HeadAxis which) {
    return which == HeadAxis::Zoom ? zoom_ : which == HeadAxis::Pan ? pan_ : tilt_;
}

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
    ax.goTo(ax.position + direction * head::kSingleStep, speed);
}

void CameraHead::zoomTo(int position) {
    zoom_.goTo(position, head::kZoomSpeed[2]);
}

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
        litField_ = static_cast<int>(splitmix(random_) >> 63);
    }
}

void CameraHead::setAutofocus(bool on) {
    settings_.autofocus = on;
}

std::uint16_t CameraHead::focusState() {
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
    const State& s = settings_;
    const double zoom = zoom_.position;
    // A pan or tilt step turns the head by a fixed angle: 1 / (steps per pixel at the widest)
    // sensor pixels there, more pixels as the lens magnifies.
    const double stepUnits = 1.0 / (lens_[0] * view.sensorHeight);
    view.panX = pan_.position * stepUnits;
    view.panY = -tilt_.position * stepUnits;
    view.zoom = magnification(zoom);

    // Half a stop per iris step; brightness scales the signal about its neutral setting.
    view.exposure = std::exp2((s.iris - head::kIrisStart) / 2.0) * (s.brightness + 132) / 256.0;
    view.contrast = s.contrast / double{head::kNeutralContrast};
    view.redGain = s.redGain / double{head::kAutoRedGain};
    view.blueGain = s.blueGain / double{head::kAutoBlueGain};
    view.saturation = s.colourLevel / double{head::kNeutralColourLevel};
    view.sharpen = 0.15 * sharpnessLevel(s.sharpnessCode);
    // Focus held while the lens zooms drifts off further the more the lens magnifies.
    view.defocus = s.autofocus ? 0.0 : 3.0 + 1.5 * std::log2(view.zoom);

    view.flashField = -1;
    view.flashGain = 1.0;
    if (s.flashArmed) {
        // The flash fires for this frame only, into one field; the flash iris sets how much.
        settings_.flashArmed = false;
        view.flashField = litField_;
        view.flashGain = 1.3 + 0.04 * s.flashIrisLevel;
    }
}

CameraHead::State CameraHead::state() {
    advance();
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

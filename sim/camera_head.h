// The simulated camera head: its mechanics, lens, and picture settings as the module reports them.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "sim/camera_device.h"
#include "sim/head_protocol.h"
#include "sim/scene.h"

namespace korvane::sim {

// The camera head's mechanics and picture settings as the control module reports them. Units:
// zoom in lens steps (0 = widest), pan and tilt in drive steps (0 = centre; pan positive to the
// right, tilt positive upwards).
namespace head {

inline constexpr int kZoomMax = 15100;
inline constexpr int kPanLimit = 2400;   // pan runs from -2400 to 2400
inline constexpr int kTiltLimit = 1200;  // tilt runs from -1200 to 1200

// Speeds of the continuous motions, slow / medium / fast, per second. Go-to and relative moves
// and single steps run at the fast speed.
inline constexpr double kZoomSpeed[3] = {1000.0, 3000.0, 7550.0};
inline constexpr double kPanSpeed[3] = {100.0, 400.0, 1200.0};
inline constexpr double kTiltSpeed[3] = {80.0, 300.0, 900.0};
inline constexpr int kSingleStep = 10;  // drive steps of one single step (161 to 164)

// Iris: positions 0 (darkest) to 12, half a stop apart; power-on position 6.
inline constexpr int kIrisMax = 12;
inline constexpr int kIrisStart = 6;

// Picture settings at power-on, and the values that leave the scene as it is.
inline constexpr int kAutoRedGain = 200;  // the gains automatic white balance settles on
inline constexpr int kAutoBlueGain = 150;
inline constexpr int kNeutralColourLevel = 72;
inline constexpr int kNeutralBrightness = 124;
inline constexpr int kNeutralContrast = 64;
inline constexpr int kStartSharpnessCode = 149;
inline constexpr int kStartFlashIrisLevel = 17;

inline constexpr std::uint16_t kFocusLocked = 2;     // in A after 170 while autofocus is on
inline constexpr std::uint16_t kFocusSearching = 1;  // ... while it cannot find focus (fault)
inline constexpr std::uint16_t kFocusOff = 0;        // ... while autofocus is off

}  // namespace head

// The head's control module: a physical model of the pan/tilt drive, the zoom lens, the iris,
// the focus, the colour processing and the flash, advancing with the clock (virtual in tests,
// real in the daemon). It runs each command written to register 7 and sets up the view of each
// frame (see CameraDevice::setControlModule).
//
// Commands, with parameters and answers in A (register 26) and B (register 4); values in A and
// B are 16-bit, read as signed where a position or a step count may be negative:
//   1, 21, 23 / 2, 22, 24   zoom in / out at medium, slow, fast speed, until 3 or a limit
//   3                       zoom stop (also ends a go-to)
//   61, 69, 71 / 62, 70, 72 tilt up / down at medium, slow, fast speed, until 65 or a limit
//   63, 73, 75 / 64, 74, 76 pan left / right at medium, slow, fast speed, until 65 or a limit
//   65                      pan/tilt stop (also ends a go-to or a step)
//   161, 162, 163, 164      single step up, down, right, left
//   155 → A                 zoom position
//   156 → A, B              pan position, tilt position (two's complement when negative)
//   157 A                   go to zoom position A
//   159 A, B                move pan by A steps and tilt by B steps
//   160 A, B                go to pan position A, tilt position B
//   5, 6                    iris one step darker, brighter
//   29, 27                  manual iris mode; then 27 steps brighter (ignored before 29)
//   7, 12                   white balance automatic; hold the gains in force
//   142 A, 143 B            set red gain A, blue gain B (0 to 255): holds the white balance
//   144 → A, 145 → B        red gain, blue gain in force (automatic or held)
//   146 A, 147 A, 148 A     colour level, brightness, contrast (0 to 255)
//   151 A                   sharpness code: 144 none, then 151, 150, 149, 148, 147, 146, 145
//                           stronger and stronger; other codes are ignored
//   100 + L                 flash iris level L (0 to 32)
//   140, 141                flash on (lights the next frame), flash off
//   9, 10                   autofocus on, off
//   170 → A                 autofocus state: 2 while on (focused)
//   137 → B                 175 once warmed up (Config::readyDelayMs after power-on)
//   152 → A                 the type code (Config::typeAnswer)
// Any other code is ignored; A and B are left as they are by every command without an answer.
// The codes are decoded by runHeadCommand (sim/head_protocol.h); this class is the simulated
// actuator under it.
class CameraHead final : public ControlModule, private HeadActuator {
  public:
    // `config` gives the type answer, the warm-up and the seed of the flash's field choice;
    // `faults` is consulted at each command, so it can change while the head runs. Both must
    // outlive the head (pass a CameraDevice's config() and faults()). Power-on is now.
    CameraHead(platform::Clock& clock, const Config& config, const Faults& faults);

    void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) override;
    void updateView(View& view) override;

    // The state now, for tests and tools.
    struct State {
        double zoom = 0, pan = 0, tilt = 0;
        bool zoomMoving = false, panMoving = false, tiltMoving = false;
        int iris = head::kIrisStart;
        bool irisManualMode = false;
        bool autoWhite = true;
        int redGain = head::kAutoRedGain, blueGain = head::kAutoBlueGain;  // in force
        int colourLevel = head::kNeutralColourLevel;
        int brightness = head::kNeutralBrightness;
        int contrast = head::kNeutralContrast;
        int sharpnessCode = head::kStartSharpnessCode;
        int flashIrisLevel = head::kStartFlashIrisLevel;
        bool flashArmed = false;
        bool autofocus = true;
    };
    State state();

    // The lens magnification at a zoom position (1 at 0). It follows the head the type answer
    // names: 14 ("PTZ Rev 3") has a 10× lens, every other answer a 7.1× lens.
    double magnification(double zoom) const;
    // Sensor pixels the picture moves per pan or tilt step at a zoom position.
    double pixelsPerStep(double zoom) const;

  private:
    // The simulated actuator: what each decoded command does to the model.
    void run(HeadAxis axis, int direction, int speedClass) override;
    void stopZoom() override;
    void stopPanTilt() override;
    void step(HeadAxis axis, int direction) override;
    void zoomTo(int position) override;
    void moveBy(int panSteps, int tiltSteps) override;
    void moveTo(int pan, int tilt) override;
    double zoomPosition() override;
    double panPosition() override;
    double tiltPosition() override;
    void irisStep(int direction) override;
    void setIrisManual() override;
    bool irisManual() override;
    void whiteBalanceAuto() override;
    void whiteBalanceHold() override;
    void setRedGain(int gain) override;
    void setBlueGain(int gain) override;
    int redGain() override;
    int blueGain() override;
    void setColourLevel(int level) override;
    void setBrightness(int level) override;
    void setContrast(int level) override;
    void setSharpness(int code) override;
    void setFlashIrisLevel(int level) override;
    void flash(bool on) override;
    void setAutofocus(bool on) override;
    std::uint16_t focusState() override;
    bool ready() override;
    std::uint16_t typeCode() override;

    struct Axis {
        double min = 0, max = 0;
        double position = 0;
        enum class Motion { None, Run, GoTo } motion = Motion::None;
        double speed = 0;  // Run: signed steps per second; GoTo: positive
        double target = 0;

        void advance(double seconds);
        void run(double velocity);
        void goTo(double where, double speedPerSecond);
        void stop() { motion = Motion::None; }
        bool moving() const { return motion != Motion::None; }
    };

    void advance();
    Axis& axis(HeadAxis which);

    platform::Clock& clock_;
    const Config& config_;
    const Faults& faults_;
    platform::Clock::Duration powerOn_;
    platform::Clock::Duration last_;
    const double* lens_;  // the lens table in use (steps per pixel by zoom index)
    std::uint64_t random_;

    Axis zoom_, pan_, tilt_;
    State settings_;
    int litField_ = -1;  // the field the armed flash will light
};

}  // namespace korvane::sim

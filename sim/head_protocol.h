// The head's control module as the station sees it: what each command code written to register 7
// does with its parameters A and B and what it answers, run against whatever moves the head.
#pragma once

#include <cstdint>

namespace korvane::sim {

enum class HeadAxis { Zoom, Pan, Tilt };

// What moves the head and forms its picture: the simulated head (sim::CameraHead) or a real
// camera's controls (the UVC bridge). Positions are in the head's units: zoom in lens steps
// (0 = widest), pan and tilt in drive steps (0 = centre; pan positive to the right, tilt
// positive upwards). Values arrive as the protocol decoded them: gains, levels and contrast
// already within 0..255, positions signed.
class HeadActuator {
  public:
    virtual ~HeadActuator() = default;

    // A continuous motion of one axis until its stop or a limit: direction +1 zooms in, pans
    // right or tilts up, -1 the other way; speed class 0 slow, 1 medium, 2 fast.
    virtual void run(HeadAxis axis, int direction, int speedClass) = 0;
    virtual void stopZoom() = 0;     // also ends a go-to
    virtual void stopPanTilt() = 0;  // also ends a go-to, a relative move or a step
    // One single step of pan or tilt, +1 right or up, -1 left or down.
    virtual void step(HeadAxis axis, int direction) = 0;
    virtual void zoomTo(int position) = 0;
    virtual void moveBy(int panSteps, int tiltSteps) = 0;
    virtual void moveTo(int pan, int tilt) = 0;
    virtual double zoomPosition() = 0;
    virtual double panPosition() = 0;
    virtual double tiltPosition() = 0;

    // Iris: +1 one step brighter, -1 darker. The older heads' way (29, then 27) needs the manual
    // iris mode first.
    virtual void irisStep(int direction) = 0;
    virtual void setIrisManual() = 0;
    virtual bool irisManual() = 0;

    virtual void whiteBalanceAuto() = 0;     // the gains go back to the automatic ones
    virtual void whiteBalanceHold() = 0;     // the gains in force stay
    virtual void setRedGain(int gain) = 0;   // 0..255; holds the white balance
    virtual void setBlueGain(int gain) = 0;  // 0..255; holds the white balance
    virtual int redGain() = 0;               // in force (automatic or held)
    virtual int blueGain() = 0;
    virtual void setColourLevel(int level) = 0;  // 0..255
    virtual void setBrightness(int level) = 0;   // 0..255
    virtual void setContrast(int level) = 0;     // 0..255
    virtual void setSharpness(int code) = 0;     // 144..151

    virtual void setFlashIrisLevel(int level) = 0;  // 0..32
    virtual void flash(bool on) = 0;

    virtual void setAutofocus(bool on) = 0;
    virtual std::uint16_t focusState() = 0;  // the answer to 170
    virtual bool ready() = 0;                // warmed up: 137 answers 175
    virtual std::uint16_t typeCode() = 0;    // the answer to 152
};

namespace head {
inline constexpr std::uint16_t kReadyAnswer = 175;   // in B after 137 once warmed up
inline constexpr std::uint16_t kNotReadyAnswer = 0;  // in B after 137 before that
}  // namespace head

// Runs one command written to register 7 against `head`. `a` and `b` hold registers 26 and 4 as
// the command found them; a command with an answer changes them, every other leaves them as they
// are. Codes the module does not know are ignored.
void runHeadCommand(HeadActuator& head, std::uint16_t code, std::uint16_t& a, std::uint16_t& b);

}  // namespace korvane::sim

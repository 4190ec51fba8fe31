// The module's command codes decoded onto a head actuator, with the answers in A and B.

#include "sim/head_protocol.h"

#include <algorithm>
#include <cmath>

namespace korvane::sim {

namespace {

// Turns one command code and the two 16-bit words a and b into calls on a HeadActuator.
// runHeadCommand tries the kDrives table first, then the range 100..132, then the switch, and the
// first match ends the command. Signed parameters pass through asSigned, byte levels through
// clampByte, and pan and tilt answers go back through asWord. Nothing is remembered here between
// commands, so lasting state sits in the actuator or in the caller's a and b.
std::int16_t asSigned(std::uint16_t v) {
    return static_cast<std::int16_t>(v);
}

// A position as a 16-bit answer: two's complement when negative.
std::uint16_t asWord(double position) {
    // Rounds to the nearest step, halves away from zero, so -2.5 becomes -3 and is answered as
    // 0xFFFD. The signed step in between matters because converting a negative double straight to
    // an unsigned type is undefined.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(position)));
}

// The word is read as signed before it is limited: 300 gives 255, but 0xFFFF is -1 and gives 0.
int clampByte(std::uint16_t v) {
    return std::clamp<int>(asSigned(v), 0, 255);
}

// Continuous motions by code: axis, direction, speed class (0 slow, 1 medium, 2 fast).
struct Drive {
    std::uint16_t code;
    HeadAxis axis;
    int direction;
    int speed;
};

// Searched before the switch, so a code listed here would hide a case with the same number. The
// signs do not follow one pattern: 61 is tilt +1, while 63 is pan -1.
constexpr Drive kDrives[] = {
    {1, HeadAxis::Zoom, +1, 1},  {2, HeadAxis::Zoom, -1, 1},  {21, HeadAxis::Zoom, +1, 0},
    {22, HeadAxis::Zoom, -1, 0}, {23, HeadAxis::Zoom, +1, 2}, {24, HeadAxis::Zoom, -1, 2},
    {61, HeadAxis::Tilt, +1, 1}, {62, HeadAxis::Tilt, -1, 1}, {63, HeadAxis::Pan, -1, 1},
    {64, HeadAxis::Pan, +1, 1},  {69, HeadAxis::Tilt, +1, 0}, {70, HeadAxis::Tilt, -1, 0},
    {73, HeadAxis::Pan, -1, 0},  {74, HeadAxis::Pan, +1, 0},  {71, HeadAxis::Tilt, +1, 2},
    {72, HeadAxis::Tilt, -1, 2}, {75, HeadAxis::Pan, -1, 2},  {76, HeadAxis::Pan, +1, 2},
};

}  // namespace

void runHeadCommand(HeadActuator& head, std::uint16_t code, std::uint16_t& a, std::uint16_t& b) {
    for (const Drive& d : kDrives) {
        if (d.code == code) {
            head.run(d.axis, d.direction, d.speed);
            return;
        }
    }
    // 33 codes carry the level in the code itself: 100 gives level 0 and 132 gives level 32.
    if (code >= 100 && code <= 132) {
        head.setFlashIrisLevel(code - 100);
        return;
    }
    switch (code) {
        case 3:
            head.stopZoom();
            break;
        case 65:
            head.stopPanTilt();
            break;
        case 161:
            head.step(HeadAxis::Tilt, +1);
            break;
        case 162:
            head.step(HeadAxis::Tilt, -1);
            break;
        case 163:
            head.step(HeadAxis::Pan, +1);
            break;
        case 164:
            head.step(HeadAxis::Pan, -1);
            break;
        case 155:
            a = static_cast<std::uint16_t>(std::lround(head.zoomPosition()));
            break;
        case 156:
            a = asWord(head.panPosition());
            b = asWord(head.tiltPosition());
            break;
        case 157:
            // The position is not limited here, so 0x8000 and above reach the actuator as negative
            // numbers.
            head.zoomTo(asSigned(a));
            break;
        case 159:
            head.moveBy(asSigned(a), asSigned(b));
            break;
        case 160:
            head.moveTo(asSigned(a), asSigned(b));
            break;
        case 5:
            head.irisStep(-1);
            break;
        case 6:
            head.irisStep(+1);
            break;
        case 29:
            head.setIrisManual();
            break;
        case 27:
            // Unlike code 6, this step is dropped unless the iris is already in manual mode.
            if (head.irisManual()) {
                head.irisStep(+1);
            }
            break;
        case 7:
            head.whiteBalanceAuto();
            break;
        case 12:
            head.whiteBalanceHold();
            break;
        case 142:
            head.setRedGain(clampByte(a));
            break;
        case 143:
            // Blue travels in b and red in a, for setting as well as for the answers to 144 and
            // 145.
            head.setBlueGain(clampByte(b));
            break;
        case 144:
            a = static_cast<std::uint16_t>(head.redGain());
            break;
        case 145:
            b = static_cast<std::uint16_t>(head.blueGain());
            break;
        case 146:
            head.setColourLevel(clampByte(a));
            break;
        case 147:
            head.setBrightness(clampByte(a));
            break;
        case 148:
            head.setContrast(clampByte(a));
            break;
        case 151:
            // Values outside the range are ignored rather than clamped, so 152 leaves the
            // sharpness as it was.
            if (a >= 144 && a <= 151) {
                head.setSharpness(a);
            }
            break;
        case 140:
            head.flash(true);
            break;
        case 141:
            head.flash(false);
            break;
        case 9:
            head.setAutofocus(true);
            break;
        case 10:
            head.setAutofocus(false);
            break;
        case 170:
            a = head.focusState();
            break;
        case 137:
            b = head.ready() ? head::kReadyAnswer : head::kNotReadyAnswer;
            break;
        case 152:
            a = head.typeCode();
            break;
        default:
            break;
    }
}

}  // namespace korvane::sim

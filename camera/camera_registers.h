#pragma once

// The camera's register and table numbers as the link sends them (camera-internal). Registers
// whose meaning lies with the camera are named after the property that mirrors them.

#include <cstdint>

namespace korvane {

enum Register : std::uint16_t {
    kRegGate = 1,         // gate of kRegGated (property 1)
    kRegProperty46 = 2,   // mirrors property 46
    kRegCommandB = 4,     // camera-module parameter and answer B (property 6)
    kRegProperty7 = 5,    // mirrors property 7
    kRegStream = 6,       // streaming on (1) or off (0)
    kRegCommand = 7,      // camera-module command code (property 11)
    kRegLive44 = 8,       // read live by property 44
    kRegProperty12 = 9,   // mirrors property 12
    kRegTransfer = 10,    // frame transfer: kTransferCompressed or 0, set at streaming start
    kRegLive16 = 14,      // read live by property 16
    kRegProperty17 = 15,  // mirrors property 17
    kRegLive45 = 16,      // read live by property 45
    kRegProperty18 = 17,  // mirrors property 18
    kRegProperty19 = 18,  // mirrors property 19
    kRegProperty23 = 19,  // mirrors property 23
    kRegProperty24 = 20,  // mirrors property 24
    kRegClearedAtOpen21 = 21,
    kRegState = 23,     // the state word (property 25)
    kRegCommandA = 26,  // camera-module parameter and answer A (property 29)
    kRegOutputWidth = 27,
    kRegOutputHeight = 28,
    kRegWindowWidth = 29,
    kRegWindowHeight = 30,
    kRegOffsetX = 31,       // property 2
    kRegOffsetY = 32,       // property 3
    kRegSensorWidth = 33,   // read at open
    kRegSensorHeight = 34,  // read at open
    kRegProperty38 = 35,    // mirrors property 38
    kRegProperty41 = 36,    // mirrors property 41
    kRegGated = 37,         // property 42, refused while the gate is set
    kRegLive42 = 42,        // written and read live by property 15
    kRegClearedAtOpen46 = 46,
    kRegProperty5 = 48,  // mirrors property 5
};

// Selectors of the 256-byte table uploads.
enum TableSelector : std::uint16_t {
    kTableToneCurve = 13,
    kTableQuant = 25,
};

// The value of kRegTransfer for one JPEG image per frame.
inline constexpr std::uint16_t kTransferCompressed = 16;

}  // namespace korvane

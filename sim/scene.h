#pragma once

#include <cstdint>
#include <span>

namespace korvane::sim {

// What part of the scene the camera looks at and how the picture is formed. Later the control
// module drives these from pan, tilt, zoom, iris, gains and focus.
struct View {
    int sensorWidth = 1280;
    int sensorHeight = 1024;
    std::uint32_t seed = 1;
    std::uint32_t frameNumber = 0;
};

// Renders the photo-identification scene (a head-and-shoulders subject in front of a backdrop
// with a height chart) as YUY2 (Y0 U Y1 V), `width` × `height` pixels (width even), rows
// top-down, into `dst` of width × height × 2 bytes. `toneCurve` maps every luma level.
void renderSceneYuy2(std::span<std::uint8_t> dst, int width, int height, const View& view,
                     std::span<const std::uint8_t, 256> toneCurve);

}  // namespace korvane::sim

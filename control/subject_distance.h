// The subject-distance readout for a flash iris level and camera type.
#pragma once

#include <optional>
#include <string_view>

namespace korvane::control {

// What the subject-distance readout shows for a flash iris level: the distance text and, on the
// camera types that have one in this table (3 and 5), the flash distance band.
struct DistanceReading {
    std::string_view text;
    std::optional<int> band;
};

// The readout for `level` (1 to 32) on camera type 1, 3, 4 or 5; nothing for another type or
// level.
std::optional<DistanceReading> subjectDistanceReading(int cameraType, int level);

// The flash distance band the station starts with, for `level` (0 to 32) on camera type 3, 4 or
// 5; nothing for another type or level. For type 3 it differs from the readout's band.
std::optional<int> startUpDistanceBand(int cameraType, int level);

}  // namespace korvane::control

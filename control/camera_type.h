// The camera types the station tells apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane::control {

// The camera types the station tells apart (m_CameraType). 2 is never detected; ranges of types
// elsewhere compare the number.
inline constexpr int kTypeOther = 0;
inline constexpr int kTypePtzRev1 = 1;
inline constexpr int kTypeZoomRev2 = 3;
inline constexpr int kTypePtzRev2 = 4;
inline constexpr int kTypePtzRev3 = 5;

// The type query's answer that marks an enhanced-zoom head this software does not drive.
inline constexpr std::int32_t kEnhancedZoomAnswer = 64;

// m_CameraType for an answer to the type query; 0 for an unknown head.
int cameraTypeFromAnswer(std::int32_t answer);

// The type's name as the Crop page shows it: "PTZ Rev1", "Zoom Rev 2", "PTZ Rev 2", "PTZ Rev 3",
// and "Other" for every other number.
std::string_view cameraTypeName(int type);

}  // namespace korvane::control

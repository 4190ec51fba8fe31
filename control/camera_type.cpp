// The camera type from the type query's answer, and its name.
#include "control/camera_type.h"

namespace korvane::control {

// Turns the module's numeric answer into a station type, and a type into display text. Several
// answers can share a type: 8 and 13 both give 4. Unlisted numbers end as kTypeOther or "Other".
int cameraTypeFromAnswer(std::int32_t answer) {
    switch (answer) {
        case 2:
            return kTypePtzRev1;
        case 8:
        case 13:
            return kTypePtzRev2;
        case 14:
            return kTypePtzRev3;
        case 26:
        case 27:
        case 62:
            return kTypeZoomRev2;
        default:
            return kTypeOther;
    }
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view cameraTypeName(int type) {
    switch (type) {
        case kTypePtzRev1:
            return "PTZ Rev1";
        case kTypeZoomRev2:
            return "Zoom Rev 2";
        case kTypePtzRev2:
            return "PTZ Rev 2";
        case kTypePtzRev3:
            return "PTZ Rev 3";
        default:
            return "Other";
    }
}

}  // namespace korvane::control

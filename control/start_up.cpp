// The camera's part of the main window's start-up and close.
#include "control/start_up.h"

#include "camera/camera_link.h"
#include "camera/camera_properties.h"

namespace korvane::control {

namespace {
// The camera settles this long after its state word is set, before the stream is set up.
constexpr std::uint32_t kStateWordSettleMs = 500;
}  // namespace

int CameraStartUp::OpenCamera() {
    state_.m_CameraType = 0;
    if (link_.open() != camera::kDone) {
        notice_.messageBox("Failure to start device", "Error 0");
        return kNoDevice;
    }
    channel_.setProperty(camera::kPropStateWord, 1);
    channel_.wait(kStateWordSettleMs);
    module_.Setup_Stream();
    module_.Init_Camera();
    return 0;
}

int CameraStartUp::IdentifyCamera() {
    if (!module_.detectCameraTypeForStartUp()) {
        notice_.messageBox("Camera not found, Close and restart application ", appName_);
        return kNoCamera;
    }
    module_.Set_FlashDistanceBand();
    return 0;
}

bool CameraStartUp::ReopenCamera() {
    link_.close();
    if (link_.open() != camera::kDone) {
        return false;
    }
    channel_.setProperty(camera::kPropStateWord, 1);
    channel_.wait(kStateWordSettleMs);
    module_.Setup_Stream();
    module_.Init_Camera();
    if (!module_.detectCameraTypeForStartUp()) {
        link_.close();
        return false;
    }
    module_.Set_FlashDistanceBand();
    return true;
}

void CameraStartUp::CloseCamera() {
    module_.Read_ZoomPosition();
    link_.close();
}

}  // namespace korvane::control

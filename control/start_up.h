// The camera's part of the main window's start-up and close: opening and programming the camera,
// finding its type, and giving it back.
#pragma once

#include <string>

#include "camera/camera_link.h"
#include "control/camera_module.h"
#include "control/command_channel.h"
#include "control/station_state.h"
#include "platform/notice.h"

namespace korvane::control {

class CameraStartUp {
  public:
    // Exit codes of a start-up that cannot go on.
    static constexpr int kNoDevice = 1;  // the camera could not be opened
    static constexpr int kNoCamera = 2;  // no known camera type answered

    // `appName` is the caption of the message that no known camera answered.
    CameraStartUp(CameraModule& module, CommandChannel& channel, platform::Notice& notice,
                  StationState& state, std::string appName,
                  camera::CameraLink& link = camera::processLink())
        : link_(link),
          module_(module),
          channel_(channel),
          notice_(notice),
          state_(state),
          appName_(std::move(appName)) {}

    // No type known yet; the camera link opened, the state word set, half a second's wait, the
    // live stream set up and the module checked and programmed (Init_Camera). Returns 0, or
    // kNoDevice after telling the operator when the camera could not be opened.
    int OpenCamera();

    // The camera type, asked once more when the first answer names no known type, then the flash
    // distance band. Returns 0, or kNoCamera after telling the operator when still no known type
    // answered.
    int IdentifyCamera();

    // The camera's part of start-up once more, after the camera went away: the camera link
    // closed and opened anew from discovery, then the same requests as OpenCamera and
    // IdentifyCamera. Nothing is said when no camera can be opened or none of a known type
    // answers; the camera is closed again and false returned, so the caller can try later.
    bool ReopenCamera();

    // The close: the zoom position read back, then the camera link closed.
    void CloseCamera();

  private:
    camera::CameraLink& link_;  // opened and closed here; the requests go through the channel
    CameraModule& module_;
    CommandChannel& channel_;
    platform::Notice& notice_;
    StationState& state_;
    std::string appName_;
};

}  // namespace korvane::control

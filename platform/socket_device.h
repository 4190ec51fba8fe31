#pragma once

#include <chrono>
#include <string>

#include "platform/device.h"

namespace korvane::platform {

// The directory whose socket files are the camera's device interfaces: $KORVANE_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/korvane/{GUID}/ (with /tmp/korvane-<uid> standing in for a missing
// XDG_RUNTIME_DIR).
std::string defaultDeviceDir();

// Device access over Unix-domain sockets served by the camera simulator (or any daemon that
// speaks the device wire protocol). The first socket file in name order is interface 0.
class SocketDeviceBus final : public DeviceBus {
public:
    explicit SocketDeviceBus(std::string directory = defaultDeviceDir(),
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    std::optional<std::string> firstInterface() override;
    std::unique_ptr<Device> open(const std::string& path) override;

private:
    std::string directory_;
    std::chrono::milliseconds timeout_;
};

}  // namespace korvane::platform

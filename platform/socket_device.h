// The camera's device interfaces as Unix-domain sockets served by a device daemon.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/device.h"

namespace korvane::platform {

// The directory whose socket files are the camera's device interfaces: $KORVANE_DEVICE_DIR, else
// $XDG_RUNTIME_DIR/korvane/{GUID}/ (with /tmp/korvane-<uid> standing in for a missing
// XDG_RUNTIME_DIR).
std::string defaultDeviceDir();

// Device access over Unix-domain sockets served by the camera simulator (or any daemon that
// speaks the device wire protocol). The first socket file in name order is interface 0.
//
// Every request of an open device completes within `timeout` or fails; a dead or misbehaving
// daemon makes the request fail and leaves the handle failed (every later request fails at once,
// and Device::lost() says so).
//
// Socket addresses hold at most 107 bytes of path; a device path beyond that (up to the 511
// characters of a device path, or longer) is reached through its folder: the folder is opened
// and the socket named as /proc/self/fd/<folder>/<name>.
class SocketDeviceBus final : public DeviceBus {
  public:
    explicit SocketDeviceBus(std::string directory = defaultDeviceDir(),
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // The socket named by KORVANE_CAMERA when it is in the folder, else the first by name; with
    // several, the choice and why are said on std::clog when it changes.
    std::optional<std::string> firstInterface() override;
    std::unique_ptr<Device> open(const std::string& path) override;

    // Why the last firstInterface() found nothing or the last open() failed, as a sentence for
    // the user ("device is busy ..."); empty after a success.
    const std::string& lastError() const { return lastError_; }

  private:
    std::string directory_;
    std::chrono::milliseconds timeout_;
    std::string lastError_;
    std::string lastChoice_;
};

// Wraps a connected stream socket on which the handshake has already been made; the device owns
// the socket from then on. For tests and fuzzing of the client's side of the wire.
std::unique_ptr<Device> adoptDeviceSocket(int fd, std::chrono::milliseconds timeout);

}  // namespace korvane::platform

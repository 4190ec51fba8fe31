// The command channel over a camera link.
#include "control/command_channel.h"

#include <array>

namespace korvane::control {

int CameraLinkPort::get(unsigned id, std::int32_t& value) {
    // Cleared first: the link leaves the buffer untouched when the camera is not open.
    std::array<std::uint8_t, 4> buffer{};
    unsigned length = 0;
    const int result = link_.getProperty(id, buffer.data(), buffer.size(), &length);
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(buffer[0]) |
                                      (static_cast<std::uint32_t>(buffer[1]) << 8) |
                                      (static_cast<std::uint32_t>(buffer[2]) << 16) |
                                      (static_cast<std::uint32_t>(buffer[3]) << 24));
    return result;
}

int CameraLinkPort::set(unsigned id, std::int32_t value) {
    return link_.setProperty(id, value, 4);
}

std::int32_t CommandChannel::read(unsigned id) {
    std::int32_t value = 0;
    port_.get(id, value);
    return value;
}

std::optional<std::int32_t> CommandChannel::tryReadA() {
    std::int32_t value = 0;
    if (port_.get(camera::kPropParamA, value) != camera::kDone) {
        return std::nullopt;
    }
    return value;
}

}  // namespace korvane::control

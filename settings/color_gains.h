// Reading the camera's colour gains for manual white balance.
#pragma once

#include <cstdint>

#include "control/command_channel.h"

namespace korvane::settings {

// The camera's red and blue gains in force (0 to 255).
struct ColorGains {
    std::int32_t red = 0;
    std::int32_t blue = 0;
};

// Reads the gains the camera's white balance has settled on (Read_ColorGains).
class ColorGainSource {
  public:
    virtual ~ColorGainSource() = default;
    virtual ColorGains Read_ColorGains() = 0;
};

// Read_ColorGains over the command channel: each gain is asked for twice and the second answer's
// low byte is kept, with the module's waits between the requests (660 ms in all).
class ChannelColorGains final : public ColorGainSource {
  public:
    explicit ChannelColorGains(control::CommandChannel& channel) : channel_(channel) {}
    ColorGains Read_ColorGains() override;

  private:
    control::CommandChannel& channel_;
};

}  // namespace korvane::settings

// Reading the camera's colour gains for manual white balance.
#include "settings/color_gains.h"

#include "control/command_codes.h"

namespace korvane::settings {

namespace {
constexpr std::int32_t kLowByte = 0xFF;
}

ColorGains ChannelColorGains::Read_ColorGains() {
    namespace cmd = control::cmd;
    ColorGains gains;

    // Each gain is asked for twice; the first answer is read and dropped, the second one kept.
    channel_.send(cmd::kReadRedGain);
    channel_.wait(30);
    channel_.readA();
    channel_.wait(30);
    channel_.send(cmd::kReadRedGain);
    channel_.wait(300);
    gains.red = channel_.readA() & kLowByte;
    channel_.wait(30);

    channel_.send(cmd::kReadBlueGain);
    channel_.wait(30);
    channel_.readB();
    channel_.wait(30);
    channel_.send(cmd::kReadBlueGain);
    channel_.wait(150);
    gains.blue = channel_.readB() & kLowByte;
    channel_.wait(30);
    return gains;
}

}  // namespace korvane::settings

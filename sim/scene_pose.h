// A pose for the simulated scene (sim::Pose), put on every frame the camera head forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/camera_device.h"
#include "sim/scene.h"

namespace korvane::sim {

// Stands between the device and the head's control module: commands go to the head as they are,
// and each frame's view, once the head has set it up, gets the pose and its picture forming (the
// exposure scaled, the focus softened at least as far as the pose says).
class PosedModule final : public ControlModule {
  public:
    PosedModule(ControlModule& head, const Pose& pose) : head_(head), pose_(pose) {}

    void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) override {
        head_.command(code, a, b);
    }
    void updateView(View& view) override;

    Pose& pose() { return pose_; }

  private:
    ControlModule& head_;
    Pose pose_;
};

// Parses one of the simulator's pose options ("--roll", "--yaw", "--distance", "--offset",
// "--exposure", "--side-light", "--background", "--defocus", "--hair", and the flags
// "--second-face", "--eyes-closed", "--mouth-open", "--glasses") with its value (empty for a
// flag) into `pose`. False with `error` set for a value out of range; an
// option that is not a pose option is left alone and gives false with `error` empty.
bool parsePoseOption(std::string_view option, std::string_view value, Pose& pose,
                     std::string& error);

}  // namespace korvane::sim

// `korvane --simulated-camera`: the simulator started for the station and used as its camera.
#pragma once

#include <iosfwd>
#include <memory>

#include "app/simulated_camera.h"
#include "platform/child_process.h"

namespace korvane::app {

// korvane-camsim running for the station: while this object lives the simulator serves and the
// station's device folder (KORVANE_DEVICE_DIR) is the simulator's private folder.
class StationSimulator {
  public:
    StationSimulator() = default;
    StationSimulator(const StationSimulator&) = delete;
    StationSimulator& operator=(const StationSimulator&) = delete;

    // Looks for korvane-camsim beside this program, then in PATH, and starts it. On failure the
    // reason goes to `errors` and to a message box, and false is returned; nothing is left running.
    bool start(std::ostream& errors);

  private:
    platform::SpawnedProcess process_;
    SimulatedCamera camera_{process_};
};

}  // namespace korvane::app

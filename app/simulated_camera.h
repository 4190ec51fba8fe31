// The simulated camera for the station's lifetime: korvane-camsim in a private device folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace korvane::app {

// The simulator's program name, and the line it prints once it serves.
inline constexpr std::string_view kSimulatorProgram = "korvane-camsim";
inline constexpr std::string_view kSimulatorServing = "korvane-camsim: serving ";

// How long the simulator may take to serve, and to end when asked.
inline constexpr int kSimulatorStartMs = 10000;
inline constexpr int kSimulatorStopMs = 3000;
// How long a simulator whose output has ended may take to end by itself.
inline constexpr int kSimulatorEndMs = 1000;

// The executable file `name` in `ownFolder` (the station's own binary's folder), else in the
// first folder of `pathVariable` (PATH's form: folders separated by ':', an empty entry meaning
// the working folder) that has it; empty when there is none.
std::string findProgram(std::string_view name, std::string_view ownFolder,
                        std::string_view pathVariable);

// Where the station looks for the simulator and where it makes its device folder.
struct SimulatorPlaces {
    std::string ownFolder;     // the folder of the station's binary
    std::string pathVariable;  // $PATH
    std::string runtimeDir;    // $XDG_RUNTIME_DIR; empty when unset
    std::string tempDir;       // $TMPDIR, else /tmp: the folder's place without a runtime dir
};

// Runs korvane-camsim in a device folder of its own for as long as this object lives: start()
// makes a private folder (mode 0700, a fresh name under $XDG_RUNTIME_DIR, else under the
// temporary folder), starts the simulator there and waits until it serves; stop() and the
// destructor end the simulator and remove the folder. A start that fails leaves nothing behind.
class SimulatedCamera {
  public:
    explicit SimulatedCamera(platform::ChildProcess& process) : process_(process) {}
    ~SimulatedCamera();
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    // False, with a sentence for the operator in `error`, when the simulator is not found, the
    // folder cannot be made, or the simulator ends or stays silent before it serves.
    bool start(const SimulatorPlaces& places, std::string& error,
               int startTimeoutMs = kSimulatorStartMs);

    // The folder to use as the device folder while the simulator runs; empty before start().
    const std::string& deviceDir() const { return deviceDir_; }
    // The simulator's program as found by start().
    const std::string& program() const { return program_; }

    // Ends the simulator and removes its folder; nothing when nothing runs.
    void stop();

  private:
    void removeFolder();

    platform::ChildProcess& process_;
    std::string deviceDir_;
    std::string program_;
};

}  // namespace korvane::app

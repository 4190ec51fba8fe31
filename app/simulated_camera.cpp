// The simulated camera for the station's lifetime: finding korvane-camsim, its private folder,
// starting it, ending it.
#include "app/simulated_camera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/path.h"

namespace korvane::app {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findProgram(std::string_view name, std::string_view ownFolder,
                        std::string_view pathVariable) {
    if (!ownFolder.empty()) {
        if (std::string candidate = platform::joinPath(ownFolder, name);
            isExecutableFile(candidate)) {
            return candidate;
        }
    }
    std::size_t begin = 0;
    while (begin <= pathVariable.size()) {
        std::size_t end = pathVariable.find(':', begin);
        if (end == std::string_view::npos) {
            end = pathVariable.size();
        }
        const std::string_view folder = pathVariable.substr(begin, end - begin);
        std::string candidate = platform::joinPath(folder.empty() ? "." : folder, name);
        if (isExecutableFile(candidate)) {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

SimulatedCamera::~SimulatedCamera() {
    stop();
}

bool SimulatedCamera::start(const SimulatorPlaces& places, std::string& error, int startTimeoutMs) {
    stop();
    program_ = findProgram(kSimulatorProgram, places.ownFolder, places.pathVariable);
    if (program_.empty()) {
        error =
            "The simulated camera (korvane-camsim) is not installed: it is neither beside "
            "the station (" +
            places.ownFolder + ") nor in PATH.";
        return false;
    }

    // A fresh folder that only this user can enter: nobody else can put a camera in it.
    const std::string base = places.runtimeDir.empty()
                                 ? (places.tempDir.empty() ? std::string("/tmp") : places.tempDir)
                                 : places.runtimeDir;
    std::string pattern = platform::joinPath(base, "korvane-simulated-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error = "The simulated camera's device folder cannot be made in " + base + ": " +
                std::strerror(errno) + ".";
        return false;
    }
    deviceDir_ = name.data();

    if (!process_.start(program_, {"--device-dir", deviceDir_})) {
        error = "The simulated camera could not be started: " + process_.lastError() + ".";
        removeFolder();
        return false;
    }
    std::string line;
    while (process_.readLine(line, startTimeoutMs)) {
        if (line.starts_with(kSimulatorServing)) {
            return true;
        }
    }
    // Its output ended (it is ending) or it stayed silent for too long: either way it does not
    // serve.
    if (process_.waitForEnd(kSimulatorEndMs)) {
        error = "The simulated camera (" + program_ + ") ended before it served (" +
                process_.howItEnded() + ").";
    } else {
        process_.stop(kSimulatorStopMs);
        error = "The simulated camera (" + program_ + ") did not start serving within " +
                std::to_string(startTimeoutMs) + " ms.";
    }
    removeFolder();
    return false;
}

void SimulatedCamera::stop() {
    process_.stop(kSimulatorStopMs);
    removeFolder();
}

void SimulatedCamera::removeFolder() {
    if (deviceDir_.empty()) {
        return;
    }
    // The simulator removes its socket when it ends; whatever is left is ours as well.
    std::error_code ignored;
    std::filesystem::remove_all(deviceDir_, ignored);
    deviceDir_.clear();
}

}  // namespace korvane::app

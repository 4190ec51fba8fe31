#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::host {

// One request to the station, in the order given on the command line.
struct HostAction {
    enum class Kind { Show, Hide, Command, Close, Quality };
    Kind kind = Kind::Show;
    std::uint32_t id = 0;  // for Command
    bool operator==(const HostAction&) const = default;
};

struct HostOptions {
    bool help = false;
    bool version = false;
    bool registerHost = false;
    std::vector<HostAction> actions;
    // Wait for notifications after the actions, until the station closes or the timeout ends.
    bool listen = false;
    // Where stills announced by the station are saved; implies listening.
    std::optional<std::string> stillsDir;
    std::optional<double> timeoutSeconds;
};

struct ParsedHostOptions {
    std::optional<HostOptions> options;
    std::string error;  // set when `options` is empty
};

// Parses the arguments after the program name.
ParsedHostOptions parseHostOptions(const std::vector<std::string>& args);

// The --help text.
std::string hostUsage();

}  // namespace korvane::host

// What korvane-host is told to do: its command line, the lines of a requests file, its help.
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
    // Where further requests come from while listening, one a line (a named pipe, or "-" for
    // standard input): so that the registered host itself, the only caller the station takes
    // requests from, can be driven by a script.
    std::optional<std::string> requestsPath;
};

struct ParsedHostOptions {
    std::optional<HostOptions> options;
    std::string error;  // set when `options` is empty
};

// Parses the arguments after the program name.
ParsedHostOptions parseHostOptions(const std::vector<std::string>& args);

// One line of a requests file: "show", "hide", "close", "quality" or "command ID", blanks around
// the words allowed. Nothing when the line is none of these.
std::optional<HostAction> parseRequestLine(const std::string& line);

// The request as a line of a requests file says it ("command 1023").
std::string requestText(const HostAction& action);

// The --help text.
std::string hostUsage();

}  // namespace korvane::host

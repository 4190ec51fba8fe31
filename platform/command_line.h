// The camera daemons' command line: "--option value" and "--option=value" one at a time, and the
// device options every daemon takes (--device-dir, --name, --log).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/socket_device.h"

namespace korvane::platform {

class CommandLine {
  public:
    CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Moves to the next argument; false after the last one.
    bool next();
    // The argument, without its "=value" when it starts with "--" and has one.
    const std::string& option() const { return option_; }
    // Whether the argument came as "--option=value".
    bool hasInlineValue() const { return inlineValue_.has_value(); }
    // The option's value: its "=value", else the next argument (which is then used up); nothing
    // at the end of the line.
    std::optional<std::string> value();

  private:
    int argc_;
    char** argv_;
    int index_ = 0;
    std::string option_;
    std::optional<std::string> inlineValue_;
};

// What a command line asks for besides serving: --help (or -h), --version.
enum class Information { None, Help, Version };

// What the option asks for; None for any other option.
Information informationOption(const std::string& option);

// Where a camera daemon serves and what it logs: the device folder (by default the one of
// defaultDeviceDir()), the socket's name in it and the request log (none unless given).
struct DeviceOptions {
    std::string deviceDir = defaultDeviceDir();
    std::string name = "camera0";
    std::optional<std::string> logPath;
};

// Whether the option is --device-dir, --name or --log.
bool isDeviceOption(const std::string& option);

// Takes one of those options' value; false, with the message in error, when the value cannot be
// used (an empty folder or log name, a name that is not a plain file name).
bool setDeviceOption(const std::string& option, const std::string& value, DeviceOptions& options,
                     std::string& error);

// Opens the request log the options name, emptied, every line written through at once; true
// without opening anything (`log` stays empty) when they name none. The log may lie in a shared
// folder such as /tmp, so it is opened without following a symbolic link, must be a regular
// file of this user (a new one is made 0600, an existing one is made 0600 before it is
// emptied) and is not passed on to child processes. False, with the reason in error, when the
// file cannot be written or is refused.
bool openRequestLog(const DeviceOptions& options, std::unique_ptr<std::ostream>& log,
                    std::string& error);

}  // namespace korvane::platform

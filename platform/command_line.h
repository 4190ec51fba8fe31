// The command line of the programs without Qt: each declares its options as a table read by
// getopt_long, with the options they share (--help, --version, the device options) declared here
// once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/socket_device.h"

namespace korvane::platform {

// What a command line asks for besides running: --help (or -h), --version.
enum class Information { None, Help, Version };

// Where a camera daemon serves and what it logs: the device folder (by default the one of
// defaultDeviceDir()), the socket's name in it and the request log (none unless given).
struct DeviceOptions {
    std::string deviceDir = defaultDeviceDir();
    std::string name = "camera0";
    // Whether --name gave the name (a program may name the socket otherwise when not).
    bool nameGiven = false;
    std::optional<std::string> logPath;
};

// Takes the value of --device-dir, --name or --log; false, with the message in error, when the
// value cannot be used (an empty folder or log name, a name that is not a plain file name) or
// the option is none of those.
bool setDeviceOption(const std::string& option, const std::string& value, DeviceOptions& options,
                     std::string& error);

// Why a command line was refused.
struct CommandLineError {
    enum class Kind { UnknownOption, MissingValue, UnexpectedValue, BadValue };
    Kind kind = Kind::UnknownOption;
    // The option as given, without its "=value" (an argument that is no option: all of it).
    std::string option;
    // "unknown option '--x'", "--x needs a value", "--x takes no value", or what the option's
    // own check said of its value.
    std::string message;
};

// What parsing a command line came to: information asked for, an error, or neither (run).
struct ParsedCommandLine {
    Information information = Information::None;
    std::optional<CommandLineError> error;
};

// A program's options, declared as a table, read by getopt_long: long options only ("--option
// VALUE" or "--option=VALUE"), plus -h. --help, -h and --version are in every table. The line is
// read from left to right: the first error, or the first --help or --version, ends it. An
// abbreviated option, a cluster of short ones, an argument that is no option and "--" are
// refused as unknown options, so that every program keeps a strict, predictable line.
class OptionTable {
  public:
    // Takes a value; false, with the message in error, when it cannot be used.
    using ValueHandler = std::function<bool(const std::string& value, std::string& error)>;

    OptionTable();

    // An option without a value ("--flag"; "--flag=x" is refused).
    OptionTable& flag(std::string name, std::function<void()> set);
    // An option with a value.
    OptionTable& value(std::string name, ValueHandler take);
    // --device-dir into the options.
    OptionTable& deviceDir(DeviceOptions& options);
    // --device-dir, --name and --log into the options.
    OptionTable& deviceOptions(DeviceOptions& options);
    // An empty value counts as a missing one ("--option needs a value").
    OptionTable& emptyValueIsMissing();

    // Reads argv[1] to argv[argc - 1], calling each option's handler as it comes.
    ParsedCommandLine parse(int argc, char** argv) const;

  private:
    enum class Kind { Flag, Value, Help, Version };
    struct Entry {
        std::string name;  // with its "--"
        Kind kind;
        std::function<void()> set;
        ValueHandler take;
    };
    const Entry* find(const std::string& name) const;

    std::vector<Entry> entries_;
    bool emptyIsMissing_ = false;
};

// Opens the request log the options name, emptied, every line written through at once; true
// without opening anything (`log` stays empty) when they name none. The log may lie in a shared
// folder such as /tmp, so it is opened without following a symbolic link, must be a regular
// file of this user (a new one is made 0600, an existing one is made 0600 before it is
// emptied) and is not passed on to child processes. False, with the reason in error, when the
// file cannot be written or is refused.
bool openRequestLog(const DeviceOptions& options, std::unique_ptr<std::ostream>& log,
                    std::string& error);

}  // namespace korvane::platform

// The camera daemons' command line, split into options and values.
#include "platform/command_line.h"

#include <cerrno>
#include <cstring>

namespace korvane::platform {

bool CommandLine::next() {
    if (++index_ >= argc_) {
        return false;
    }
    option_ = argv_[index_];
    inlineValue_.reset();
    if (const auto eq = option_.find('='); option_.rfind("--", 0) == 0 && eq != std::string::npos) {
        inlineValue_ = option_.substr(eq + 1);
        option_.resize(eq);
    }
    return true;
}

std::optional<std::string> CommandLine::value() {
    if (inlineValue_) {
        return inlineValue_;
    }
    if (index_ + 1 < argc_) {
        return std::string(argv_[++index_]);
    }
    return std::nullopt;
}

Information informationOption(const std::string& option) {
    if (option == "--help" || option == "-h") {
        return Information::Help;
    }
    return option == "--version" ? Information::Version : Information::None;
}

bool isDeviceOption(const std::string& option) {
    return option == "--device-dir" || option == "--name" || option == "--log";
}

bool setDeviceOption(const std::string& option, const std::string& value, DeviceOptions& options,
                     std::string& error) {
    if (option == "--device-dir") {
        if (value.empty()) {
            error = "--device-dir needs a directory";
            return false;
        }
        options.deviceDir = value;
    } else if (option == "--name") {
        if (value.empty() || value == "." || value == ".." ||
            value.find('/') != std::string::npos) {
            error = "--name needs a plain file name, not '" + value + "'";
            return false;
        }
        options.name = value;
    } else if (option == "--log") {
        if (value.empty()) {
            error = "--log needs a file name";
            return false;
        }
        options.logPath = value;
    } else {
        error = "unknown option '" + option + "'";
        return false;
    }
    return true;
}

bool openRequestLog(const DeviceOptions& options, std::ofstream& file, std::string& error) {
    if (!options.logPath) {
        return true;
    }
    file.open(*options.logPath, std::ios::out | std::ios::trunc);
    if (!file) {
        error = "cannot write the log " + *options.logPath + ": " + std::strerror(errno);
        return false;
    }
    file << std::unitbuf;  // every line reaches the file at once
    return true;
}

}  // namespace korvane::platform

// The command line of the programs without Qt: a declared table of options read by getopt_long.
#include "platform/command_line.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>

namespace korvane::platform {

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
        options.nameGiven = true;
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

namespace {

// The option an argument names: up to its "=" when it starts with "--", else all of it.
std::string spelledOption(const char* argument) {
    std::string option = argument;
    if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
        option.resize(eq);
    }
    return option;
}

ParsedCommandLine refused(CommandLineError::Kind kind, const std::string& option,
                          std::string message) {
    ParsedCommandLine parsed;
    parsed.error = CommandLineError{kind, option, std::move(message)};
    return parsed;
}

ParsedCommandLine unknownOption(const std::string& option) {
    return refused(CommandLineError::Kind::UnknownOption, option,
                   "unknown option '" + option + "'");
}

// getopt_long's answer for the table's entry N.
constexpr int kFirstEntry = 0x100;

}  // namespace

OptionTable::OptionTable() {
    entries_.push_back({"--help", Kind::Help, {}, {}});
    entries_.push_back({"--version", Kind::Version, {}, {}});
}

OptionTable& OptionTable::flag(std::string name, std::function<void()> set) {
    entries_.push_back({std::move(name), Kind::Flag, std::move(set), {}});
    return *this;
}

OptionTable& OptionTable::value(std::string name, ValueHandler take) {
    entries_.push_back({std::move(name), Kind::Value, {}, std::move(take)});
    return *this;
}

OptionTable& OptionTable::deviceDir(DeviceOptions& options) {
    return value("--device-dir", [&options](const std::string& v, std::string& error) {
        return setDeviceOption("--device-dir", v, options, error);
    });
}

OptionTable& OptionTable::deviceOptions(DeviceOptions& options) {
    deviceDir(options);
    for (const char* name : {"--name", "--log"}) {
        value(name, [&options, name](const std::string& v, std::string& error) {
            return setDeviceOption(name, v, options, error);
        });
    }
    return *this;
}

OptionTable& OptionTable::emptyValueIsMissing() {
    emptyIsMissing_ = true;
    return *this;
}

const OptionTable::Entry* OptionTable::find(const std::string& name) const {
    for (const Entry& entry : entries_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

ParsedCommandLine OptionTable::parse(int argc, char** argv) const {
    std::vector<option> longOptions;
    longOptions.reserve(entries_.size() + 1);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        longOptions.push_back({entry.name.c_str() + 2,
                               entry.kind == Kind::Value ? required_argument : no_argument, nullptr,
                               kFirstEntry + static_cast<int>(i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // A fresh scan (optind 0 also resets getopt's state inside a cluster), without getopt's own
    // messages: "+" stops at the first argument that is no option, ":" tells a missing value
    // from an unknown option.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const int got = ::getopt_long(argc, argv, "+:h", longOptions.data(), nullptr);
        if (got == -1) {
            // The end, or an argument that is no option ("--" included): nothing takes those.
            return at < argc ? unknownOption(argv[at]) : ParsedCommandLine{};
        }
        const std::string spelled = spelledOption(argv[at]);
        if (got == ':') {
            return refused(CommandLineError::Kind::MissingValue, spelled,
                           spelled + " needs a value");
        }
        if (got == '?') {
            // A flag given a value, else an option the table does not hold.
            const Entry* entry = find(spelled);
            if (entry != nullptr && entry->kind != Kind::Value) {
                return refused(CommandLineError::Kind::UnexpectedValue, spelled,
                               spelled + " takes no value");
            }
            return unknownOption(spelled);
        }
        if (got == 'h') {
            // Only "-h" itself: not a cluster such as "-hx".
            if (spelled != "-h") {
                return unknownOption(spelled);
            }
            return {Information::Help, std::nullopt};
        }
        const Entry& entry = entries_.at(static_cast<std::size_t>(got - kFirstEntry));
        if (spelled != entry.name) {
            // getopt_long takes an unambiguous abbreviation; the programs take whole names only.
            return unknownOption(spelled);
        }
        switch (entry.kind) {
            case Kind::Help:
                return {Information::Help, std::nullopt};
            case Kind::Version:
                return {Information::Version, std::nullopt};
            case Kind::Flag:
                entry.set();
                break;
            case Kind::Value: {
                const std::string value = optarg != nullptr ? optarg : "";
                if (emptyIsMissing_ && value.empty()) {
                    return refused(CommandLineError::Kind::MissingValue, spelled,
                                   spelled + " needs a value");
                }
                if (std::string error; !entry.take(value, error)) {
                    return refused(CommandLineError::Kind::BadValue, spelled, error);
                }
                break;
            }
        }
    }
}

namespace {

// A stream writing to a descriptor it owns.
class DescriptorStream final : public std::ostream {
  public:
    explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd, std::ios::out) {
        rdbuf(&buffer_);
    }

  private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace

bool openRequestLog(const DeviceOptions& options, std::unique_ptr<std::ostream>& log,
                    std::string& error) {
    log.reset();
    if (!options.logPath) {
        return true;
    }
    const std::string& path = *options.logPath;
    // Without waiting: a FIFO at the path is refused below rather than waited on.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // ENXIO: a FIFO without a reader (or a device without its hardware).
        error = errno == ELOOP   ? "will not write the log " + path + ": it is a symbolic link"
                : errno == ENXIO ? "will not write the log " + path + ": it is not a regular file"
                                 : "cannot write the log " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const char* refusal = nullptr;
    if (::fstat(fd, &st) != 0) {
        refusal = "cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        refusal = "it is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        refusal = "it belongs to another user";
    }
    if (refusal != nullptr) {
        ::close(fd);
        error = std::string("will not write the log ") + path + ": " + refusal;
        return false;
    }
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = "cannot write the log " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    log = std::make_unique<DescriptorStream>(fd);
    *log << std::unitbuf;  // every line reaches the file at once
    return true;
}

}  // namespace korvane::platform

// The camera daemons' command line, split into options and values.
#include "platform/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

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

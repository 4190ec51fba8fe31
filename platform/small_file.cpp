// Reading a small configuration file whole: open without blocking, check the descriptor, read.
#include "platform/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace korvane::platform {

SmallFileRead readSmallFile(const std::string& path, std::size_t maxSize, std::string& text,
                            std::string& error, bool followLinks) {
    text.clear();
    error.clear();
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait. It means nothing
    // for a regular file, which is the only kind read below.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT) {
            return SmallFileRead::Missing;
        }
        error = errno == ELOOP && !followLinks
                    ? path + " is a symbolic link"
                    : "cannot read " + path + ": " + std::strerror(errno);
        return SmallFileRead::Refused;
    }
    auto refuse = [&](std::string why) {
        ::close(fd);
        text.clear();
        error = std::move(why);
        return SmallFileRead::Refused;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return refuse("cannot read " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse(path + " is not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
        return refuse(path + " is larger than " + std::to_string(maxSize) + " bytes");
    }
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return refuse("cannot read " + path + ": " + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > maxSize) {
            return refuse(path + " is larger than " + std::to_string(maxSize) + " bytes");
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return SmallFileRead::Read;
}

}  // namespace korvane::platform

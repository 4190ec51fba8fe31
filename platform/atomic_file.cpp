// Replacing a file's contents atomically: a temporary file beside it, flushed, then renamed.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace korvane::platform {

namespace {

bool fail(std::string* error, const std::string& what, int err) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(err);
    }
    return false;
}

// Creates a new file named `path` plus a random suffix, write-only, with `mode` less the umask
// (the kernel takes the umask off, so no other thread sees it changed). Returns the descriptor
// and the name, or -1 with errno set.
int createBeside(const std::string& path, mode_t mode, std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t random = 0;
        if (::getrandom(&random, sizeof random, GRND_NONBLOCK) !=
            static_cast<ssize_t>(sizeof random)) {
            // No random bytes yet (early at boot): the clock and a count still make clashes rare,
            // and O_EXCL makes them harmless.
            random = static_cast<std::uint64_t>(
                         std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
        }
        name = path + ".";
        for (int i = 0; i < 8; ++i) {
            name.push_back(kLetters[random % (sizeof kLetters - 1)]);
            random /= sizeof kLetters - 1;
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error, unsigned newFileMode) {
    // The target's permissions, taken before anything is written: the replacement gets them.
    struct stat existing {};
    const bool replacing = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // A new file gets the asked permissions less the umask, as any file the user creates. The
    // replacement of an existing file is made for the owner alone, then given that file's
    // permission bits once it has its group.
    const mode_t createMode = replacing ? 0600 : static_cast<mode_t>(newFileMode & 0777);
    std::string temp;
    const int fd = createBeside(path, createMode, temp);
    if (fd < 0) {
        return fail(error, "cannot create a file beside " + path, errno);
    }
    auto abandon = [&](const std::string& what) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(error, what, err);
    };
    if (replacing) {
        // Keep the group, so that the permissions mean what they meant; a user who may not give
        // the file that group leaves it theirs.
        if (existing.st_gid != ::getegid() &&
            ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            errno = 0;
        }
        if (::fchmod(fd, existing.st_mode & 0777) != 0) {
            return abandon("cannot set the permissions of " + temp);
        }
    }
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon("cannot write " + path);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        return abandon("cannot flush " + path + " to the disk");
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, "cannot close " + path, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, "cannot replace " + path, err);
    }
    return true;
}

}  // namespace korvane::platform

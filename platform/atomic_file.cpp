// Replacing a file's contents atomically: the new contents in a file of their own in the same
// folder, flushed, named, then renamed over the target.
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/path.h"

namespace korvane::platform {

namespace {

bool fail(std::string* error, const std::string& what, int err) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(err);
    }
    return false;
}

// The longest file name (one path component) of Linux file systems, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// What randomNameBeside adds to a name: a dot and eight letters.
constexpr std::size_t kSuffixBytes = 9;

// A name beside `path`: the path, a dot and eight random letters. A file name too long to take
// the suffix is cut first (between UTF-8 characters), so that a target of the longest name the
// file system allows can still be written.
std::string randomNameBeside(const std::string& path) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No random bytes yet (early at boot): the clock and a count still make clashes rare,
        // and the callers' exclusive creation makes them harmless.
        random = static_cast<std::uint64_t>(
                     std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t end = path.size();
    if (end - start > kMaxNameBytes - kSuffixBytes) {
        end = start + (kMaxNameBytes - kSuffixBytes);
        while (end > start && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) {
            --end;  // not inside a character
        }
    }
    std::string name = path.substr(0, end) + ".";
    for (int i = 0; i < 8; ++i) {
        name.push_back(kLetters[random % (sizeof kLetters - 1)]);
        random /= sizeof kLetters - 1;
    }
    return name;
}

// Creates a new file named `path` plus a random suffix, write-only, with `mode` less the umask
// (the kernel takes the umask off, so no other thread sees it changed). Returns the descriptor
// and the name, or -1 with errno set.
int createBeside(const std::string& path, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomNameBeside(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file `fd` a random name beside `path`, through the descriptor's entry in
// /proc (or directly, where the process may). Returns false with errno set.
bool nameBeside(int fd, const std::string& path, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomNameBeside(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

bool writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder holding `path`, so that a rename in it survives a power cut. Best effort:
// some file systems cannot flush a folder, and the file itself is already on the disk.
void flushFolderOf(const std::string& path) {
    const int dir = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Names the file behind `fd` (open, written, flushed) as `path`, failing with EEXIST when the
// name is taken. An unnamed file is linked in; a named temporary `temp` is renamed without
// replacing (or, where the file system cannot, linked and then unlinked).
bool claimName(int fd, const std::string& temp, const std::string& path) {
    if (temp.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            return false;
        }
        return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
    }
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::link(temp.c_str(), path.c_str()) != 0) {
        return false;
    }
    ::unlink(temp.c_str());
    return true;
}

bool isTemporarySuffix(std::string_view suffix) {
    if (suffix.size() != kSuffixBytes || suffix[0] != '.') {
        return false;
    }
    for (const char c : suffix.substr(1)) {
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool writeNewFile(const std::string& path, std::span<const std::uint8_t> data, bool& taken,
                  std::string* error, unsigned mode) {
    taken = false;
    const mode_t fileMode = static_cast<mode_t>(mode & 0777);
    // One attempt: an unnamed file linked in where the system allows it, else a named temporary
    // renamed without replacing. A failure other than a taken name with the unnamed file tries
    // the named one.
    auto attempt = [&](bool unnamed, int& err, std::string& what) {
        std::string temp;
        int fd = -1;
        if (unnamed) {
            fd = ::open(parentFolder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, fileMode);
        } else {
            fd = createBeside(path, fileMode, temp);
        }
        if (fd < 0) {
            err = errno;
            what = "cannot create a file beside " + path;
            return false;
        }
        auto discard = [&](std::string failure) {
            err = errno;
            what = std::move(failure);
            ::close(fd);
            if (!temp.empty()) {
                ::unlink(temp.c_str());
            }
            return false;
        };
        // The umask may only take bits away; the file gets the asked permissions exactly.
        if (::fchmod(fd, fileMode) != 0) {
            return discard("cannot set the permissions of " + path);
        }
        if (!writeAll(fd, data)) {
            return discard("cannot write " + path);
        }
        if (::fsync(fd) != 0) {
            return discard("cannot flush " + path + " to the disk");
        }
        if (!claimName(fd, temp, path)) {
            return discard("cannot name " + path);
        }
        if (::close(fd) != 0) {
            err = errno;
            what = "cannot close " + path;
            return false;
        }
        return true;
    };
    int err = 0;
    std::string what;
    bool written = attempt(true, err, what);
    if (!written && err != EEXIST) {
        written = attempt(false, err, what);
    }
    if (!written) {
        taken = err == EEXIST;
        return fail(error, what, err);
    }
    flushFolderOf(path);
    return true;
}

bool makePrivateFolder(const std::string& path, std::string* error) {
    const std::string parent = parentFolder(path);
    struct stat st {};
    if (parent != path && ::lstat(parent.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return fail(error, "cannot reach " + parent, errno);
        }
        if (!makePrivateFolder(parent, error)) {
            return false;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(error, "cannot make the folder " + path, errno);
    }
    // Checked and tightened through a descriptor of the folder itself, so that what is checked
    // is what is changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return fail(error, path + " is not a folder", errno);
    }
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_uid != ::geteuid()) {
        ::close(fd);
        if (error != nullptr) {
            *error = path + " belongs to another user";
        }
        return false;
    }
    if (ok && (st.st_mode & 0777) != 0700) {
        ok = ::fchmod(fd, 0700) == 0;
    }
    const int err = errno;
    ::close(fd);
    if (!ok) {
        return fail(error, "cannot make " + path + " private", err);
    }
    return true;
}

int removeLeftoverTemporaries(const std::string& path) {
    const std::string folder = parentFolder(path);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name as randomNameBeside cuts it for a long target.
    std::string stem = name;
    if (stem.size() > kMaxNameBytes - kSuffixBytes) {
        std::size_t end = kMaxNameBytes - kSuffixBytes;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) {
            --end;
        }
        stem.resize(end);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    DIR* entries = ::fdopendir(dir);
    if (entries == nullptr) {
        ::close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view entryName(entry->d_name);
        if (entryName.size() != stem.size() + kSuffixBytes || !entryName.starts_with(stem) ||
            !isTemporarySuffix(entryName.substr(stem.size()))) {
            continue;
        }
        struct stat st {};
        if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && ::unlinkat(dir, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(entries);
    return removed;
}

namespace {

// `exactMode`: the new file gets `newFileMode` exactly, whatever the umask and the mode of the
// file it replaces; otherwise see writeFileAtomically.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> data, std::string* error,
                 unsigned newFileMode, bool exactMode) {
    // The target's permissions, taken before anything is written: the replacement gets them.
    struct stat existing {};
    const bool replacing =
        !exactMode && ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // A new file gets the asked permissions less the umask, as any file the user creates. The
    // replacement of an existing file is made for the owner alone, then given that file's
    // permission bits once it has its group.
    const mode_t createMode = replacing ? 0600 : static_cast<mode_t>(newFileMode & 0777);

    // Gives the new file the target's group and permissions, writes the contents and flushes
    // them; on failure says what failed.
    std::string failure;
    auto fill = [&](int fd) {
        if (replacing) {
            // Keep the group, so that the permissions mean what they meant; a user who may not
            // give the file that group leaves it theirs.
            if (existing.st_gid != ::getegid() &&
                ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                // Not a member of that group: the file stays in the user's own.
            }
            if (::fchmod(fd, existing.st_mode & 0777) != 0) {
                failure = "cannot set the permissions of the new " + path;
                return false;
            }
        } else if (exactMode && ::fchmod(fd, createMode) != 0) {
            failure = "cannot set the permissions of the new " + path;
            return false;
        }
        if (!writeAll(fd, data)) {
            failure = "cannot write " + path;
            return false;
        }
        if (::fsync(fd) != 0) {
            failure = "cannot flush " + path + " to the disk";
            return false;
        }
        return true;
    };

    // The new contents go first to a file without a name in the target's folder, so that a
    // process killed while writing leaves nothing behind; it is named only once it is whole.
    // Where the file system or the system cannot do that, a named file beside the target.
    std::string temp;
    int fd = ::open(parentFolder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd >= 0) {
        if (!fill(fd)) {
            const int err = errno;
            ::close(fd);
            return fail(error, failure, err);
        }
        if (!nameBeside(fd, path, temp)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = createBeside(path, createMode, temp);
        if (fd < 0) {
            return fail(error, "cannot create a file beside " + path, errno);
        }
        if (!fill(fd)) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(error, failure, err);
        }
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
    flushFolderOf(path);
    return true;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error, unsigned newFileMode) {
    return replaceFile(path, data, error, newFileMode, false);
}

bool writePrivateFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                                std::string* error) {
    return replaceFile(path, data, error, kPrivateFileMode, true);
}

}  // namespace korvane::platform

// The device directory's safety checks.
#include "platform/device_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace korvane::platform {

namespace {

// `path` with repeated slashes made one and trailing slashes dropped ("/" stays).
std::string tidy(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // Compares with the last character kept, not the last one read, so a run of any length
        // shrinks to one slash: "/a///b/" becomes "/a/b/" here and "/a/b" after the loop below.
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    // Needed beyond text comparison: with a trailing slash, lstat and open would follow a symbolic
    // link in the last component, and the link checks would miss it.
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// Whether `path` is `base` or lies below it.
bool within(const std::string& path, const std::string& base) {
    if (base.empty() || path.compare(0, base.size(), base) != 0) {
        return false;
    }
    // The character after the prefix must be a slash, so "/run/user/10001" is not taken to lie
    // below "/run/user/1000". The root is its own case because its slash is already part of the
    // base.
    return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

std::string octal(unsigned mode) {
    char text[8];
    // The mask keeps the permission, set-id and sticky bits, at most four octal digits, so the
    // text fits the buffer.
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// What `st` (of `dir`, a directory of `deviceDir`'s chain) says against using it: nothing when
// it is sound, else the sentence that says why the device directory cannot be used.
std::string refusalOf(const std::string& deviceDir, const std::string& dir, const struct stat& st) {
    // The file type is judged first, since owner and mode matter just for a real directory. The
    // first failing test supplies the reason; an empty result means the directory passed.
    std::string why;
    if (S_ISLNK(st.st_mode)) {
        why = dir + " is a symbolic link, not a directory";
    } else if (!S_ISDIR(st.st_mode)) {
        why = dir + " is not a directory";
    } else if (st.st_uid != ::geteuid()) {
        why = dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = dir + " can be written by other users (mode " + octal(st.st_mode) + ")";
    } else {
        return {};
    }
    return "refusing the device directory " + deviceDir + ": " + why;
}

std::string refusal(const std::string& deviceDir, const std::string& dir) {
    struct stat st {};
    // lstat looks at the link itself; stat would describe its target and hide the link from
    // refusalOf.
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return "no device directory " + deviceDir + ": " + std::strerror(errno);
        }
        return "cannot reach the device directory " + dir + ": " + std::strerror(errno);
    }
    return refusalOf(deviceDir, dir, st);
}

}  // namespace

std::string fallbackRuntimeDir() {
    return "/tmp/korvane-" + std::to_string(::getuid());
}

std::vector<std::string> deviceDirChain(std::string_view deviceDir, const char* runtimeDir,
                                        std::string_view fallback) {
    const std::string dir = tidy(deviceDir);
    // The outermost directory of the programs' making, or the device directory itself.
    std::string top = dir;
    const std::string spare = tidy(fallback);
    const std::string runtime = runtimeDir != nullptr ? tidy(runtimeDir) : std::string();
    // The fallback directory joins the chain itself, unlike the runtime directory below, whose
    // chain starts one level down.
    if (within(dir, spare)) {
        top = spare;
    } else if (!runtime.empty() && within(dir, runtime) && dir != runtime) {
        // Finds the end of the first component under the runtime directory. With runtime
        // "/run/user/1000" and dir "/run/user/1000/a/b", the search starts at 15, finds the slash
        // at 16 and gives the top "/run/user/1000/a". Without a further slash, substr takes the
        // whole path.
        const std::size_t from = runtime == "/" ? 1 : runtime.size() + 1;
        top = dir.substr(0, dir.find('/', from));
    }
    std::vector<std::string> chain{top};
    // Starting one past top's end skips the slash that follows it, so top is not added twice. When
    // top is dir itself, the search starts beyond the end and finds nothing.
    for (std::size_t slash = dir.find('/', top.size() + 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        chain.push_back(dir.substr(0, slash));
    }
    if (dir != top) {
        chain.push_back(dir);
    }
    return chain;
}

bool checkDeviceDir(const std::string& deviceDir, std::string& error) {
    for (const std::string& dir :
         deviceDirChain(deviceDir, std::getenv("XDG_RUNTIME_DIR"), fallbackRuntimeDir())) {
        // Stops at the outermost failing directory. An empty path gives a chain of one empty name,
        // which lstat reports as missing.
        if (std::string why = refusal(tidy(deviceDir), dir); !why.empty()) {
            error = std::move(why);
            return false;
        }
    }
    return true;
}

int openDeviceDir(const std::string& deviceDir, std::string& error) {
    if (!checkDeviceDir(deviceDir, error)) {
        return -1;
    }
    const std::string dir = tidy(deviceDir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the messages below may change errno.
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR) {
            error = "refusing the device directory " + dir + ": " + dir +
                    " is a symbolic link or not a directory";
        } else if (e == ENOENT) {
            error = "no device directory " + dir + ": " + std::strerror(e);
        } else {
            error = "cannot reach the device directory " + dir + ": " + std::strerror(e);
        }
        return -1;
    }
    // The checks again, on what was opened: a directory put in the checked one's place between
    // the check and the open is refused, not used.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The message is built before close, which could overwrite errno.
        error = "cannot reach the device directory " + dir + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (std::string why = refusalOf(dir, dir, st); !why.empty()) {
        error = std::move(why);
        ::close(fd);
        return -1;
    }
    // The descriptor now belongs to the caller, who must close it; the failure paths after the
    // open have closed it themselves.
    return fd;
}

bool makeDeviceDir(const std::string& deviceDir, std::string& error) {
    const std::string dir = tidy(deviceDir);
    if (dir.empty()) {
        error = "the device directory is empty";
        return false;
    }
    // Every missing component, outermost first.
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        // An existing entry is accepted here whatever it is; the check at the end decides whether
        // it may be used.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the device directory " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    return checkDeviceDir(dir, error);
}

}  // namespace korvane::platform

// Socket I/O with deadlines: whole sends without SIGPIPE, receives, connects at any path length.
#include "platform/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::platform::sockio {

namespace {

// Waits until `fd` is ready for `events` or the deadline passes. Returns Ok when ready.
IoResult waitFor(int fd, short events, Deadline deadline) {
    for (;;) {
        // The cast drops the fraction: with 2.6 ms left the count is 2 and poll gets 3, while
        // anything under 1 ms counts as 0 and ends as Timeout without a poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return IoResult::Timeout;
        }
        pollfd p{fd, events, 0};
        // Round up so a wait of a fraction of a millisecond does not spin.
        const int ms = left.count() > 60000 ? 60000 : static_cast<int>(left.count()) + 1;
        // A long wait is cut into slices: with 90000 ms left, poll waits at most 60000, returns 0,
        // and the loop measures what remains.
        const int n = ::poll(&p, 1, ms);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoResult::Error;
        }
        if (n == 0) {
            continue;  // the loop re-checks the deadline
        }
        // POLLHUP/POLLERR: let the following send/recv report what happened.
        return IoResult::Ok;
    }
}

// Folds the errno values that mean the peer is gone into Closed, so callers see the same result as
// for an orderly close.
IoResult fromErrno(int e) {
    if (e == EPIPE || e == ECONNRESET || e == ENOTCONN) {
        return IoResult::Closed;
    }
    return IoResult::Error;
}

}  // namespace

const char* describe(IoResult result) {
    switch (result) {
        case IoResult::Ok:
            return "ok";
        case IoResult::Timeout:
            return "timed out";
        case IoResult::Closed:
            return "connection closed";
        case IoResult::Error:
            return "socket error";
    }
    return "socket error";
}

IoResult sendAll(int fd, std::span<const std::uint8_t> data, Deadline deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        // The send comes first and poll only when the socket buffer is full, so the deadline
        // matters only once there is no room. A send may take part of the data; `done` marks where
        // the next one resumes.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const IoResult w = waitFor(fd, POLLOUT, deadline);
            if (w != IoResult::Ok) {
                return w;
            }
            continue;
        }
        // A send of 0 bytes for a non-empty rest becomes Error, since retrying it could loop
        // without progress.
        return n < 0 ? fromErrno(errno) : IoResult::Error;
    }
    return IoResult::Ok;
}

IoResult recvSome(int fd, std::span<std::uint8_t> data, Deadline deadline, std::size_t& got) {
    got = 0;
    // A zero-length recv returns 0, which the code below would take for a close.
    if (data.empty()) {
        return IoResult::Ok;
    }
    for (;;) {
        // Reading before waiting means bytes already queued are delivered even when the deadline
        // has passed.
        const ssize_t n = ::recv(fd, data.data(), data.size(), 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoResult::Ok;
        }
        if (n == 0) {
            return IoResult::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const IoResult w = waitFor(fd, POLLIN, deadline);
            if (w != IoResult::Ok) {
                return w;
            }
            continue;
        }
        return fromErrno(errno);
    }
}

IoResult recvScattered(int fd, std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                       Deadline deadline, std::size_t& got) {
    got = 0;
    if (first.empty() && second.empty()) {
        return IoResult::Ok;
    }
    // The kernel fills the parts in order: with spans of 8 and 100 bytes, a `got` of 30 means 8 in
    // `first` and 22 in `second`.
    iovec parts[2] = {{first.data(), first.size()}, {second.data(), second.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    for (;;) {
        // Unlike recvSome, this checks the deadline before reading, so an expired one gives
        // Timeout even with bytes queued.
        const IoResult w = waitFor(fd, POLLIN, deadline);
        if (w != IoResult::Ok) {
            return w;
        }
        const ssize_t n = ::recvmsg(fd, &message, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoResult::Ok;
        }
        if (n == 0) {
            return IoResult::Closed;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        return fromErrno(errno);
    }
}

IoResult recvExact(int fd, std::span<std::uint8_t> data, Deadline deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t got = 0;
        // The rest is never empty here, so each Ok adds at least one byte and the loop advances.
        // On failure the bytes already read are gone from the stream: 5 of 8 followed by a close
        // gives Closed, and the caller isn't told about the 5.
        const IoResult r = recvSome(fd, data.subspan(done), deadline, got);
        if (r != IoResult::Ok) {
            return r;
        }
        done += got;
    }
    return IoResult::Ok;
}

bool makeAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
    // The zeroed address supplies the NUL after the path, because the copy below brings only the
    // path's own bytes.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path ||
        path.find('\0') != std::string::npos) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

SocketAddress::~SocketAddress() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

int SocketAddress::assign(const std::string& path) {
    if (folder_ >= 0) {
        ::close(folder_);
        // Reset at once, so that a failure further down doesn't leave the destructor a descriptor
        // that is already closed.
        folder_ = -1;
    }
    length_ = 0;
    if (makeAddress(path, address_, length_)) {
        return 0;
    }
    if (path.empty() || path.find('\0') != std::string::npos) {
        return -1;
    }
    // "/a/b/cam" splits into "/a/b" and "cam", "/cam" into "/" and "cam", and a bare "cam" is
    // looked up in ".".
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return -1;
    }
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // With descriptor 5, "cam" becomes "/proc/self/fd/5/cam", so the folder's length no longer
    // counts, only the name's.
    if (!makeAddress("/proc/self/fd/" + std::to_string(fd) + "/" + name, address_, length_)) {
        ::close(fd);
        return -1;
    }
    // The address names the folder by descriptor number, so it must stay open until the address
    // has been used.
    folder_ = fd;
    return 0;
}

int newStreamSocket() {
    // Without SOCK_NONBLOCK, send and recv would block in the kernel instead of returning EAGAIN,
    // and the deadlines would not hold.
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int connectTo(const std::string& path, std::string& error, int* errnoOut) {
    if (errnoOut != nullptr) {
        *errnoOut = 0;
    }
    SocketAddress address;
    const int named = address.assign(path);
    if (named != 0) {
        // Positive values are errno codes from opening the folder; -1 has no errno, so `errnoOut`
        // stays 0.
        if (named > 0) {
            if (errnoOut != nullptr) {
                *errnoOut = named;
            }
            error = "cannot connect to device " + path + ": " + std::strerror(named);
        } else {
            error =
                "device path is too long for a socket address, even through its folder: " + path;
        }
        return -1;
    }
    const int fd = newStreamSocket();
    if (fd < 0) {
        const int e = errno;
        if (errnoOut != nullptr) {
            *errnoOut = e;
        }
        error = std::string("cannot create a socket: ") + std::strerror(e);
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, address.get(), address.length());
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Saved before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        if (errnoOut != nullptr) {
            *errnoOut = e;
        }
        // On a non-blocking Unix-domain socket, connect reports a full listen queue as EAGAIN
        // rather than waiting.
        if (e == EAGAIN) {
            error = "device is busy (its daemon is not accepting connections): " + path;
        } else if (e == ECONNREFUSED) {
            error = "nobody serves the device " + path + " (a stale socket file?)";
        } else {
            error = "cannot connect to device " + path + ": " + std::strerror(e);
        }
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

}  // namespace korvane::platform::sockio

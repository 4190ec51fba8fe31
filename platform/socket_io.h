#pragma once

// Blocking-with-deadline I/O on non-blocking Unix-domain stream sockets, shared by the device
// client and the device daemon. Sends never raise SIGPIPE; every wait is bounded by a deadline.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvane::platform::sockio {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadlineAfter(std::chrono::milliseconds timeout) {
    return std::chrono::steady_clock::now() + timeout;
}

enum class IoResult {
    Ok,       // every byte was moved
    Timeout,  // the deadline passed first
    Closed,   // the peer closed the connection (or reset it)
    Error,    // any other failure of the socket
};

const char* describe(IoResult result);

// Sends all of `data` (MSG_NOSIGNAL), waiting for room until `deadline`.
IoResult sendAll(int fd, std::span<const std::uint8_t> data, Deadline deadline);

// Receives exactly `data.size()` bytes, waiting until `deadline`. A close before the last byte
// is Closed.
IoResult recvExact(int fd, std::span<std::uint8_t> data, Deadline deadline);

// Receives what is available (at least one byte unless the peer closed), waiting until
// `deadline`. `got` is 0 on Closed.
IoResult recvSome(int fd, std::span<std::uint8_t> data, Deadline deadline, std::size_t& got);

// Waits until `fd` is readable (or the deadline passes), then receives what is available into
// `first` and, once `first` is full, into `second`, with one call. A reply that is expected only
// after a request was sent is waited for first, so the usual exchange costs one poll and one
// receive. `got` counts the bytes over both spans; it is 0 on Closed.
IoResult recvScattered(int fd, std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                       Deadline deadline, std::size_t& got);

// Fills a Unix-domain address for `path`; false when the path is empty or does not fit sun_path
// with its terminating NUL.
bool makeAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

// A Unix-domain address for a socket file at any path length. A path that fits sun_path is used
// as it is; a longer one is reached through its folder, which is opened (O_PATH) and named by
// the address as /proc/self/fd/<folder>/<name>. The folder stays open while the address lives.
class SocketAddress {
  public:
    SocketAddress() = default;
    ~SocketAddress();
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    // 0 when the address is ready; an errno value when the folder of a long path cannot be
    // opened; -1 when the path cannot be named at all (empty, holding a NUL, or a file name too
    // long even for the short form).
    int assign(const std::string& path);

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t length() const { return length_; }

  private:
    sockaddr_un address_{};
    socklen_t length_ = 0;
    int folder_ = -1;
};

// A new non-blocking, close-on-exec Unix-domain stream socket, or -1.
int newStreamSocket();

// Connects a new socket to `path` (of any length, see SocketAddress). Returns the socket, or -1
// with `error` set to a sentence that names the path and the reason (`errnoOut` receives the
// failing errno, 0 for a path that cannot be named).
int connectTo(const std::string& path, std::string& error, int* errnoOut = nullptr);

}  // namespace korvane::platform::sockio

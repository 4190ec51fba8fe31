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

// Fills a Unix-domain address for `path`; false when the path is empty or does not fit sun_path
// with its terminating NUL.
bool makeAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

// A new non-blocking, close-on-exec Unix-domain stream socket, or -1.
int newStreamSocket();

// Connects a new socket to `path`. Returns the socket, or -1 with `error` set to a sentence that
// names the path and the reason (`errnoOut` receives the failing errno, 0 for a path too long).
int connectTo(const std::string& path, std::string& error, int* errnoOut = nullptr);

}  // namespace korvane::platform::sockio

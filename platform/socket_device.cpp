// The device bus on Unix-domain sockets: discovery, a checked connection, handshake, requests.
#include "platform/socket_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/device_dir.h"
#include "platform/device_wire.h"
#include "platform/socket_io.h"

namespace korvane::platform {

namespace {

using sockio::IoResult;

// The close handshake only lets the daemon log the close before we go; it need not wait long.
constexpr std::chrono::milliseconds kCloseWait{1000};

class SocketDevice final : public Device {
  public:
    SocketDevice(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {
        send_.reserve(wire::kRequestHeaderSize + wire::kMaxControlInput);
    }

    ~SocketDevice() override {
        if (fd_ < 0) {
            return;
        }
        if (!failed_) {
            // Say goodbye so the daemon closes the device before the next client comes.
            send_.clear();
            wire::appendCloseRequest(send_);
            const auto deadline = sockio::deadlineAfter(std::min(timeout_, kCloseWait));
            if (sockio::sendAll(fd_, send_, deadline) == IoResult::Ok) {
                std::array<std::uint8_t, wire::kReplyHeaderSize> header{};
                (void)sockio::recvExact(fd_, header, deadline);
            }
        }
        ::close(fd_);
    }

    SocketDevice(const SocketDevice&) = delete;
    SocketDevice& operator=(const SocketDevice&) = delete;

    bool control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned) override {
        returned = 0;
        if (failed_) {
            return false;
        }
        if (in.size() > wire::kMaxControlInput) {
            return false;  // no driver request carries that much; refused without sending it
        }
        // No device request returns more than the wire's bound, so a larger buffer is offered
        // only as much as can ever be used.
        const auto capacity =
            static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), wire::kMaxControlOutput));
        send_.clear();
        wire::appendControlRequest(send_, code, in, capacity);
        return exchange({wire::RequestKind::Control, capacity}, out, returned);
    }

    bool read(std::span<std::uint8_t> buffer, std::uint32_t& got) override {
        got = 0;
        if (failed_) {
            return false;
        }
        // No frame is larger than the bound, so asking for more could never deliver more.
        const auto asked =
            static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size(), wire::kMaxFrameRead));
        send_.clear();
        wire::appendReadRequest(send_, asked);
        return exchange({wire::RequestKind::Read, asked}, buffer, got);
    }

    bool lost() const override { return failed_; }

  private:
    // Sends the request in send_ and receives its reply straight into `out`. Any failure of the
    // connection or of the protocol fails this request and every later one.
    bool exchange(const wire::ReplyExpectation& expected, std::span<std::uint8_t> out,
                  std::uint32_t& returned) {
        const auto deadline = sockio::deadlineAfter(timeout_);
        if (sockio::sendAll(fd_, send_, deadline) != IoResult::Ok) {
            return fail();
        }
        // The header and as much of the payload as has arrived come in one receive; the payload
        // part never reaches past what this request can accept.
        std::array<std::uint8_t, wire::kReplyHeaderSize> header{};
        const std::span<std::uint8_t> room =
            out.first(std::min<std::size_t>(out.size(), expected.capacity));
        std::size_t got = 0;
        if (sockio::recvScattered(fd_, header, room, deadline, got) != IoResult::Ok) {
            return fail();
        }
        if (got < header.size() &&
            sockio::recvExact(fd_, std::span(header).subspan(got), deadline) != IoResult::Ok) {
            return fail();
        }
        const auto parsed = wire::parseReplyHeader(header, expected);
        if (parsed.status != wire::ParseStatus::Complete) {
            return fail();
        }
        const std::uint32_t length = parsed.message.length;  // ≤ expected.capacity ≤ out.size()
        const std::size_t early = got > header.size() ? got - header.size() : 0;
        if (early > length) {
            return fail();  // bytes beyond the reply: the daemon no longer speaks the protocol
        }
        if (sockio::recvExact(fd_, out.subspan(early, length - early), deadline) != IoResult::Ok) {
            return fail();
        }
        returned = length;
        return parsed.message.ok;
    }

    bool fail() {
        failed_ = true;
        // Nothing more will be exchanged; shutting down tells the daemon at once.
        ::shutdown(fd_, SHUT_RDWR);
        return false;
    }

    int fd_;
    std::chrono::milliseconds timeout_;
    bool failed_ = false;
    std::vector<std::uint8_t> send_;
};

// Closes a descriptor when it goes.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Whether the process at the other end of the connected socket `fd` runs as this user. Another
// local user's daemon must not stand in for the camera. `peerUid` receives its user id.
bool peerIsThisUser(int fd, uid_t& peerUid) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
        peerUid = static_cast<uid_t>(-1);
        return false;
    }
    peerUid = peer.uid;
    return peer.uid == ::geteuid();
}

// Connects to the socket `name` in the open directory `folder`, through the directory itself
// (/proc/self/fd/<folder>/<name>), so that the directory that was checked is the one used.
// Errors name `path`, the device path as the caller knows it.
int connectInFolder(int folder, const std::string& name, const std::string& path,
                    std::string& error) {
    const std::string through = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    const int fd = sockio::connectTo(through, error);
    if (fd < 0) {
        for (std::size_t at = error.find(through); at != std::string::npos;
             at = error.find(through, at + path.size())) {
            error.replace(at, through.size(), path);
        }
    }
    return fd;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

}  // namespace

std::string defaultDeviceDir() {
    const char* dir = std::getenv("KORVANE_DEVICE_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    std::string base;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        base = runtime;
    } else {
        base = fallbackRuntimeDir();
    }
    return joinPath(joinPath(base, "korvane"), kCameraInterfaceGuid);
}

SocketDeviceBus::SocketDeviceBus(std::string directory, std::chrono::milliseconds timeout)
    : directory_(std::move(directory)), timeout_(timeout) {}

std::optional<std::string> SocketDeviceBus::firstInterface() {
    lastError_.clear();
    // A directory another user made or can write is not the camera's. It is opened once,
    // checked, and read through that descriptor.
    const int folder = openDeviceDir(directory_, lastError_);
    if (folder < 0) {
        return std::nullopt;
    }
    FdCloser closeFolder{folder};
    const int listing = ::dup(folder);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        lastError_ = "cannot read the device directory " + directory_ + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISSOCK(st.st_mode)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    if (names.empty()) {
        lastError_ = "no camera device in " + directory_ + " (is korvane-camsim running?)";
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    // The camera named by --camera (KORVANE_CAMERA) when it is there; else the first by name,
    // which is a PTZ camera before a webcam when the bridges name their sockets after their
    // cameras (camera0-... before camera1-...).
    std::string chosen = names.front();
    std::string why = names.size() > 1 ? "the first of " + std::to_string(names.size()) : "";
    const char* wanted = std::getenv("KORVANE_CAMERA");
    if (wanted != nullptr && *wanted != '\0') {
        if (std::find(names.begin(), names.end(), wanted) != names.end()) {
            chosen = wanted;
            why = "named by --camera or the Camera setting";
        } else {
            why = std::string("the camera named ") + wanted + " is not there; the first of " +
                  std::to_string(names.size());
        }
    } else if (names.size() > 1 && chosen.rfind("camera0-", 0) == 0) {
        why = "a camera with pan, tilt or zoom, the first of " + std::to_string(names.size());
    }
    if (!why.empty() && chosen + why != lastChoice_) {
        std::clog << "korvane: camera " << chosen << " (" << why << ")" << std::endl;
    }
    lastChoice_ = chosen + why;
    return joinPath(directory_, chosen);
}

std::unique_ptr<Device> SocketDeviceBus::open(const std::string& path) {
    lastError_.clear();
    // The socket is reached through its directory, opened and checked as the device directory
    // is; a path that names no file in a directory goes to the plain connect, which says why.
    const std::size_t slash = path.rfind('/');
    int fd = -1;
    if (path.empty() || slash == path.size() - 1) {
        fd = sockio::connectTo(path, lastError_);
    } else {
        const std::string folderPath =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const int folder = openDeviceDir(folderPath, lastError_);
        if (folder < 0) {
            return nullptr;
        }
        FdCloser closeFolder{folder};
        fd = connectInFolder(folder, name, path, lastError_);
    }
    if (fd < 0) {
        return nullptr;
    }
    if (uid_t peer = 0; !peerIsThisUser(fd, peer)) {
        ::close(fd);
        lastError_ = "refusing the device " + path + ": it is served by another user (uid " +
                     std::to_string(static_cast<long>(peer == static_cast<uid_t>(-1) ? -1 : peer)) +
                     ")";
        return nullptr;
    }
    const auto deadline = sockio::deadlineAfter(timeout_);
    const auto hello = wire::encodeHello();
    IoResult io = sockio::sendAll(fd, hello, deadline);
    std::array<std::uint8_t, wire::kHelloReplySize> answer{};
    if (io == IoResult::Ok) {
        io = sockio::recvExact(fd, answer, deadline);
    }
    if (io != IoResult::Ok) {
        ::close(fd);
        lastError_ =
            "device " + path + " did not answer the handshake (" + sockio::describe(io) + ")";
        return nullptr;
    }
    const auto parsed = wire::parseHelloReply(answer);
    if (parsed.status != wire::ParseStatus::Complete) {
        ::close(fd);
        lastError_ = "device " + path + " answered the handshake wrongly: " + parsed.error;
        return nullptr;
    }
    switch (parsed.message.status) {
        case wire::HelloStatus::Accepted:
            return std::make_unique<SocketDevice>(fd, timeout_);
        case wire::HelloStatus::Busy:
            lastError_ = "device is busy: another program has " + path + " open";
            break;
        case wire::HelloStatus::Refused:
            lastError_ = parsed.message.version != wire::kVersion
                             ? "device " + path + " speaks protocol version " +
                                   std::to_string(parsed.message.version) + ", this program " +
                                   std::to_string(wire::kVersion)
                             : "device " + path + " refused to open";
            break;
    }
    ::close(fd);
    return nullptr;
}

std::unique_ptr<Device> adoptDeviceSocket(int fd, std::chrono::milliseconds timeout) {
    // Every wait is a poll with a deadline, which needs a non-blocking socket.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return std::make_unique<SocketDevice>(fd, timeout);
}

}  // namespace korvane::platform

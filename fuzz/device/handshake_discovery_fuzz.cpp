// Fuzz target for finding and opening the camera's device: discovery over a device folder whose
// entries (sockets, files, folders, links, FIFOs, with any names) the input makes, and the
// handshake and first requests against a daemon whose every answer is input bytes, over a real
// socket in a private folder.
//
// Input: byte 0 the number of folder entries (0 to 7); each entry one kind byte, one length byte
// (0 to 31) and that many name bytes; the rest is what the daemon sends before it hangs up.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_wire.h"
#include "platform/socket_device.h"

namespace {

namespace fs = std::filesystem;
using korvane::platform::SocketDeviceBus;
namespace wire = korvane::platform::wire;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::span<const std::uint8_t> rest() const {
        return {data_ + std::min(at_, size_), size_ - std::min(at_, size_)};
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

int listenAt(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        std::abort();
    }
    path.copy(address.sun_path, path.size());
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        std::abort();
    }
    return fd;
}

const std::string& root() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/kvfz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    return folder;
}

// The discovery half: a fresh device folder with the input's entries.
void discover(Input& in) {
    const std::string folder = root() + "/dev";
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        std::abort();
    }
    std::vector<std::string> sockets;
    std::vector<int> open;
    const int count = in.byte() % 8;
    for (int i = 0; i < count; ++i) {
        const int kind = in.byte() % 5;
        const int length = in.byte() % 32;
        std::string name;
        for (int k = 0; k < length; ++k) {
            const char c = static_cast<char>(in.byte());
            name.push_back(c == '/' || c == '\0' ? '_' : c);
        }
        if (name.empty() || name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            continue;  // the same name twice
        }
        switch (kind) {
            case 0:
                open.push_back(listenAt(path));
                sockets.push_back(name);
                break;
            case 1:
                ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
                break;
            case 2:
                ::mkdir(path.c_str(), 0700);
                break;
            case 3:
                (void)::symlink(root().c_str(), path.c_str());
                break;
            default:
                ::mkfifo(path.c_str(), 0600);
                break;
        }
    }
    SocketDeviceBus bus(folder, std::chrono::milliseconds(200));
    const std::optional<std::string> first = bus.firstInterface();
    std::sort(sockets.begin(), sockets.end());
    if (sockets.empty() ? first.has_value() : first != folder + "/" + sockets.front()) {
        std::abort();
    }
    for (const int fd : open) {
        ::close(fd);
    }
}

// The handshake half: the daemon answers with the rest of the input, then hangs up.
void handshake(std::span<const std::uint8_t> answer) {
    (void)wire::parseHelloReply(answer);
    static const std::string path = root() + "/camera";
    static const int listening = listenAt(path);
    std::thread daemon([&] {
        pollfd p{listening, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1) {
            return;
        }
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n =
                ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        std::array<std::uint8_t, 4096> drain{};
        pollfd q{fd, POLLIN, 0};
        while (::poll(&q, 1, 2000) == 1 && ::recv(fd, drain.data(), drain.size(), 0) > 0) {
        }
        ::close(fd);
    });
    {
        SocketDeviceBus bus(root(), std::chrono::milliseconds(200));
        auto device = bus.open(path);
        if (device != nullptr) {
            std::array<std::uint8_t, 64> out{};
            std::uint32_t returned = 0;
            const std::uint8_t header[8] = {0, 0, 0x61, 0, 0, 0, 33, 0};
            (void)device->control(0x22E000, header, out, returned);
            if (returned > out.size()) {
                std::abort();
            }
            (void)device->read(out, returned);
            if (returned > out.size()) {
                std::abort();
            }
        } else if (bus.lastError().empty()) {
            std::abort();  // every refusal says why
        }
    }
    daemon.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    discover(in);
    handshake(in.rest());
    return 0;
}

// Feeds arbitrary bytes to the client's side of the device wire: the station's socket device
// reads them as the daemon's replies to its requests, over a real socket pair.
//
// Input: byte 0 chooses the requests the client makes (bit 0: control or frame read first, bits
// 1-7: the capacity it offers), the rest is what the daemon sends before it hangs up.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/device.h"
#include "platform/device_wire.h"
#include "platform/socket_device.h"

namespace wire = korvane::platform::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    // The pure parsers on the raw bytes, with the expectations the client would have.
    const std::uint32_t capacity = (mode >> 1) * 33u;
    (void)wire::parseHelloReply(bytes);
    (void)wire::parseReply(bytes, {wire::RequestKind::Control, capacity});
    (void)wire::parseReply(bytes, {wire::RequestKind::Read, capacity});
    (void)wire::parseReply(bytes, {wire::RequestKind::Close, 0});

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    // The daemon's whole answer is queued, then it hangs up: the client never waits.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[1], SHUT_WR);

    {
        auto device = korvane::platform::adoptDeviceSocket(fds[0], std::chrono::milliseconds(1000));
        std::vector<std::uint8_t> buffer(capacity + 16, 0xA5);
        const std::uint8_t header[8] = {0, 0, 0x61, 0, 0, 0, 33, 0};
        bool control = (mode & 1) == 0;
        for (int i = 0; i < 8; ++i, control = !control) {
            std::uint32_t returned = 0xFFFFFFFF;
            const std::span<std::uint8_t> out = std::span(buffer).first(capacity);
            const bool ok = control ? device->control(0x22E000, header, out, returned)
                                    : device->read(out, returned);
            if (returned > capacity || (!ok && returned > capacity)) {
                __builtin_trap();  // never more than was offered
            }
            for (std::size_t k = capacity; k < buffer.size(); ++k) {
                if (buffer[k] != 0xA5) {
                    __builtin_trap();  // nothing written past the caller's buffer
                }
            }
        }
    }
    ::close(fds[1]);
    return 0;
}

#pragma once

// The framing between a device client (the station's SocketDeviceBus) and a device daemon
// (korvane-camsim). All integers are little-endian.
//
//   hello        client -> daemon   magic u32, version u16, flags u16 (0)                 8 bytes
//   hello reply  daemon -> client   magic u32, version u16, status u16                    8 bytes
//   request      client -> daemon   kind u32, a u32, b u32, c u32, then the input bytes  16 + n
//                  control: a = control code, b = input length, c = output capacity
//                  read:    a = bytes asked,  b = 0,            c = 0
//                  close:   a = b = c = 0
//   reply        daemon -> client   kind u32 (that of the request), status u32 (1 accepted,
//                                   0 refused), length u32, then the returned bytes      12 + n
//
// One request is answered by exactly one reply before the next request is sent. Every length is
// checked against a fixed bound as soon as its header is complete, before anything is allocated
// for the payload; a message that breaks a bound or a rule is malformed and the peer is dropped.
//
// The parsers are pure functions over the bytes received so far: they never allocate, and the
// views they return point into the span they were given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::platform::wire {

inline constexpr std::uint32_t kMagic = 0x5744564B;  // "KVDW" on the wire
inline constexpr std::uint16_t kVersion = 1;

inline constexpr std::size_t kHelloSize = 8;
inline constexpr std::size_t kHelloReplySize = 8;
inline constexpr std::size_t kRequestHeaderSize = 16;
inline constexpr std::size_t kReplyHeaderSize = 12;

// Bounds on every length the wire carries.
inline constexpr std::uint32_t kMaxControlInput = 4 * 1024;         // input of a control request
inline constexpr std::uint32_t kMaxControlOutput = 64 * 1024;       // output capacity of a control
inline constexpr std::uint32_t kMaxFrameRead = 2560u * 1920u * 3u;  // bytes asked by a frame read

enum class ParseStatus {
    NeedMore,   // the bytes so far are a valid beginning; `needed` says how many a message takes
    Complete,   // one message of `consumed` bytes is at the start of the span
    Malformed,  // the bytes cannot be the start of a valid message; `error` says why
};

template <class Message>
struct Parsed {
    ParseStatus status = ParseStatus::NeedMore;
    std::size_t consumed = 0;  // Complete: the length of the message
    std::size_t needed = 0;    // NeedMore / Complete: total bytes of the message as far as known
    Message message{};
    const char* error = "";  // Malformed: a short description
};

enum class HelloStatus : std::uint16_t {
    Accepted = 0,  // the device is open for this client
    Busy = 1,      // another client has the device open
    Refused = 2,   // the device refused the open, or the client speaks another version
};

enum class RequestKind : std::uint32_t {
    Control = 1,
    Read = 2,
    Close = 3,
};

struct Hello {
    std::uint16_t version = 0;
};

struct HelloReply {
    std::uint16_t version = 0;
    HelloStatus status = HelloStatus::Refused;
};

struct Request {
    RequestKind kind = RequestKind::Close;
    std::uint32_t code = 0;               // control
    std::uint32_t outCapacity = 0;        // control
    std::uint32_t asked = 0;              // read
    std::span<const std::uint8_t> input;  // control: the input bytes
};

struct ReplyHeader {
    RequestKind kind = RequestKind::Close;
    bool ok = false;
    std::uint32_t length = 0;
};

struct Reply {
    RequestKind kind = RequestKind::Close;
    bool ok = false;
    std::span<const std::uint8_t> data;
};

// What the client asked, which bounds what the reply may carry.
struct ReplyExpectation {
    RequestKind kind = RequestKind::Close;
    std::uint32_t capacity = 0;  // control: output capacity; read: bytes asked; close: 0
};

// Parsers (daemon side: hello and request; client side: hello reply and reply).
Parsed<Hello> parseHello(std::span<const std::uint8_t> bytes);
Parsed<HelloReply> parseHelloReply(std::span<const std::uint8_t> bytes);
Parsed<Request> parseRequest(std::span<const std::uint8_t> bytes);
Parsed<ReplyHeader> parseReplyHeader(std::span<const std::uint8_t> bytes,
                                     const ReplyExpectation& expected);
Parsed<Reply> parseReply(std::span<const std::uint8_t> bytes, const ReplyExpectation& expected);

// Encoders. The request encoders return false (and append nothing) when a length is beyond its
// bound, so a well-behaved peer never sends what the other side must reject.
std::array<std::uint8_t, kHelloSize> encodeHello(std::uint16_t version = kVersion);
std::array<std::uint8_t, kHelloReplySize> encodeHelloReply(HelloStatus status,
                                                           std::uint16_t version = kVersion);
bool appendControlRequest(std::vector<std::uint8_t>& out, std::uint32_t code,
                          std::span<const std::uint8_t> input, std::uint32_t outCapacity);
bool appendReadRequest(std::vector<std::uint8_t>& out, std::uint32_t asked);
void appendCloseRequest(std::vector<std::uint8_t>& out);
std::array<std::uint8_t, kReplyHeaderSize> encodeReplyHeader(RequestKind kind, bool ok,
                                                             std::uint32_t length);
void appendReply(std::vector<std::uint8_t>& out, RequestKind kind, bool ok,
                 std::span<const std::uint8_t> data);

// Little-endian helpers shared by the encoders, parsers and tests.
inline std::uint32_t loadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t loadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace korvane::platform::wire

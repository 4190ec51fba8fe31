// The device wire's parsers and encoders: messages checked against their bounds as they arrive.
#include "platform/device_wire.h"

namespace korvane::platform::wire {

namespace {

// The message stays at its defaults and consumed at 0, so the caller keeps its bytes and parses
// again from the start once more have arrived.
template <class Message>
Parsed<Message> needMore(std::size_t needed) {
    Parsed<Message> r;
    r.status = ParseStatus::NeedMore;
    r.needed = needed;
    return r;
}

// Stores the pointer without copying the text, so the reason must outlive the result; the callers
// here pass string literals or a pointer that came from one.
template <class Message>
Parsed<Message> malformed(const char* why) {
    Parsed<Message> r;
    r.status = ParseStatus::Malformed;
    r.error = why;
    return r;
}

template <class Message>
Parsed<Message> complete(std::size_t size, const Message& message) {
    Parsed<Message> r;
    r.status = ParseStatus::Complete;
    // Bytes beyond this size are not looked at; they stay in the caller's buffer as the start of
    // whatever follows.
    r.consumed = size;
    r.needed = size;
    r.message = message;
    return r;
}

// Run on the raw number before it is cast to RequestKind, so the switch in parseRequest meets just
// the listed kinds.
bool validKind(std::uint32_t kind) {
    return kind == static_cast<std::uint32_t>(RequestKind::Control) ||
           kind == static_cast<std::uint32_t>(RequestKind::Read) ||
           kind == static_cast<std::uint32_t>(RequestKind::Close);
}

// The magic is checked byte by byte as it arrives, so garbage is rejected at its first byte.
bool magicPrefixMatches(std::span<const std::uint8_t> bytes) {
    std::uint8_t magic[4];
    storeLe32(magic, kMagic);
    // Compares as many bytes as there are, up to four. An empty span therefore matches, and the
    // parsers go on to ask for more.
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
        if (bytes[i] != magic[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

Parsed<Hello> parseHello(std::span<const std::uint8_t> bytes) {
    if (!magicPrefixMatches(bytes)) {
        return malformed<Hello>("bad magic: not a device-wire client");
    }
    if (bytes.size() < kHelloSize) {
        return needMore<Hello>(kHelloSize);
    }
    const std::uint16_t version = loadLe16(bytes.data() + 4);
    // Needs an exact match; a lower version is turned down like a higher one.
    if (version != kVersion) {
        return malformed<Hello>("unsupported protocol version");
    }
    if (loadLe16(bytes.data() + 6) != 0) {
        return malformed<Hello>("reserved hello flags are set");
    }
    return complete(kHelloSize, Hello{version});
}

Parsed<HelloReply> parseHelloReply(std::span<const std::uint8_t> bytes) {
    if (!magicPrefixMatches(bytes)) {
        return malformed<HelloReply>("bad magic: not a device-wire daemon");
    }
    if (bytes.size() < kHelloReplySize) {
        return needMore<HelloReply>(kHelloReplySize);
    }
    HelloReply reply;
    reply.version = loadLe16(bytes.data() + 4);
    const std::uint16_t status = loadLe16(bytes.data() + 6);
    // Refused is the highest status value, so 0 to 2 pass and 3 is rejected before the cast.
    if (status > static_cast<std::uint16_t>(HelloStatus::Refused)) {
        return malformed<HelloReply>("unknown hello status");
    }
    reply.status = static_cast<HelloStatus>(status);
    // A daemon may name another version when it refuses us, but it may not accept us with one.
    if (reply.status == HelloStatus::Accepted && reply.version != kVersion) {
        return malformed<HelloReply>("daemon accepted with another protocol version");
    }
    // Complete means a well-formed reply, not an accepted one: Busy and Refused also end here, so
    // the caller must still look at the status.
    return complete(kHelloReplySize, reply);
}

Parsed<Request> parseRequest(std::span<const std::uint8_t> bytes) {
    // The kind is judged as soon as its four bytes are in, so a bad request fails without waiting
    // for the other twelve header bytes.
    if (bytes.size() >= 4 && !validKind(loadLe32(bytes.data()))) {
        return malformed<Request>("unknown request kind");
    }
    if (bytes.size() < kRequestHeaderSize) {
        return needMore<Request>(kRequestHeaderSize);
    }
    const std::uint8_t* p = bytes.data();
    Request request;
    request.kind = static_cast<RequestKind>(loadLe32(p));
    const std::uint32_t a = loadLe32(p + 4);
    const std::uint32_t b = loadLe32(p + 8);
    const std::uint32_t c = loadLe32(p + 12);
    switch (request.kind) {
        case RequestKind::Control: {
            // Checked before the length is used, so a peer cannot make the reader wait for an
            // oversized payload. The total below is at most 16 + 4096 = 4112 bytes.
            if (b > kMaxControlInput) {
                return malformed<Request>("control input longer than 4 KiB");
            }
            if (c > kMaxControlOutput) {
                return malformed<Request>("control output capacity larger than 64 KiB");
            }
            // With b = 10 the total is 26. If 20 bytes have arrived, the result is NeedMore with
            // needed 26, and the header is parsed anew on the next call.
            const std::size_t total = kRequestHeaderSize + b;
            if (bytes.size() < total) {
                return needMore<Request>(total);
            }
            request.code = a;
            request.outCapacity = c;
            // A view into the caller's buffer, not a copy: it must be used before that buffer is
            // changed or freed.
            request.input = bytes.subspan(kRequestHeaderSize, b);
            return complete(total, request);
        }
        case RequestKind::Read:
            // The bound is 2560 * 1920 * 3 = 14745600 bytes. Zero is accepted.
            if (a > kMaxFrameRead) {
                return malformed<Request>("frame read larger than the largest frame");
            }
            if (b != 0 || c != 0) {
                return malformed<Request>("read request with non-zero reserved fields");
            }
            request.asked = a;
            return complete(kRequestHeaderSize, request);
        case RequestKind::Close:
            if (a != 0 || b != 0 || c != 0) {
                return malformed<Request>("close request with non-zero reserved fields");
            }
            return complete(kRequestHeaderSize, request);
    }
    // The kind was checked above and each valid one returns from the switch, so this just gives
    // the function a result on its last path.
    return malformed<Request>("unknown request kind");
}

Parsed<ReplyHeader> parseReplyHeader(std::span<const std::uint8_t> bytes,
                                     const ReplyExpectation& expected) {
    // A reply carries no request number, so its kind is the sole sign that it answers the request
    // just sent. The expectation must describe that request.
    if (bytes.size() >= 4 && loadLe32(bytes.data()) != static_cast<std::uint32_t>(expected.kind)) {
        return malformed<ReplyHeader>("reply to another kind of request");
    }
    // Like the kind, the status is checked once its four bytes are there, ahead of the length.
    if (bytes.size() >= 8 && loadLe32(bytes.data() + 4) > 1) {
        return malformed<ReplyHeader>("unknown reply status");
    }
    if (bytes.size() < kReplyHeaderSize) {
        return needMore<ReplyHeader>(kReplyHeaderSize);
    }
    ReplyHeader header;
    header.kind = expected.kind;
    header.ok = loadLe32(bytes.data() + 4) == 1;
    header.length = loadLe32(bytes.data() + 8);
    // Zero for Close, so a close reply with data is malformed even if the caller set a capacity.
    std::uint32_t bound = 0;
    switch (expected.kind) {
        case RequestKind::Control:
            bound = kMaxControlOutput;
            break;
        case RequestKind::Read:
            bound = kMaxFrameRead;
            break;
        case RequestKind::Close:
            bound = 0;
            break;
    }
    // Two limits apply: the fixed one for the kind and what this request asked for. A control
    // request with capacity 100 rejects a reply of 101 bytes, though the fixed limit is 65536.
    if (header.length > bound || header.length > expected.capacity) {
        return malformed<ReplyHeader>("reply carries more bytes than were asked for");
    }
    Parsed<ReplyHeader> r = complete(kReplyHeaderSize, header);
    // Overrides what complete set, so the caller learns the size of the whole reply from the
    // header alone. For length 100, consumed is 12 and needed is 112.
    r.needed = kReplyHeaderSize + header.length;
    return r;
}

Parsed<Reply> parseReply(std::span<const std::uint8_t> bytes, const ReplyExpectation& expected) {
    const Parsed<ReplyHeader> head = parseReplyHeader(bytes, expected);
    if (head.status == ParseStatus::Malformed) {
        // Both failure states are rebuilt because the two Parsed types differ; the reason or byte
        // count carries over unchanged.
        return malformed<Reply>(head.error);
    }
    if (head.status == ParseStatus::NeedMore) {
        return needMore<Reply>(head.needed);
    }
    // The length has passed its bounds in parseReplyHeader, so the sum stays small and the caller
    // can size its buffer by it.
    const std::size_t total = kReplyHeaderSize + head.message.length;
    if (bytes.size() < total) {
        return needMore<Reply>(total);
    }
    Reply reply;
    reply.kind = head.message.kind;
    reply.ok = head.message.ok;
    // Points into the given bytes. A refused reply may carry data too, so ok has to be read
    // separately.
    reply.data = bytes.subspan(kReplyHeaderSize, head.message.length);
    return complete(total, reply);
}

std::array<std::uint8_t, kHelloSize> encodeHello(std::uint16_t version) {
    std::array<std::uint8_t, kHelloSize> out{};
    storeLe32(out.data(), kMagic);
    storeLe16(out.data() + 4, version);
    storeLe16(out.data() + 6, 0);
    return out;
}

std::array<std::uint8_t, kHelloReplySize> encodeHelloReply(HelloStatus status,
                                                           std::uint16_t version) {
    std::array<std::uint8_t, kHelloReplySize> out{};
    storeLe32(out.data(), kMagic);
    storeLe16(out.data() + 4, version);
    // The version is sent whatever the status, but parseHelloReply rejects Accepted combined with
    // a version other than kVersion.
    storeLe16(out.data() + 6, static_cast<std::uint16_t>(status));
    return out;
}

namespace {
// The meaning of a, b and c depends on the kind; callers pass 0 for the fields their kind leaves
// unused, since parseRequest rejects other values there.
void appendRequestHeader(std::vector<std::uint8_t>& out, RequestKind kind, std::uint32_t a,
                         std::uint32_t b, std::uint32_t c) {
    std::uint8_t header[kRequestHeaderSize];
    storeLe32(header, static_cast<std::uint32_t>(kind));
    storeLe32(header + 4, a);
    storeLe32(header + 8, b);
    storeLe32(header + 12, c);
    out.insert(out.end(), header, header + kRequestHeaderSize);
}
}  // namespace

bool appendControlRequest(std::vector<std::uint8_t>& out, std::uint32_t code,
                          std::span<const std::uint8_t> input, std::uint32_t outCapacity) {
    // Both limits are tested before anything is appended, so a failure leaves no half-written
    // request in the buffer. The input limit also makes the cast to 32 bits below lossless.
    if (input.size() > kMaxControlInput || outCapacity > kMaxControlOutput) {
        return false;
    }
    appendRequestHeader(out, RequestKind::Control, code, static_cast<std::uint32_t>(input.size()),
                        outCapacity);
    // The input must not point into out, because appending the header may already have moved the
    // buffer's storage.
    out.insert(out.end(), input.begin(), input.end());
    return true;
}

bool appendReadRequest(std::vector<std::uint8_t>& out, std::uint32_t asked) {
    // The same limit as in parseRequest; a read of exactly kMaxFrameRead bytes still goes through.
    if (asked > kMaxFrameRead) {
        return false;
    }
    appendRequestHeader(out, RequestKind::Read, asked, 0, 0);
    return true;
}

void appendCloseRequest(std::vector<std::uint8_t>& out) {
    appendRequestHeader(out, RequestKind::Close, 0, 0, 0);
}

std::array<std::uint8_t, kReplyHeaderSize> encodeReplyHeader(RequestKind kind, bool ok,
                                                             std::uint32_t length) {
    std::array<std::uint8_t, kReplyHeaderSize> out{};
    storeLe32(out.data(), static_cast<std::uint32_t>(kind));
    // Written as exactly 1 or 0, the two values parseReplyHeader accepts.
    storeLe32(out.data() + 4, ok ? 1u : 0u);
    storeLe32(out.data() + 8, length);
    return out;
}

void appendReply(std::vector<std::uint8_t>& out, RequestKind kind, bool ok,
                 std::span<const std::uint8_t> data) {
    // No limit is tested here: the caller must keep data within the capacity the request named, or
    // the client's parser rejects the reply. As with requests, data must not point into out.
    const auto header = encodeReplyHeader(kind, ok, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace korvane::platform::wire

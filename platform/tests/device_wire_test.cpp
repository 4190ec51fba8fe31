// The device wire: each message's layout and round trip, and malformed input refused.
#include "platform/device_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::platform::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs each word low byte first, so le32s({1, 1, 3}) gives twelve bytes: 01 00 00 00, 01 00 00
// 00, 03 00 00 00. The malformed cases build headers this way because the encoders refuse or
// cannot express what those cases need.
Bytes le32s(std::initializer_list<std::uint32_t> words) {
    Bytes out;
    for (std::uint32_t w : words) {
        std::uint8_t b[4];
        storeLe32(b, w);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// Lays out eight bytes: magic at 0, version at 4, the last field at 6. That last field is the
// reserved flags in a hello and the status in a hello reply, so one helper serves the cases for
// both.
Bytes helloBytes(std::uint32_t magic, std::uint16_t version, std::uint16_t third) {
    Bytes out(8);
    storeLe32(out.data(), magic);
    storeLe16(out.data() + 4, version);
    storeLe16(out.data() + 6, third);
    return out;
}

// `a` is taken by value, so the copy is extended and returned while the caller's own bytes stay as
// they were.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DeviceWire, LittleEndianLayoutOnTheWire) {
    const auto hello = encodeHello();
    // The bytes are spelled out instead of built from kMagic and kVersion. A changed constant
    // would still pass a round trip, since both sides would change together, but it fails here.
    EXPECT_EQ(Bytes(hello.begin(), hello.end()), (Bytes{'K', 'V', 'D', 'W', 1, 0, 0, 0}));

    Bytes request;
    const Bytes input{0x01, 0x00, 0x60, 0x00, 0x05, 0x00, 0x21, 0x00};
    ASSERT_TRUE(appendControlRequest(request, 0x22E000, input, 2));
    // The header is four words: kind 1, the code 0x22E000 as 00 E0 22 00, the input length 8 and
    // the output capacity 2. The eight input bytes follow unchanged, so the message takes 24
    // bytes.
    EXPECT_EQ(request,
              concat(Bytes{1, 0, 0, 0, 0x00, 0xE0, 0x22, 0, 8, 0, 0, 0, 2, 0, 0, 0}, input));

    // A reply header is three words: the kind, 1 for success, and the data length. A length of
    // 0x010203 has a different value in each of its low three bytes, so a swapped byte order shows
    // as anything but 03 02 01 00.
    const auto header = encodeReplyHeader(RequestKind::Read, true, 0x010203);
    EXPECT_EQ(Bytes(header.begin(), header.end()),
              (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0x03, 0x02, 0x01, 0}));
}

TEST(DeviceWire, HelloAndHelloReplyRoundTrip) {
    const auto hello = parseHello(encodeHello());
    ASSERT_EQ(hello.status, ParseStatus::Complete);
    EXPECT_EQ(hello.consumed, kHelloSize);
    EXPECT_EQ(hello.message.version, kVersion);

    // Each status must come back as itself, together with our own version, which the encoder fills
    // in when none is given.
    for (HelloStatus status : {HelloStatus::Accepted, HelloStatus::Busy, HelloStatus::Refused}) {
        const auto reply = parseHelloReply(encodeHelloReply(status));
        ASSERT_EQ(reply.status, ParseStatus::Complete);
        EXPECT_EQ(reply.message.status, status);
        EXPECT_EQ(reply.message.version, kVersion);
    }
    // A daemon of another version refusing us is a valid answer the client can report.
    const auto other = parseHelloReply(encodeHelloReply(HelloStatus::Refused, 7));
    // The allowance is tied to the refusal: an Accepted reply carrying a version other than ours
    // is malformed, as HelloReplyAcceptedOtherVersion checks below.
    ASSERT_EQ(other.status, ParseStatus::Complete);
    EXPECT_EQ(other.message.version, 7);
}

// One request to encode and parse back. Fields that a kind has no use for are left at zero, and
// the test does not compare them for that kind.
struct RequestCase {
    const char* name;
    RequestKind kind;
    std::uint32_t code;
    std::size_t inputSize;
    // The output capacity of a Control request or the byte count asked for by a Read; a Close
    // ignores it.
    std::uint32_t capacityOrAsked;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestRoundTrip : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestRoundTrip, EncodesParsesAndNeedsEveryByte) {
    const RequestCase& c = GetParam();
    Bytes input(c.inputSize);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, the pattern repeats only after 256
        // bytes, so input copied from a wrong offset or cut short does not compare equal.
        input[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    Bytes wire;
    // The Control and Read encoders check bounds and can refuse, so their result is asserted; a
    // Close has nothing to bound and returns no result.
    switch (c.kind) {
        case RequestKind::Control:
            ASSERT_TRUE(appendControlRequest(wire, c.code, input, c.capacityOrAsked));
            break;
        case RequestKind::Read:
            ASSERT_TRUE(appendReadRequest(wire, c.capacityOrAsked));
            break;
        case RequestKind::Close:
            appendCloseRequest(wire);
            break;
    }
    // Every proper prefix asks for more, never completes or fails.
    for (std::size_t n = 0; n < wire.size(); ++n) {
        // `needed` must be more than what is there, or a caller waiting for that many bytes would
        // never get on. It must not pass the message's end either, or the caller would wait for
        // bytes of a message that may never come. With the 24 bytes of RegisterWrite, a prefix of
        // 16 may ask for 17 to 24.
        const auto partial = parseRequest(std::span(wire).first(n));
        ASSERT_EQ(partial.status, ParseStatus::NeedMore) << "prefix of " << n << " bytes";
        ASSERT_GT(partial.needed, n);
        ASSERT_LE(partial.needed, wire.size());
    }
    // A following message is left for the next call.
    const Bytes trailing = concat(wire, le32s({3, 0, 0, 0}));
    // The bytes that follow are a complete Close request, so a parser that took too much would
    // show it in `consumed`.
    const auto parsed = parseRequest(trailing);
    ASSERT_EQ(parsed.status, ParseStatus::Complete);
    EXPECT_EQ(parsed.consumed, wire.size());
    EXPECT_EQ(parsed.message.kind, c.kind);
    if (c.kind == RequestKind::Control) {
        EXPECT_EQ(parsed.message.code, c.code);
        EXPECT_EQ(parsed.message.outCapacity, c.capacityOrAsked);
        EXPECT_EQ(Bytes(parsed.message.input.begin(), parsed.message.input.end()), input);
    } else if (c.kind == RequestKind::Read) {
        EXPECT_EQ(parsed.message.asked, c.capacityOrAsked);
    }
}

// The Largest cases sit exactly on their bounds and must pass, while the malformed cases below go
// one past the same bounds. A read of zero bytes is a valid request, and so is a Control request
// without input.
INSTANTIATE_TEST_SUITE_P(
    DeviceWire, RequestRoundTrip,
    ::testing::Values(RequestCase{"RegisterWrite", RequestKind::Control, 0x22E000, 8, 0},
                      RequestCase{"RegisterRead", RequestKind::Control, 0x22E000, 8, 2},
                      RequestCase{"TableUpload", RequestKind::Control, 0x22E000, 264, 0},
                      RequestCase{"Identity", RequestKind::Control, 0x22E004, 0, 1542},
                      RequestCase{"LargestControl", RequestKind::Control, 0xFFFFFFFF,
                                  kMaxControlInput, kMaxControlOutput},
                      RequestCase{"FrameRead", RequestKind::Read, 0, 0, 640 * 480 * 2},
                      RequestCase{"LargestFrameRead", RequestKind::Read, 0, 0, kMaxFrameRead},
                      RequestCase{"EmptyFrameRead", RequestKind::Read, 0, 0, 0},
                      RequestCase{"Close", RequestKind::Close, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed reply may carry data just as a successful one does, so both go through the same checks.
// The five data bytes fill the expected capacity of 5 exactly, which must still be accepted.
TEST(DeviceWire, ReplyRoundTripNeedsEveryByte) {
    const Bytes data{9, 8, 7, 6, 5};
    for (bool ok : {true, false}) {
        Bytes wire;
        appendReply(wire, RequestKind::Control, ok, data);
        const ReplyExpectation expected{RequestKind::Control, 5};
        // The message is 12 header bytes and 5 data bytes, so prefixes of 0 to 16 bytes are tried.
        // Those from 12 up have a whole header and must still wait for the data.
        for (std::size_t n = 0; n < wire.size(); ++n) {
            ASSERT_EQ(parseReply(std::span(wire).first(n), expected).status, ParseStatus::NeedMore)
                << n;
        }
        // The header parser consumes the header alone, but its `needed` counts the whole message,
        // 17 bytes here. A caller can read the header first and learn from it how much is still to
        // come.
        const auto header = parseReplyHeader(wire, expected);
        ASSERT_EQ(header.status, ParseStatus::Complete);
        EXPECT_EQ(header.consumed, kReplyHeaderSize);
        EXPECT_EQ(header.needed, wire.size());
        const auto reply = parseReply(wire, expected);
        ASSERT_EQ(reply.status, ParseStatus::Complete);
        EXPECT_EQ(reply.consumed, wire.size());
        EXPECT_EQ(reply.message.ok, ok);
        EXPECT_EQ(Bytes(reply.message.data.begin(), reply.message.data.end()), data);
    }
}

// Each call goes one past a bound. The buffer must stay empty as well, because a header left
// behind by a refused append would be sent in front of the next message.
TEST(DeviceWire, EncodersRefuseWhatThePeerMustReject) {
    Bytes out;
    EXPECT_FALSE(appendControlRequest(out, 1, Bytes(kMaxControlInput + 1), 0));
    EXPECT_FALSE(appendControlRequest(out, 1, {}, kMaxControlOutput + 1));
    EXPECT_FALSE(appendReadRequest(out, kMaxFrameRead + 1));
    EXPECT_TRUE(out.empty());
}

// One malformed input for one parser. The bytes are often only a header: a length beyond its
// bound must be rejected before the payload it announces has arrived.
struct MalformedCase {
    const char* name;
    // Reduces a parser to its status. The parsers return different message types, and this lets
    // them share one table.
    std::function<ParseStatus(const Bytes&)> parse;
    Bytes bytes;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

ParseStatus asHello(const Bytes& b) {
    return parseHello(b).status;
}
ParseStatus asHelloReply(const Bytes& b) {
    return parseHelloReply(b).status;
}
ParseStatus asRequest(const Bytes& b) {
    return parseRequest(b).status;
}
// Captures the kind and capacity by value, because the returned function runs long after this call
// has ended.
std::function<ParseStatus(const Bytes&)> asReply(RequestKind kind, std::uint32_t capacity) {
    return [=](const Bytes& b) { return parseReply(b, {kind, capacity}).status; };
}

class MalformedInput : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedInput, IsRejected) {
    const MalformedCase& c = GetParam();
    // The answer must be Malformed and not NeedMore, even for input shorter than a header. The
    // lone 'G' can never become a valid hello, so waiting for more would only stall the
    // connection.
    EXPECT_EQ(c.parse(c.bytes), ParseStatus::Malformed);
}

// The first magic differs from the right one in a single byte. RequestKindZero has just four
// bytes, so the kind is judged before the rest of the header arrives. Replies have two limits:
// three bytes exceed a capacity of 2, and with a capacity of 0xFFFFFFFF the protocol's own maximum
// still applies.
INSTANTIATE_TEST_SUITE_P(
    DeviceWire, MalformedInput,
    ::testing::Values(
        MalformedCase{"HelloBadMagic", asHello, helloBytes(0x5744564C, kVersion, 0)},
        MalformedCase{"HelloGarbageFirstByte", asHello, Bytes{'G'}},
        MalformedCase{"HelloHttp", asHello, Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'}},
        MalformedCase{"HelloVersionZero", asHello, helloBytes(kMagic, 0, 0)},
        MalformedCase{"HelloNewerVersion", asHello, helloBytes(kMagic, kVersion + 1, 0)},
        MalformedCase{"HelloReservedFlags", asHello, helloBytes(kMagic, kVersion, 1)},
        MalformedCase{"HelloReplyBadMagic", asHelloReply, helloBytes(0, kVersion, 0)},
        MalformedCase{"HelloReplyUnknownStatus", asHelloReply, helloBytes(kMagic, kVersion, 3)},
        MalformedCase{"HelloReplyAcceptedOtherVersion", asHelloReply,
                      helloBytes(kMagic, kVersion + 1, 0)},
        MalformedCase{"RequestKindZero", asRequest, le32s({0})},
        MalformedCase{"RequestKindFour", asRequest, le32s({4, 0, 0, 0})},
        MalformedCase{"RequestKindHuge", asRequest, le32s({0xFFFFFFFF})},
        MalformedCase{"ControlInputOverBound", asRequest,
                      le32s({1, 0x22E000, kMaxControlInput + 1, 0})},
        MalformedCase{"ControlInputHuge", asRequest, le32s({1, 0x22E000, 0xFFFFFFFF, 0})},
        MalformedCase{"ControlCapacityOverBound", asRequest,
                      le32s({1, 0x22E000, 8, kMaxControlOutput + 1})},
        MalformedCase{"ReadOverBound", asRequest, le32s({2, kMaxFrameRead + 1, 0, 0})},
        MalformedCase{"ReadReservedSet", asRequest, le32s({2, 100, 1, 0})},
        MalformedCase{"CloseReservedSet", asRequest, le32s({3, 0, 0, 1})},
        MalformedCase{"ReplyToAnotherKind", asReply(RequestKind::Control, 2), le32s({2, 1, 0})},
        MalformedCase{"ReplyUnknownStatus", asReply(RequestKind::Control, 2), le32s({1, 2, 0})},
        MalformedCase{"ReplyLongerThanCapacity", asReply(RequestKind::Control, 2),
                      le32s({1, 1, 3})},
        MalformedCase{"ReplyControlOverBound", asReply(RequestKind::Control, 0xFFFFFFFF),
                      le32s({1, 1, kMaxControlOutput + 1})},
        MalformedCase{"ReplyFrameLongerThanAsked", asReply(RequestKind::Read, 1000),
                      le32s({2, 1, 1001})},
        MalformedCase{"ReplyFrameOverBound", asReply(RequestKind::Read, 0xFFFFFFFF),
                      le32s({2, 1, kMaxFrameRead + 1})},
        MalformedCase{"CloseReplyWithData", asReply(RequestKind::Close, 0), le32s({3, 1, 1})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::platform::wire

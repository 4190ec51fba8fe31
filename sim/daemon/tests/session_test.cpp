// The daemon's session on an in-process camera: handshake to close, input in pieces, bad peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/device_wire.h"
#include "sim/camera_device.h"
#include "sim/daemon/server.h"
#include "sim/request_log.h"

namespace korvane::sim::daemon {
namespace {

namespace wire = platform::wire;
using Bytes = std::vector<std::uint8_t>;

// Packs four little-endian 16-bit words: direction flag, 0x60 for a write or 0x61 for a read,
// value, register number. The value comes before the register in the buffer although the
// parameters run the other way: registerRequest(true, 29, 64) gives 01 00 60 00 40 00 1D 00. A
// read leaves the value word at 0.
Bytes registerRequest(bool write, std::uint16_t reg, std::uint16_t value = 0) {
    Bytes in(8);
    wire::storeLe16(in.data(), write ? 1 : 0);
    wire::storeLe16(in.data() + 2, write ? 0x60 : 0x61);
    wire::storeLe16(in.data() + 4, value);
    wire::storeLe16(in.data() + 6, reg);
    return in;
}

Bytes hello() {
    const auto h = wire::encodeHello();
    return Bytes(h.begin(), h.end());
}

// `capacity` is the number of output bytes asked for. A test must give parseReply the same number
// for the same request, so the two have to be changed together.
Bytes control(const Bytes& in, std::uint32_t capacity, std::uint32_t code = 0x22E000) {
    Bytes out;
    wire::appendControlRequest(out, code, in, capacity);
    return out;
}

Bytes readRequest(std::uint32_t asked) {
    Bytes out;
    wire::appendReadRequest(out, asked);
    return out;
}

Bytes closeRequest() {
    Bytes out;
    wire::appendCloseRequest(out);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A session on an in-process camera with a virtual clock, as the daemon runs it per connection.
class SessionTest : public ::testing::Test {
  protected:
    // The device holds on to this fixture's clock and log, so the initialisers depend on the
    // members being declared in the order clock_, log_, device_.
    explicit SessionTest(Faults faults = {})
        : log_(clock_), device_(makeConfig(faults), clock_, &log_) {}

    static Config makeConfig(const Faults& faults) {
        Config c;
        c.faults = faults;
        return c;
    }

    // Feeds `bytes` in pieces of `piece` bytes, stepping after each as the daemon does; returns
    // everything the session answered and the last step.
    Session::Step feed(Session& session, const Bytes& bytes, Bytes& replies,
                       std::size_t piece = SIZE_MAX) {
        // Empty input never enters the loop, so the result is then Idle.
        Session::Step last = Session::Step::Idle;
        for (std::size_t at = 0; at < bytes.size();) {
            // With the default piece of SIZE_MAX the minimum is the whole buffer, so everything
            // arrives in one receive().
            const std::size_t n = std::min(piece, bytes.size() - at);
            session.receive(std::span(bytes).subspan(at, n));
            at += n;
            // One piece may complete several requests, so stepping goes on while the session
            // reports Replied. Stepping once per piece would leave pipelined requests unanswered
            // when the input ends.
            for (;;) {
                last = session.step(replies);
                if (last != Session::Step::Replied) {
                    break;
                }
            }
            // The session is over at this point, and bytes after the ending request are not
            // delivered.
            if (last == Session::Step::Finish || last == Session::Step::Drop) {
                break;
            }
        }
        return last;
    }

    // Gives the operation names in log order, so a comparison checks both which operations reached
    // the device and their sequence.
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const LogEntry& e : log_.entries()) {
            out.push_back(e.op);
        }
        return out;
    }

    platform::VirtualClock clock_;
    RequestLog log_;
    CameraDevice device_;
};

TEST_F(SessionTest, ServesAConnectionFromHandshakeToClose) {
    Session session(device_);
    Bytes replies;
    ASSERT_EQ(feed(session, hello(), replies), Session::Step::Idle);
    const auto accepted = wire::parseHelloReply(replies);
    ASSERT_EQ(accepted.status, wire::ParseStatus::Complete);
    EXPECT_EQ(accepted.message.status, wire::HelloStatus::Accepted);
    EXPECT_TRUE(session.deviceOpen());

    replies.clear();
    // A register write returns no data, so it asks for 0 bytes. The effect is checked on the
    // device itself as well as in the reply.
    ASSERT_EQ(feed(session, control(registerRequest(true, 1, 1), 0), replies), Session::Step::Idle);
    auto reply = wire::parseReply(replies, {wire::RequestKind::Control, 0});
    ASSERT_EQ(reply.status, wire::ParseStatus::Complete);
    EXPECT_TRUE(reply.message.ok);
    EXPECT_EQ(device_.reg(1), 1);

    replies.clear();
    feed(session, control(registerRequest(false, 33), 2), replies);
    reply = wire::parseReply(replies, {wire::RequestKind::Control, 2});
    ASSERT_EQ(reply.status, wire::ParseStatus::Complete);
    EXPECT_TRUE(reply.message.ok);
    ASSERT_EQ(reply.message.data.size(), 2u);
    EXPECT_EQ(wire::loadLe16(reply.message.data.data()), device_.config().sensorWidth);

    // Not streaming: the frame read is refused, and says so with no bytes.
    replies.clear();
    // A refusal by the device is still a complete reply with ok false, and the connection stays
    // usable: the close request below is answered normally.
    feed(session, readRequest(1000), replies);
    reply = wire::parseReply(replies, {wire::RequestKind::Read, 1000});
    ASSERT_EQ(reply.status, wire::ParseStatus::Complete);
    EXPECT_FALSE(reply.message.ok);
    EXPECT_TRUE(reply.message.data.empty());

    replies.clear();
    EXPECT_EQ(feed(session, closeRequest(), replies), Session::Step::Finish);
    reply = wire::parseReply(replies, {wire::RequestKind::Close, 0});
    EXPECT_EQ(reply.status, wire::ParseStatus::Complete);
    EXPECT_FALSE(session.deviceOpen());
    EXPECT_FALSE(device_.isOpen());
    // The refused read is logged as "frame" too, which shows that the device refused it and not
    // the session.
    EXPECT_EQ(ops(), (std::vector<std::string>{"open", "write", "read", "frame", "close"}));
}

TEST_F(SessionTest, PiecesAndPipelinesGiveTheSameAnswers) {
    // The same conversation, whole and byte by byte, on two identical cameras.
    const Bytes conversation =
        concat({hello(), control(registerRequest(true, 29, 64), 0),
                control(registerRequest(true, 30, 16), 0), control(registerRequest(true, 6, 1), 0),
                control({}, 1542, platform::kIoctlIdentity), readRequest(64 * 16 * 2),
                readRequest(100), closeRequest()});
    Bytes whole;
    {
        Session session(device_);
        EXPECT_EQ(feed(session, conversation, whole), Session::Step::Finish);
    }
    // The second run gets its own clock, log and camera, so registers and time left over from the
    // first run cannot make the answers differ.
    platform::VirtualClock clock;
    RequestLog log(clock);
    CameraDevice twin(Config{}, clock, &log);
    Bytes pieces;
    {
        Session session(twin);
        // Pieces of one byte split every header and payload at each possible place.
        EXPECT_EQ(feed(session, conversation, pieces, 1), Session::Step::Finish);
    }
    EXPECT_EQ(whole, pieces);

    // And the answers are what was asked: 8 + 4 replies, a full frame, then a 100-byte read.
    std::span<const std::uint8_t> rest(whole);
    ASSERT_EQ(wire::parseHelloReply(rest).status, wire::ParseStatus::Complete);
    rest = rest.subspan(wire::kHelloReplySize);
    // A reply is parsed against the request it answers, so this table must follow the order of the
    // conversation above.
    const wire::ReplyExpectation expected[] = {
        {wire::RequestKind::Control, 0},        {wire::RequestKind::Control, 0},
        {wire::RequestKind::Control, 0},        {wire::RequestKind::Control, 1542},
        {wire::RequestKind::Read, 64 * 16 * 2}, {wire::RequestKind::Read, 100},
        {wire::RequestKind::Close, 0}};
    const std::size_t lengths[] = {0, 0, 0, 1542, 64 * 16 * 2, 100, 0};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto reply = wire::parseReply(rest, expected[i]);
        ASSERT_EQ(reply.status, wire::ParseStatus::Complete) << i;
        EXPECT_TRUE(reply.message.ok) << i;
        EXPECT_EQ(reply.message.data.size(), lengths[i]) << i;
        // Moves on by what the parser used. An empty rest after the loop proves that no stray
        // bytes follow the close reply.
        rest = rest.subspan(reply.consumed);
    }
    EXPECT_TRUE(rest.empty());
}

TEST_F(SessionTest, MalformedHelloIsRefusedWithoutOpening) {
    Session session(device_);
    Bytes replies;
    // Eight bytes that do not form a valid hello. The peer still gets a Refused reply, so the step
    // is Finish and not Drop.
    EXPECT_EQ(feed(session, Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'}, replies),
              Session::Step::Finish);
    const auto answer = wire::parseHelloReply(replies);
    ASSERT_EQ(answer.status, wire::ParseStatus::Complete);
    EXPECT_EQ(answer.message.status, wire::HelloStatus::Refused);
    EXPECT_STRNE(session.error(), "");
    EXPECT_TRUE(ops().empty());  // the device never saw it
}

TEST_F(SessionTest, MalformedRequestDropsTheClientAndClosesTheDevice) {
    Session session(device_);
    Bytes replies;
    feed(session, hello(), replies);
    replies.clear();
    // A control request announcing 1 MiB of input is refused on its header alone.
    Bytes header(16);
    wire::storeLe32(header.data(), 1);
    wire::storeLe32(header.data() + 4, 0x22E000);
    wire::storeLe32(header.data() + 8, 1u << 20);
    EXPECT_EQ(feed(session, header, replies), Session::Step::Drop);
    EXPECT_TRUE(replies.empty());
    EXPECT_FALSE(device_.isOpen());
    EXPECT_EQ(ops(), (std::vector<std::string>{"open", "close"}));
}

TEST_F(SessionTest, LostConnectionMidRequestClosesTheDevice) {
    {
        Session session(device_);
        Bytes replies;
        // The encoded request is longer than its 264 input bytes, so the first 100 bytes always
        // leave it unfinished.
        const Bytes upload = control(Bytes(264, 7), 0);
        feed(session, concat({hello(), Bytes(upload.begin(), upload.begin() + 100)}), replies);
        EXPECT_TRUE(device_.isOpen());
        // The device must be closed by end() itself, which is why it is checked while the session
        // object still exists.
        session.end();
        EXPECT_FALSE(device_.isOpen());
    }
    // The next client gets the device.
    Session next(device_);
    Bytes replies;
    feed(next, hello(), replies);
    EXPECT_TRUE(next.deviceOpen());
    // There is no "write" entry, so the half-received upload never reached the device. The last
    // "open" has no "close" because `next` is still alive.
    EXPECT_EQ(ops(), (std::vector<std::string>{"open", "close", "open"}));
}

class RefusingSessionTest : public SessionTest {
  protected:
    RefusingSessionTest() : SessionTest(openRefused()) {}
    // Static because it runs to build the argument for the base constructor, before any part of
    // the fixture exists.
    static Faults openRefused() {
        Faults f;
        f.openFails = true;
        return f;
    }
};

TEST_F(RefusingSessionTest, RefusedOpenIsAnsweredRefused) {
    Session session(device_);
    Bytes replies;
    // The hello is well formed here, so the refusal comes from the device failing to open.
    EXPECT_EQ(feed(session, hello(), replies), Session::Step::Finish);
    const auto answer = wire::parseHelloReply(replies);
    ASSERT_EQ(answer.status, wire::ParseStatus::Complete);
    EXPECT_EQ(answer.message.status, wire::HelloStatus::Refused);
    EXPECT_FALSE(session.deviceOpen());
    EXPECT_STREQ(session.error(), "");  // not a protocol error
}

}  // namespace
}  // namespace korvane::sim::daemon

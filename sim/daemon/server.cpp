// The simulator's daemon: one client's session on the device wire, and the socket server.
#include "sim/daemon/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/socket_io.h"

namespace korvane::sim::daemon {

namespace wire = platform::wire;
namespace sockio = platform::sockio;
using sockio::IoResult;

// ---------------------------------------------------------------------------------------------
// Session

Session::Session(CameraDevice& device) : device_(device) {
    // Room for one header plus the largest control input up front, so a single request of that
    // size fits without reallocating while it arrives in pieces.
    pending_.reserve(wire::kRequestHeaderSize + wire::kMaxControlInput);
}

// A session destroyed while it still has the device open must close it, otherwise the next client
// would meet a device that was never released.
Session::~Session() {
    end();
}

// Only appends. Nothing is parsed until step() runs, so a message split over several receives is
// put together here.
void Session::receive(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// May be called repeatedly: a close request, a protocol error and the destructor can all reach it
// for the same session. The open_ flag makes sure the device is closed once, and only by the
// session that opened it.
void Session::end() {
    if (open_) {
        open_ = false;
        device_.close();
    }
    state_ = State::Done;
}

// Handles at most one message per call, and the state decides how the front of the buffer is read:
// first a hello, then requests. The caller keeps stepping while it gets Replied, since more
// complete messages may be buffered behind the one just served.
Session::Step Session::step(std::vector<std::uint8_t>& out) {
    if (state_ == State::Done) {
        pending_.clear();  // nothing is served after the close
        return Step::Finish;
    }
    if (state_ == State::AwaitHello) {
        const auto hello = wire::parseHello(pending_);
        if (hello.status == wire::ParseStatus::NeedMore) {
            return Step::Idle;
        }
        if (hello.status == wire::ParseStatus::Malformed) {
            pending_.clear();
            // Whatever spoke to us is told no, so a client of another version fails cleanly.
            const auto answer = wire::encodeHelloReply(wire::HelloStatus::Refused);
            out.insert(out.end(), answer.begin(), answer.end());
            // A non-empty error makes pumpClient() report the client. The device was not opened
            // yet, so there is nothing to close on this path.
            error_ = hello.error;
            state_ = State::Done;
            return Step::Finish;
        }
        // A request sent right behind the hello stays buffered and is served next.
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(hello.consumed));
        // The device is opened only after a valid hello, so a connection that stays silent or
        // speaks something else does not touch it.
        if (device_.open()) {
            open_ = true;
            state_ = State::Serving;
            const auto answer = wire::encodeHelloReply(wire::HelloStatus::Accepted);
            out.insert(out.end(), answer.begin(), answer.end());
            return Step::Replied;
        }
        // The hello was fine but the device would not open. error_ stays empty, so the connection
        // ends after this reply without a diagnostic.
        const auto answer = wire::encodeHelloReply(wire::HelloStatus::Refused);
        out.insert(out.end(), answer.begin(), answer.end());
        state_ = State::Done;
        return Step::Finish;
    }

    const auto parsed = wire::parseRequest(pending_);
    if (parsed.status == wire::ParseStatus::NeedMore) {
        return Step::Idle;
    }
    if (parsed.status == wire::ParseStatus::Malformed) {
        error_ = parsed.error;
        pending_.clear();
        // Closes the device now instead of waiting for the connection to be torn down, and moves
        // to Done so that later bytes are discarded.
        end();
        return Step::Drop;
    }
    // The request's bytes are erased only after it has been handled, so whatever the parsed
    // message refers to inside pending_ is still there while the device uses it.
    const Step result = handleRequest(parsed.message, out);
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
    return result;
}

// Runs one parsed request against the device and appends its reply. A request the device refuses
// is still Replied, with ok false in the header: only malformed bytes or a close end the session.
Session::Step Session::handleRequest(const wire::Request& request, std::vector<std::uint8_t>& out) {
    switch (request.kind) {
        case wire::RequestKind::Control: {
            controlOut_.resize(request.outCapacity);  // bounded by the parser
            std::uint32_t returned = 0;
            const bool ok = device_.control(request.code, request.input, controlOut_, returned);
            // The device reports how much it wrote. The clamp keeps first(returned) inside the
            // buffer even if that count exceeds what the client asked for.
            returned = std::min(returned, request.outCapacity);
            wire::appendReply(out, wire::RequestKind::Control, ok,
                              std::span(controlOut_).first(returned));
            return Step::Replied;
        }
        case wire::RequestKind::Read: {
            // The frame goes straight behind its header in `out`, which keeps its capacity
            // from frame to frame.
            const std::size_t at = out.size();
            // Grown to the largest possible reply first, then cut back. For a 640x480 frame at two
            // bytes per pixel, 614400 bytes are reserved behind the header, and the device writes
            // there directly with no second copy.
            out.resize(at + wire::kReplyHeaderSize + request.asked);  // bounded by the parser
            std::uint32_t got = 0;
            const bool ok = device_.read(
                std::span(out).subspan(at + wire::kReplyHeaderSize, request.asked), got);
            got = std::min(got, request.asked);
            // Failed reads do not count, so the drop-after-frames limit is measured in frames that
            // were really produced.
            if (ok) {
                ++frames_;
            }
            // Cuts off what the device did not fill: if 100 bytes came back for a larger request,
            // the reply is the header plus 100 bytes.
            out.resize(at + wire::kReplyHeaderSize + got);
            // Written last because the header carries the result and the length, which are known
            // only once the read has returned.
            const auto header = wire::encodeReplyHeader(wire::RequestKind::Read, ok, got);
            std::copy(header.begin(), header.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
            return Step::Replied;
        }
        case wire::RequestKind::Close:
            // The device is closed before the reply is built, so a client that sees the
            // acknowledgement knows the close has already happened.
            end();
            wire::appendReply(out, wire::RequestKind::Close, true, {});
            return Step::Finish;
    }
    return Step::Drop;
}

// ---------------------------------------------------------------------------------------------
// Server

namespace {
constexpr std::size_t kChunk = 64 * 1024;

// Takes the descriptor by reference and sets it to -1, so closing twice does nothing and cannot
// hit an unrelated file that has been given the same number since.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
}  // namespace

// The client that has the device, or is about to get it once its hello is accepted. Destroying it
// is the one way a client leaves: the destructor body closes the socket, then the session member
// is destroyed and closes the device.
struct Server::Connection {
    int fd = -1;
    sockio::Deadline helloDeadline;
    Session session;
    Connection(int f, sockio::Deadline d, CameraDevice& device)
        : fd(f), helloDeadline(d), session(device) {}
    ~Connection() { closeFd(fd); }
};

// A connection that arrived while another client has the device: it is told "busy" once its
// handshake is in.
struct Server::Waiting {
    // A plain number with no owning destructor: entries are copied and moved within the vector, so
    // the code that removes one must close the descriptor or hand it on.
    int fd = -1;
    sockio::Deadline deadline;
    // Keeps a partly received hello, so that it can be passed to the session if this connection is
    // given the device.
    std::array<std::uint8_t, wire::kHelloSize> hello{};
    std::size_t have = 0;
};

Server::Server(CameraDevice& device, ServerOptions options)
    : device_(device), options_(std::move(options)) {
    int pipeFds[2];
    // Non-blocking on both ends: the writer may be a signal handler that must not stall, and the
    // reader drains until the pipe is empty. If creation fails both ends stay -1 and listen()
    // refuses to start.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
    }
    chunk_.resize(kChunk);
}

Server::~Server() {
    closeAll();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

// Checks the path, clears away a dead socket file, then binds and listens. A failure returns false
// with the reason in error and leaves no listening socket behind.
bool Server::listen(std::string& error) {
    const std::string& path = options_.socketPath;
    sockaddr_un address{};
    socklen_t length = 0;
    if (!sockio::makeAddress(path, address, length)) {
        error = "socket path is too long (at most " + std::to_string(sizeof address.sun_path - 1) +
                " bytes): " + path;
        return false;
    }
    if (wakeRead_ < 0) {
        error = std::string("cannot create the wake-up pipe: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link counts as something other than a socket
    // and is left alone.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket; not replacing it";
            return false;
        }
        std::string connectError;
        int connectErrno = 0;
        // Connecting is the test for life. A running daemon sees this probe as a client that
        // leaves without a handshake.
        const int probe = sockio::connectTo(path, connectError, &connectErrno);
        if (probe >= 0) {
            ::close(probe);
            error = "another daemon is already serving " + path;
            return false;
        }
        // Only a refused connection shows that nobody listens. After another failure, such as
        // missing permission, the file may belong to a live daemon and must stay.
        if (connectErrno != ECONNREFUSED) {
            error = "cannot tell whether " + path + " is in use: " + connectError;
            return false;
        }
        // A socket file left behind by a daemon that died: nobody answers, so it is replaced.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove the stale socket " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    listen_ = sockio::newStreamSocket();
    if (listen_ < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(listen_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // Saved because closing the descriptor may overwrite errno before the message is built.
        // EADDRINUSE is possible here despite the check above, if another daemon bound the path in
        // between.
        const int e = errno;
        closeFd(listen_);
        error = e == EADDRINUSE ? "another daemon is already serving " + path
                                : "cannot create the socket " + path + ": " + std::strerror(e);
        return false;
    }
    // Remembers the identity of the file bind() just created, so closeAll() can tell it from one
    // that later appears under the same name.
    if (::lstat(path.c_str(), &st) == 0) {
        ownsSocketFile_ = true;
        socketDev_ = st.st_dev;
        socketIno_ = st.st_ino;
    }
    if (::listen(listen_, 8) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        // The message is built first, while errno still belongs to listen(). closeAll() then also
        // removes the socket file.
        closeAll();
        return false;
    }
    return true;
}

void Server::stop() {
    // The flag is set before the byte is written, so a loop woken by the byte is sure to see it. A
    // failed write on a full pipe does no harm: the bytes already in it wake the loop.
    stopping_.store(true);
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
    }
}

void Server::pullClient() {
    // Same order as in stop(): flag first, then the wake-up. The client itself is dropped by
    // run(), on the loop's own thread.
    pullRequested_.store(true);
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
    }
}

// One turn expires late handshakes, hands a free device to a waiting connection, polls, then
// serves in a fixed order: stop, pull, client, waiting connections, new connections. A slow frame
// read or send holds up the whole loop, so stop and pull requests take effect after it.
void Server::run(std::ostream* diagnostics) {
    std::vector<pollfd> fds;
    while (!stopping_.load() && listen_ >= 0) {
        const auto now = std::chrono::steady_clock::now();
        // Connections that never finish their handshake are not kept.
        if (client_ && !client_->session.handshakeDone() && now >= client_->helloDeadline) {
            dropClient(diagnostics, "no handshake in time");
        }
        // The predicate closes the descriptor itself, since erasing a Waiting entry does not.
        std::erase_if(waiting_, [&](Waiting& w) {
            if (now >= w.deadline) {
                closeFd(w.fd);
                return true;
            }
            return false;
        });

        // The device is free: the longest-waiting connection that has not been answered yet
        // gets it.
        if (!client_ && !waiting_.empty()) {
            // Starts the turn over, because the promoted connection may already be gone again and
            // the poll set must match the new state.
            promoteWaiting(diagnostics);
            continue;
        }

        fds.clear();
        // Fixed layout that the code below relies on: 0 is the wake-up pipe, 1 the listening
        // socket, then the client if there is one, then the waiting connections in their order.
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        // Records the layout of fds, since client_ may be reset while its events are served and
        // the indices must still add up.
        const bool hadClient = client_ != nullptr;
        if (hadClient) {
            fds.push_back({client_->fd, POLLIN, 0});
        }
        for (const Waiting& w : waiting_) {
            fds.push_back({w.fd, POLLIN, 0});
        }
        // Wake up at least every 100 ms to expire handshakes.
        const int n = ::poll(fds.data(), fds.size(), 100);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            // Empties the pipe so that old wake-up bytes do not end the next poll at once. The
            // non-blocking read returns -1 when nothing is left.
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (stopping_.load()) {
            break;
        }
        // The exchange comes first on purpose: a pull that arrives with no client present is used
        // up here and does not strike the next one.
        if (pullRequested_.exchange(false) && client_) {
            // Nothing more of what this client sent is served: the device is gone.
            dropClient(diagnostics, "the device was pulled");
            continue;
        }
        std::size_t next = 2;
        if (hadClient) {
            if (fds[next].revents != 0 && client_) {
                serveClient(diagnostics);
            }
            ++next;
        }
        // Indices of waiting connections shift as they are answered; go from the back. When the
        // client has just left, they are not told "busy": the device goes to the first of them.
        const std::size_t waitingPolled = client_ ? fds.size() - next : 0;
        for (std::size_t i = waitingPolled; i-- > 0;) {
            if (i < waiting_.size() && fds[next + i].revents != 0) {
                answerWaiting(i);
            }
        }
        // Accepting comes last because it can append to waiting_, whose entries up to here must
        // match the ones that were polled.
        if (fds[1].revents != 0) {
            acceptAll();
        }
    }
    // Reached after a stop request and also when poll fails, so the socket file goes away in both
    // cases.
    closeAll();
}

// Accepts until the queue is empty. The first connection takes a free client slot, later ones
// queue up, and those beyond maxWaiting are closed without an answer.
void Server::acceptAll() {
    for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;  // EAGAIN: no more; other errors: try again at the next wake-up
        }
        const auto deadline = sockio::deadlineAfter(options_.ioTimeout);
        if (!client_) {
            client_ = std::make_unique<Connection>(fd, deadline, device_);
        } else if (waiting_.size() < options_.maxWaiting) {
            waiting_.push_back(Waiting{fd, deadline, {}, 0});
        } else {
            ::close(fd);
        }
    }
}

// Reads no more than the rest of the hello. A partial one leaves the entry in place for a later
// turn; a complete one is answered Busy, a malformed one Refused. End of stream or a real error
// removes the entry without an answer.
void Server::answerWaiting(std::size_t index) {
    Waiting& w = waiting_[index];
    const ssize_t r = ::recv(w.fd, w.hello.data() + w.have, w.hello.size() - w.have, 0);
    bool done = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (r > 0) {
        w.have += static_cast<std::size_t>(r);
        const auto hello = wire::parseHello(std::span(w.hello).first(w.have));
        if (hello.status != wire::ParseStatus::NeedMore) {
            const auto answer = wire::encodeHelloReply(hello.status == wire::ParseStatus::Complete
                                                           ? wire::HelloStatus::Busy
                                                           : wire::HelloStatus::Refused);
            (void)sockio::sendAll(w.fd, answer, sockio::deadlineAfter(options_.ioTimeout));
            done = true;
        }
    }
    if (done) {
        closeFd(w.fd);
        // Shifts the entries behind it and invalidates w, so this must be the last use. The caller
        // walks from the back for the same reason.
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void Server::promoteWaiting(std::ostream* diagnostics) {
    // Copied before the erase destroys the entry. The descriptor now belongs to the new Connection
    // and must not be closed here.
    Waiting w = waiting_.front();
    waiting_.erase(waiting_.begin());
    client_ =
        std::make_unique<Connection>(w.fd, sockio::deadlineAfter(options_.ioTimeout), device_);
    // Bytes already taken from the socket will not be reported by poll again, so the session has
    // to get them now. The handshake deadline starts afresh as well.
    client_->session.receive(std::span(w.hello).first(w.have));
    pumpClient(diagnostics);
}

// Takes one chunk from the client and serves what it completes. End of stream and errors drop the
// client without a diagnostic.
void Server::serveClient(std::ostream* diagnostics) {
    std::size_t got = 0;
    // Readable now, so this does not wait; a deadline in the past only guards against surprises.
    const IoResult io = sockio::recvSome(client_->fd, chunk_, sockio::deadlineAfter({}), got);
    if (io == IoResult::Timeout) {
        return;
    }
    if (io != IoResult::Ok) {
        // The client went away, possibly in the middle of a request: the device is closed and
        // the next client may come.
        client_.reset();
        return;
    }
    client_->session.receive(std::span(chunk_).first(got));
    pumpClient(diagnostics);
}

// Steps the session until it needs more bytes, sending each reply before the next request is
// handled. The session lives inside client_, so once client_ has been reset the function must
// return without touching it.
void Server::pumpClient(std::ostream* diagnostics) {
    Session& session = client_->session;
    for (;;) {
        out_.clear();
        const Session::Step step = session.step(out_);
        if (!out_.empty()) {
            const IoResult sent =
                sockio::sendAll(client_->fd, out_, sockio::deadlineAfter(options_.ioTimeout));
            if (sent != IoResult::Ok) {
                // A client that simply went away gives a null reason, which dropClient() treats as
                // nothing to report.
                dropClient(diagnostics, sent == IoResult::Timeout
                                            ? "the client did not take its reply in time"
                                            : nullptr);
                return;
            }
        }
        // Tested after the send, so with a limit of 3 the third frame still reaches the client
        // before its connection closes. dropDone_ belongs to the server, so later clients are
        // spared.
        if (options_.dropAfterFrames != 0 && !dropDone_ &&
            session.framesServed() >= options_.dropAfterFrames) {
            dropDone_ = true;
            dropClient(diagnostics, "the device disappeared (--drop-after-frames)");
            return;
        }
        switch (step) {
            case Session::Step::Idle:
                return;
            case Session::Step::Replied:
                continue;
            case Session::Step::Finish:
                // Finish has two meanings: an orderly end with an empty error, which stays silent,
                // and a malformed hello, whose reason is reported after the refusal was sent.
                if (*session.error() != '\0') {
                    dropClient(diagnostics, session.error());
                } else {
                    client_.reset();
                }
                return;
            case Session::Step::Drop:
                dropClient(diagnostics, session.error());
                return;
        }
    }
}

void Server::dropClient(std::ostream* diagnostics, const char* why) {
    if (diagnostics != nullptr && why != nullptr) {
        *diagnostics << "korvane-camsim: dropped a client: " << why << std::endl;
    }
    // Comes after the message because the reason may be the session's own error(), and the session
    // dies here.
    client_.reset();
}

// Can run more than once, from a failed listen(), at the end of run() and in the destructor:
// descriptors become -1 and the ownership flag is cleared, so later calls find nothing to do.
void Server::closeAll() {
    client_.reset();
    for (Waiting& w : waiting_) {
        closeFd(w.fd);
    }
    waiting_.clear();
    closeFd(listen_);
    if (ownsSocketFile_) {
        ownsSocketFile_ = false;
        // Only our own socket file is removed, never one a successor put in its place.
        struct stat st {};
        // Device and inode numbers together identify the file. If another daemon has replaced it,
        // they differ and the file stays.
        if (::lstat(options_.socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_dev) == socketDev_ &&
            static_cast<std::uint64_t>(st.st_ino) == socketIno_) {
            ::unlink(options_.socketPath.c_str());
        }
    }
}

}  // namespace korvane::sim::daemon

// The simulator's daemon: one client's session on the device wire, and the socket server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/device_wire.h"
#include "sim/camera_device.h"

namespace korvane::sim::daemon {

// One client's conversation with the simulated device, free of sockets: the handshake, the
// requests and the close. Bytes come in through receive(); step() handles the next complete
// message and appends its reply to `out`. The device is opened by an accepted handshake and
// closed by a close request, by a protocol error or when the session ends (connection lost).
class Session {
  public:
    enum class Step {
        Idle,     // no complete message is buffered: receive more bytes
        Replied,  // one message was handled (its reply, if any, is in `out`); step again
        Finish,   // send `out`, then close the connection
        Drop,     // protocol error: close the connection without a reply (see error())
    };

    explicit Session(CameraDevice& device);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Buffers received bytes. The caller steps until Idle before receiving more, so the buffer
    // holds at most one chunk plus one incomplete message.
    void receive(std::span<const std::uint8_t> bytes);
    Step step(std::vector<std::uint8_t>& out);

    // The connection is gone: closes the device if this session opened it.
    void end();

    bool deviceOpen() const { return open_; }
    // Frames delivered to this client (frame reads that succeeded).
    std::uint64_t framesServed() const { return frames_; }
    bool handshakeDone() const { return state_ != State::AwaitHello; }
    // Why the session was dropped ("" otherwise).
    const char* error() const { return error_; }

  private:
    enum class State { AwaitHello, Serving, Done };

    Step handleRequest(const platform::wire::Request& request, std::vector<std::uint8_t>& out);

    CameraDevice& device_;
    State state_ = State::AwaitHello;
    bool open_ = false;
    const char* error_ = "";
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> controlOut_;
};

struct ServerOptions {
    std::string socketPath;
    // A client must take each reply, and a new connection must send its handshake, within this.
    std::chrono::milliseconds ioTimeout{5000};
    // Connections that wait for their "busy" answer at the same time; more are closed at once.
    std::size_t maxWaiting = 16;
    // Non-zero: the device disappears once, right after delivering this many frames to a
    // client; that client's connection is closed, and the next connection finds the device
    // back.
    std::uint64_t dropAfterFrames = 0;
};

// The device daemon: serves the device on a Unix-domain socket to one client at a time; a
// client that connects meanwhile is told "busy". Single-threaded; a frame read blocks the loop
// until the frame is due, as the driver would block its caller.
class Server {
  public:
    Server(CameraDevice& device, ServerOptions options);
    ~Server();  // closes every connection and removes the socket file if it is still ours
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Creates the socket file. Replaces a stale socket file nobody answers on; refuses (false,
    // with a sentence in `error`) when a live daemon serves the path or the path is something
    // other than a socket.
    bool listen(std::string& error);

    // Serves until stop() is called. Messages about dropped clients go to `diagnostics`
    // (nullptr: silent).
    void run(std::ostream* diagnostics = nullptr);

    // Ends run() soon; safe to call from a signal handler or another thread.
    void stop();

    // The device disappears for the present client: its connection is closed soon, as if the
    // camera had been unplugged; the next connection finds the device back. Safe to call from
    // a signal handler or another thread.
    void pullClient();

    const std::string& socketPath() const { return options_.socketPath; }

  private:
    struct Connection;
    struct Waiting;

    void acceptAll();
    void serveClient(std::ostream* diagnostics);
    void pumpClient(std::ostream* diagnostics);
    void promoteWaiting(std::ostream* diagnostics);
    void answerWaiting(std::size_t index);
    void dropClient(std::ostream* diagnostics, const char* why);
    void closeAll();

    CameraDevice& device_;
    ServerOptions options_;
    int listen_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> pullRequested_{false};
    bool dropDone_ = false;
    bool ownsSocketFile_ = false;
    std::uint64_t socketDev_ = 0;
    std::uint64_t socketIno_ = 0;
    std::unique_ptr<Connection> client_;
    std::vector<Waiting> waiting_;
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> out_;
};

}  // namespace korvane::sim::daemon

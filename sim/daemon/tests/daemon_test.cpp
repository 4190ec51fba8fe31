// The socket transport end to end: the station's SocketDeviceBus against the built korvane-camsim
// running as a process of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_wire.h"
#include "platform/little_endian.h"
#include "platform/socket_device.h"
#include "platform/socket_io.h"
#include "sim/camera_device.h"
#include "testsupport/reference_jpeg.h"
#include "testsupport/temp_dir.h"

// Starts the built simulator as a child process for the tests and talks to it through its socket,
// as the station would. The fixture gives a test its own directory, launches daemons in it and
// opens devices on the socket there; small helpers turn register numbers into control requests and
// frames into byte vectors. Where a test has to break the protocol, it uses a raw connection
// instead. What the daemon did is judged from its replies, its exit code, its standard error and
// its request log.
extern char** environ;

namespace korvane::sim {
namespace {

namespace wire = platform::wire;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

using testsupport::TempDir;

// A file that cannot be opened gives an empty string, so a missing log or error file shows up as a
// failed comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// One korvane-camsim process with its standard output on a pipe and its standard error in a
// file.
class Daemon {
  public:
    // Throws if the process cannot be started. A bad option or a refused start is not an
    // exception: it appears later through waitExit() and errors().
    Daemon(std::vector<std::string> args, const std::string& stderrPath) : stderrPath_(stderrPath) {
        int pipeFds[2];
        // Close-on-exec keeps both pipe ends out of the child, apart from the copy made as its
        // descriptor 1. A write end left open elsewhere would keep end of file from showing up
        // when the daemon exits.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        stdout_ = pipeFds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // A file rather than a second pipe: the daemon cannot block on messages nobody reads, and
        // a test can look at them while it is still running.
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        args.insert(args.begin(), KORVANE_CAMSIM_PATH);
        // Holds pointers into the strings of args, so args must not change from here until the
        // spawn has returned.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        // The argument list must end with a null pointer, which is how the new program finds its
        // end.
        argv.push_back(nullptr);
        const int rc =
            ::posix_spawn(&pid_, KORVANE_CAMSIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " KORVANE_CAMSIM_PATH);
        }
    }
    ~Daemon() {
        // Skipped once waitExit() has collected the process, since its number may then belong to
        // another one. Otherwise the daemon is killed and reaped, so a failed assertion leaves no
        // process behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Reads standard output until the ready line; nothing if the daemon ends (or stays silent
    // for 20 s) first.
    std::optional<std::string> waitReady() {
        // One deadline for the whole wait. Lines that arrive but are not the ready line do not
        // extend it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            const auto nl = output_.find('\n');
            if (nl != std::string::npos) {
                std::string line = output_.substr(0, nl);
                output_.erase(0, nl + 1);
                // rfind with position 0 only tests the start of the line. The rest of the line,
                // returned below, is the socket path being served.
                if (line.rfind("korvane-camsim: serving ", 0) == 0) {
                    return line.substr(std::string("korvane-camsim: serving ").size());
                }
                // Other lines are dropped, and the buffer is searched again before more is read,
                // since one read may deliver several lines.
                continue;
            }
            if (!readSome(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Everything the daemon writes on standard output until it closes it.
    std::string allOutput() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // readSome() returns false at end of file, which comes when the daemon has closed its
        // output, or at the deadline.
        while (readSome(deadline)) {
        }
        return output_;
    }

    // The exit code, 128 + the signal that ended it, or -1 when it is still running after 20 s.
    int waitExit() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Polls without blocking so that a daemon that hangs fails the test after 20 seconds
            // instead of stopping the whole run.
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // A daemon ended by SIGKILL, signal 9, gives 137, the number a shell would show.
                // Clearing pid_ above tells the destructor there is nothing left to kill.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    void signal(int sig) { ::kill(pid_, sig); }
    std::string errors() const { return readFile(stderrPath_); }

  private:
    // Waits for output until the deadline and appends up to 512 bytes to output_. False covers the
    // deadline, an error and end of file alike, so callers simply stop.
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        // Worked out again for each call, so several short reads together cannot exceed the
        // caller's deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{stdout_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[512];
        const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string stderrPath_;
    std::string output_;
};

// Register requests as the camera link sends them.
Bytes header(std::uint16_t direction, std::uint16_t value, std::uint16_t reg) {
    Bytes in(8);
    platform::storeLe16(in.data(), direction);
    platform::storeLe16(in.data() + 2, direction == 1 ? 0x60 : 0x61);
    platform::storeLe16(in.data() + 4, value);
    platform::storeLe16(in.data() + 6, reg);
    return in;
}

// True only if the daemon answered and the device accepted the write. No output buffer is given
// because a write returns no data.
bool writeReg(platform::Device& d, std::uint16_t reg, std::uint16_t value) {
    std::uint32_t n = 0;
    return d.control(platform::kIoctlRegister, header(1, value, reg), {}, n);
}

// Empty when the request fails, when the connection is gone or when the answer is not exactly two
// bytes, so a test can tell a refusal from a register that holds 0.
std::optional<std::uint16_t> readReg(platform::Device& d, std::uint16_t reg) {
    std::array<std::uint8_t, 2> out{};
    std::uint32_t n = 0;
    if (!d.control(platform::kIoctlRegister, header(0, 0, reg), out, n) || n != 2) {
        return std::nullopt;
    }
    return platform::loadLe16(out.data());
}

// A head command as the station sends it: A, B, then the code; the answers left in A and B.
std::pair<std::optional<std::uint16_t>, std::optional<std::uint16_t>> command(platform::Device& d,
                                                                              std::uint16_t code,
                                                                              std::uint16_t a = 0,
                                                                              std::uint16_t b = 0) {
    // Both arguments must be in their registers before the code goes to register 7, as that write
    // is what sets the command off. If one write is refused, the rest are skipped and both answers
    // are empty.
    if (!writeReg(d, 26, a) || !writeReg(d, 4, b) || !writeReg(d, 7, code)) {
        return {};
    }
    // A braced list is evaluated from left to right, so register 26 is read before register 4.
    return {readReg(d, 26), readReg(d, 4)};
}

bool startStream(platform::Device& d, std::uint16_t w, std::uint16_t h, bool jpeg) {
    // Stops the stream, sets width, height and format, then starts it again. These are five
    // writes, and the log test counts them. The first refusal ends the chain, and the stream is
    // then not started.
    return writeReg(d, 6, 0) && writeReg(d, 29, w) && writeReg(d, 30, h) &&
           writeReg(d, 10, jpeg ? 16 : 0) && writeReg(d, 6, 1);
}

// Asks for capacity bytes and shrinks the result to what arrived, so a short frame shows in its
// size. An empty optional means the read itself failed.
std::optional<Bytes> readFrame(platform::Device& d, std::size_t capacity) {
    Bytes frame(capacity);
    std::uint32_t got = 0;
    if (!d.read(frame, got)) {
        return std::nullopt;
    }
    frame.resize(got);
    return frame;
}

// Decodes with libjpeg-turbo, treating every warning as an error. Returns width and height.
std::optional<std::pair<int, int>> decodeJpeg(const Bytes& jpeg) {
    // A picture that decodes with warnings counts as broken too, which is how a damaged but still
    // readable JPEG is noticed.
    const auto picture = testsupport::referenceDecode(jpeg);
    if (!picture || picture->warnings != 0) {
        return std::nullopt;
    }
    return std::make_pair(picture->width, picture->height);
}

// Picks the op value from each line of the log by plain text search, in file order.
std::vector<std::string> logOps(const std::string& path) {
    std::vector<std::string> ops;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("\"op\":\"");
        if (at == std::string::npos) {
            // A line without an op still takes a place in the list, so an unexpected entry breaks
            // the comparison instead of vanishing.
            ops.push_back("?");
            continue;
        }
        // Skips the six characters of the search text. For a line holding \"op\":\"read\" this
        // lands on the r, and the closing quote ends the word.
        const auto from = at + 6;
        ops.push_back(line.substr(from, line.find('"', from) - from));
    }
    return ops;
}

// A raw connection that speaks the wire by hand, to misbehave.
class RawClient {
  public:
    // Only connects. The hello is left to the test, so it can be delayed, sent correctly or
    // replaced by something else.
    explicit RawClient(const std::string& path) {
        std::string error;
        fd_ = platform::sockio::connectTo(path, error);
    }
    ~RawClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool send(const Bytes& b) {
        return platform::sockio::sendAll(fd_, b, platform::sockio::deadlineAfter(5s)) ==
               platform::sockio::IoResult::Ok;
    }
    // Returns exactly n bytes or nothing. A connection closed early and five seconds of silence
    // both give an empty result.
    std::optional<Bytes> receive(std::size_t n) {
        Bytes b(n);
        if (platform::sockio::recvExact(fd_, b, platform::sockio::deadlineAfter(5s)) !=
            platform::sockio::IoResult::Ok) {
            return std::nullopt;
        }
        return b;
    }
    // Sends a correct hello and is true only if the answer is Accepted. Busy, Refused and a closed
    // connection all give false.
    bool handshake() {
        const auto h = wire::encodeHello();
        if (!send(Bytes(h.begin(), h.end()))) {
            return false;
        }
        const auto answer = receive(wire::kHelloReplySize);
        return answer &&
               wire::parseHelloReply(*answer).message.status == wire::HelloStatus::Accepted;
    }
    // Checks only that a reply header came back, not that the write was accepted. With an output
    // capacity of 0 there is no data behind the header, so the next reply starts cleanly.
    bool writeReg(std::uint16_t reg, std::uint16_t value) {
        Bytes request;
        wire::appendControlRequest(request, platform::kIoctlRegister, header(1, value, reg), 0);
        return send(request) && receive(wire::kReplyHeaderSize).has_value();
    }

  private:
    int fd_ = -1;
};

// Shared base of the tests. Each test gets a fresh directory, so sockets, logs and error files of
// one test cannot disturb another.
class CamsimTest : public ::testing::Test {
  protected:
    std::string deviceDir() const { return root_.file("dev"); }
    std::string socketPath() const { return deviceDir() + "/camera0"; }
    std::string logPath() const { return root_.file("requests.jsonl"); }

    // Starts a daemon on this test's device directory and waits until it serves.
    std::unique_ptr<Daemon> start(std::vector<std::string> args = {}) {
        auto daemon = launch(std::move(args));
        // Waiting for the ready line means the socket accepts connections when start() returns, so
        // tests need no retries when they open the device.
        const auto served = daemon->waitReady();
        EXPECT_EQ(served, socketPath()) << daemon->errors();
        // If the daemon did not come up, null is returned and the Daemon object is destroyed here,
        // which kills the process. Callers check the result before using it.
        return served ? std::move(daemon) : nullptr;
    }
    // Starts a process without waiting for it, for runs that are expected to fail or end by
    // themselves.
    std::unique_ptr<Daemon> launch(std::vector<std::string> args) {
        // Goes in front, so the options of a test follow the common one.
        args.insert(args.begin(), {"--device-dir", deviceDir()});
        // The counter gives each process its own error file. Two daemons in one test would
        // otherwise truncate and mix each other's messages.
        return std::make_unique<Daemon>(std::move(args),
                                        root_.file("stderr-" + std::to_string(++launched_)));
    }

    std::unique_ptr<platform::Device> open(std::string* error = nullptr) {
        // The bus lives only for this call, while the returned device goes on being used by the
        // test. That is why the error text is copied out before returning.
        platform::SocketDeviceBus bus(deviceDir(), 5000ms);
        auto device = bus.open(socketPath());
        if (error != nullptr) {
            *error = bus.lastError();
        }
        return device;
    }

    TempDir root_;
    int launched_ = 0;
};

TEST_F(CamsimTest, ServesAWholeSessionAndLogsEveryRequestInOrder) {
    auto daemon = start({"--sensor", "800x600", "--fps", "200", "--log", logPath()});
    ASSERT_TRUE(daemon);
    platform::SocketDeviceBus bus(deviceDir());
    ASSERT_EQ(bus.firstInterface(), socketPath());
    auto device = bus.open(socketPath());
    ASSERT_NE(device, nullptr) << bus.lastError();

    // Identity record: 1542 bytes with the model text at offset 4 in UTF-16.
    Bytes identity(platform::kIdentitySize);
    // Receives the length of the identity answer here and of the upload answer further down.
    std::uint32_t n = 0;
    ASSERT_TRUE(device->control(platform::kIoctlIdentity, {}, identity, n));
    ASSERT_EQ(n, platform::kIdentitySize);
    const std::u16string model = Config{}.model;
    // Runs one step past the end of the model text to check that a zero follows it, so leftovers
    // behind the name would be caught.
    for (std::size_t i = 0; i <= model.size(); ++i) {
        const char16_t expected = i < model.size() ? model[i] : u'\0';
        ASSERT_EQ(wire::loadLe16(identity.data() + 4 + 2 * i), expected) << i;
    }

    EXPECT_EQ(readReg(*device, 33), 800);
    EXPECT_EQ(readReg(*device, 34), 600);
    // Written and read back: the value has to travel through two separate requests and be kept by
    // the device in between.
    EXPECT_TRUE(writeReg(*device, 1, 1));
    EXPECT_EQ(readReg(*device, 1), 1);
    // A register header with 256 table bytes behind it, 264 bytes in all. The log lists it as an
    // upload and not as a write.
    Bytes upload = header(1, 0, 13);
    for (int i = 0; i < 256; ++i) {
        upload.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_TRUE(device->control(platform::kIoctlRegister, upload, {}, n));

    // Uncompressed frames: YUY2 of the window, a picture rather than a flat fill.
    ASSERT_TRUE(startStream(*device, 320, 240, false));
    for (int i = 0; i < 2; ++i) {
        const auto frame = readFrame(*device, 320 * 240 * 2);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), 320u * 240u * 2u);
        // Marks which byte values occur. A flat YUY2 fill would show only a few, so more than 32
        // different ones means there is real picture content.
        std::array<bool, 256> seen{};
        for (std::uint8_t b : *frame) {
            seen[b] = true;
        }
        EXPECT_GT(std::count(seen.begin(), seen.end(), true), 32);
    }

    // Compressed frames: a JPEG of the window that libjpeg-turbo decodes without a warning.
    ASSERT_TRUE(startStream(*device, 320, 240, true));
    // Room for three bytes per pixel, more than the uncompressed frame of two. The reply is cut to
    // the real size of the JPEG.
    const auto jpeg = readFrame(*device, 320 * 240 * 3);
    ASSERT_TRUE(jpeg);
    ASSERT_GT(jpeg->size(), 4u);
    // FF D8 is the marker that starts a JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_EQ(decodeJpeg(*jpeg), std::make_pair(320, 240));

    device.reset();  // the close is logged before the daemon acknowledges it
    // Follows the calls above one for one: open, identity, two sensor reads, a write with its read
    // back, the table upload, five writes that start the stream, two frames, five writes for the
    // JPEG stream, its frame and the close. Adding a request above means adding its entry here.
    const std::vector<std::string> expected = {
        "open",  "identity", "read",  "read",  "write", "read",  "upload",
        "write", "write",    "write", "write", "write", "frame", "frame",
        "write", "write",    "write", "write", "write", "frame", "close"};
    EXPECT_EQ(logOps(logPath()), expected);
}

TEST_F(CamsimTest, KilledDaemonFailsTheReadInFlightAndEveryLaterRequest) {
    // At half a frame per second the second read waits two seconds for its frame: the daemon is
    // killed while the read is in flight.
    auto daemon = start({"--fps", "0.5"});
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(startStream(*device, 64, 48, false));
    // Takes the first frame so that the next read is the one that has to wait for the slow frame
    // rate.
    ASSERT_TRUE(readFrame(*device, 64 * 48 * 2));
    auto inFlight = std::async(std::launch::async, [&] { return readFrame(*device, 64 * 48 * 2); });
    // Gives the other thread time to send its request. It must stay well below the two seconds
    // after which the frame would arrive and the read would succeed.
    std::this_thread::sleep_for(300ms);
    daemon->signal(SIGKILL);
    // 137 shows that the signal ended the process, and that it did not exit by itself beforehand.
    EXPECT_EQ(daemon->waitExit(), 128 + SIGKILL);
    EXPECT_FALSE(inFlight.get());
    // The handle has to keep failing after the connection is lost, without blocking or recovering,
    // for frames and registers alike.
    EXPECT_FALSE(readFrame(*device, 64 * 48 * 2));
    EXPECT_FALSE(readReg(*device, 33));
}

TEST_F(CamsimTest, SecondClientIsBusyUntilTheFirstLeaves) {
    auto daemon = start();
    ASSERT_TRUE(daemon);
    auto first = open();
    ASSERT_NE(first, nullptr);
    std::string error;
    // The second open fails while the first device object lives, and the daemon's Busy answer must
    // reach the caller as readable text.
    EXPECT_EQ(open(&error), nullptr);
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    EXPECT_EQ(readReg(*first, 33), 1280);  // the first client is undisturbed
    // Destroying the device sends the close, which frees the daemon for the next client.
    first.reset();
    auto second = open(&error);
    ASSERT_NE(second, nullptr) << error;
    // 1024 is the height reported when no sensor option is given; the width is 1280.
    EXPECT_EQ(readReg(*second, 34), 1024);
}

TEST_F(CamsimTest, AConnectionWaitingWhenTheClientLeavesGetsTheDevice) {
    auto daemon = start();
    ASSERT_TRUE(daemon);
    auto first = open();
    ASSERT_NE(first, nullptr);
    RawClient next(socketPath());  // connected while the device is taken, handshake not yet sent
    // A full round trip with the first client makes the daemon's loop turn while the second
    // connection is already there.
    EXPECT_EQ(readReg(*first, 33), 1280);
    first.reset();
    // Accepted rather than Busy: a connection that has not sent its hello by the time the client
    // leaves can still have the device.
    EXPECT_TRUE(next.handshake());
}

// Runs the same test once per signal, with the signal number as the parameter.
class StopSignal : public CamsimTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, StopsCleanlyAndRemovesTheSocket) {
    auto daemon = start({"--log", logPath()});
    ASSERT_TRUE(daemon);
    // A client is connected on purpose, so the shutdown has to deal with an open device and not
    // just with an idle loop.
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(exists(socketPath()));
    daemon->signal(GetParam());
    // Exit code 0 means the signal was caught and the loop ended normally. Death by the signal
    // itself would give 128 plus its number.
    EXPECT_EQ(daemon->waitExit(), 0) << daemon->errors();
    EXPECT_FALSE(exists(socketPath()));
    // The test still holds its device object, but the daemon has closed the other end, so the
    // request fails.
    EXPECT_FALSE(readReg(*device, 33));
    // The client it had was closed on the way out.
    EXPECT_EQ(logOps(logPath()), (std::vector<std::string>{"open", "close"}));
}

INSTANTIATE_TEST_SUITE_P(CamsimTest, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

TEST_F(CamsimTest, RefusesToStartOverALiveSocket) {
    auto first = start();
    ASSERT_TRUE(first);
    // The second daemon finds the socket file and connects to it as a test. To the first daemon
    // this is a client that leaves at once, so it must get over that as well.
    auto second = launch({});
    EXPECT_EQ(second->waitReady(), std::nullopt);
    // Exit code 1 stands for a start that failed on its surroundings; wrong command lines give 2.
    EXPECT_EQ(second->waitExit(), 1);
    EXPECT_NE(second->errors().find("already serving " + socketPath()), std::string::npos)
        << second->errors();
    // The first daemon keeps its socket and serves on.
    auto device = open();
    // Shows that the refused daemon neither removed nor replaced the socket file on its way out.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(readReg(*device, 33), 1280);
}

TEST_F(CamsimTest, ReplacesAStaleSocket) {
    std::filesystem::create_directory(deviceDir());
    {
        sockaddr_un address{};
        socklen_t length = 0;
        ASSERT_TRUE(platform::sockio::makeAddress(socketPath(), address, length));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Bound but never put into listening state: the file exists and connecting to it is
        // refused, which is the same picture a crashed daemon leaves.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        ::close(fd);  // the file stays; nobody answers on it
    }
    auto daemon = start();
    ASSERT_TRUE(daemon);
    auto device = open();
    // Reaching a device at the old path shows that the file was replaced by a live socket.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(readReg(*device, 34), 1024);
}

// One reason for the daemon to refuse to start: how to set the scene, what to pass and which words
// the message must contain.
struct StartFailure {
    // Also used as the suffix of the generated test name, so it must be unique and consist of
    // letters, digits and the like.
    const char* name;
    // Runs before the daemon is launched, with the path of the device directory, which does not
    // exist yet at that point.
    std::function<void(const std::string& deviceDir)> prepare;
    std::vector<std::string> args;
    const char* errorContains;
    bool needsSuperuser = false;  // only the superuser can give a directory to another user
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StartFailure& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the normal fixture, so these cases get their own temporary directory too.
class StartRefused : public CamsimTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartRefused, ExitsWithAClearMessage) {
    const StartFailure& c = GetParam();
    // Skipped rather than failed for ordinary users, because prepare could not set up the case for
    // them.
    if (c.needsSuperuser && ::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    }
    c.prepare(deviceDir());
    auto daemon = launch(c.args);
    // No ready line may appear: a daemon that announces itself and then gives up would mislead
    // whoever waits for it.
    EXPECT_EQ(daemon->waitReady(), std::nullopt);
    EXPECT_EQ(daemon->waitExit(), 1);
    // The search is for part of the message only, so paths and surrounding wording can change
    // without breaking the case.
    EXPECT_NE(daemon->errors().find(c.errorContains), std::string::npos) << daemon->errors();
}

// The cases cover the device directory, the socket path and the log file. The overlong name alone
// has 120 characters, more than the 108 bytes a Unix socket address holds on Linux, so it fails
// wherever the temporary directory lies.
INSTANTIATE_TEST_SUITE_P(
    CamsimTest, StartRefused,
    ::testing::Values(StartFailure{"RegularFileInTheWay",
                                   [](const std::string& dir) {
                                       std::filesystem::create_directory(dir);
                                       // An ordinary file where the socket belongs. The daemon
                                       // must refuse here, as replacing it would destroy
                                       // somebody's data.
                                       std::ofstream(dir + "/camera0") << "keep me";
                                   },
                                   {},
                                   "is not a socket"},
                      StartFailure{
                          "DeviceDirIsAFile",
                          [](const std::string& dir) { std::ofstream(dir) << "not a directory"; },
                          {},
                          "not a directory"},
                      StartFailure{"DeviceDirOfAnotherUser",
                                   [](const std::string& dir) {
                                       std::filesystem::create_directory(dir);
                                       // The check matters: if the change of owner failed, the
                                       // daemon would start normally and the case would fail for a
                                       // confusing reason.
                                       EXPECT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
                                   },
                                   {},
                                   "belongs to another user",
                                   true},
                      StartFailure{"DeviceDirWritableByOthers",
                                   [](const std::string& dir) {
                                       // The mode is set in a second step because the process's
                                       // umask would take write permission away from a newly
                                       // created directory.
                                       std::filesystem::create_directory(dir);
                                       ::chmod(dir.c_str(), 0777);
                                   },
                                   {},
                                   "can be written by other users"},
                      StartFailure{"DeviceDirIsASymbolicLink",
                                   [](const std::string& dir) {
                                       // The target is a proper directory, so the link is the only
                                       // thing left to object to.
                                       std::filesystem::create_directory(dir + ".real");
                                       std::filesystem::create_directory_symlink(dir + ".real",
                                                                                 dir);
                                   },
                                   {},
                                   "is a symbolic link"},
                      StartFailure{"SocketPathTooLong",
                                   [](const std::string&) {},
                                   {"--name", std::string(120, 'n')},
                                   "too long"},
                      StartFailure{"LogNotWritable",
                                   [](const std::string&) {},
                                   {"--log", "/nonexistent-dir/requests.jsonl"},
                                   "cannot write the log"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CamsimTest, CreatesAMissingDeviceDirectoryPrivately) {
    auto daemon = start();
    ASSERT_TRUE(daemon);
    struct stat st {};
    ASSERT_EQ(::stat(deviceDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask leaves just the permission bits. 0700 gives access to the owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CamsimTest, SurvivesClientsThatMisbehaveAndServesTheNext) {
    auto daemon = start();
    ASSERT_TRUE(daemon);
    {
        // Leaves in the middle of a table upload.
        RawClient c(socketPath());
        // The handshake succeeds first, so the broken request reaches a session that has the
        // device open, and the daemon must close it again.
        ASSERT_TRUE(c.handshake());
        Bytes upload;
        wire::appendControlRequest(upload, platform::kIoctlRegister, Bytes(264, 1), 0);
        // Only the first 100 bytes are sent, fewer than the 264 of the input alone. The request
        // stays incomplete until the connection ends with the block.
        upload.resize(100);
        ASSERT_TRUE(c.send(upload));
    }
    {
        // Asks for a large frame and leaves without taking it.
        RawClient c(socketPath());
        ASSERT_TRUE(c.handshake());
        // A window of 640x480 makes the frame 614400 bytes long, so most of it is still to come
        // when the client leaves after 1000.
        ASSERT_TRUE(c.writeReg(29, 640) && c.writeReg(30, 480) && c.writeReg(6, 1));
        Bytes read;
        wire::appendReadRequest(read, 640 * 480 * 2);
        ASSERT_TRUE(c.send(read));
        // Waiting for the first part ensures that the daemon is already answering. Leaving earlier
        // would test a different path.
        ASSERT_TRUE(c.receive(1000));  // the frame is on its way
    }
    {
        // Announces more input than any request may carry.
        RawClient c(socketPath());
        ASSERT_TRUE(c.handshake());
        Bytes bogus(16);
        wire::storeLe32(bogus.data(), 1);
        // The announced input length, 1073741824 bytes. The daemon has to reject it from the
        // header alone, without waiting for data or making room for it.
        wire::storeLe32(bogus.data() + 8, 1u << 30);
        ASSERT_TRUE(c.send(bogus));
        // A single byte would already be too much. The connection ends without a reply, so the
        // read comes back empty.
        EXPECT_FALSE(c.receive(1));  // dropped without an answer
    }
    {
        // Is not a device client at all.
        RawClient c(socketPath());
        // The start of a web request in place of a hello. Unlike the malformed request before,
        // this one does get an answer, because the handshake has a refusal to send.
        ASSERT_TRUE(c.send(Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}));
        const auto answer = c.receive(wire::kHelloReplySize);
        ASSERT_TRUE(answer);
        EXPECT_EQ(wire::parseHelloReply(*answer).message.status, wire::HelloStatus::Refused);
    }
    // A normal client afterwards shows that none of the four left the device open or the loop
    // stuck.
    auto device = open();
    ASSERT_NE(device, nullptr);
    // The stream is set up from scratch, so what the second client had programmed does not matter
    // here.
    ASSERT_TRUE(startStream(*device, 640, 480, false));
    const auto frame = readFrame(*device, 640 * 480 * 2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 640u * 480u * 2u);
    EXPECT_NE(daemon->errors().find("dropped a client"), std::string::npos);
}

// A fault option and what the station sees through the socket.
struct FaultCase {
    const char* name;
    // Passed to the daemon when it starts, so the fault is in force before the device is opened.
    std::vector<std::string> args;
    // Runs with the device open. It must leave register 34 readable, because the test reads it
    // afterwards to see that the connection survived.
    std::function<void(platform::Device&)> check;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// One daemon per case, so a fault cannot leak from one case into another.
class FaultOption : public CamsimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultOption, ShowsThroughTheSocket) {
    auto daemon = start(GetParam().args);
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    // A fatal assertion inside check only leaves that function; the register read below still
    // runs.
    GetParam().check(*device);
    // A refused request is not a broken connection: the handle still works.
    EXPECT_EQ(readReg(*device, 34), 1024);
}

INSTANTIATE_TEST_SUITE_P(
    CamsimTest, FaultOption,
    ::testing::Values(
        FaultCase{"IdentityFails",
                  {"--identity-fails"},
                  [](platform::Device& d) {
                      Bytes identity(platform::kIdentitySize);
                      std::uint32_t n = 0;
                      // Only the identity request is refused. The open before it and the register
                      // read after it both have to work.
                      EXPECT_FALSE(d.control(platform::kIoctlIdentity, {}, identity, n));
                  }},
        FaultCase{"RefuseWrite",
                  {"--refuse-write", "5", "--refuse-write=48"},
                  [](platform::Device& d) {
                      // The option is given twice and in both spellings, with a space and with an
                      // equals sign. Register 4 is not listed and must still accept a write, so
                      // the refusal is not a general one.
                      EXPECT_FALSE(writeReg(d, 5, 1));
                      EXPECT_FALSE(writeReg(d, 48, 1));
                      EXPECT_TRUE(writeReg(d, 4, 1));
                  }},
        FaultCase{"RefuseRead",
                  {"--refuse-read", "33"},
                  [](platform::Device& d) {
                      // Register 33 is refused and its neighbour 34 still answers, which shows
                      // that the refusal is tied to the number given.
                      EXPECT_EQ(readReg(d, 33), std::nullopt);
                      EXPECT_EQ(readReg(d, 34), 1024);
                  }},
        FaultCase{"ReadsFail",
                  {"--reads-fail"},
                  [](platform::Device& d) {
                      // Starting the stream has to succeed, so that the failure below is clearly
                      // that of the frame read.
                      ASSERT_TRUE(startStream(d, 64, 48, false));
                      EXPECT_FALSE(readFrame(d, 64 * 48 * 2));
                  }},
        FaultCase{"ShortReads",
                  {"--short-reads", "100"},
                  [](platform::Device& d) {
                      ASSERT_TRUE(startStream(d, 64, 48, false));
                      // A full frame would be 64 x 48 x 2 = 6144 bytes. The read still succeeds,
                      // with only the 100 bytes the option allows.
                      const auto frame = readFrame(d, 64 * 48 * 2);
                      ASSERT_TRUE(frame);
                      EXPECT_EQ(frame->size(), 100u);
                  }},
        FaultCase{"CorruptJpeg",
                  {"--corrupt-jpeg"},
                  [](platform::Device& d) {
                      ASSERT_TRUE(startStream(d, 320, 240, true));
                      const auto jpeg = readFrame(d, 320 * 240 * 3);
                      ASSERT_TRUE(jpeg);
                      ASSERT_GT(jpeg->size(), 4u);
                      // With an intact start marker the frame looks like a JPEG at first sight, so
                      // the damage shows only when it is decoded.
                      EXPECT_EQ((*jpeg)[0],
                                0xFF);  // the markers survive, the data does not
                      EXPECT_EQ((*jpeg)[1], 0xD8);
                      EXPECT_EQ(decodeJpeg(*jpeg), std::nullopt);
                  }},
        FaultCase{"NeverReady",
                  {"--never-ready"},
                  [](platform::Device& d) {
                      // Twice the wait after which an ordinary daemon gives the ready answer in
                      // the head test, so a late answer cannot be mistaken for a missing one.
                      std::this_thread::sleep_for(100ms);
                      const auto answer = command(d, 137, 125, 125).second;
                      ASSERT_TRUE(answer);
                      // 175 in the second answer is what the head test gets from a ready head for
                      // this same command.
                      EXPECT_NE(*answer, 175);
                  }},
        FaultCase{"LongWarmUp",
                  {"--ready-delay", "600000"},
                  [](platform::Device& d) { EXPECT_EQ(command(d, 137, 125, 125).second, 0); }},
        FaultCase{"AutofocusFails",
                  {"--autofocus-fails"},
                  [](platform::Device& d) {
                      // Command 9 comes first and its answers are ignored; command 170 then asks
                      // for the outcome. It gives 1 here, where the head test gets 2 from an
                      // ordinary daemon.
                      command(d, 9);
                      EXPECT_EQ(command(d, 170).first, 1);
                  }},
        FaultCase{"TypeAnswer",
                  {"--type", "64"},
                  [](platform::Device& d) { EXPECT_EQ(command(d, 152).first, 64); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CamsimTest, SeedChoosesTheScene) {
    // The first frame of a stream, from a fresh daemon with the given seed. At half a frame per
    // second the read gets frame 0 of the stream.
    auto firstFrame = [&](const char* seed) -> Bytes {
        // Each call runs a whole daemon from start to exit on the same socket path, so one must
        // have ended before the next can start.
        auto daemon = start({"--seed", seed, "--fps", "0.5"});
        auto device = daemon ? open() : nullptr;
        if (!device || !startStream(*device, 160, 120, false)) {
            // The lambda returns a value, so a fatal assertion cannot be used in it. The failure
            // is recorded and an empty frame returned.
            ADD_FAILURE() << "no stream with seed " << seed;
            return {};
        }
        auto frame = readFrame(*device, 160 * 120 * 2);
        // Closes the client before the daemon is told to stop, so the exit code speaks for an
        // ordinary shutdown.
        device.reset();
        daemon->signal(SIGTERM);
        EXPECT_EQ(daemon->waitExit(), 0);
        return frame.value_or(Bytes{});
    };
    const Bytes one = firstFrame("1");
    const Bytes other = firstFrame("2");
    // Comes before the comparisons: two failed runs would give two empty vectors, which would
    // count as equal.
    ASSERT_EQ(one.size(), 160u * 120u * 2u);
    // The same seed in a new process must give the same bytes, while another seed must not.
    EXPECT_EQ(firstFrame("1"), one);
    EXPECT_NE(other, one);
}

// A sensor that lies about its size, and frames read out at a size nobody programmed.
TEST_F(CamsimTest, MisreportedSensorAndHostileWindow) {
    // The reported size and the frame size are set apart from each other, and neither matches the
    // window programmed below.
    auto daemon = start({"--report-sensor", "65535x32769", "--frame-size", "64x32"});
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    // 65535 is the largest value a 16-bit register holds, and 32769 would turn negative in a
    // signed one, so the values must stay unsigned all the way.
    EXPECT_EQ(readReg(*device, 33), 65535);
    EXPECT_EQ(readReg(*device, 34), 32769);
    ASSERT_TRUE(startStream(*device, 320, 240, false));
    const auto frame = readFrame(*device, 320 * 240 * 2);
    ASSERT_TRUE(frame);
    // 4096 bytes come back although 153600 were asked for: the size follows the option, not the
    // registers the client wrote.
    EXPECT_EQ(frame->size(), 64u * 32u * 2u);
}

TEST_F(CamsimTest, RefusedOpenFailsTheOpenCleanly) {
    auto daemon = start({"--open-fails"});
    ASSERT_TRUE(daemon);
    std::string error;
    // The socket connects and the hello is understood, but the device will not open. The daemon
    // answers Refused, and the caller gets no device instead of one that fails later.
    EXPECT_EQ(open(&error), nullptr);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST_F(CamsimTest, HelpDocumentsEveryOption) {
    // launch() and not start(), because no ready line comes when the program only prints its help.
    auto daemon = launch({"--help"});
    // Read to the end before asking for the exit code, so a long text cannot fill the pipe and
    // keep the daemon from finishing.
    const std::string help = daemon->allOutput();
    EXPECT_EQ(daemon->waitExit(), 0);
    // Options are looked up by name in the whole text. A new option has to be added to this list
    // by hand for its help to be checked. SIGUSR1 is in it because it is a way to control the
    // daemon as well.
    for (const char* option : {"--device-dir",
                               "--name",
                               "--sensor",
                               "--fps",
                               "--log",
                               "--seed",
                               "--help",
                               "--open-fails",
                               "--identity-fails",
                               "--refuse-write",
                               "--refuse-read",
                               "--reads-fail",
                               "--short-reads",
                               "--corrupt-jpeg",
                               "--drop-after-frames",
                               "SIGUSR1",
                               "--type",
                               "--ready-delay",
                               "--never-ready",
                               "--autofocus-fails",
                               "--scene",
                               "--report-sensor",
                               "--frame-size"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_FALSE(exists(deviceDir()));  // --help serves nothing
}

TEST_F(CamsimTest, WrongCommandLinesAreRejected) {
    // Covers unknown options, missing and empty values, text in place of numbers, values out of
    // range and flags given a value. Some lie just past a limit, such as 65536 for a 16-bit
    // register number or an odd width of 1281.
    const std::vector<std::vector<std::string>> cases = {{"--bogus"},
                                                         {"--sensor"},
                                                         {"--sensor", "1280"},
                                                         {"--sensor", "0x10"},
                                                         {"--sensor", "1281x1024"},
                                                         {"--sensor", "2562x1920"},
                                                         {"--fps", "0"},
                                                         {"--fps", "fast"},
                                                         {"--seed", "-1"},
                                                         {"--refuse-write", "65536"},
                                                         {"--short-reads", "0"},
                                                         {"--name", "a/b"},
                                                         {"--corrupt-jpeg=1"},
                                                         {"--log", ""},
                                                         {"--type", "65536"},
                                                         {"--type", "-1"},
                                                         {"--ready-delay", "soon"},
                                                         {"--ready-delay", "3600001"},
                                                         {"--never-ready=1"},
                                                         {"--drop-after-frames", "0"},
                                                         {"--scene", "/nonexistent.bmp"},
                                                         {"--scene"},
                                                         {"--report-sensor", "0x10"},
                                                         {"--report-sensor", "65536x10"},
                                                         {"--frame-size", "63x32"},
                                                         {"--frame-size", "2562x10"}};
    for (const auto& args : cases) {
        auto daemon = launch(args);
        // Exit code 2 separates a wrong command line from a start that failed, which gives 1. The
        // option is printed so a failing case can be found in the loop.
        EXPECT_EQ(daemon->waitExit(), 2) << args[0];
        EXPECT_NE(daemon->errors().find("korvane-camsim: "), std::string::npos) << args[0];
    }
    // The command line must be judged before anything is created, so even after all these runs the
    // directory does not exist.
    EXPECT_FALSE(exists(deviceDir()));
}

// --- The head and the device vanishing --------------------------------------------------------

TEST_F(CamsimTest, HeadAnswersAndMovesThroughTheSocket) {
    auto daemon = start();
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    // A short pause before the first question, as the answer expected next is that of a head that
    // has become ready.
    std::this_thread::sleep_for(50ms);
    // The first answer still holds the 125 that was sent, while the second has changed from 125 to
    // 175.
    EXPECT_EQ(command(*device, 137, 125, 125),
              std::make_pair(std::optional<std::uint16_t>(125), std::optional<std::uint16_t>(175)));
    EXPECT_EQ(command(*device, 152).first, 8);
    EXPECT_EQ(command(*device, 170).first, 2);
    // The zoom position before any movement, the starting point for the comparison below.
    EXPECT_EQ(command(*device, 155).first, 0);
    command(*device, 23);  // zoom in, fast
    std::this_thread::sleep_for(300ms);
    // Ends the movement. The position is read after this, so it no longer changes between the two
    // readings.
    command(*device, 3);
    const auto stopped = command(*device, 155).first;
    ASSERT_TRUE(stopped);
    // 300 ms at 7550 steps a second are about 2265 steps. The limit of 1000 leaves room for
    // inexact timing but still proves movement.
    EXPECT_GT(*stopped, 1000);  // 7550 steps a second
    std::this_thread::sleep_for(200ms);
    // The same position after another 200 ms shows that the head really stopped; at full speed it
    // would have gone about 1510 steps further.
    EXPECT_EQ(command(*device, 155).first, stopped);
}

TEST_F(CamsimTest, DeviceDisappearsOnceAfterTheFramesAskedForAndComesBack) {
    auto daemon = start({"--drop-after-frames", "3", "--fps", "100"});
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(startStream(*device, 64, 48, false));
    // All three frames must arrive complete, since the daemon sends the last one before it closes
    // the connection.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(readFrame(*device, 64 * 48 * 2)) << "frame " << i;
    }
    // The fourth read meets a closed connection. The register read after it shows that the whole
    // device is gone and not just the stream.
    EXPECT_FALSE(readFrame(*device, 64 * 48 * 2));
    EXPECT_FALSE(readReg(*device, 33));
    // Lets go of the dead handle before a new one is opened.
    device.reset();

    // A new connection finds the device back, and it stays.
    std::string error;
    auto again = open(&error);
    ASSERT_NE(again, nullptr) << error;
    ASSERT_TRUE(startStream(*again, 64, 48, false));
    // Six frames are twice the limit, so a daemon that counted afresh for the new client would
    // drop it within this loop.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(readFrame(*again, 64 * 48 * 2)) << "frame " << i;
    }
    EXPECT_NE(daemon->errors().find("disappeared"), std::string::npos);
}

TEST_F(CamsimTest, SigusrPullsTheDeviceFromThePresentClient) {
    auto daemon = start({"--fps", "100"});
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(startStream(*device, 64, 48, false));
    // One good frame first, so that the failures further down can only come from the signal.
    ASSERT_TRUE(readFrame(*device, 64 * 48 * 2));
    daemon->signal(SIGUSR1);
    // The connection goes at the daemon's next turn; from then every request fails.
    bool gone = false;
    // The signal takes effect between two requests, so some frames may still succeed. At 100
    // frames a second, 200 tries allow about two seconds before the test gives up.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !readFrame(*device, 64 * 48 * 2);
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(readReg(*device, 33));
    device.reset();
    // The device is away only for the client that had it; a new connection must be able to stream
    // again, without a restart of the daemon.
    auto again = open();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(startStream(*again, 64, 48, false));
    EXPECT_TRUE(readFrame(*again, 64 * 48 * 2));
}

TEST_F(CamsimTest, SceneOptionShowsThePictureInPlaceOfTheSubject) {
    // A 32 × 32 BMP, all pure red.
    Bytes bmp(54 + 32 * 32 * 3, 0);
    // Writes the four bytes lowest first, the order BMP uses, whatever the byte order of the
    // machine.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bmp[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file size: 54 header bytes and 32 x 32 x 3 = 3072 pixel bytes, 3126 in all. A row has 96
    // bytes, a multiple of four, so no padding is needed.
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    // The pixels start at 54, behind the 14-byte file header and the 40-byte information header
    // whose size goes in next.
    put32(10, 54);
    put32(14, 40);
    put32(18, 32);
    put32(22, 32);
    bmp[26] = 1;
    // 24 bits per pixel, so no colour table is needed between the headers and the pixels.
    bmp[28] = 24;
    for (std::size_t i = 54; i < bmp.size(); i += 3) {
        // BMP stores blue, green, red, so the third byte of a pixel is red. The other two stay 0
        // from the initial fill.
        bmp[i + 2] = 255;
    }
    const std::string file = root_.file("face.bmp");
    {
        // The block closes the file, so its content is written out before the daemon is started
        // and reads it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bmp.data()),
                  static_cast<std::streamsize>(bmp.size()));
    }
    auto daemon = start({"--scene", file});
    ASSERT_TRUE(daemon);
    auto device = open();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(startStream(*device, 640, 480, false));
    const auto frame = readFrame(*device, 640 * 480 * 2);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 640u * 480u * 2u);
    // The middle of the picture is red: V well above grey, U below.
    const std::size_t middle = (240 * 640 + 320) * 2;
    // YUY2 packs two pixels as Y, U, Y, V. Column 320 is even, so offset 307840 starts such a
    // group: U is one byte further on and V three. Grey would be 128 for both.
    EXPECT_GT((*frame)[middle + 3], 200);
    EXPECT_LT((*frame)[middle + 1], 110);

    // An unreadable file stops the daemon before it serves, with the reason.
    std::ofstream(root_.file("bad.bmp")) << "BM but no picture";
    auto bad = launch({"--scene", root_.file("bad.bmp")});
    // Exit code 2, as for a wrong command line, because the picture is given as an option. The
    // message has to name the file.
    EXPECT_EQ(bad->waitExit(), 2);
    EXPECT_NE(bad->errors().find("bad.bmp"), std::string::npos) << bad->errors();
}

}  // namespace
}  // namespace korvane::sim

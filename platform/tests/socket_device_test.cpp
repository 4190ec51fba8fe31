// The socket device bus against a scripted daemon: discovery, opening, requests, peer faults.
#include "platform/socket_device.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_wire.h"
#include "platform/socket_io.h"
#include "testsupport/temp_dir.h"

namespace korvane::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

using testsupport::TempDir;

// Returns a listening descriptor that the caller must close, or -1 when the path is refused or a
// system call fails. The bind also creates the socket file, and closing the descriptor later does
// not remove it.
int bindListening(const std::string& path) {
    sockio::SocketAddress address;
    if (address.assign(path) != 0) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The chain stops at the first failure, so bind and listen never see a bad descriptor. The
    // block below closes the socket only if it was created, since one of the later steps may be
    // what failed.
    if (fd < 0 || ::bind(fd, address.get(), address.length()) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// A socket file nobody listens on any more.
void makeStaleSocket(const std::string& path) {
    // Closing a Unix socket leaves its name in the file system, so after the close below the file
    // still looks like a socket but a connect to it is refused.
    const int fd = bindListening(path);
    // A fatal assertion in a helper returns from the helper only; the calling test carries on,
    // though it is marked as failed.
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// Blocking helpers for the fake daemon's side; every wait is bounded by the socket timeouts.
bool readExact(int fd, std::uint8_t* p, std::size_t n) {
    // A stream may hand over fewer bytes than asked, so the loop goes on until n reaches zero.
    // Asking for zero bytes succeeds without touching the socket.
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        // Zero means the peer closed and a negative result means an error or an expired receive
        // timeout. Callers see false for each, and the bytes already read are lost to the stream.
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The client may have hung up already; without MSG_NOSIGNAL the send would raise SIGPIPE
        // and end the whole test process. A partial send resumes at `done`.
        const ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Takes fixed-size encoder results, which do not convert to Bytes by themselves. The inner call
// passes a Bytes, so it picks the overload above and does not recurse.
template <std::size_t N>
bool writeAll(int fd, const std::array<std::uint8_t, N>& bytes) {
    return writeAll(fd, Bytes(bytes.begin(), bytes.end()));
}

// Holds its own copy of the input, so a record can be kept and compared after the buffer it was
// parsed from is gone.
struct ReceivedRequest {
    wire::RequestKind kind{};
    std::uint32_t code = 0;
    std::uint32_t capacity = 0;  // control: output capacity; read: bytes asked
    Bytes input;
};

// Reads in two steps: the fixed header first, then exactly as many further bytes as the parser
// asks for. It therefore never consumes part of the next request. A closed connection, a timeout
// and a message that does not parse all give nullopt.
std::optional<ReceivedRequest> readRequest(int fd) {
    Bytes buffer(wire::kRequestHeaderSize);
    if (!readExact(fd, buffer.data(), buffer.size())) {
        return std::nullopt;
    }
    auto parsed = wire::parseRequest(buffer);
    if (parsed.status == wire::ParseStatus::NeedMore) {
        // `needed` counts the whole message including the header. Resizing keeps the header bytes
        // in place, so only the remainder is read and the second parse starts again from the first
        // byte.
        buffer.resize(parsed.needed);
        if (!readExact(fd, buffer.data() + wire::kRequestHeaderSize,
                       parsed.needed - wire::kRequestHeaderSize)) {
            return std::nullopt;
        }
        parsed = wire::parseRequest(buffer);
    }
    if (parsed.status != wire::ParseStatus::Complete) {
        return std::nullopt;
    }
    ReceivedRequest r;
    r.kind = parsed.message.kind;
    r.code = parsed.message.code;
    // The two kinds carry their size limit in different fields; folding them into one lets a test
    // check `capacity` whichever request arrived.
    r.capacity = parsed.message.kind == wire::RequestKind::Read ? parsed.message.asked
                                                                : parsed.message.outCapacity;
    r.input.assign(parsed.message.input.begin(), parsed.message.input.end());
    return r;
}

// The order matters: the hello is consumed and checked before the reply goes out, which leaves the
// stream at the first byte of the first request. A false result means no complete exchange took
// place.
bool acceptHello(int fd) {
    std::array<std::uint8_t, wire::kHelloSize> hello{};
    return readExact(fd, hello.data(), hello.size()) &&
           wire::parseHello(hello).status == wire::ParseStatus::Complete &&
           writeAll(fd, wire::encodeHelloReply(wire::HelloStatus::Accepted));
}

// Returns how many more bytes the client sent before it closed (or the wait ran out).
std::size_t drainUntilClosed(int fd) {
    // Besides counting, this keeps the connection open from the daemon's side, because the
    // descriptor is closed as soon as a script returns. Scripts that must not look like a hang-up
    // end with it.
    std::size_t total = 0;
    std::uint8_t sink[4096];
    for (;;) {
        const ssize_t r = ::recv(fd, sink, sizeof sink, 0);
        if (r <= 0) {
            return total;
        }
        total += static_cast<std::size_t>(r);
    }
}

// The reply is appended to an empty buffer, so the result is exactly one encoded reply, ready to
// be sent whole or cut into pieces.
Bytes replyBytes(wire::RequestKind kind, bool ok, const Bytes& data) {
    Bytes out;
    wire::appendReply(out, kind, ok, data);
    return out;
}

// A daemon stand-in: listens on a socket file and runs a script on the first connection, in a
// thread of its own.
class FakeDaemon {
  public:
    // Listening starts here, before any thread runs. A client that connects before the script's
    // thread is scheduled waits in the backlog instead of being refused, so tests need no start
    // signal.
    explicit FakeDaemon(std::string path) : path_(std::move(path)) {
        listen_ = bindListening(path_);
        if (listen_ < 0) {
            throw std::runtime_error("cannot listen on " + path_);
        }
    }
    // The thread must end before the listening socket is closed, because it polls and accepts on
    // that descriptor. Destroying a std::thread that is still joinable would also terminate the
    // process.
    ~FakeDaemon() {
        join();
        ::close(listen_);
    }

    // Call it once per join: assigning over a thread that is still joinable terminates the
    // process. Scripts often capture a test's locals by reference, so those locals must outlive
    // the join, and what a script writes may be read only after it.
    void serve(std::function<void(int)> script) {
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd p{listen_, POLLIN, 0};
            // Bounds the wait for a client to ten seconds. If a test fails before it connects, the
            // thread still ends and join() returns.
            if (::poll(&p, 1, 10000) != 1) {
                return;
            }
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            // Five seconds is longer than the client timeouts used with this class, which reach
            // 2000 ms, so in the timeout cases the client gives up first.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            script(fd);
            ::close(fd);
        });
    }
    // May be called again: tests join early to read what the script recorded, and the destructor
    // then finds nothing left to join.
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    // Owned by this object and closed in the destructor; the connection accepted from it belongs
    // to the thread, which closes it after the script.
    int listen_ = -1;
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// Discovery

TEST(SocketDeviceBusDiscovery, FirstSocketInNameOrderIsInterfaceZero) {
    TempDir dir;
    // The plain file and the directory sort before the cameras, so either would be returned if
    // entries that are not sockets were not skipped. The sockets are made out of name order, so
    // creation order cannot give the expected answer by luck. Stale ones suffice because discovery
    // does not need to connect.
    std::ofstream(dir.file("0-readme")) << "not a device";
    std::filesystem::create_directory(dir.file("1-subdir"));
    makeStaleSocket(dir.file("camera1"));
    makeStaleSocket(dir.file("camera0"));
    makeStaleSocket(dir.file("zeta"));

    SocketDeviceBus bus(dir.path());
    EXPECT_EQ(bus.firstInterface(), dir.file("camera0"));
    EXPECT_TRUE(bus.lastError().empty());
    // A trailing separator in the directory does not double up.
    SocketDeviceBus slash(dir.path() + "/");
    EXPECT_EQ(slash.firstInterface(), dir.file("camera0"));
}

TEST(SocketDeviceBusDiscovery, TheCameraNamedIsTakenElseThePtzOneElseTheFirst) {
    TempDir dir;
    makeStaleSocket(dir.file("camera1-usb-Chicony_Integrated_Camera-video-index0"));
    makeStaleSocket(dir.file("camera0-usb-PTZ_Cam_1234-video-index0"));
    // The row asking for camera1 is the telling one: that name is neither first in order nor
    // marked PTZ, so only the variable can select it. A name that matches no socket falls back to
    // the PTZ camera instead of failing.
    const struct {
        const char* wanted;
        const char* chosen;
    } rows[] = {
        {nullptr, "camera0-usb-PTZ_Cam_1234-video-index0"},
        {"", "camera0-usb-PTZ_Cam_1234-video-index0"},
        {"camera1-usb-Chicony_Integrated_Camera-video-index0",
         "camera1-usb-Chicony_Integrated_Camera-video-index0"},
        {"absent", "camera0-usb-PTZ_Cam_1234-video-index0"},
    };
    for (const auto& r : rows) {
        // Set before the bus is built, so the row holds whether the variable is read at
        // construction or at lookup.
        testsupport::ScopedEnv env("KORVANE_CAMERA", r.wanted);
        SocketDeviceBus bus(dir.path());
        EXPECT_EQ(bus.firstInterface(), dir.file(r.chosen)) << (r.wanted ? r.wanted : "(unset)");
    }
}

TEST(SocketDeviceBusDiscovery, NothingFoundIsExplained) {
    TempDir dir;
    // The name would suit a camera, but the entry is a regular file. The folder therefore counts
    // as empty, and the error has to name the folder that was searched.
    std::ofstream(dir.file("camera0")) << "a regular file is not a device";
    SocketDeviceBus empty(dir.path());
    EXPECT_EQ(empty.firstInterface(), std::nullopt);
    EXPECT_NE(empty.lastError().find(dir.path()), std::string::npos);

    SocketDeviceBus missing(dir.file("absent"));
    EXPECT_EQ(missing.firstInterface(), std::nullopt);
    EXPECT_NE(missing.lastError().find("absent"), std::string::npos);
}

using testsupport::ScopedEnv;

TEST(SocketDeviceBusDiscovery, DefaultDirectoryFollowsTheEnvironment) {
    // This tail belongs to the two fallbacks only; a directory given by KORVANE_DEVICE_DIR is used
    // as it stands. With neither variable set, user 1000 gets /tmp/korvane-1000, then /korvane/,
    // then the interface GUID.
    const std::string guidDir = std::string("/korvane/") + kCameraInterfaceGuid;
    struct Case {
        const char* deviceDir;
        const char* runtimeDir;
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/cams", "/run/user/7", "/srv/cams"},
        {"", "/run/user/7", "/run/user/7" + guidDir},
        {nullptr, "/run/user/7", "/run/user/7" + guidDir},
        {nullptr, nullptr, "/tmp/korvane-" + std::to_string(::getuid()) + guidDir},
        {nullptr, "", "/tmp/korvane-" + std::to_string(::getuid()) + guidDir},
    };
    for (const Case& c : cases) {
        ScopedEnv device("KORVANE_DEVICE_DIR", c.deviceDir);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(defaultDeviceDir(), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST(SocketDeviceBusOpen, UnreachablePathsFailCleanly) {
    TempDir dir;
    makeStaleSocket(dir.file("stale"));
    // The last component alone fills sun_path and leaves no room for a terminator. Reaching the
    // socket through its folder, which rescues other long paths, cannot help here.
    const std::string tooLong = dir.path() + "/" + std::string(sizeof(sockaddr_un{}.sun_path), 'x');
    struct Case {
        std::string path;
        const char* errorContains;
    };
    // An absent file and a stale socket are told apart on purpose: for the stale one the file is
    // there, but the connection is refused.
    const Case cases[] = {
        {dir.file("absent"), "cannot connect"},
        {dir.file("stale"), "nobody serves"},
        {tooLong, "too long"},
        {"", "too long"},
    };
    // One bus serves all the rows, so each check also shows that lastError() describes the latest
    // attempt and not an earlier one.
    SocketDeviceBus bus(dir.path(), 500ms);
    for (const Case& c : cases) {
        EXPECT_EQ(bus.open(c.path), nullptr) << c.path;
        EXPECT_NE(bus.lastError().find(c.errorContains), std::string::npos) << bus.lastError();
    }
}

// The socket's folder is checked as the device directory is, on the folder that is then used:
// one reached through a symbolic link, or one other users can write, is refused before anything
// is said to the socket.
TEST(SocketDeviceBusOpen, AFolderThatIsALinkOrOpenToOthersIsRefused) {
    TempDir dir;
    const std::string real = dir.file("real");
    std::filesystem::create_directory(real);
    // Set explicitly so that the umask has no say. A umask of 002 would leave the folder writable
    // by its group, and the first refusal could then come from the permissions instead of the
    // link.
    std::filesystem::permissions(real, std::filesystem::perms::owner_all);
    // It listens but never runs a script. A connection that got past the folder check would wait
    // for a handshake answer and fail with another message, which the checks below would catch.
    FakeDaemon daemon(real + "/camera0");
    std::filesystem::create_directory_symlink(real, dir.file("linked"));
    // The bus is given the real folder while the path opened goes through the link, so the check
    // has to look at the folder of the path being opened.
    SocketDeviceBus bus(real, 500ms);
    EXPECT_EQ(bus.open(dir.file("linked") + "/camera0"), nullptr);
    EXPECT_NE(bus.lastError().find("symbolic link"), std::string::npos) << bus.lastError();

    // Same folder, same bus, now reached directly: only the mode has changed, so the check must be
    // made afresh on each call.
    std::filesystem::permissions(real, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_all |
                                           std::filesystem::perms::others_all);
    EXPECT_EQ(bus.open(real + "/camera0"), nullptr);
    EXPECT_NE(bus.lastError().find("can be written by other users"), std::string::npos)
        << bus.lastError();
    // Discovery applies the same rule: the folder does hold a socket, yet no interface is offered
    // from it.
    EXPECT_EQ(bus.firstInterface(), std::nullopt);
    EXPECT_NE(bus.lastError().find("can be written by other users"), std::string::npos)
        << bus.lastError();
}

// A daemon of another user serving a socket in the user's own folder is not the camera: the
// peer's user id is checked before the handshake. Needs the superuser, to run a daemon as
// another user.
TEST(SocketDeviceBusOpen, ADaemonOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can serve a socket as another user";
    }
    TempDir dir;
    const std::string path = dir.file("camera0");
    // The child writes one byte here once it is listening; opening sooner could fail for want of a
    // listener and prove nothing about the user check.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, or through the alarm if it hangs. That skips
    // destructors and exit handlers, so the parent's `dir` and the test framework are not torn
    // down twice.
    if (child == 0) {
        // Bound by the superuser in the private folder, listening as "nobody": the peer's
        // credentials are those of listen().
        ::alarm(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // The order is fixed: bind while still privileged, drop the group before the user because
        // an ordinary user may no longer change group, and listen last.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) {
            ::_exit(1);
        }
        if (::write(ready[1], "r", 1) != 1) {
            ::_exit(1);
        }
        const int peer = ::accept(fd, nullptr, nullptr);
        std::array<std::uint8_t, 64> buffer{};
        // A client that hangs up without a word makes read return 0, giving exit status 0. Any
        // byte received, even part of a hello, gives 3.
        const bool spoke = peer >= 0 && ::read(peer, buffer.data(), buffer.size()) > 0;
        ::_exit(spoke ? 3 : 0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its own write end first. If the child dies before it is ready, this read
    // sees end of file and returns 0 instead of blocking forever.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    SocketDeviceBus bus(dir.path(), 500ms);
    EXPECT_EQ(bus.open(path), nullptr);
    EXPECT_NE(bus.lastError().find("served by another user (uid 65534)"), std::string::npos)
        << bus.lastError();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by its alarm, for instance because no client ever connected, did not exit
    // normally and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the station spoke to another user's daemon";
}

// A folder path of `length` characters below `base`, created, in components of at most 200.
std::string makeLongFolder(const std::string& base, std::size_t length) {
    std::string folder = base;
    while (folder.size() < length) {
        const std::size_t left = length - folder.size();
        std::size_t part = std::min<std::size_t>(left, 200);
        // With 201 characters left, a part of 200 would leave one, too few for a separator and a
        // letter. Taking 199 leaves 2, which makes a last component of "/d".
        if (left - part == 1) {
            --part;  // a component needs its separator and one character
        }
        folder += "/" + std::string(part - 1, 'd');
        std::filesystem::create_directory(folder);
    }
    return folder;
}

// Socket addresses hold 107 bytes of path; longer device paths are reached through their folder.
TEST(SocketDeviceBusOpen, DevicePathsLongerThanASocketAddressOpen) {
    // 108 is the first length that no longer fits an address; the larger ones need folders several
    // components deep.
    for (std::size_t length : {std::size_t{108}, std::size_t{511}, std::size_t{1500}}) {
        SCOPED_TRACE(length);
        TempDir dir;
        // "/camera0" is 8 characters, so a total of 108 needs a folder path of 100. The assertion
        // below confirms the sum.
        const std::string folder = makeLongFolder(dir.path(), length - 8);
        const std::string path = folder + "/camera0";
        ASSERT_EQ(path.size(), length);
        FakeDaemon daemon(path);
        daemon.serve([](int fd) {
            if (!acceptHello(fd)) {
                return;
            }
            auto request = readRequest(fd);
            if (request) {
                writeAll(fd, replyBytes(wire::RequestKind::Control, true, {0x00, 0x05}));
            }
            drainUntilClosed(fd);
        });
        SocketDeviceBus bus(folder, 2000ms);
        ASSERT_EQ(bus.firstInterface(), path);
        auto device = bus.open(path);
        ASSERT_NE(device, nullptr) << bus.lastError();
        std::array<std::uint8_t, 2> value{};
        std::uint32_t returned = 0;
        EXPECT_TRUE(
            device->control(kIoctlRegister, Bytes{0, 0, 0x61, 0, 0, 0, 33, 0}, value, returned));
        EXPECT_EQ(value[1], 0x05);
        // Must come before the join: the script is draining until the client closes, and joining
        // first would wait out its five-second receive timeout.
        device.reset();
        daemon.join();
    }
}

struct HandshakeCase {
    const char* name;
    std::optional<Bytes> answer;  // nothing: the daemon never answers
    bool closeAfter;              // close the connection after the answer
    bool opens;
    const char* errorContains;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

// The version can be overridden to imitate a daemon that speaks another one; the array is copied
// into Bytes to fit the table's optional answer.
Bytes helloReply(wire::HelloStatus status, std::uint16_t version = wire::kVersion) {
    const auto a = wire::encodeHelloReply(status, version);
    return Bytes(a.begin(), a.end());
}

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

// The daemon reads the full hello before it answers or hangs up, so each outcome depends on the
// answer alone and not on unread input.
TEST_P(Handshake, OpensOnlyWhenAccepted) {
    const HandshakeCase& c = GetParam();
    TempDir dir;
    FakeDaemon daemon(dir.file("camera0"));
    daemon.serve([&](int fd) {
        std::array<std::uint8_t, wire::kHelloSize> hello{};
        if (!readExact(fd, hello.data(), hello.size())) {
            return;
        }
        if (c.answer) {
            writeAll(fd, *c.answer);
        }
        // Returning would close the connection. Holding it open is what makes the silent case run
        // into the client's 300 ms timeout instead of an end of stream.
        if (!c.closeAfter) {
            drainUntilClosed(fd);
        }
    });
    SocketDeviceBus bus(dir.path(), 300ms);
    auto device = bus.open(daemon.path());
    EXPECT_EQ(device != nullptr, c.opens);
    EXPECT_NE(bus.lastError().find(c.errorContains), std::string::npos) << bus.lastError();
    device.reset();
    daemon.join();
}

// ClosesWithoutAnswer and NeverAnswers both send nothing and differ only in closeAfter, yet must
// give different errors. OtherVersion carries the same status as Refused, but its error has to
// name the version. The case names become test names, so they must stay plain letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SocketDeviceBusOpen, Handshake,
    ::testing::Values(
        HandshakeCase{"Accepted", helloReply(wire::HelloStatus::Accepted), false, true, ""},
        HandshakeCase{"Busy", helloReply(wire::HelloStatus::Busy), true, false, "busy"},
        HandshakeCase{"Refused", helloReply(wire::HelloStatus::Refused), true, false, "refused"},
        HandshakeCase{"OtherVersion", helloReply(wire::HelloStatus::Refused, 9), true, false,
                      "version 9"},
        HandshakeCase{"BadMagic", Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1'}, true, false,
                      "wrongly"},
        HandshakeCase{"ClosesWithoutAnswer", std::nullopt, true, false, "closed"},
        HandshakeCase{"HalfAnswerThenClose", Bytes{'K', 'V', 'D'}, true, false, "closed"},
        HandshakeCase{"NeverAnswers", std::nullopt, false, false, "timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Requests

class SocketDeviceTest : public ::testing::Test {
  protected:
    SocketDeviceTest() : daemon_(dir_.file("camera0")) {}

    // Starts the daemon's script after an accepted handshake, then opens the device.
    std::unique_ptr<Device> openWith(std::function<void(int)> afterHello,
                                     std::chrono::milliseconds timeout = 2000ms) {
        // The script is started before the open, which blocks until the handshake is answered. If
        // the handshake fails, the script is skipped and the connection closed. The bus is local
        // to this function, so the returned device has to work after its bus is gone.
        daemon_.serve([afterHello = std::move(afterHello)](int fd) {
            if (acceptHello(fd)) {
                afterHello(fd);
            }
        });
        SocketDeviceBus bus(dir_.path(), timeout);
        return bus.open(daemon_.path());
    }

    // Declared before the daemon because the daemon's path is built from it. Destruction runs the
    // other way, so the daemon's thread has ended before the folder object goes.
    TempDir dir_;
    FakeDaemon daemon_;
};

TEST_F(SocketDeviceTest, CarriesRequestsAndRepliesExactly) {
    std::vector<ReceivedRequest> seen;
    auto device = openWith([&](int fd) {
        // Register read: two bytes back.
        auto r = readRequest(fd);
        seen.push_back(*r);
        writeAll(fd, replyBytes(wire::RequestKind::Control, true, {0x80, 0x02}));
        // A refused register write.
        r = readRequest(fd);
        seen.push_back(*r);
        writeAll(fd, replyBytes(wire::RequestKind::Control, false, {}));
        // A frame read delivering fewer bytes than asked.
        r = readRequest(fd);
        seen.push_back(*r);
        // The client asks for 640 * 480 * 2 = 614400 bytes and gets 614390, a short frame that
        // still counts as a success.
        Bytes frame(r->capacity - 10);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Mixing in the higher bits keeps the pattern from repeating every 256 bytes: index 1
            // gives 1 but index 257 gives 0. A block misplaced by 256 therefore shows.
            frame[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
        }
        writeAll(fd, replyBytes(wire::RequestKind::Read, true, frame));
        // The goodbye.
        r = readRequest(fd);
        seen.push_back(*r);
        writeAll(fd, replyBytes(wire::RequestKind::Close, true, {}));
    });
    ASSERT_NE(device, nullptr);

    const Bytes readHeader{0, 0, 0x61, 0, 0, 0, 33, 0};
    std::array<std::uint8_t, 2> value{};
    // Starts at a value no reply here produces, so the check for 2 proves the call wrote it. The
    // refused request next must in turn bring it down to 0.
    std::uint32_t returned = 99;
    EXPECT_TRUE(device->control(kIoctlRegister, readHeader, value, returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(value, (std::array<std::uint8_t, 2>{0x80, 0x02}));

    const Bytes writeHeader{1, 0, 0x60, 0, 1, 0, 6, 0};
    EXPECT_FALSE(device->control(kIoctlRegister, writeHeader, {}, returned));
    EXPECT_EQ(returned, 0u);

    Bytes frame(640 * 480 * 2, 0xEE);
    std::uint32_t got = 0;
    EXPECT_TRUE(device->read(frame, got));  // a refused request does not fail the handle
    ASSERT_EQ(got, frame.size() - 10);
    for (std::size_t i = 0; i < got; ++i) {
        // A fatal assertion, so a damaged frame stops at the first wrong byte instead of reporting
        // hundreds of thousands.
        ASSERT_EQ(frame[i], static_cast<std::uint8_t>(i ^ (i >> 8))) << i;
    }
    EXPECT_EQ(frame[got], 0xEE);  // nothing written past what was delivered

    // Destroying the device sends the goodbye that becomes the fourth record. Only after the join
    // may `seen` be read, since the daemon's thread fills it.
    device.reset();
    daemon_.join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, wire::RequestKind::Control);
    EXPECT_EQ(seen[0].code, kIoctlRegister);
    EXPECT_EQ(seen[0].input, readHeader);
    EXPECT_EQ(seen[0].capacity, 2u);
    EXPECT_EQ(seen[1].input, writeHeader);
    EXPECT_EQ(seen[1].capacity, 0u);
    EXPECT_EQ(seen[2].kind, wire::RequestKind::Read);
    EXPECT_EQ(seen[2].capacity, frame.size());
    EXPECT_EQ(seen[3].kind, wire::RequestKind::Close);
}

TEST_F(SocketDeviceTest, AReplysPiecesAreJoinedWhereverTheyBreak) {
    // A frame's reply split inside the header, at its end, and twice inside the payload: the
    // client joins the pieces exactly and writes nothing past the frame.
    Bytes frame(300);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const Bytes reply = replyBytes(wire::RequestKind::Read, true, frame);
    auto device = openWith([&](int fd) {
        if (!readRequest(fd)) {
            return;
        }
        // Each pair is a half-open range of the reply. With a 12-byte header and 300 bytes of
        // payload, the pieces are 5, 7, 88 and 212 bytes long.
        for (const auto& [from, to] :
             {std::pair<std::size_t, std::size_t>{0, 5}, {5, 12}, {12, 100}, {100, reply.size()}}) {
            writeAll(fd, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(from),
                               reply.begin() + static_cast<std::ptrdiff_t>(to)));
            // The pause lets the client read one piece before the next is sent; sent back to back,
            // they could arrive joined and test nothing.
            std::this_thread::sleep_for(5ms);
        }
        drainUntilClosed(fd);
    });
    ASSERT_NE(device, nullptr);
    Bytes buffer(1024, 0xEE);
    std::uint32_t got = 0;
    ASSERT_TRUE(device->read(buffer, got));
    ASSERT_EQ(got, frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
    EXPECT_EQ(buffer[got], 0xEE);
    device.reset();
    daemon_.join();
}

TEST_F(SocketDeviceTest, OversizedBuffersAreBoundedNotRejected) {
    std::vector<ReceivedRequest> seen;
    auto device = openWith([&](int fd) {
        // Each request except the goodbye is recorded and answered with three bytes, far below the
        // capacity asked, so the client must report the delivered count and not the buffer's size.
        while (auto r = readRequest(fd)) {
            if (r->kind == wire::RequestKind::Close) {
                writeAll(fd, replyBytes(r->kind, true, {}));
                return;
            }
            seen.push_back(*r);
            writeAll(fd, replyBytes(r->kind, true, {1, 2, 3}));
        }
    });
    ASSERT_NE(device, nullptr);
    std::uint32_t n = 0;
    // An input beyond any driver request is refused before it is sent; the handle stays usable.
    EXPECT_FALSE(device->control(kIoctlRegister, Bytes(wire::kMaxControlInput + 1), {}, n));
    Bytes big(wire::kMaxControlOutput * 2);
    EXPECT_TRUE(device->control(kIoctlIdentity, {}, big, n));
    EXPECT_EQ(n, 3u);
    Bytes huge(wire::kMaxFrameRead + 4096);
    EXPECT_TRUE(device->read(huge, n));
    EXPECT_EQ(n, 3u);
    device.reset();
    daemon_.join();
    // Three requests were made, but the one with too much input never reached the daemon. The two
    // that did carry the protocol's limits as their capacity, not the larger sizes of the caller's
    // buffers.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].capacity, wire::kMaxControlOutput);
    EXPECT_EQ(seen[1].capacity, wire::kMaxFrameRead);
}

// A daemon that misbehaves while answering one request.
struct FaultCase {
    const char* name;
    bool frameRead;                   // the request is a frame read of 64 bytes, else a control
    std::function<void(int)> answer;  // after the request was received
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

void sendRaw(int fd, const Bytes& b) {
    writeAll(fd, b);
}

// Lays out a bare reply header by hand: kind, status and length as little-endian 32-bit words at
// offsets 0, 4 and 8. Nothing ties the length to what follows, so a case can announce 64 bytes and
// send 20.
Bytes header(wire::RequestKind kind, std::uint32_t status, std::uint32_t length) {
    Bytes out(12);
    wire::storeLe32(out.data(), static_cast<std::uint32_t>(kind));
    wire::storeLe32(out.data() + 4, status);
    wire::storeLe32(out.data() + 8, length);
    return out;
}

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class PeerFault : public SocketDeviceTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PeerFault, FailsTheRequestAndTheHandle) {
    const FaultCase& c = GetParam();
    // Counts what the client sends after the fault, including any goodbye at destruction. It must
    // stay 0: a failed handle closes without another word. Written by the daemon's thread, so it
    // is read only after the join.
    std::size_t bytesAfterFault = 0;
    auto device = openWith(
        [&](int fd) {
            if (!readRequest(fd)) {
                return;
            }
            c.answer(fd);
            bytesAfterFault = drainUntilClosed(fd);
        },
        300ms);
    ASSERT_NE(device, nullptr);
    // Both kinds of request offer this 64-byte buffer, which is why the table's replies announcing
    // 65 bytes are one too many in either case.
    Bytes buffer(64, 0);
    // A nonzero start shows that a failed request still resets the count, so callers cannot
    // mistake old data for a delivery.
    std::uint32_t n = 77;
    const Bytes in{0, 0, 0x61, 0, 0, 0, 33, 0};
    const bool ok = c.frameRead ? device->read(buffer, n) : device->control(1, in, buffer, n);
    EXPECT_FALSE(ok);
    EXPECT_EQ(n, 0u);
    // Once failed, the handle refuses at once and sends nothing more.
    EXPECT_FALSE(device->read(buffer, n));
    EXPECT_FALSE(device->control(1, in, buffer, n));
    device.reset();
    daemon_.join();
    EXPECT_EQ(bytesAfterFault, 0u);
}

// Cases that only send and return leave the connection open, because the test drains it
// afterwards. The client must find the fault in the reply itself or time out. Those that shut down
// make it meet an end of stream instead.
INSTANTIATE_TEST_SUITE_P(
    SocketDevice, PeerFault,
    ::testing::Values(
        FaultCase{"NeverAnswers", false, [](int) {}},
        FaultCase{"ClosesBeforeReply", false, [](int fd) { ::shutdown(fd, SHUT_RDWR); }},
        FaultCase{"ClosesInsideHeader", false,
                  [](int fd) {
                      // Five bytes of a twelve-byte header, so the client has no length to go by
                      // when the stream ends.
                      sendRaw(fd, Bytes{1, 0, 0, 0, 1});
                      ::shutdown(fd, SHUT_RDWR);
                  }},
        FaultCase{"ClosesMidFrame", true,
                  [](int fd) {
                      Bytes b = header(wire::RequestKind::Read, 1, 64);
                      b.resize(b.size() + 20, 0xAB);
                      sendRaw(fd, b);
                      ::shutdown(fd, SHUT_RDWR);
                  }},
        FaultCase{"StallsMidFrame", true,
                  [](int fd) {
                      // The same 32 bytes as in the case above, 12 of header and 20 of the 64
                      // promised, but the connection stays open, so only the timeout can end the
                      // read.
                      Bytes b = header(wire::RequestKind::Read, 1, 64);
                      b.resize(b.size() + 20, 0xAB);
                      sendRaw(fd, b);
                  }},
        FaultCase{"DripsPastTheTimeout", true,
                  [](int fd) {
                      // One byte every 20 ms needs at least 1280 ms for the frame, while the
                      // client allows 300. No single gap reaches 300 ms, so the limit has to cover
                      // the whole request; a timeout restarted by each byte would let this read
                      // succeed.
                      sendRaw(fd, header(wire::RequestKind::Read, 1, 64));
                      for (int i = 0; i < 64; ++i) {
                          std::this_thread::sleep_for(20ms);
                          // Fails once the client has given up and closed, which ends the drip
                          // early.
                          if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
                              return;
                          }
                      }
                  }},
        FaultCase{"MoreBytesThanItsHeaderSays", true,
                  [](int fd) {
                      // The header announces 10 bytes and 20 follow. All of them would fit the
                      // 64-byte buffer, so it is the surplus after the reply that must fail the
                      // request, not its size.
                      Bytes b = header(wire::RequestKind::Read, 1, 10);
                      b.resize(b.size() + 20, 0xAB);
                      sendRaw(fd, b);
                  }},
        FaultCase{"MoreThanAsked", false,
                  [](int fd) { sendRaw(fd, header(wire::RequestKind::Control, 1, 65)); }},
        FaultCase{"FrameLargerThanAsked", true,
                  [](int fd) { sendRaw(fd, header(wire::RequestKind::Read, 1, 65)); }},
        FaultCase{"AnswersAnotherKind", false,
                  [](int fd) { sendRaw(fd, header(wire::RequestKind::Read, 1, 0)); }},
        FaultCase{"UnknownStatus", false,
                  [](int fd) { sendRaw(fd, header(wire::RequestKind::Control, 7, 0)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketDeviceTest, RequestToAVanishedDaemonFailsWithoutSignal) {
    // The daemon goes away right after the handshake; the client's next send hits a closed
    // socket. That must fail the request, not raise SIGPIPE and kill the process.
    auto device = openWith([](int fd) { ::shutdown(fd, SHUT_RDWR); });
    ASSERT_NE(device, nullptr);
    // Joining first makes sure the daemon's end is shut and closed before the request is sent;
    // otherwise the two would race.
    daemon_.join();
    std::uint32_t n = 0;
    const Bytes upload(264, 0x5A);
    EXPECT_FALSE(device->control(kIoctlRegister, upload, {}, n));
    Bytes frame(1024);
    EXPECT_FALSE(device->read(frame, n));
}

// Covers a device built on a ready-made socket, with no bus, path or handshake. The device takes
// over fds[0], so the test closes only the other end.
TEST(SocketDeviceAdopt, WorksOverASocketPair) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The server side answers a close only; the device must not block on its blocking socket.
    auto device = adoptDeviceSocket(fds[0], 200ms);
    std::uint32_t n = 0;
    Bytes out(2);
    // The request waits unread in the kernel's buffer. Because fds[1] is still open there is no
    // end of stream to notice, and only the 200 ms limit can bring the call back.
    EXPECT_FALSE(device->control(kIoctlRegister, Bytes(8), out, n));  // nobody answers: timeout
    device.reset();
    ::close(fds[1]);
}

}  // namespace
}  // namespace korvane::platform

// The device directory's checks: which directories count, and each way one is refused.
#include "platform/device_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket_device.h"
#include "testsupport/temp_dir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

TEST(DeviceDirChain, CoversTheDirectoriesTheProgramsMake) {
    const std::string guid = std::string("/korvane/") + kCameraInterfaceGuid;
    struct Case {
        const char* deviceDir;
        const char* runtimeDir;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        // Without XDG_RUNTIME_DIR: the fallback directory and everything below it.
        {"/tmp/korvane-7/korvane/{G}",
         nullptr,
         {"/tmp/korvane-7", "/tmp/korvane-7/korvane", "/tmp/korvane-7/korvane/{G}"}},
        {"/tmp/korvane-7//korvane/{G}/",
         "",
         {"/tmp/korvane-7", "/tmp/korvane-7/korvane", "/tmp/korvane-7/korvane/{G}"}},
        // Under the session's runtime directory: what lies below it, not the directory itself.
        {"/run/user/7/korvane/{G}",
         "/run/user/7",
         {"/run/user/7/korvane", "/run/user/7/korvane/{G}"}},
        {"/run/user/7/korvane/{G}",
         "/run/user/7/",
         {"/run/user/7/korvane", "/run/user/7/korvane/{G}"}},
        {"/run/user/7/dev", "/run/user/7", {"/run/user/7/dev"}},
        {"/run/user/7", "/run/user/7", {"/run/user/7"}},
        // Elsewhere the named directory alone; a name that merely begins like the fallback's or
        // the runtime directory's is elsewhere.
        {"/srv/camera/dev", "/run/user/7", {"/srv/camera/dev"}},
        {"/tmp/korvane-77/korvane/{G}", nullptr, {"/tmp/korvane-77/korvane/{G}"}},
        {"/run/user/70/korvane", "/run/user/7", {"/run/user/70/korvane"}},
        {"relative/dev", nullptr, {"relative/dev"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deviceDirChain(c.deviceDir, c.runtimeDir, "/tmp/korvane-7"), c.chain)
            << c.deviceDir << " under " << (c.runtimeDir ? c.runtimeDir : "(unset)");
    }
    EXPECT_EQ(fallbackRuntimeDir(), "/tmp/korvane-" + std::to_string(::getuid()));
    // The default layout without XDG_RUNTIME_DIR is checked from the fallback directory down.
    EXPECT_EQ(deviceDirChain(fallbackRuntimeDir() + guid, nullptr, fallbackRuntimeDir()).front(),
              fallbackRuntimeDir());
}

// A private runtime directory for one test, set as XDG_RUNTIME_DIR while the test runs, and the
// device directory in it as the programs lay it out.
class DeviceDirTest : public ::testing::Test {
  protected:
    std::string korvane() const { return runtime_ + "/korvane"; }
    std::string device() const { return korvane() + "/" + kCameraInterfaceGuid; }

    testsupport::TempDir temp_{"kvrun"};
    std::string runtime_{temp_.path()};
    testsupport::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.c_str()};
};

TEST_F(DeviceDirTest, TheSimulatorMakesItPrivatelyAndEveryProgramAcceptsIt) {
    std::string error;
    ASSERT_TRUE(makeDeviceDir(device(), error)) << error;
    for (const std::string& dir : {korvane(), device()}) {
        struct stat st {};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_TRUE(checkDeviceDir(device(), error)) << error;
    EXPECT_TRUE(makeDeviceDir(device() + "/", error)) << error;  // existing and sound: fine
}

TEST_F(DeviceDirTest, CreatesMissingDirectoriesAndRefusesAFileInTheWay) {
    const std::string dir = runtime_ + "/a/b";
    std::string error;
    ASSERT_TRUE(makeDeviceDir(dir, error)) << error;
    ASSERT_TRUE(makeDeviceDir(dir + "/", error)) << error;  // existing: fine
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((runtime_ + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string file = runtime_ + "/file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_FALSE(makeDeviceDir(file, error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
    EXPECT_FALSE(makeDeviceDir(file + "/sub", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(DeviceDirTest, AMissingDirectoryIsReportedAsMissing) {
    std::string error;
    EXPECT_FALSE(checkDeviceDir(device(), error));
    EXPECT_NE(error.find("no device directory " + device()), std::string::npos) << error;
}

struct Refusal {
    const char* name;
    bool needsSuperuser;  // only the superuser can give a directory to another user
    // Spoils the sound layout; returns the directory the refusal must name.
    std::function<std::string(const std::string& korvane, const std::string& device)> spoil;
    const char* why;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class Refused : public DeviceDirTest, public ::testing::WithParamInterface<Refusal> {};

// A camera socket in a directory someone else controls is refused by the simulator (which would
// serve there), and by the station and the probe (which look for the camera there).
TEST_P(Refused, ByEveryProgram) {
    const Refusal& r = GetParam();
    if (r.needsSuperuser && ::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    }
    std::string error;
    ASSERT_TRUE(makeDeviceDir(device(), error)) << error;
    // Someone serves a camera there.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = device() + "/camera0";
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    SocketDeviceBus sound(device());
    ASSERT_EQ(sound.firstInterface(), socketPath) << sound.lastError();

    const std::string culprit = r.spoil(korvane(), device());
    const auto names = [&](const std::string& message) {
        return message.find("refusing the device directory " + device()) != std::string::npos &&
               message.find(culprit + " " + r.why) != std::string::npos;
    };
    EXPECT_FALSE(checkDeviceDir(device(), error));
    EXPECT_TRUE(names(error)) << error;
    error.clear();
    EXPECT_FALSE(makeDeviceDir(device(), error));
    EXPECT_TRUE(names(error)) << error;
    SocketDeviceBus bus(device());
    EXPECT_EQ(bus.firstInterface(), std::nullopt);
    EXPECT_TRUE(names(bus.lastError())) << bus.lastError();
}

// Moves `dir` aside and puts a symbolic link to it in its place.
std::string linkInPlace(const std::string& dir) {
    fs::rename(dir, dir + ".real");
    fs::create_directory_symlink(dir + ".real", dir);
    return dir;
}

INSTANTIATE_TEST_SUITE_P(
    DeviceDir, Refused,
    ::testing::Values(
        Refusal{"DeviceDirOfAnotherUser", true,
                [](const std::string&, const std::string& device) {
                    EXPECT_EQ(::chown(device.c_str(), kOtherUser, kOtherUser), 0);
                    return device;
                },
                "belongs to another user (uid 65534)"},
        Refusal{"ParentOfAnotherUser", true,
                [](const std::string& korvane, const std::string&) {
                    EXPECT_EQ(::chown(korvane.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
                    return korvane;
                },
                "belongs to another user (uid 65534)"},
        Refusal{"DeviceDirWritableByTheGroup", false,
                [](const std::string&, const std::string& device) {
                    EXPECT_EQ(::chmod(device.c_str(), 0770), 0);
                    return device;
                },
                "can be written by other users (mode 0770)"},
        Refusal{"ParentWritableByOthers", false,
                [](const std::string& korvane, const std::string&) {
                    EXPECT_EQ(::chmod(korvane.c_str(), 01703), 0);
                    return korvane;
                },
                "can be written by other users (mode 1703)"},
        Refusal{"DeviceDirIsASymbolicLink", false,
                [](const std::string&, const std::string& device) { return linkInPlace(device); },
                "is a symbolic link"},
        Refusal{"ParentIsASymbolicLink", false,
                [](const std::string& korvane, const std::string&) { return linkInPlace(korvane); },
                "is a symbolic link"}),
    [](const auto& info) { return std::string(info.param.name); });

// Made by another user before the simulator came: the simulator does not move in.
TEST_F(DeviceDirTest, ADirectoryAnotherUserMadeFirstIsNotUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    }
    ASSERT_EQ(::mkdir(korvane().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(korvane().c_str(), 0777), 0);
    ASSERT_EQ(::chown(korvane().c_str(), kOtherUser, kOtherUser), 0);
    std::string error;
    EXPECT_FALSE(makeDeviceDir(device(), error));
    EXPECT_NE(error.find(korvane() + " belongs to another user"), std::string::npos) << error;
}

}  // namespace
}  // namespace korvane::platform

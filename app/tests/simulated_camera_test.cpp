// korvane-camsim for the station's lifetime: finding it, its private folder, starting it, every
// way the start fails leaving nothing behind, ending it; and the child process under it.
#include "app/simulated_camera.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "testsupport/temp_dir.h"

namespace korvane::app {
namespace {

namespace fs = std::filesystem;

// A file holding `text` with the given mode.
void writeFile(const std::string& path, const std::string& text, fs::perms mode) {
    // The temporary stream closes at the end of this statement, so the text is written out, and no
    // writer still has the file open, before a test runs it.
    std::ofstream(path) << text;
    fs::permissions(path, mode);
}

constexpr auto kExecutable = fs::perms::owner_all;
constexpr auto kPlain = fs::perms::owner_read | fs::perms::owner_write;

// Whether a process has ended (gone, or a zombie that nobody has reaped yet).
bool processEnded(pid_t pid) {
    // Reads the Linux process table, which also works for a process that is not a child of this
    // one and so cannot be waited for.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // The state letter follows the program name, which is in brackets and may itself hold spaces
    // or brackets, hence the search for the last one. In "42 (a) b) Z 1" the last bracket is the
    // one after b, and two places on stands Z.
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (processEnded(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the deadline, so that a process that ended during the last sleep still
    // counts.
    return processEnded(pid);
}

bool folderEmpty(const std::string& folder) {
    return fs::is_empty(folder);
}

TEST(FindProgram, LooksBesideTheStationFirstThenInPath) {
    testsupport::TempDir dir;
    // The folder named first stays empty and plays the folder that lacks the tool.
    for (const char* folder : {"own", "first", "second", "plain", "nested"}) {
        fs::create_directory(dir.file(folder));
    }
    writeFile(dir.file("own/tool"), "#!/bin/sh\n", kExecutable);
    writeFile(dir.file("second/tool"), "#!/bin/sh\n", kExecutable);
    writeFile(dir.file("plain/tool"), "not a program\n", kPlain);  // not executable
    fs::create_directory(dir.file("nested/tool"));                 // a folder, not a program
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    const std::string plain = dir.file("plain");
    const std::string nested = dir.file("nested");
    struct Case {
        const char* what;
        std::string ownFolder;
        std::string path;
        std::string found;
    };
    // An empty result means that nothing was found. One path has an empty element, the double
    // colon, and the search must get past it to the folder behind it.
    const Case cases[] = {
        {"beside the station wins over PATH", dir.file("own"), second, dir.file("own/tool")},
        {"PATH when the station's folder lacks it", first, first + ":" + second,
         dir.file("second/tool")},
        {"no station folder known", "", second, dir.file("second/tool")},
        {"a file that cannot run is passed over", plain, plain + ":" + nested + "::" + second,
         dir.file("second/tool")},
        {"nowhere", first, first + ":" + plain + ":" + nested, ""},
        {"empty PATH", first, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findProgram("tool", c.ownFolder, c.path), c.found) << c.what;
    }
}

// A station's folder and a runtime folder of their own, and places that look for the simulator
// beside the station.
struct Sandbox {
    Sandbox() {
        fs::create_directory(dir.file("station"));
        fs::create_directory(dir.file("runtime"));
        fs::create_directory(dir.file("tmp"));
        // Sets the mode explicitly, so that it does not depend on the umask the tests run under.
        fs::permissions(dir.file("runtime"), fs::perms::owner_all);
        places.ownFolder = dir.file("station");
        // Keeps a korvane-camsim installed on the test machine from being found, which would spoil
        // the case where it is not installed.
        places.pathVariable = "/nonexistent";
        places.runtimeDir = dir.file("runtime");
        places.tempDir = dir.file("tmp");
    }

    void simulatorBesideStation() {
        // A link and not a copy. The first test expects program() to give the path of this link,
        // not the path it points to.
        fs::create_symlink(KORVANE_CAMSIM, dir.file("station/korvane-camsim"));
    }
    // A stand-in program named korvane-camsim beside the station, running `script`.
    void scriptBesideStation(const std::string& script) {
        writeFile(dir.file("station/korvane-camsim"), "#!/bin/sh\n" + script + "\n", kExecutable);
    }

    // Members are destroyed in reverse order, so the process object goes before the folder its
    // program was started from. The tests declare their camera after the sandbox, so the camera
    // goes before both.
    testsupport::TempDir dir;
    SimulatorPlaces places;
    platform::SpawnedProcess process;
};

TEST(SimulatedCamera, ServesInAPrivateFolderUntilStopped) {
    Sandbox t;
    t.simulatorBesideStation();
    SimulatedCamera camera(t.process);
    std::string error;
    ASSERT_TRUE(camera.start(t.places, error)) << error;
    EXPECT_EQ(camera.program(), t.dir.file("station/korvane-camsim"));
    // A copy, since stop() empties deviceDir() and the test must still look for the folder
    // afterwards.
    const std::string folder = camera.deviceDir();
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(t.dir.file("runtime")));
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("korvane-simulated-"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may enter the folder, so other users cannot reach the socket in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    // lstat does not follow links, so a link to a socket elsewhere would not pass.
    ASSERT_EQ(::lstat((folder + "/camera0").c_str(), &st), 0) << "no socket in " << folder;
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    const pid_t pid = t.process.pid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processEnded(pid));

    camera.stop();
    // Checked at once and without polling: stop() must not return before the process has ended.
    EXPECT_TRUE(processEnded(pid));
    EXPECT_EQ(t.process.howItEnded(), "exit status 0");  // a clean stop on SIGTERM
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(camera.deviceDir().empty());
    EXPECT_TRUE(folderEmpty(t.dir.file("runtime")));
    camera.stop();  // nothing more to do
}

TEST(SimulatedCamera, EndsWithTheObjectAndUsesTheTemporaryFolderWithoutARuntimeDir) {
    Sandbox t;
    // An empty runtimeDir, not a missing one, is what makes the camera use tempDir. A runtimeDir
    // that is named but does not exist is a failed start, as the last case of the next test shows.
    t.places.runtimeDir.clear();
    t.places.pathVariable = "/nonexistent:" + fs::path(KORVANE_CAMSIM).parent_path().string();
    // Kept outside the inner block, because they are needed after the camera is gone. No stop() is
    // called here, so the destructor has to end the process and remove the folder.
    pid_t pid = 0;
    std::string folder;
    {
        SimulatedCamera camera(t.process);
        std::string error;
        ASSERT_TRUE(camera.start(t.places, error)) << error;
        EXPECT_EQ(camera.program(), fs::path(KORVANE_CAMSIM).string());  // found in PATH
        folder = camera.deviceDir();
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(t.dir.file("tmp")));
        pid = t.process.pid();
    }
    EXPECT_TRUE(processEnded(pid));
    EXPECT_FALSE(fs::exists(folder));
}

TEST(SimulatedCamera, AFailedStartSaysWhyAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(Sandbox&)> arrange;
        int timeoutMs;
        std::string message;
    };
    // The cases that wait out the timeout use 300 ms to keep the test short; the others must fail
    // for their own reason well before 5000 ms. The scripts use exec so that sleep replaces the
    // shell: ending the started process then ends the sleep too, instead of leaving it behind.
    const Case cases[] = {
        {"not installed", [](Sandbox&) {}, 5000,
         "korvane-camsim) is not installed: it is neither beside the station"},
        {"ends at once",
         [](Sandbox& t) { t.scriptBesideStation("echo 'wrong option' >&2; exit 2"); }, 5000,
         "ended before it served (exit status 2)"},
        {"never serves", [](Sandbox& t) { t.scriptBesideStation("exec sleep 60"); }, 300,
         "did not start serving within 300 ms"},
        {"says something else",
         [](Sandbox& t) { t.scriptBesideStation("echo hello; exec sleep 60"); }, 300,
         "did not start serving within 300 ms"},
        {"cannot be run",
         [](Sandbox& t) {
             t.scriptBesideStation("");
             // Frees the name for the file written next. That file has its executable bit set, so
             // the search finds it and only the start fails, which gives a different message from
             // a program that is not installed.
             fs::rename(t.dir.file("station/korvane-camsim"), t.dir.file("station/real"));
             // An executable that the kernel refuses: a script whose interpreter does not exist.
             writeFile(t.dir.file("station/korvane-camsim"), "#!/nonexistent/shell\n", kExecutable);
         },
         5000, "could not be started: cannot run"},
        {"no folder can be made",
         [](Sandbox& t) {
             t.simulatorBesideStation();
             t.places.runtimeDir = t.dir.file("missing");
         },
         5000, "device folder cannot be made in"},
    };
    for (const Case& c : cases) {
        // A new sandbox for each case, so that the checks for empty folders see only what this
        // case left.
        Sandbox t;
        c.arrange(t);
        SimulatedCamera camera(t.process);
        std::string error;
        EXPECT_FALSE(camera.start(t.places, error, c.timeoutMs)) << c.what;
        // Only part of the message is compared, since the rest may hold paths that change from run
        // to run.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(t.process.running()) << c.what;
        EXPECT_TRUE(camera.deviceDir().empty()) << c.what;
        EXPECT_TRUE(folderEmpty(t.dir.file("runtime"))) << c.what;
        EXPECT_TRUE(folderEmpty(t.dir.file("tmp"))) << c.what;
    }
}

TEST(SpawnedProcess, ReadsLinesStopsAndReportsHowItEnded) {
    platform::SpawnedProcess p;
    // The word two is printed without a line end, and echo then adds the rest, so the second
    // readLine must join two separate writes into one line.
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "printf 'one\\ntwo'; echo ' three'; exit 3"}))
        << p.lastError();
    std::string line;
    ASSERT_TRUE(p.readLine(line, 5000)) << p.lastError();
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(p.readLine(line, 5000)) << p.lastError();
    EXPECT_EQ(line, "two three");
    EXPECT_FALSE(p.readLine(line, 5000));
    EXPECT_EQ(p.lastError(), "the output has ended");
    // The output can end a moment before the process does, so the exit status is asked for only
    // after this wait.
    EXPECT_TRUE(p.waitForEnd(5000));
    EXPECT_EQ(p.howItEnded(), "exit status 3");

    // A program that ignores SIGTERM is killed after the grace.
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}));
    // Waiting for this line makes sure that the trap is in place. A SIGTERM sent earlier would end
    // the shell by itself, and the expected SIGKILL would never be needed.
    ASSERT_TRUE(p.readLine(line, 5000));
    p.stop(200);
    EXPECT_FALSE(p.running());
    EXPECT_EQ(p.howItEnded(), "signal " + std::to_string(SIGKILL));

    // A program that cannot be run makes start() itself fail; it does not show up later as an exit
    // status.
    EXPECT_FALSE(p.start("/nonexistent/program", {}));
    EXPECT_NE(p.lastError().find("cannot run /nonexistent/program"), std::string::npos)
        << p.lastError();
}

TEST(SpawnedProcess, TheChildEndsWhenItsParentDiesAndHasAProcessGroupOfItsOwn) {
    // Brings the child's process id back from the forked parent, whose memory is separate from the
    // test's.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // A parent that starts a child and dies without stopping it.
        ::close(pipeFds[0]);
        auto* p = new platform::SpawnedProcess;  // never destroyed: the parent just dies
        pid_t child = 0;
        // If the start fails, 0 goes through the pipe and the check in the test process reports
        // it, since a failed check in the forked copy would not reach the test's result.
        if (p->start("/bin/sleep", {"60"})) {
            child = p->pid();
        }
        (void)!::write(pipeFds[1], &child, sizeof child);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    pid_t child = 0;
    ASSERT_EQ(::read(pipeFds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(pipeFds[0]);
    ASSERT_GT(child, 0);
    // A process that leads its own group has a group id equal to its process id. The parent may
    // already have died and taken the child with it, in which case getpgid can fail, so an ended
    // child passes as well.
    EXPECT_EQ(::getpgid(child) == child || processEnded(child), true);
    ::waitpid(parent, nullptr, 0);
    // The sleep would last 60 seconds if left alone, so an end within 5 must come from the
    // parent's death. The child belongs to the dead parent and not to this process, so its end is
    // polled for and not waited on.
    EXPECT_TRUE(endsWithin(child, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace korvane::app

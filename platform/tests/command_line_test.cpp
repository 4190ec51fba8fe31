// The camera daemons' command line: options with their values, in both spellings, and the
// device options' checks.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace korvane::platform {
namespace {

// The options and values a command line reads as, "option" or "option value" (a missing value:
// "option -").
std::vector<std::string> readAll(std::vector<std::string> args, const std::vector<bool>& takes) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    CommandLine line(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> seen;
    for (std::size_t n = 0; line.next(); ++n) {
        std::string item = line.option();
        if (n < takes.size() && takes[n]) {
            item += " " + line.value().value_or("-");
        } else if (line.hasInlineValue()) {
            item += " =" + line.value().value_or("-");
        }
        seen.push_back(item);
    }
    return seen;
}

TEST(CommandLine, SplitsOptionsAndValuesInBothSpellings) {
    EXPECT_EQ(readAll({"prog", "--name", "cam", "--log=a=b", "--list"}, {true, true, false}),
              (std::vector<std::string>{"--name cam", "--log a=b", "--list"}));
    // A flag given a value says so; "=" splits only options that start with "--".
    EXPECT_EQ(readAll({"prog", "--list=1", "-x=1"}, {false, false}),
              (std::vector<std::string>{"--list =1", "-x=1"}));
    // An empty inline value is a value; a missing one at the end of the line is none.
    EXPECT_EQ(readAll({"prog", "--log=", "--name"}, {true, true}),
              (std::vector<std::string>{"--log ", "--name -"}));
    EXPECT_TRUE(readAll({"prog"}, {}).empty());
}

TEST(DeviceOptions, TakesTheFolderTheNameAndTheLog) {
    DeviceOptions options;
    std::string error;
    ASSERT_TRUE(setDeviceOption("--device-dir", "/run/x", options, error));
    ASSERT_TRUE(setDeviceOption("--name", "video0", options, error));
    ASSERT_TRUE(setDeviceOption("--log", "requests.log", options, error));
    EXPECT_EQ(options.deviceDir, "/run/x");
    EXPECT_EQ(options.name, "video0");
    EXPECT_EQ(options.logPath, "requests.log");
    EXPECT_TRUE(isDeviceOption("--device-dir") && isDeviceOption("--name") &&
                isDeviceOption("--log"));
    EXPECT_FALSE(isDeviceOption("--video"));
}

TEST(DeviceOptions, RefusesValuesItCannotUse) {
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"--device-dir", "", "--device-dir needs a directory"},
        {"--log", "", "--log needs a file name"},
        {"--name", "", "--name needs a plain file name, not ''"},
        {"--name", ".", "--name needs a plain file name, not '.'"},
        {"--name", "..", "--name needs a plain file name, not '..'"},
        {"--name", "a/b", "--name needs a plain file name, not 'a/b'"},
        {"--video", "x", "unknown option '--video'"},
    };
    for (const auto& c : cases) {
        DeviceOptions options;
        std::string error;
        EXPECT_FALSE(setDeviceOption(c.option, c.value, options, error)) << c.option << c.value;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(options.name, "camera0");
        EXPECT_FALSE(options.logPath.has_value());
    }
}

TEST(CommandLine, NamesTheInformationOptions) {
    EXPECT_EQ(informationOption("--help"), Information::Help);
    EXPECT_EQ(informationOption("-h"), Information::Help);
    EXPECT_EQ(informationOption("--version"), Information::Version);
    EXPECT_EQ(informationOption("--name"), Information::None);
    EXPECT_EQ(informationOption("-v"), Information::None);
}

TEST(DeviceOptions, OpensTheRequestLogEmptiedOrSaysWhyNot) {
    testsupport::TempDir dir("korvane-command-line");
    DeviceOptions options;
    std::unique_ptr<std::ostream> file;
    std::string error;
    // No log asked for: nothing is opened.
    EXPECT_TRUE(openRequestLog(options, file, error));
    EXPECT_EQ(file, nullptr);

    const std::string path = dir.file("requests.log");
    std::ofstream(path) << "an older run\n";
    ::chmod(path.c_str(), 0644);
    options.logPath = path;
    ASSERT_TRUE(openRequestLog(options, file, error)) << error;
    *file << "{\"op\":\"open\"}\n";  // written through without a flush
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "{\"op\":\"open\"}\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    file.reset();

    // A new log is the user's alone.
    options.logPath = dir.file("new.log");
    ASSERT_TRUE(openRequestLog(options, file, error)) << error;
    ASSERT_EQ(::stat(options.logPath->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    file.reset();

    options.logPath = dir.file("no such folder/requests.log");
    std::unique_ptr<std::ostream> missing;
    EXPECT_FALSE(openRequestLog(options, missing, error));
    EXPECT_EQ(error, "cannot write the log " + *options.logPath + ": No such file or directory");
}

// A log in a shared folder: a symbolic link planted at its name (to a file the user can write) is
// neither followed nor emptied, and a FIFO is refused without waiting for a reader.
TEST(DeviceOptions, TheRequestLogRefusesLinksAndOtherFiles) {
    testsupport::TempDir dir("korvane-command-line");
    const std::string precious = dir.file("precious");
    std::ofstream(precious) << "keep me\n";
    const std::string link = dir.file("link.log");
    ASSERT_EQ(::symlink(precious.c_str(), link.c_str()), 0);
    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        const char* why;
    };
    for (const Case& c :
         {Case{link, "it is a symbolic link"}, Case{fifo, "it is not a regular file"}}) {
        SCOPED_TRACE(c.path);
        DeviceOptions options;
        options.logPath = c.path;
        std::unique_ptr<std::ostream> file;
        std::string error;
        EXPECT_FALSE(openRequestLog(options, file, error));
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(error, "will not write the log " + c.path + ": " + c.why);
    }
    std::ifstream in(precious);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "keep me\n");
}

}  // namespace
}  // namespace korvane::platform

// The command line of the programs without Qt: a declared table of options read in both
// spellings, and the device options' checks.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace korvane::platform {
namespace {

// A table with a flag, a value, a repeatable value and the device options; what a line comes
// to, as text: the options taken in order ("--list", "--mode=V"), then "help", "version" or
// "error KIND OPTION: MESSAGE".
std::string readLine(std::vector<std::string> args, bool emptyIsMissing = false) {
    std::vector<char*> argv;
    std::string program = "prog";
    argv.push_back(program.data());
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    std::string seen;
    // A default device folder that does not depend on the machine.
    ::setenv("KORVANE_DEVICE_DIR", "/d", 1);
    DeviceOptions device;
    OptionTable table;
    table.flag("--list", [&] { seen += "--list "; })
        .value("--mode",
               [&](const std::string& v, std::string& error) {
                   if (v == "bad") {
                       error = "--mode needs a good mode, not 'bad'";
                       return false;
                   }
                   seen += "--mode=" + v + " ";
                   return true;
               })
        .deviceOptions(device);
    if (emptyIsMissing) {
        table.emptyValueIsMissing();
    }
    const ParsedCommandLine parsed = table.parse(static_cast<int>(argv.size()), argv.data());
    if (parsed.information == Information::Help) {
        seen += "help";
    } else if (parsed.information == Information::Version) {
        seen += "version";
    } else if (parsed.error) {
        static const char* const kinds[] = {"unknown", "missing", "unexpected", "bad"};
        seen += std::string("error ") + kinds[static_cast<int>(parsed.error->kind)] + " " +
                parsed.error->option + ": " + parsed.error->message;
    } else {
        seen += "device " + device.deviceDir + " " + device.name + " " +
                device.logPath.value_or("-") + (device.nameGiven ? " named" : "");
    }
    return seen;
}

TEST(OptionTable, ReadsTheLineAsDeclared) {
    const struct {
        std::vector<std::string> args;
        const char* read;
    } cases[] = {
        // Both spellings of a value; a value may start with "-", hold "=" or be empty.
        {{"--mode", "a", "--mode=b=c", "--list", "--mode", "-x", "--mode="},
         "--mode=a --mode=b=c --list --mode=-x --mode= device /d camera0 -"},
        {{"--device-dir=/run/x", "--name", "video0", "--log", "r.log"},
         "device /run/x video0 r.log named"},
        // Information ends the line where it stands, after what came before it.
        {{"--list", "--help", "--bogus"}, "--list help"},
        {{"-h"}, "help"},
        {{"--version", "--mode"}, "version"},
        {{"--bogus", "--help"}, "error unknown --bogus: unknown option '--bogus'"},
        {{"--mode", "--help"}, "--mode=--help device /d camera0 -"},
        // Unknown: other names, abbreviations, short clusters, arguments that are no option.
        {{"--bogus=1"}, "error unknown --bogus: unknown option '--bogus'"},
        {{"--mod", "a"}, "error unknown --mod: unknown option '--mod'"},
        {{"--li"}, "error unknown --li: unknown option '--li'"},
        {{"-x"}, "error unknown -x: unknown option '-x'"},
        {{"-hx"}, "error unknown -hx: unknown option '-hx'"},
        {{"-x=1"}, "error unknown -x=1: unknown option '-x=1'"},
        {{"--list", "stray"}, "--list error unknown stray: unknown option 'stray'"},
        {{"--", "--list"}, "error unknown --: unknown option '--'"},
        {{"-"}, "error unknown -: unknown option '-'"},
        {{""}, "error unknown : unknown option ''"},
        // Values missing, refused, or given to a flag (or to --help).
        {{"--mode"}, "error missing --mode: --mode needs a value"},
        {{"--mode", "bad"}, "error bad --mode: --mode needs a good mode, not 'bad'"},
        {{"--list=1"}, "error unexpected --list: --list takes no value"},
        {{"--help=1"}, "error unexpected --help: --help takes no value"},
        {{"--name", "a/b"}, "error bad --name: --name needs a plain file name, not 'a/b'"},
        {{"--log="}, "error bad --log: --log needs a file name"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) {
            line += "[" + a + "]";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(readLine(c.args), c.read);
    }
}

TEST(OptionTable, CanTakeAnEmptyValueForAMissingOne) {
    EXPECT_EQ(readLine({"--mode="}, true), "error missing --mode: --mode needs a value");
    EXPECT_EQ(readLine({"--name", ""}, true), "error missing --name: --name needs a value");
    EXPECT_EQ(readLine({"--mode", "a"}, true), "--mode=a device /d camera0 -");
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
    EXPECT_TRUE(options.nameGiven);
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

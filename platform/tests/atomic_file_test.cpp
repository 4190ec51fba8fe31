// Whole-file replacement: contents, and the permissions of new and replaced files.
#include "platform/atomic_file.h"
#include "platform/file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
  protected:
    void SetUp() override { savedMask_ = ::umask(022); }
    void TearDown() override { ::umask(savedMask_); }

    static bool write(const fs::path& p, const std::string& text, unsigned newFileMode) {
        std::string error;
        const bool ok = writeFileAtomically(
            p.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &error,
            newFileMode);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static unsigned modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    testsupport::TempDir temp_{"korvane-atomic"};
    fs::path dir_{temp_.path()};
    mode_t savedMask_ = 022;
};

TEST_F(AtomicFile, ANewFileGetsTheAskedModeLessTheUmask) {
    struct Case {
        unsigned asked;
        mode_t umask;
        unsigned expected;
    };
    const Case cases[] = {
        {kDocumentFileMode, 022, 0644}, {kDocumentFileMode, 0, 0666},
        {kDocumentFileMode, 077, 0600}, {kPrivateFileMode, 0, 0600},
        {kPrivateFileMode, 022, 0600},  {kPrivateFileMode, 077, 0600},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / "new.reg";
        fs::remove(file);
        ::umask(c.umask);
        ASSERT_TRUE(write(file, "fresh", c.asked));
        EXPECT_EQ(modeOf(file), c.expected)
            << std::oct << "asked " << c.asked << " umask " << c.umask;
        EXPECT_EQ(slurp(file), "fresh");
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"new.reg"});  // no temporary file left
}

TEST_F(AtomicFile, AReplacedFileKeepsTheModeItWasGiven) {
    ::umask(0);  // the mode must come from the file, not from the creation mask
    for (const unsigned given : {0640u, 0604u, 0600u, 0660u, 0444u}) {
        for (const unsigned asked : {kDocumentFileMode, kPrivateFileMode}) {
            const fs::path file = dir_ / "kept.reg";
            std::ofstream(file) << "old";
            fs::permissions(file, static_cast<fs::perms>(given));
            ASSERT_TRUE(write(file, "new", asked));
            EXPECT_EQ(modeOf(file), given) << std::oct << "given " << given << " asked " << asked;
            EXPECT_EQ(slurp(file), "new");
        }
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.reg"});
}

TEST_F(AtomicFile, AReplacedFileKeepsItsGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file any group";
    }
    const fs::path file = dir_ / "group.reg";
    std::ofstream(file) << "old";
    constexpr gid_t kOther = 65534;
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), kOther), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(write(file, "new", kPrivateFileMode));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kOther);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A writer killed in the middle of a large write: the old file stands as it was and no
// half-written file is left beside it.
TEST_F(AtomicFile, AWriterKilledWhileWritingLeavesTheOldFileAndNothingElse) {
    const fs::path file = dir_ / "still.jpg";
    std::ofstream(file) << "old";
    for (int attempt = 0;; ++attempt) {
        // Enough bytes that the write and its flush take far longer than the wait below.
        const std::size_t size = std::size_t{64} << 20 << attempt;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::vector<std::uint8_t> data(size, 0x5A);
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1) {
                ::_exit(2);
            }
            writeFileAtomically(file.string(), data);
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            break;
        }
        ASSERT_LT(attempt, 3) << "the writer kept finishing before it was killed";
    }
    EXPECT_EQ(slurp(file), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"still.jpg"});
}

TEST_F(AtomicFile, AFolderThatIsNotThereIsAFailureThatSaysSo) {
    const fs::path file = dir_ / "missing" / "still.jpg";
    std::string error;
    const std::string text = "data";
    EXPECT_FALSE(writeFileAtomically(
        file.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &error));
    EXPECT_EQ(error,
              "cannot create a file beside " + file.string() + ": No such file or directory");
    EXPECT_TRUE(entries().empty());
}

// The temporary name beside the target is longer than the target's: a target of the longest
// name the file system takes is still written and replaced whole; one byte more is refused.
TEST_F(AtomicFile, TheLongestFileNameIsWrittenAndALongerOneRefusedWithoutLeftovers) {
    std::string accented = "a";
    for (int i = 0; i < 127; ++i) {
        accented += "\xC3\xA9";  // é: two bytes, so a cut can fall inside a character
    }
    for (const std::string& name : {std::string(255, 'L'), accented}) {
        ASSERT_EQ(name.size(), 255u);
        const fs::path file = dir_ / name;
        ASSERT_TRUE(write(file, "first", kDocumentFileMode));
        ASSERT_TRUE(write(file, "second", kDocumentFileMode));
        EXPECT_EQ(slurp(file), "second");
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        fs::remove(file);
    }
    const fs::path tooLong = dir_ / std::string(256, 'L');
    std::string error;
    const std::string text = "data";
    EXPECT_FALSE(writeFileAtomically(
        tooLong.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
        &error));
    EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
    EXPECT_TRUE(entries().empty());
}

// A new file never replaces one that has the name, is the user's alone whatever the umask, and
// leaves nothing behind when its name is taken.
TEST_F(AtomicFile, ANewFileNeverReplacesAnotherAndIsPrivate) {
    ::umask(0);
    const std::string text = "still";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    const fs::path file = dir_ / "Smith.JPG";
    bool taken = true;
    std::string error;
    ASSERT_TRUE(writeNewFile(file.string(), bytes, taken, &error)) << error;
    EXPECT_FALSE(taken);
    EXPECT_EQ(slurp(file), "still");
    EXPECT_EQ(modeOf(file), 0600u);

    for (const bool asLink : {false, true}) {
        const fs::path other = dir_ / (asLink ? "link.JPG" : "other.JPG");
        if (asLink) {
            fs::create_symlink(dir_ / "nowhere", other);  // a dangling link is taken too
        } else {
            std::ofstream(other) << "older";
        }
        EXPECT_FALSE(writeNewFile(other.string(), bytes, taken, &error));
        EXPECT_TRUE(taken) << error;
        EXPECT_NE(error.find("File exists"), std::string::npos) << error;
        if (!asLink) {
            EXPECT_EQ(slurp(other), "older");
        }
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    }
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Smith.JPG", "link.JPG", "other.JPG"}));
}

// A private folder is 0700 whatever the umask, with its missing parents; one of the user's
// already there is made private; a symbolic link in its place is refused.
TEST_F(AtomicFile, APrivateFolderIsTheUsersAlone) {
    ::umask(0);
    const fs::path folder = dir_ / "data" / "Korvane" / "recovered";
    std::string error;
    ASSERT_TRUE(makePrivateFolder(folder.string(), &error)) << error;
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir_ / "data" / "Korvane"), 0700u);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(makePrivateFolder(folder.string(), &error)) << error;
    EXPECT_EQ(modeOf(folder), 0700u);

    fs::create_directory(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "linked");
    EXPECT_FALSE(makePrivateFolder((dir_ / "linked").string(), &error));
    EXPECT_FALSE(error.empty());
    std::ofstream(dir_ / "plain") << "x";
    EXPECT_FALSE(makePrivateFolder((dir_ / "plain").string(), &error));
}

// The temporary files an interrupted replacement leaves are found by their form alone: the
// target's name, a dot and eight letters or digits, a regular file.
TEST_F(AtomicFile, LeftoverTemporariesOfATargetAreRemoved) {
    const fs::path target = dir_ / "Korvane.reg";
    std::ofstream(target) << "settings";
    for (const char* name : {"Korvane.reg.AbCd1234", "Korvane.reg.zzzzzzzz"}) {
        std::ofstream(dir_ / name) << "half";
    }
    const char* kept[] = {"Korvane.reg.bak", "Korvane.reg.AbCd12345", "Korvane.reg.AbCd-234",
                          "Other.reg.AbCd1234"};
    for (const char* name : kept) {
        std::ofstream(dir_ / name) << "keep";
    }
    fs::create_directory(dir_ / "Korvane.reg.Folder12");
    EXPECT_EQ(removeLeftoverTemporaries(target.string()), 2);
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back("Korvane.reg");
    expected.push_back("Korvane.reg.Folder12");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// A file holding secrets is the owner's alone after each write, whatever mode the file it
// replaces was given and whatever the umask.
TEST_F(AtomicFile, APrivateReplacementIsTheOwnersAloneWhateverTheOldMode) {
    ::umask(0);
    for (const unsigned given : {0644u, 0666u, 0600u, 0400u}) {
        const fs::path file = dir_ / "Korvane.reg";
        std::ofstream(file) << "old";
        fs::permissions(file, static_cast<fs::perms>(given));
        const std::string text = "new";
        std::string error;
        ASSERT_TRUE(writePrivateFileAtomically(
            file.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
            &error))
            << error;
        EXPECT_EQ(modeOf(file), 0600u) << std::oct << "given " << given;
        EXPECT_EQ(slurp(file), "new");
    }
    fs::remove(dir_ / "Korvane.reg");
    ASSERT_TRUE(writePrivateFileAtomically((dir_ / "fresh.reg").string(), {}, nullptr));
    EXPECT_EQ(modeOf(dir_ / "fresh.reg"), 0600u);
    EXPECT_EQ(entries(), std::vector<std::string>{"fresh.reg"});
}

// A still's save first removes what an interrupted save of the same still left beside it.
TEST_F(AtomicFile, AStillsSaveRemovesItsLeftoverTemporaries) {
    const fs::path still = dir_ / "Smith.JPG";
    std::ofstream(dir_ / "Smith.JPG.Xy12ab34") << "half a still";
    std::ofstream(dir_ / "Jones.JPG.Xy12ab34") << "another still's";
    AtomicFileWriter files;
    const std::string text = "jpeg";
    std::string error;
    ASSERT_TRUE(files.writeFile(
        still.string(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &error))
        << error;
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Jones.JPG.Xy12ab34", "Smith.JPG"}));
}

}  // namespace
}  // namespace korvane::platform

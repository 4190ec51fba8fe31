// Temporary directories and environment variables for tests.
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace korvane::testsupport {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, IsPrivateAndGoesWithEverythingInIt) {
    // Declared before the inner scope so that it outlives `dir`; the link made below points here,
    // and the last check looks for this file.
    TempDir outside("korvane-outside");
    std::ofstream(outside.file("keep")) << "not the test's to remove";
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        struct stat st {};
        // lstat does not follow links, so a link to a directory would fail the next check.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(path.rfind("/tmp/korvane-test-", 0), 0u) << path;
        EXPECT_EQ(dir.file("a.reg"), path + "/a.reg");

        // What tests leave behind: a read-only directory with a file, one nobody may enter, and
        // a link to a directory of someone else's that must not be followed.
        fs::create_directories(dir.file("locked/inner"));
        // The temporary stream closes at the end of the statement, so the file is written before
        // its directory becomes read-only.
        std::ofstream(dir.file("locked/inner/file")) << "x";
        // The inner directory is changed first: once "locked" has no permissions, nothing below it
        // can be reached by an ordinary user.
        fs::permissions(dir.file("locked/inner"), fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(dir.file("locked"), fs::perms::none);
        fs::create_directory_symlink(outside.path(), dir.file("link"));
        // The same prefix while `dir` still exists, so only the generated suffix can tell the two
        // apart.
        TempDir other;
        EXPECT_NE(other.path(), path);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(outside.file("keep")));
}

TEST(ScopedEnv, SetsOrUnsetsAndPutsBackWhatWasThere) {
    constexpr const char* kName = "KORVANE_TESTSUPPORT_PROBE";
    // Keeps an unset variable (nullopt) apart from one set to an empty string.
    const auto value = []() -> std::optional<std::string> {
        const char* v = std::getenv(kName);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    ::unsetenv(kName);
    {
        ScopedEnv set(kName, "one");
        EXPECT_EQ(value(), "one");
        {
            ScopedEnv unset(kName, nullptr);
            EXPECT_EQ(value(), std::nullopt);
            // Goes before `unset` does: it restores the absent state it found, then `unset`
            // restores "one". The checks after each scope depend on this reverse order.
            ScopedEnv empty(kName, "");
            EXPECT_EQ(value(), "");
        }
        EXPECT_EQ(value(), "one");
    }
    EXPECT_EQ(value(), std::nullopt);
}

}  // namespace
}  // namespace korvane::testsupport

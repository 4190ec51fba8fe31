// The user's pictures folder and the platform defaults.
#include "settings/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry_file.h"
#include "store_fixture.h"

namespace korvane::settings {
namespace {

using PicturesFolder = testing::StoreFixture;

TEST_F(PicturesFolder, FollowsUserDirsOrFallsBackToPictures) {
    // In the $HOMEX case the character after $HOME is X, not a slash, so the entry is refused. In
    // the last case the carriage return goes first, then the quotes, which leaves /home/u/ and its
    // final slash is cut.
    const struct {
        const char* file;  // nullptr: no user-dirs.dirs
        const char* folder;
    } cases[] = {
        {nullptr, "/home/u/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"/srv/photos/\"\n",
         "/srv/photos"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/u/My \"Pics\""},
        {"XDG_PICTURES_DIR=\"$HOME/First\"\nXDG_PICTURES_DIR=\"$HOME/Second\"\n", "/home/u/Second"},
        {"#XDG_PICTURES_DIR=\"$HOME/Commented\"\n", "/home/u/Pictures"},
        {"XDG_PICTURES_DIR=\"relative/path\"\n", "/home/u/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOMEX/y\"\n", "/home/u/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\r\n", "/home/u"},
    };
    const std::filesystem::path config = dir_ / "config";
    std::filesystem::create_directories(config);
    for (const auto& c : cases) {
        // Each case begins without a file, so a nullptr case cannot read the text of an earlier
        // one.
        std::filesystem::remove(config / "user-dirs.dirs");
        if (c.file != nullptr) {
            std::ofstream(config / "user-dirs.dirs") << c.file;
        }
        EXPECT_EQ(picturesFolder("/home/u", config.string()), c.folder)
            << (c.file ? c.file : "(no file)");
    }
}

// A user-dirs.dirs that is a FIFO, or larger than a settings file, is as none; a FIFO without a
// writer is never waited on.
TEST_F(PicturesFolder, AnUnreadableUserDirsFileIsAsNone) {
    const std::filesystem::path config = dir_ / "config";
    std::filesystem::create_directories(config);
    const std::filesystem::path file = config / "user-dirs.dirs";
    std::string huge = "XDG_PICTURES_DIR=\"$HOME/Huge\"\n";
    // The first line stays a valid assignment and the padding takes the file one byte past the
    // limit, so getting Pictures instead of Huge shows that the size was refused, not the text.
    huge.resize(platform::FileRegistryKey::kMaxFileSize + 1, '#');
    std::ofstream(file) << huge;
    EXPECT_EQ(picturesFolder("/home/u", config.string()), "/home/u/Pictures");
    // mkfifo fails on a path that exists, so the large file has to go first.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // No process opens the writing end, so an ordinary blocking open would hang the test here
    // instead of failing it.
    EXPECT_EQ(picturesFolder("/home/u", config.string()), "/home/u/Pictures");
    // The parser alone: the last line needs no newline, the later assignment wins and /b/ loses
    // its slash.
    EXPECT_EQ(picturesFolderIn("XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b/\"", "/h"), "/b");
}

// The process's own folders come from HOME and XDG_CONFIG_HOME.
TEST_F(PicturesFolder, TheUsersFoldersComeFromTheEnvironment) {
    // Puts a variable back when the test ends, since the environment is shared by the whole
    // process. The optional keeps an unset variable apart from an empty one.
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
        explicit SavedVariable(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) {
                // Copied, because a later setenv may invalidate the pointer that getenv gave.
                value = v;
            }
        }
        ~SavedVariable() {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    } home("HOME"), config("XDG_CONFIG_HOME");

    const std::string h = (dir_ / "home").string();
    ::setenv("HOME", h.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::defaultRegistryFilePath(), h + "/.config/Korvane/Korvane.reg");
    // The default path ends in a slash, unlike the result of picturesFolder.
    EXPECT_EQ(userPlatformDefaults().path, h + "/Pictures/");
    EXPECT_FALSE(std::filesystem::exists(h + "/Pictures"));  // named, not made

    const std::string c = (dir_ / "cfg").string();
    std::filesystem::create_directories(c);
    // $HOME is literal text here; it is resolved against the HOME set above.
    std::ofstream(c + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    ::setenv("XDG_CONFIG_HOME", c.c_str(), 1);
    EXPECT_EQ(platform::defaultRegistryFilePath(), c + "/Korvane/Korvane.reg");
    const PlatformDefaults d = userPlatformDefaults();
    EXPECT_EQ(d.path, h + "/Fotos/");
    EXPECT_EQ(d.jpgFileName, h + "/Fotos/Korvane.JPG");
}

}  // namespace
}  // namespace korvane::settings

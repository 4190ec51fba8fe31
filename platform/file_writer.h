// Writing finished files through one seam, so that tests can fail a write; the user's data folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/user_folders.h"

namespace korvane::platform {

// Where finished files go: the station writes documents (stills) only through this seam, so a
// test can make a write fail as a full disk would.
class FileWriter {
  public:
    virtual ~FileWriter() = default;
    // Writes `data` to `path` so that the file under its real name is either what it was or the
    // whole new file. On failure `error` (when given) says what failed.
    virtual bool writeFile(const std::string& path, std::span<const std::uint8_t> data,
                           std::string* error) = 0;
    // Writes `data` as a new file `path`, for the user alone (0600), never replacing a file: when
    // the name is taken, `taken` is set and nothing changes.
    virtual bool writeNewPrivateFile(const std::string& path, std::span<const std::uint8_t> data,
                                     bool& taken, std::string* error) = 0;
    // Makes the folder `path` and the folders above it that are missing.
    virtual bool createFolders(const std::string& path, std::string* error) = 0;
    // Makes the folder `path` (and the missing folders above it) for the user alone (0700); a
    // folder of this user already there is made private. A symbolic link or another user's
    // folder at `path` is refused.
    virtual bool createPrivateFolder(const std::string& path, std::string* error) = 0;
    // Whether something exists under `path`.
    virtual bool exists(const std::string& path) = 0;
};

// The disk: a temporary file beside the target, flushed and renamed into place.
class AtomicFileWriter final : public FileWriter {
  public:
    bool writeFile(const std::string& path, std::span<const std::uint8_t> data,
                   std::string* error) override {
        // A save cut off by a kill can leave its temporary file beside the still.
        removeLeftoverTemporaries(path);
        return writeFileAtomically(path, data, error);
    }
    bool writeNewPrivateFile(const std::string& path, std::span<const std::uint8_t> data,
                             bool& taken, std::string* error) override {
        return writeNewFile(path, data, taken, error, kPrivateFileMode);
    }
    bool createPrivateFolder(const std::string& path, std::string* error) override {
        return makePrivateFolder(path, error);
    }
    bool createFolders(const std::string& path, std::string* error) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) {
            if (error != nullptr) {
                *error = "cannot make the folder " + path + ": " + ec.message();
            }
            return false;
        }
        return true;
    }
    bool exists(const std::string& path) override {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }
};

// The user's data folder: `xdgDataHome` when it is an absolute path, otherwise
// `home`/.local/share (relative or empty values of XDG_DATA_HOME are ignored, as the XDG rules
// say).
inline std::string dataFolder(std::string_view home, const char* xdgDataHome) {
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
        return xdgDataHome;
    }
    std::string folder(home);
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder + ".local/share";
}

// dataFolder() of this process's environment.
inline std::string dataFolder() {
    return dataFolder(homeFolder(), std::getenv("XDG_DATA_HOME"));
}

}  // namespace korvane::platform

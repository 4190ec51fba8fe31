// A registry key kept in a registry export file: reading it, and replacing it atomically.
#include "platform/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/atomic_file.h"
#include "platform/path.h"
#include "platform/small_file.h"

namespace korvane::platform {

namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

// Creates `folder` and its missing parents, private to the user as configuration folders are.
bool makeFolders(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        error = folder + " exists and is not a folder";
        return false;
    }
    if (errno != ENOENT) {
        error = "cannot reach " + folder + ": " + errnoText(errno);
        return false;
    }
    const std::string parent = parentFolder(folder);
    if (parent != folder && !makeFolders(parent, error)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + folder + ": " + errnoText(errno);
        return false;
    }
    return true;
}

// Makes the folder holding the settings file the user's alone (0700) when it is this user's: the
// file's name and the temporaries of a save are nobody else's business. The home folder is left
// as the user keeps it. Best effort: the file itself is private either way.
void tightenFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    struct stat home {};
    const char* homePath = std::getenv("HOME");
    const bool isHome = homePath != nullptr && ::stat(homePath, &home) == 0 &&
                        ::fstat(fd, &st) == 0 && home.st_dev == st.st_dev &&
                        home.st_ino == st.st_ino;
    if (!isHome && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0) {
        (void)::fchmod(fd, st.st_mode & 0700);
    }
    ::close(fd);
}

}  // namespace

FileRegistryKey::FileRegistryKey(std::string path, std::string keyPath)
    : path_(std::move(path)), keyPath_(std::move(keyPath)) {}

FileRegistryKey::~FileRegistryKey() {
    close();
}

bool FileRegistryKey::open() {
    if (open_) {
        return true;
    }
    error_.clear();
    if (!makeFolders(parentFolder(path_), error_)) {
        return false;
    }
    // A save cut off by a kill can leave its temporary file beside the settings file.
    removeLeftoverTemporaries(path_);
    // Whatever lies at the path, the open neither waits (a FIFO, a device) nor reads anything
    // but a regular file of a settings file's size.
    std::string text;
    if (readSmallFile(path_, kMaxFileSize, text, error_) == SmallFileRead::Refused) {
        return false;
    }
    document_ = parseRegistryText(text, keyPath_);
    open_ = true;
    changed_ = false;
    return true;
}

std::optional<RegistryValue> FileRegistryKey::read(std::string_view name) const {
    if (!open_) {
        return std::nullopt;
    }
    const RegistryValue* value = document_.find(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

bool FileRegistryKey::write(std::string_view name, const RegistryValue& value) {
    if (!open_) {
        error_ = "the key is not open";
        return false;
    }
    // A name must fit on one line of the file.
    if (name.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        error_ = "a value name cannot contain a line break or a NUL";
        return false;
    }
    document_.set(name, value);
    changed_ = true;
    return true;
}

bool FileRegistryKey::remove(std::string_view name) {
    if (!open_) {
        return false;
    }
    if (!document_.erase(name)) {
        return false;
    }
    changed_ = true;
    return true;
}

std::vector<std::string> FileRegistryKey::valueNames() const {
    std::vector<std::string> names;
    if (open_) {
        for (const auto& v : document_.values) {
            names.push_back(v.first);
        }
    }
    return names;
}

bool FileRegistryKey::close() {
    if (!open_) {
        return true;
    }
    open_ = false;
    if (!changed_) {
        return true;
    }
    changed_ = false;
    const std::string text = formatRegistryText(document_, keyPath_);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    std::string error;
    tightenFolder(parentFolder(path_));
    // The file holds the password's hash: it is for the user alone, whatever mode the file it
    // replaces had.
    if (!writePrivateFileAtomically(path_, bytes, &error)) {
        error_ = error;
        return false;
    }
    return true;
}

}  // namespace korvane::platform

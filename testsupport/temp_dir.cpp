// Temporary directories and environment variables for tests.
#include "testsupport/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/path.h"

namespace korvane::testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy;
    // `pattern` stays intact for the error message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory " + pattern);
    }
    path_ = name.data();
}

TempDir::~TempDir() {
    // A directory a test made read-only (or unreachable) cannot be emptied until its owner may
    // write it again.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator yields a directory before it descends, so access is granted just in time
        // for the next increment to open it. is_directory follows links, hence the second test:
        // without it the permissions of a link's target would change.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    // The error code keeps the destructor from throwing; a link is removed itself, not what it
    // points to.
    fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
    return platform::joinPath(path_, name);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // Copied, since the setenv below may invalidate getenv's pointer. A variable set to an
        // empty string is remembered as set, unlike an absent one.
        old_ = old;
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace korvane::testsupport

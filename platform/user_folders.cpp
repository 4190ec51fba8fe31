// Where the user's folders are: the home folder, the configuration folder, the settings file.
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/path.h"

namespace korvane::platform {

// Builds the settings path in steps: the home folder leads to the configuration folder, and that
// to the registry file. No result is kept, so each call reads the environment again.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no size, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        // `pw_dir` points into `buffer`, so it has to become the returned string before the buffer
        // is destroyed.
        return found->pw_dir;
    }
    return "/";
}

std::string configFolder(std::string_view home, const char* xdgConfigHome) {
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return xdgConfigHome;
    }
    return joinPath(home, ".config");
}

std::string configFolder() {
    return configFolder(homeFolder(), std::getenv("XDG_CONFIG_HOME"));
}

std::string defaultRegistryFilePath() {
    return joinPath(joinPath(configFolder(), "Korvane"), "Korvane.reg");
}

}  // namespace korvane::platform

// The user's pictures folder and the defaults that depend on it.
#include "settings/user_folders.h"

#include "platform/registry_file.h"
#include "platform/small_file.h"

namespace korvane::settings {

namespace {

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

// The value of one line `XDG_PICTURES_DIR="..."`, resolved against `home`; empty when the line
// is another setting or a form the XDG rules do not allow.
std::string picturesEntry(std::string_view line, std::string_view home) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
    if (!line.starts_with(kKey)) {
        return {};
    }
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
        line = line.substr(1, line.size() - 2);
    }
    // The file is written for the shell: a backslash takes the next character literally.
    std::string value;
    bool homeRelative = false;
    if (line.starts_with("$HOME")) {
        homeRelative = true;
        line.remove_prefix(5);
        if (!line.empty() && line.front() != '/') {
            return {};
        }
    } else if (!line.starts_with("/")) {
        return {};
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
        }
        value.push_back(line[i]);
    }
    if (homeRelative) {
        value = std::string(home) + value;
    }
    while (value.size() > 1 && value.back() == '/') {
        value.pop_back();
    }
    return value;
}

}  // namespace

std::string picturesFolderIn(std::string_view userDirs, std::string_view home) {
    std::string found;
    while (!userDirs.empty()) {
        const std::size_t end = userDirs.find('\n');
        const std::string_view line = userDirs.substr(0, end);
        userDirs = end == std::string_view::npos ? std::string_view() : userDirs.substr(end + 1);
        // The last assignment holds, as when the shell reads the file.
        if (std::string v = picturesEntry(line, home); !v.empty()) {
            found = std::move(v);
        }
    }
    return found;
}

std::string picturesFolder(std::string_view home, std::string_view configFolder) {
    // Read as the settings file is: never waiting on what lies at the path, never more than a
    // settings file's size. A file that cannot be read is as none.
    std::string text;
    std::string error;
    if (platform::readSmallFile(joinPath(configFolder, "user-dirs.dirs"),
                                platform::FileRegistryKey::kMaxFileSize, text,
                                error) == platform::SmallFileRead::Read) {
        if (std::string found = picturesFolderIn(text, home); !found.empty()) {
            return found;
        }
    }
    return joinPath(home, "Pictures");
}

PlatformDefaults userPlatformDefaults() {
    const std::string home = platform::homeFolder();
    return PlatformDefaults::forPicturesFolder(picturesFolder(home, platform::configFolder()));
}

}  // namespace korvane::settings

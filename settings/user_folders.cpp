// The user's pictures folder and the defaults that depend on it.
#include "settings/user_folders.h"

#include <fstream>

#include "platform/registry_file.h"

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

std::string picturesFolder(std::string_view home, std::string_view configFolder) {
    std::string found;
    std::ifstream file(joinPath(configFolder, "user-dirs.dirs"));
    std::string line;
    while (std::getline(file, line)) {
        // The last assignment holds, as when the shell reads the file.
        if (std::string v = picturesEntry(line, home); !v.empty()) {
            found = std::move(v);
        }
    }
    if (!found.empty()) {
        return found;
    }
    std::string fallback = joinPath(home, "Pictures");
    return fallback;
}

PlatformDefaults userPlatformDefaults() {
    const std::string home = platform::homeFolder();
    return PlatformDefaults::forPicturesFolder(picturesFolder(home, platform::configFolder()));
}

}  // namespace korvane::settings

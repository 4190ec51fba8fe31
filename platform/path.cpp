// Joining and splitting file paths as text.
#include "platform/path.h"

namespace korvane::platform {

// Edits paths purely as text, so "..", links and doubled slashes stay as they are.
std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    path.append(name);
    return path;
}

std::string parentFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    // A trailing '/' counts as the last separator: "/a/b/" gives "/a/b", not "/a".
    return std::string(path.substr(0, slash));
}

}  // namespace korvane::platform

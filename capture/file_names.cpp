// The name rules of the still's output: extensions, folders, numbered and typed names.
#include "capture/file_names.h"

namespace korvane::capture {

namespace {

constexpr std::string_view kWindowsFixedName = "C:\\Korvane.JPG";
constexpr std::string_view kWindowsPath = "C:\\";

// The index runs one ahead of the character it tests, so the unsigned counter stops at 0 instead
// of wrapping; an empty path gives npos.
std::size_t lastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isPathSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

// Folds only A to Z, independent of the locale; bytes of non-ASCII UTF-8 letters must match
// exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The last dot is sought in the whole text: "photo.old.jpg" gives "photo.old", while ".jpg" gives
// an empty name, which checkTypedName reports as Empty.
std::string stripExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string bmpNameFromFixedName(std::string_view fixedName) {
    const std::size_t separator = lastSeparator(fixedName);
    const std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    const std::size_t dot = fixedName.rfind('.');
    // A dot before start belongs to a folder. In "/a.b/pic" the dot is at 2 and start is 5, so the
    // result is "/a.b/pic.BMP".
    std::string name(dot != std::string_view::npos && dot >= start ? fixedName.substr(0, dot)
                                                                   : fixedName);
    return name + ".BMP";
}

// The character scan comes before the ".." search, so "../x" is reported as Separator, not DotDot.
TypedNameProblem checkTypedName(std::string_view name) {
    if (name.empty()) {
        return TypedNameProblem::Empty;
    }
    for (char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return TypedNameProblem::Control;
        }
        if (isPathSeparator(c)) {
            return TypedNameProblem::Separator;
        }
    }
    if (name.find("..") != std::string_view::npos) {
        return TypedNameProblem::DotDot;
    }
    return TypedNameProblem::None;
}

std::string folderOfChosenPath(std::string_view path) {
    const std::size_t separator = lastSeparator(path);
    return separator == std::string_view::npos ? std::string()
                                               : std::string(path.substr(0, separator + 1));
}

// Only a match of the whole text is replaced: "c:\korvane.jpg" becomes the default file name, but
// "C:\Photos\" is returned unchanged.
std::string platformPath(std::string_view stored, const settings::PlatformDefaults& defaults) {
    if (equalsIgnoringCase(stored, kWindowsFixedName)) {
        return defaults.jpgFileName;
    }
    if (equalsIgnoringCase(stored, kWindowsPath)) {
        return defaults.path;
    }
    return std::string(stored);
}

// A path that ends in a separator gives an empty string.
std::string lastComponent(std::string_view path) {
    const std::size_t separator = lastSeparator(path);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string withoutTrailingSeparators(std::string_view folder) {
    // Stopping at one character keeps the root: "//" becomes "/". An empty folder never reaches
    // back().
    while (folder.size() > 1 && isPathSeparator(folder.back())) {
        folder.remove_suffix(1);
    }
    return std::string(folder);
}

// Case counts, and so does the kind of separator inside the path: "a/b" and "a\b" differ.
bool sameFolder(std::string_view a, std::string_view b) {
    return withoutTrailingSeparators(a) == withoutTrailingSeparators(b);
}

}  // namespace korvane::capture

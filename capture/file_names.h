// The name rules of the still's output step, for names written the Windows way or this system's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace korvane::capture {

// The name rules of the output step. Both '/' and '\' separate folders, so a name written the
// Windows way and one written the platform's way follow the same rules.

// Whether `c` separates folders in a path.
constexpr bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// Removes the last "." of `name` and everything after it, when `name` holds a "." (the "Enter file
// Name" dialog's rule for a typed name).
std::string stripExtension(std::string_view name);

// The BMP file for the fixed file name: the extension of the path's LAST component (its last "."
// and what follows) replaced by ".BMP"; a last component without "." keeps its whole name and
// gets ".BMP" appended. A "." in a folder name is never taken for the extension.
std::string bmpNameFromFixedName(std::string_view fixedName);

// Why a typed file name (already stripped of its extension) cannot be used.
enum class TypedNameProblem {
    None,
    Empty,
    Separator,  // '/' or '\': it would leave the chosen folder
    DotDot,     // ".." anywhere
    Control,    // a control character (below 0x20, or 0x7F)
};
TypedNameProblem checkTypedName(std::string_view name);

// The longest file name (one component of a path) that Linux file systems hold, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Whether a typed name (already stripped of its extension) followed by `extension` fits in one
// file name: at most kMaxFileNameBytes bytes of UTF-8, the extension included.
constexpr bool fitsInFileName(std::string_view name, std::string_view extension) {
    return name.size() + extension.size() <= kMaxFileNameBytes;
}

// The folder of a full path chosen in the Save As dialog: the text up to and including its last
// separator (the file name typed there dropped). Empty when the path has no separator.
std::string folderOfChosenPath(std::string_view path);

// The Windows defaults of the stored names, "C:\Korvane.JPG" and "C:\", stand for the user's
// pictures folder here, as the settings store's defaults do; every other name is used as it is.
std::string platformPath(std::string_view stored, const settings::PlatformDefaults& defaults);

// The last component of a path.
std::string lastComponent(std::string_view path);

// Whether two folder paths are the same text apart from trailing separators ("/a/b/" and
// "/a/b"). The file system is not asked.
bool sameFolder(std::string_view a, std::string_view b);

// `folder` without its trailing separators ("/" stays "/").
std::string withoutTrailingSeparators(std::string_view folder);

}  // namespace korvane::capture

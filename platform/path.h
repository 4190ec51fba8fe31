// Joining and splitting file paths as text ('/' separated), without touching the file system.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// `name` inside `folder`: one '/' between them whether or not `folder` ends with one (an empty
// folder gives "/name").
std::string joinPath(std::string_view folder, std::string_view name);

// The folder holding `path`: "." for a bare name, "/" for a name at the root.
std::string parentFolder(std::string_view path);

}  // namespace korvane::platform

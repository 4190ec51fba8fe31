// The device directory's safety: the directories the programs make for the camera's socket must
// be the user's own, or another local user could stand in for the camera.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

// The directory that stands in for a missing XDG_RUNTIME_DIR: /tmp/korvane-<uid>.
std::string fallbackRuntimeDir();

// The directories that decide who may serve the camera in `deviceDir`, outermost first: the
// device directory and the directories above it that the programs make. Below `runtimeDir`
// ($XDG_RUNTIME_DIR, the session's own; null or empty when unset) those are the directories
// under it; below `fallback` (fallbackRuntimeDir()) that directory and those under it. A device
// directory elsewhere (named by KORVANE_DEVICE_DIR or --device-dir) stands alone: the
// directories above it are the administrator's. Paths are compared as text, with repeated and
// trailing slashes dropped.
std::vector<std::string> deviceDirChain(std::string_view deviceDir, const char* runtimeDir,
                                        std::string_view fallback);

// Checks, for this process's environment, that every directory of `deviceDir`'s chain exists,
// is a directory and not a symbolic link, belongs to this user and cannot be written by the
// group or others. On failure `error` names the directory and says why.
bool checkDeviceDir(const std::string& deviceDir, std::string& error);

// Checks `deviceDir` as checkDeviceDir does, then opens it (never through a symbolic link) and
// checks the opened directory again. Returns its descriptor (close-on-exec), through which the
// sockets in it are to be reached so that the checked directory is the one used; -1 with `error`
// set when it is refused or cannot be opened.
int openDeviceDir(const std::string& deviceDir, std::string& error);

// Creates `deviceDir` and its missing parents for the user alone (mode 0700), then checks it as
// checkDeviceDir does: a directory someone else made first is refused, not used.
bool makeDeviceDir(const std::string& deviceDir, std::string& error);

}  // namespace korvane::platform

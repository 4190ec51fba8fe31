// Where the user's folders are: the home folder, the configuration folder, the settings file.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// The user's home folder: $HOME, or the password database's entry when it is unset.
std::string homeFolder();
// The user's configuration folder: `xdgConfigHome` when it is an absolute path, otherwise
// `home`/.config (relative or empty values of XDG_CONFIG_HOME are ignored, as the XDG rules say).
std::string configFolder(std::string_view home, const char* xdgConfigHome);
// configFolder() of this process's environment.
std::string configFolder();
// Where the station's settings live: <configuration folder>/Korvane/Korvane.reg.
std::string defaultRegistryFilePath();

}  // namespace korvane::platform

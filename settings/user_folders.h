// The user's pictures folder and the defaults that depend on it.
#pragma once

#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace korvane::settings {

// The user's pictures folder: XDG_PICTURES_DIR as the user-dirs.dirs file in `configFolder`
// sets it ("$HOME/..." or an absolute path), else `home`/Pictures. No trailing separator.
// The file is read only when it is a regular file of at most a settings file's size.
std::string picturesFolder(std::string_view home, std::string_view configFolder);
// The folder the text of a user-dirs.dirs file sets XDG_PICTURES_DIR to, resolved against
// `home`; empty when it sets none in a form the XDG rules allow.
std::string picturesFolderIn(std::string_view userDirs, std::string_view home);

// The defaults of this user: stills go to the pictures folder, whether or not it exists yet. A
// fresh account often has none; the output step makes it at the first save into it, so nothing
// is made by merely starting the station.
PlatformDefaults userPlatformDefaults();

}  // namespace korvane::settings

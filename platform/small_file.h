// Reading a small configuration file whole without ever blocking on what lies at its path.
#pragma once

#include <cstddef>
#include <string>

namespace korvane::platform {

enum class SmallFileRead {
    Read,     // `text` holds the whole file
    Missing,  // nothing exists at the path
    Refused,  // something exists but cannot be read as the file (`error` says why)
};

// Reads the regular file at `path` into `text`, at most `maxSize` bytes. The path is opened
// without waiting (a FIFO with no writer, a device) and without becoming the controlling
// terminal; the opened descriptor is then checked, so only a regular file is ever read. With
// `followLinks` false a symbolic link at the path is refused.
SmallFileRead readSmallFile(const std::string& path, std::size_t maxSize, std::string& text,
                            std::string& error, bool followLinks = true);

}  // namespace korvane::platform

#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane::platform {

// Writes `data` to `path` so that the file under its real name is always whole: the bytes go to
// a temporary file beside it, are flushed to the disk and then renamed over the target. On
// failure the target is untouched, the temporary file is removed and `error` (when given)
// receives a sentence saying what failed.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error = nullptr);

}  // namespace korvane::platform

// Replacing a file's contents so that it is always either the old file or the new one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvane::platform {

// Permissions for a file that a write creates, before the umask is taken off.
inline constexpr unsigned kDocumentFileMode = 0666;  // an ordinary document: a still
inline constexpr unsigned kPrivateFileMode = 0600;   // the owner's alone: settings with secrets

// Writes `data` to `path` so that the file under its real name is always whole: the bytes go to
// a temporary file beside it, are flushed to the disk and then renamed over the target. A file
// that already exists keeps its permission bits (and its group, where the user may give it that
// group), so the mode an administrator gave it survives the write; a new file gets `newFileMode`
// less the umask. On failure the target is untouched, the temporary file is removed and `error`
// (when given) receives a sentence saying what failed.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string* error = nullptr, unsigned newFileMode = kDocumentFileMode);

}  // namespace korvane::platform

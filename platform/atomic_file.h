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

// As writeFileAtomically, but the file is the owner's alone (0600) whatever mode the file it
// replaces had and whatever the umask: for files holding secrets, where a looser mode given
// once (a provisioned 0644) must not go on exposing them.
bool writePrivateFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                                std::string* error = nullptr);

// Writes `data` as a new file `path` that no other file may be replaced by: the bytes are
// written and flushed first, then the file takes its name only if the name is free (no
// check-then-write gap). Its permissions are `mode` exactly, whatever the umask. When the name
// is taken `taken` is set and nothing is changed; on any failure nothing is left behind and
// `error` (when given) says what failed.
bool writeNewFile(const std::string& path, std::span<const std::uint8_t> data, bool& taken,
                  std::string* error = nullptr, unsigned mode = kPrivateFileMode);

// Makes the folder `path` for the user alone (0700, whatever the umask), and the missing folders
// above it (0700 too). A folder already there that belongs to this user is made 0700; a symbolic
// link, another kind of file or another user's folder at `path` is refused with `error` set.
bool makePrivateFolder(const std::string& path, std::string* error = nullptr);

// Removes the temporary files that an interrupted writeFileAtomically of `path` can leave
// beside it (the path, a dot and eight letters or digits): regular files of this user only.
// Returns how many were removed.
int removeLeftoverTemporaries(const std::string& path);

}  // namespace korvane::platform

// The registry export format ("Windows Registry Editor Version 5.00") in which settings are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace korvane::platform {

// The station's key, as the section of the registry export file names it.
inline constexpr std::string_view kStationKeyPath = "HKEY_CURRENT_USER\\Software\\Korvane";

// What a registry export file holds for one key.
struct RegistryDocument {
    // The key's values in file order; one entry per name (names compare case-insensitively).
    // Changed only through set() and erase(), which keep the index of names with it.
    std::vector<std::pair<std::string, RegistryValue>> values;
    // Every other section, kept verbatim (header line included, trailing blank lines dropped)
    // so that writing the file back loses nothing an administrator put there.
    std::vector<std::string> otherSections;
    // 1-based numbers of the lines in the key's section that could not be read and were
    // skipped (for a value spread over several lines, its first line).
    std::vector<std::size_t> damagedLines;
    // The names (in ASCII lower case) of the values whose lines named them but could not be
    // read, and that no later line defined.
    std::unordered_set<std::string> damagedNames;

    // Whether a line named `name` but could not be read, and no later line defined it.
    bool isDamaged(std::string_view name) const;
    // The value of `name` (names compare case-insensitively), or nullptr.
    const RegistryValue* find(std::string_view name) const;
    // Sets `name`: in place when the key has it, otherwise as the last value.
    void set(std::string_view name, RegistryValue value);
    // Removes `name`; whether the key had it.
    bool erase(std::string_view name);

    // Where each name (in ASCII lower case) is in `values`: a look-up costs the same however
    // many values the key has, so reading a file is linear in its size.
    std::unordered_map<std::string, std::size_t> index;
};

// Reads the text of a registry export file ("Windows Registry Editor Version 5.00"):
//   "Name"="text"          text, with \\ and \" escapes (REG_SZ)
//   "Name"=dword:0000000a  32-bit value, 1 to 8 hex digits (REG_DWORD)
//   "Name"=hex:aa,bb       raw bytes (REG_BINARY)
//   "Name"=hex(N):aa,bb    bytes of type N (hex), e.g. hex(4) for a DWORD of another size
//   "Name"=-               the value is absent
//   @=...                  the key's unnamed value
// A byte list may continue over several lines by ending each with a backslash, as regedit
// writes them. Lines starting with ';' are comments. The text may be UTF-8 (with or without a
// byte order mark) or UTF-16LE with its byte order mark, as regedit saves it; CRLF or LF line
// ends. A line that cannot be read is skipped and never affects the lines around it; values
// outside any section are ignored. When a name occurs twice the later definition holds.
RegistryDocument parseRegistryText(std::string_view text,
                                   std::string_view keyPath = kStationKeyPath);

// Writes the document in the same format, UTF-8 with LF line ends: the header, the key's
// section, then the other sections. Text values that are not plain one-line UTF-8 with a single
// terminating NUL, and DWORDs that are not 4 bytes, are written as hex(N) byte lists, so
// parseRegistryText gives back exactly what was written.
std::string formatRegistryText(const RegistryDocument& document,
                               std::string_view keyPath = kStationKeyPath);

}  // namespace korvane::platform

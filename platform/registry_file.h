#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace korvane::platform {

// The station's key, as the section of the registry export file names it.
inline constexpr std::string_view kStationKeyPath = "HKEY_CURRENT_USER\\Software\\Korvane";

// What a registry export file holds for one key.
struct RegistryDocument {
    // The key's values in file order; one entry per name (names compare case-insensitively).
    std::vector<std::pair<std::string, RegistryValue>> values;
    // Every other section, kept verbatim (header line included, trailing blank lines dropped)
    // so that writing the file back loses nothing an administrator put there.
    std::vector<std::string> otherSections;
    // 1-based numbers of the lines in the key's section that could not be read and were
    // skipped (for a value spread over several lines, its first line).
    std::vector<std::size_t> damagedLines;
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

// A registry key kept in a text file in the registry export format. open() reads the file (a
// missing file is an empty key; the folder is created when missing), changes stay in memory,
// and close() replaces the whole file atomically (temporary file, flush, rename) when anything
// changed, so the file on disk is always either the old one or the new one.
class FileRegistryKey final : public RegistryKey {
  public:
    explicit FileRegistryKey(std::string path, std::string keyPath = std::string(kStationKeyPath));
    // Closes the key, keeping its changes.
    ~FileRegistryKey() override;

    FileRegistryKey(const FileRegistryKey&) = delete;
    FileRegistryKey& operator=(const FileRegistryKey&) = delete;

    bool open() override;
    bool isOpen() const override { return open_; }
    std::optional<RegistryValue> read(std::string_view name) const override;
    bool write(std::string_view name, const RegistryValue& value) override;
    bool remove(std::string_view name) override;
    std::vector<std::string> valueNames() const override;
    bool close() override;
    std::string lastError() const override { return error_; }

    const std::string& path() const { return path_; }
    // The lines skipped as damaged when the file was last opened.
    const std::vector<std::size_t>& damagedLines() const { return document_.damagedLines; }

    // Files larger than this are refused rather than read.
    static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

  private:
    std::string path_;
    std::string keyPath_;
    RegistryDocument document_;
    std::string error_;
    bool open_ = false;
    bool changed_ = false;
};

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

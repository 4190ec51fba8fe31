// A registry key kept in a registry export file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_text.h"
// Where the station's settings file lives, for the key's users.
#include "platform/user_folders.h"

namespace korvane::platform {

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
    bool isDamaged(std::string_view name) const override {
        return open_ && document_.isDamaged(name);
    }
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

}  // namespace korvane::platform

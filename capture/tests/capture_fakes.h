// Fakes the capture tests share: a recording clipboard and display, refusing memory, a full disk.
#pragma once

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/still_image.h"
#include "capture/still_processing.h"
#include "platform/clipboard.h"
#include "platform/file_writer.h"

namespace korvane::capture::testing {

// A clipboard that keeps what it was given; `available` says whether it can be had.
class RecordingClipboard final : public platform::Clipboard {
  public:
    bool open() override {
        ++opens;
        return available;
    }
    bool copyPicture(const platform::ClipboardPicture& picture) override {
        ++copies;
        if (!accepts) {
            return false;
        }
        width = picture.width;
        height = picture.height;
        xPpm = picture.xPelsPerMeter;
        yPpm = picture.yPelsPerMeter;
        pixels.clear();
        for (int r = 0; r < picture.height; ++r) {
            const std::uint8_t* row = picture.pixels + picture.stride * static_cast<std::size_t>(r);
            pixels.insert(pixels.end(), row, row + static_cast<std::size_t>(picture.width) * 3);
        }
        return true;
    }

    bool available = true;
    bool accepts = true;
    int opens = 0;
    int copies = 0;
    int width = 0, height = 0;
    std::int32_t xPpm = 0, yPpm = 0;
    std::vector<std::uint8_t> pixels;
};

// Pixel memory that refuses every request.
class RefusingPixelMemory final : public PixelMemory {
  public:
    std::unique_ptr<std::uint32_t[]> allocate(std::size_t) override {
        ++requests;
        return nullptr;
    }
    int requests = 0;
};

// Keeps a copy of every still shown.
class RecordingDisplay final : public StillDisplay {
  public:
    void showStill(const StillImage& still) override {
        shown.push_back(still);
        visible = true;
    }
    void hideStill() override { visible = false; }
    std::vector<StillImage> shown;
    bool visible = false;
};

// The real disk, except that writes into the folders listed in `fullFolders` fail as on a full
// file system (nothing is left behind, as the atomic write leaves nothing).
class FullDiskWriter final : public platform::FileWriter {
  public:
    bool writeFile(const std::string& path, std::span<const std::uint8_t> data,
                   std::string* error) override {
        attempts.push_back(path);
        for (const std::string& folder : fullFolders) {
            if (path.rfind(folder, 0) == 0) {
                if (error != nullptr) {
                    *error = "cannot write " + path + ": " + std::strerror(ENOSPC);
                }
                return false;
            }
        }
        return disk.writeFile(path, data, error);
    }
    bool writeNewPrivateFile(const std::string& path, std::span<const std::uint8_t> data,
                             bool& taken, std::string* error) override {
        taken = false;
        attempts.push_back(path);
        for (const std::string& folder : fullFolders) {
            if (path.rfind(folder, 0) == 0) {
                if (error != nullptr) {
                    *error = "cannot write " + path + ": " + std::strerror(ENOSPC);
                }
                return false;
            }
        }
        return disk.writeNewPrivateFile(path, data, taken, error);
    }
    bool createFolders(const std::string& path, std::string* error) override {
        return disk.createFolders(path, error);
    }
    bool createPrivateFolder(const std::string& path, std::string* error) override {
        return disk.createPrivateFolder(path, error);
    }
    bool exists(const std::string& path) override { return disk.exists(path); }

    std::vector<std::string> fullFolders;
    std::vector<std::string> attempts;
    platform::AtomicFileWriter disk;
};

}  // namespace korvane::capture::testing

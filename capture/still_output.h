// Where a still goes (clipboard, JPEG, BMP), under which name, and what the operator is told.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/still_image.h"
#include "platform/clipboard.h"
#include "platform/file_writer.h"
#include "platform/notice.h"
#include "settings/settings_store.h"

namespace korvane::capture {

// Capture types (m_CaptureType) and what the name dialog shows for them.
inline constexpr int kCaptureClipboard = 0;
inline constexpr int kCaptureJpeg = 1;
inline constexpr int kCaptureBmp = 2;
// m_SaveFileType: the operator types a name at each save; any other value: the fixed name.
inline constexpr int kSaveUserFileName = 1;

// The extension the output step gives a file of capture type `type`: ".JPG", ".BMP", else none.
constexpr std::string_view extensionFor(int type) {
    return type == kCaptureJpeg ? ".JPG" : type == kCaptureBmp ? ".BMP" : "";
}

// Asks the operator for a file name ("Enter file Name", run modally).
class FileNameAsker {
  public:
    virtual ~FileNameAsker() = default;
    // The typed name without its extension, or nothing when the operator cancelled. `fileType`
    // is the capture type shown in the dialog, `folder` the folder the file will go to.
    virtual std::optional<std::string> askFileName(int fileType, const std::string& folder) = 0;
};

// What one OutputStill did, for the caller and for tests.
struct OutputResult {
    enum class Kind {
        Clipboard,  // copied to the clipboard (or the copy failed, which is not reported)
        Saved,      // written to `path`
        Cancelled,  // the name dialog was cancelled: nothing written
        Recovered,  // the save to `path` failed; the still was written to `recoveredPath`
        Lost,       // the save failed and the still could not be kept either
    };
    Kind kind = Kind::Clipboard;
    std::string path;
    std::string recoveredPath;
    std::string error;  // why the save failed
};

// The output step: hands the finished still to the clipboard, a JPEG file or a BMP file as the
// capture type says, under the fixed name or a name typed at each save, and then frees it.
//
// A still whose save fails is not lost: after the save's error message it is written under its
// file name into the recovery folder (a numbered name when that one is taken), and the operator
// is told the path. When its own name cannot be written there either (a name longer than the file
// system allows, characters it refuses), it is kept under a name the station makes from its own
// name, the date and the time: "Korvane 2024-05-17 14-03-22.JPG", numbered when taken.
//
// The user's pictures folder, where stills go by default, is made when a save into it finds it
// missing (a fresh account often has none); no other folder is ever made for a save.
class StillOutput {
  public:
    // The wall clock, for the names the station makes; std::time by default.
    using WallClock = std::function<std::time_t()>;

    // `recoveryFolder` is where stills whose save failed are kept.
    StillOutput(settings::SettingsRecord& settings, platform::Notice& notice,
                platform::FileWriter& files, platform::Clipboard& clipboard, FileNameAsker& names,
                settings::PlatformDefaults defaults, std::string recoveryFolder);

    // Writes or copies the still, then frees it (also after a failure or a cancelled dialog).
    // While the station closes (setClosing), a name dialog that the close cancelled keeps the
    // still as keepForClose does instead of dropping it.
    OutputResult OutputStill(StillImage& still);

    // The station closes with this still unsaved (under review, or its name dialog cancelled by
    // the close): it is written into the recovery folder as a failed save keeps it (the file type
    // of the capture type, JPEG for the clipboard; under its file name or, failing that, a name
    // the station makes) and then freed. No box is shown, since the station is closing: the
    // result says where it went (Recovered) or why it could not be kept (Lost).
    OutputResult keepForClose(StillImage& still);
    // Whether the station is closing (see OutputStill).
    void setClosing(bool closing) { closing_ = closing; }

    // The last user file name with its extension, as the last save built it.
    const std::string& userFileName() const { return m_UserFileName; }
    const std::string& recoveryFolder() const { return recoveryFolder_; }
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }

    static constexpr const char* kJpegSaveError = "Error in JPG file save";
    static constexpr const char* kBmpSaveError = "Error in BMP file save";
    static constexpr const char* kCaption = "Korvane";

  private:
    OutputResult save(StillImage& still, bool jpeg);
    // The folder for typed names, with its trailing separator: the stored one, or the pictures
    // folder when the stored one is not an absolute path of this system (a Windows path carried
    // over in an imported file, a relative one), which the operator is told once.
    std::string stillsFolder();
    // The fixed name, by the same rule: the default fixed name in place of one that is not an
    // absolute path of a file.
    std::string fixedFileName();
    // A message box, once for each text in the station's run.
    void tellOnce(const std::string& message);
    bool encode(const StillImage& still, bool jpeg, std::vector<std::uint8_t>& bytes,
                std::string* error) const;
    // Makes the pictures folder when `path` lies directly in it and it is missing; true when
    // there is nothing to make. False with `error` set when making it failed.
    bool makePicturesFolderFor(const std::string& path, std::string* error);
    // `quiet`: the operator is not told by a box (the station is closing).
    void recover(const std::vector<std::uint8_t>& bytes, const char* extension,
                 OutputResult& result, bool quiet = false);
    bool keepAs(const std::string& folder, const std::string& name,
                const std::vector<std::uint8_t>& bytes, OutputResult& result, std::string* error,
                bool quiet);
    void copyToClipboard(const StillImage& still);

    settings::SettingsRecord& s_;
    platform::Notice& notice_;
    platform::FileWriter& files_;
    platform::Clipboard& clipboard_;
    FileNameAsker& names_;
    settings::PlatformDefaults defaults_;
    std::string recoveryFolder_;
    std::string m_UserFileName;
    std::set<std::string> told_;
    bool closing_ = false;
    WallClock wallClock_ = [] { return std::time(nullptr); };
};

// The recovery folder of this user: <data folder>/Korvane/recovered.
std::string defaultRecoveryFolder();

// The name the station makes for a still kept at local time `when`: "Korvane", the date and the
// time ("Korvane 2024-05-17 14-03-22"), then `extension`. Only characters every file system
// takes.
std::string stationFileName(std::time_t when, std::string_view extension);

// The message that tells the operator where a still whose save failed was kept.
std::string recoveredMessage(const std::string& path);
// Whether `path` is an absolute path of this system.
bool isAbsolutePath(std::string_view path);
// The messages that tell the operator that the stored folder, or fixed name, is not one of this
// system and what is used instead.
std::string notThisSystemsFolderMessage(const std::string& stored, const std::string& instead);
std::string notThisSystemsFileMessage(const std::string& stored, const std::string& instead);
// ... and that it could not be kept.
std::string lostMessage(const std::string& error);

}  // namespace korvane::capture

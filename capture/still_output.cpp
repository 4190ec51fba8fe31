// The still's output: to the clipboard, a JPEG or a BMP file, never overwriting, nothing lost.
#include "capture/still_output.h"

#include <time.h>

#include <utility>

#include "capture/file_names.h"
#include "capture/still_files.h"
#include "platform/path.h"

namespace korvane::capture {

namespace {

// Name of the recovery file for `name` when `n` names before it were taken: "Smith.JPG",
// "Smith (2).JPG", "Smith (3).JPG", ...
std::string numberedName(const std::string& name, int n) {
    if (n <= 1) {
        return name;
    }
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(n) + ")" + extension;
}

constexpr int kMaxRecoveryNames = 10000;

}  // namespace

std::string defaultRecoveryFolder() {
    return platform::dataFolder() + "/Korvane/recovered";
}

std::string stationFileName(std::time_t when, std::string_view extension) {
    // localtime_r need not look at TZ again; tzset makes a changed zone count.
    ::tzset();
    std::tm local{};
    char stamp[40] = "";
    if (::localtime_r(&when, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, " %Y-%m-%d %H-%M-%S", &local);
    }
    return std::string("Korvane") + stamp + std::string(extension);
}

std::string recoveredMessage(const std::string& path) {
    return "The still could not be saved where it was meant to go. It has been kept instead "
           "as:\n" +
           path;
}

bool isAbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string notThisSystemsFolderMessage(const std::string& stored, const std::string& instead) {
    return "The folder for stills, " + stored +
           ", is not a folder of this computer. Stills are saved in " + instead + " instead.";
}

std::string notThisSystemsFileMessage(const std::string& stored, const std::string& instead) {
    return "The file name for stills, " + stored +
           ", is not a file of this computer. Stills are saved as " + instead + " instead.";
}

std::string lostMessage(const std::string& error) {
    return "The still could not be kept in the recovery folder either (" + error + "). It is lost.";
}

StillOutput::StillOutput(settings::SettingsRecord& settings, platform::Notice& notice,
                         platform::FileWriter& files, platform::Clipboard& clipboard,
                         FileNameAsker& names, settings::PlatformDefaults defaults,
                         std::string recoveryFolder)
    : s_(settings),
      notice_(notice),
      files_(files),
      clipboard_(clipboard),
      names_(names),
      defaults_(std::move(defaults)),
      recoveryFolder_(std::move(recoveryFolder)) {}

OutputResult StillOutput::OutputStill(StillImage& still) {
    OutputResult result;
    switch (s_.m_CaptureType) {
        case kCaptureJpeg:
            result = save(still, true);
            break;
        case kCaptureBmp:
            result = save(still, false);
            break;
        default:
            copyToClipboard(still);
            result.kind = OutputResult::Kind::Clipboard;
            break;
    }
    still.free();
    return result;
}

void StillOutput::copyToClipboard(const StillImage& still) {
    if (!still.hasImage()) {
        return;
    }
    // A failed copy is not reported: the host finds no image and says so.
    clipboard_.copyPicture({still.width(), still.height(), still.rowBytes(), still.row(0),
                            still.xPelsPerMeter(), still.yPelsPerMeter()});
}

bool StillOutput::encode(const StillImage& still, bool jpeg, std::vector<std::uint8_t>& bytes,
                         std::string* error) const {
    if (jpeg) {
        return encodeJpeg(still, s_.m_CompressionFactor, bytes, error);
    }
    bytes = encodeBmp(still);
    if (bytes.empty() && error != nullptr) {
        *error = "there is no picture to save";
    }
    return !bytes.empty();
}

OutputResult StillOutput::save(StillImage& still, bool jpeg) {
    OutputResult result;
    const char* extension = jpeg ? ".JPG" : ".BMP";
    if (s_.m_SaveFileType == kSaveUserFileName) {
        const std::string folder = stillsFolder();
        const std::optional<std::string> typed =
            names_.askFileName(jpeg ? kCaptureJpeg : kCaptureBmp, folder);
        // The dialog accepts only names that stay in the folder; anything else counts as a
        // cancel, so a typed name can never make the still leave it.
        if (!typed && closing_) {
            // The close cancelled the dialog: the still is kept, not dropped.
            return keepForClose(still);
        }
        if (!typed || checkTypedName(*typed) != TypedNameProblem::None) {
            result.kind = OutputResult::Kind::Cancelled;
            return result;
        }
        m_UserFileName = *typed + extension;
        result.path = folder + m_UserFileName;
    } else {
        const std::string fixed = fixedFileName();
        result.path = jpeg ? fixed : bmpNameFromFixedName(fixed);
    }

    std::vector<std::uint8_t> bytes;
    if (encode(still, jpeg, bytes, &result.error) &&
        makePicturesFolderFor(result.path, &result.error) &&
        files_.writeFile(result.path, bytes, &result.error)) {
        result.kind = OutputResult::Kind::Saved;
        return result;
    }
    notice_.messageBox(jpeg ? kJpegSaveError : kBmpSaveError, kCaption);
    if (bytes.empty()) {
        result.kind = OutputResult::Kind::Lost;
        notice_.messageBox(lostMessage(result.error), kCaption);
        return result;
    }
    recover(bytes, extension, result);
    return result;
}

std::string StillOutput::stillsFolder() {
    std::string folder = platformPath(s_.m_Path, defaults_);
    if (!isAbsolutePath(folder)) {
        tellOnce(notThisSystemsFolderMessage(s_.m_Path, defaults_.path));
        folder = defaults_.path;
    }
    // A folder stored without its trailing separator is still a folder: the name goes inside.
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

std::string StillOutput::fixedFileName() {
    const std::string fixed = platformPath(s_.m_JpgFileName, defaults_);
    if (isAbsolutePath(fixed) && !lastComponent(fixed).empty()) {
        return fixed;
    }
    tellOnce(notThisSystemsFileMessage(s_.m_JpgFileName, defaults_.jpgFileName));
    return defaults_.jpgFileName;
}

void StillOutput::tellOnce(const std::string& message) {
    if (told_.insert(message).second) {
        notice_.messageBox(message, kCaption);
    }
}

bool StillOutput::makePicturesFolderFor(const std::string& path, std::string* error) {
    const std::string folder = withoutTrailingSeparators(folderOfChosenPath(path));
    if (folder.empty() || !sameFolder(folder, defaults_.path) || files_.exists(folder)) {
        return true;
    }
    // Only the pictures folder itself: when the folder above it is missing too, the setting
    // points somewhere this account does not have, and the save fails into the recovery folder.
    if (!files_.exists(platform::parentFolder(folder))) {
        return true;
    }
    return files_.createFolders(folder, error);
}

OutputResult StillOutput::keepForClose(StillImage& still) {
    OutputResult result;
    const bool jpeg = s_.m_CaptureType != kCaptureBmp;
    const char* extension = jpeg ? ".JPG" : ".BMP";
    if (s_.m_CaptureType == kCaptureJpeg || s_.m_CaptureType == kCaptureBmp) {
        if (s_.m_SaveFileType != kSaveUserFileName) {
            const std::string fixed = platformPath(s_.m_JpgFileName, defaults_);
            result.path = jpeg ? fixed : bmpNameFromFixedName(fixed);
        }
    }
    std::vector<std::uint8_t> bytes;
    if (!still.hasImage() || !encode(still, jpeg, bytes, &result.error)) {
        result.kind = OutputResult::Kind::Lost;
        if (result.error.empty()) {
            result.error = "there is no picture to keep";
        }
    } else {
        recover(bytes, extension, result, true);
    }
    still.free();
    return result;
}

void StillOutput::recover(const std::vector<std::uint8_t>& bytes, const char* extension,
                          OutputResult& result, bool quiet) {
    std::string error;
    std::string folder = withoutTrailingSeparators(recoveryFolder_);
    // The folder holds ID photos: it is the user's alone.
    if (folder.empty() || folder == "/" || !files_.createPrivateFolder(folder, &error)) {
        if (error.empty()) {
            error = "no recovery folder is known";
        }
        result.kind = OutputResult::Kind::Lost;
        if (quiet) {
            result.error = error;
        } else {
            notice_.messageBox(lostMessage(error), kCaption);
        }
        return;
    }
    const std::string own = lastComponent(result.path);
    if (!own.empty() && own != "." && own != ".." &&
        keepAs(folder, own, bytes, result, &error, quiet)) {
        return;
    }
    // The still's own name cannot be written here (longer than the file system allows,
    // characters it refuses, every number taken): a name the station makes.
    if (keepAs(folder, stationFileName(wallClock_(), extension), bytes, result, &error, quiet)) {
        return;
    }
    result.kind = OutputResult::Kind::Lost;
    if (quiet) {
        result.error = error;
    } else {
        notice_.messageBox(lostMessage(error), kCaption);
    }
}

bool StillOutput::keepAs(const std::string& folder, const std::string& name,
                         const std::vector<std::uint8_t>& bytes, OutputResult& result,
                         std::string* error, bool quiet) {
    for (int n = 1; n <= kMaxRecoveryNames; ++n) {
        const std::string candidate = folder + "/" + numberedName(name, n);
        // The name is claimed by the write itself, so a file that appears meanwhile is never
        // replaced: a taken name moves on to the next number.
        bool taken = false;
        if (!files_.writeNewPrivateFile(candidate, bytes, taken, error)) {
            if (taken) {
                continue;
            }
            return false;
        }
        result.kind = OutputResult::Kind::Recovered;
        result.recoveredPath = candidate;
        if (!quiet) {
            notice_.messageBox(recoveredMessage(candidate), kCaption);
        }
        return true;
    }
    *error = "every file name like " + name + " in " + folder + " is taken";
    return false;
}

}  // namespace korvane::capture

// The settings record and its load and save over the registry key; the password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "settings/orientation.h"

namespace korvane::settings {

// Every persistent setting of the station, held by the main window while it runs. The first
// block is the stored values in the order LoadSettings reads them; the member initialisers are
// their defaults where the default is a fixed number.
struct SettingsRecord {
    std::string m_JpgFileName;        // fixed file name and path for saved stills
    std::string m_Path;               // folder for user-named stills, ending in a separator
    std::string m_PassWord = "None";  // settings password, its hash, or "None"/empty for none
    std::int32_t m_Interface = 1;     // 0 = Law Enforcement layout, other = Standard
    std::int32_t m_PanSetting = 0;
    std::int32_t m_TiltSetting = 0;
    std::int32_t m_ZoomSetting = 0;
    std::int32_t m_ZoomPreset1 = 0;
    std::int32_t m_ZoomPreset2 = 0;
    std::int32_t m_ZoomPreset3 = 0;
    std::int32_t m_ZoomPosition = 0;
    std::int32_t m_AutoFocus = 1;
    std::int32_t m_DefaultSharpness = 2;
    std::int32_t m_DefaultRedPreviewOffset = 0;
    std::int32_t m_DefaultBluePreviewOffset = 0;
    std::int32_t m_DefaultRedFlashOffset = 0;
    std::int32_t m_DefaultBlueFlashOffset = 0;
    std::int32_t m_DefaultChromaPreviewLevel = 72;
    std::int32_t m_DefaultChromaFlashLevel = 74;
    std::int32_t m_DefaultAperature = 3;
    std::int32_t m_DefaultFlashDelay = 500;
    std::int32_t m_ChromaLevel = 72;
    std::int32_t m_FlashChromaLevel = 74;
    std::int32_t m_Top = 0;
    std::int32_t m_Left = 0;
    std::int32_t m_FlashIrisLevel = 17;
    std::int32_t m_PreviewCapture = 1;
    std::int32_t m_ZoomPreset = 0;
    std::int32_t m_FlashCapture = 0;
    std::int32_t m_Sharpness = 2;
    std::int32_t m_RedPreviewOffset = 0;
    std::int32_t m_RedFlashOffset = 0;
    std::int32_t m_BluePreviewOffset = 0;
    std::int32_t m_BlueFlashOffset = 0;
    std::int32_t m_Brightness = 124;
    std::int32_t m_Contrast = 64;
    std::int32_t m_Aperature = 3;
    std::int32_t m_PTZSpeed = 1;
    std::int32_t m_CompressionLevel = 75;
    std::int32_t m_CropSelect = 0;
    std::int32_t m_LiveCapture = 1;
    std::int32_t m_ZoomAutoPosition = 0;
    std::int32_t m_AutoPositionEnabled = 0;
    std::int32_t m_CalibrationError = 60;
    std::int32_t m_PanReverse = 0;
    std::int32_t m_TiltReverse = 0;
    std::int32_t m_XCenterOffset = 0;
    std::int32_t m_YCenterOffset = 0;
    std::int32_t m_LockZoom = 0;
    std::int32_t m_LockIris = 0;
    std::int32_t m_AutoWhite = 0;
    std::int32_t m_RedLockGain = 0;
    std::int32_t m_BlueLockGain = 0;
    std::int32_t m_FlashColorCorrection = 1;
    std::uint8_t m_RedFlashCorrection = 0;
    std::uint8_t m_BlueFlashCorrection = 0;
    std::uint8_t m_RedLiveCorrection = 0;
    std::uint8_t m_BlueLiveCorrection = 0;
    std::int32_t m_ColorCorrectionLock = 0;
    std::int32_t m_CaptureType = 0;
    std::int32_t m_CompressionFactor = 10;
    std::int32_t m_SaveFileType = 1;
    std::int32_t m_HorizontalDpi = 96;
    std::int32_t m_VerticalDpi = 96;
    Orientation m_RotationAngle;  // how the live picture and the still are turned
    std::int32_t m_CropWidth = 624;
    std::int32_t m_CropHeight = 468;
    // Added after the crop size, so that files written before it load as they did: the framing
    // guide over the live picture, 1 shown, 0 hidden (the default).
    std::int32_t m_FramingGuide = 0;
    // The portrait check of each still: 0 with a passport photo's thresholds (the default), 1 with
    // a badge's looser ones, any other value not checked.
    std::int32_t m_PortraitCheck = 0;
    // 1: "Save" of a still whose portrait check fails asks first; 0 (the default): it saves.
    std::int32_t m_PortraitConfirm = 0;

    // Filled by the loader besides the stored values.
    // The stored password is there but cannot be read (another type, damaged, too long, a hash
    // costlier than the station makes): the sheet stays locked, and saves leave it as it is.
    bool m_PassWordUnreadable = false;
    // The settings file was there but could not be read (too large, not a file, no permission,
    // an I/O error, its folder could not be made): the station runs on the defaults, keeps the
    // sheet locked and writes nothing to the key until it is started again, so whatever an
    // administrator keeps there (values and lock) is never replaced by the defaults.
    bool m_SettingsUnreadable = false;
    // "HostBusName": the well-known bus name whose owner alone may register as the station's
    // host; empty (the default, and when absent) lets any client of the session register while
    // no host is live. Read only: an administrator sets it, the station never writes it.
    std::string m_HostBusName;
    // "Camera": the camera to use when several are served, by its socket's name in the device
    // folder; empty (the default) takes a camera with pan, tilt or zoom, else the first. The
    // command line's --camera goes before it. Read only, like "HostBusName".
    std::string m_Camera;
    std::int32_t m_ScreenWidth = 0;
    std::int32_t m_ScreenHeight = 0;
    std::int32_t m_CropLeft = 0;  // crop rectangle's corner in the live frame (rotation 0)
    std::int32_t m_CropTop = 0;

    // Saved but never loaded. Until the Flesh Tones page's "Page Defaults" sets the delay it is
    // the factory delay; until auto positioning measures the factor it is 0 (no steps per pixel).
    std::int32_t m_FlashDelay = 500;
    float m_AutoCorrectionFactor = 0.0f;
    std::string m_AutoCorrectionText;  // the factor as saved, "%g"
};

// Number of stored values LoadSettings reads.
inline constexpr int kStoredValueCount = 70;

// Smallest crop rectangle side, in frame pixels.
inline constexpr std::int32_t kMinCropSide = 100;

struct ScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WindowPosition {
    std::int32_t left = 0;
    std::int32_t top = 0;
};

// Defaults that depend on the platform: where stills go when nothing else is configured.
struct PlatformDefaults {
    std::string jpgFileName;  // the fixed file name, Korvane.JPG in the pictures folder
    std::string path;         // the pictures folder with a trailing separator

    static PlatformDefaults forPicturesFolder(std::string_view folder);
};

// The main window's own work at two points of loading, run in the middle of it so that it sees
// exactly the members loaded so far.
class LoadListener {
  public:
    virtual ~LoadListener() = default;
    // Right after FlashCapture: the subject-distance readout (or "NA") and the caption of the
    // brightness group (see brightnessCaption).
    virtual void flashCaptureLoaded(const SettingsRecord&) {}
    // Right after RotationAngle: the window's controls.
    virtual void rotationLoaded(const SettingsRecord&) {}
    // The settings file could not be read (`reason` says why): the station starts on the
    // defaults and writes nothing over what lies at the path. Said once, at load; by default on
    // the standard error stream.
    virtual void settingsUnreadable(const std::string& reason);
};

// Loads every stored value into `record` in order. An absent or unreadable value takes its
// default, which is written to the key at once; bounds then apply to the member only. The screen
// size bounds the window position. When the key cannot be opened every member takes its default,
// nothing is written and the record is marked unreadable (see m_SettingsUnreadable). Returns
// whether the key was opened and its changes were kept; the station goes on either way.
bool LoadSettings(platform::RegistryKey& key, SettingsRecord& record, ScreenSize screen,
                  const PlatformDefaults& defaults, LoadListener* listener = nullptr);

// Writes the saved values from `record`, taking the window's position first. A plain password
// is replaced by its hash, in the record and in the key. Returns whether everything reached the
// key; the station treats a save as done either way. A record whose settings could not be read at
// load writes nothing and returns false.
bool SaveSettings(platform::RegistryKey& key, SettingsRecord& record, WindowPosition window);

// "Flash Brightness" when the flash is on, else "Live Brightness".
std::string_view brightnessCaption(const SettingsRecord& record);

// The settings password.
//
// The stored value is "None" or empty (no password), a hash made by hashPassword, or a plain
// password an administrator typed into the store. A hash is a text the Argon2id verifier parses
// whole ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"); any other text, one that only begins
// like a hash included, is a plain password.
bool isPasswordRequired(std::string_view stored);
bool isPasswordHash(std::string_view stored);
// Whether `stored` is a hash whose cost (memory or passes) exceeds what hashPassword makes: it
// is never verified, as that could hold the station for minutes or exhaust its memory.
bool isPasswordHashTooCostly(std::string_view stored);
// A salted Argon2id hash of `plain` in the self-describing "$argon2id$v=19$m=...,t=...,p=...$..."
// form; nothing when the hash cannot be made (out of memory).
std::optional<std::string> hashPassword(std::string_view plain);
// Whether `typed` is the password `stored` stands for, byte for byte and case-sensitive. The
// comparison takes the same time wherever the texts differ.
bool passwordMatches(std::string_view stored, std::string_view typed);

}  // namespace korvane::settings

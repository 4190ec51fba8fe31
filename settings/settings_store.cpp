// Loading and saving the settings record over the registry key.
#include "settings/settings_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "camera/camera_properties.h"

namespace korvane::settings {

namespace {

using platform::RegistryKey;
using platform::RegistryValue;

// The live frame the crop rectangle lies in.
constexpr std::int32_t kFrameWidth = camera::kLiveWidth;
constexpr std::int32_t kFrameHeight = camera::kLiveHeight;

// Text values longer than this many bytes (terminating NUL included) cannot be read back whole
// and count as absent.
constexpr std::size_t kTextReadLimit = 255;

enum class Kind : std::uint8_t { Dword, Byte, Text };
enum class TextDefault : std::uint8_t { None, JpgFileName, Path, NoPassword };
enum class Bound : std::uint8_t { None, Top, Left, Range, Clamp };

struct Row {
    const char* name;
    Kind kind = Kind::Dword;
    std::int32_t SettingsRecord::*dword = nullptr;
    std::uint8_t SettingsRecord::*byte = nullptr;
    std::string SettingsRecord::*text = nullptr;
    std::int32_t fixedDefault = 0;
    // When set, the default is this (earlier) member's value at the moment the row is read.
    std::int32_t SettingsRecord::*defaultFrom = nullptr;
    TextDefault textDefault = TextDefault::None;
    Bound bound = Bound::None;
    // Bound::Range: outside lo..hi becomes `replacement`. Bound::Clamp: below lo becomes lo,
    // above hi becomes hi.
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t replacement = 0;
    bool saved = true;
};

using R = SettingsRecord;

// Values that become part of a camera command or of a sum sent to the camera are held to the
// ranges the station itself sets them in, so that a hand-edited file cannot make a command code
// of another command or a gain that wraps around: the flash iris level is the command 100 + level
// (0 to 32); the colour offsets are the Flesh Tones page's steps added to the gains; the held
// gains are the camera's own 0 to 255.
constexpr std::int32_t kFlashIrisLevelMax = 32;
constexpr std::int32_t kOffsetMin = -25;
constexpr std::int32_t kOffsetMax = 25;
constexpr std::int32_t kBlueFlashOffsetMax = 50;
constexpr std::int32_t kGainMax = 255;

constexpr Row dw(const char* name, std::int32_t R::*m, std::int32_t def, bool saved = true) {
    return Row{.name = name, .dword = m, .fixedDefault = def, .saved = saved};
}
constexpr Row dwFrom(const char* name, std::int32_t R::*m, std::int32_t R::*from) {
    return Row{.name = name, .dword = m, .defaultFrom = from};
}
constexpr Row ranged(Row row, std::int32_t lo, std::int32_t hi, std::int32_t replacement) {
    row.bound = Bound::Range;
    row.lo = lo;
    row.hi = hi;
    row.replacement = replacement;
    return row;
}
constexpr Row clamped(Row row, std::int32_t lo, std::int32_t hi) {
    row.bound = Bound::Clamp;
    row.lo = lo;
    row.hi = hi;
    return row;
}
constexpr Row bounded(Row row, Bound bound) {
    row.bound = bound;
    return row;
}
constexpr Row byteRow(const char* name, std::uint8_t R::*m) {
    return Row{.name = name, .kind = Kind::Byte, .byte = m};
}
constexpr Row textRow(const char* name, std::string R::*m, TextDefault def, bool saved) {
    return Row{.name = name, .kind = Kind::Text, .text = m, .textDefault = def, .saved = saved};
}

// The stored values in load order, with their defaults and bounds. The crop size has rules of its
// own, applied by loadCropSize; the rows after it were added later and load as any other.
constexpr std::array<Row, kStoredValueCount> kRows{{
    textRow("JPG File Name", &R::m_JpgFileName, TextDefault::JpgFileName, false),
    textRow("Path", &R::m_Path, TextDefault::Path, true),
    textRow("PassWord", &R::m_PassWord, TextDefault::NoPassword, true),
    dw("Interface", &R::m_Interface, 1),
    dw("PanSetting", &R::m_PanSetting, 0),
    dw("TiltSetting", &R::m_TiltSetting, 0),
    dw("ZoomSetting", &R::m_ZoomSetting, 0),
    dw("ZoomPreset1", &R::m_ZoomPreset1, 0),
    dw("ZoomPreset2", &R::m_ZoomPreset2, 0),
    dw("ZoomPreset3", &R::m_ZoomPreset3, 0),
    dw("Zoom Position", &R::m_ZoomPosition, 0),
    dw("AutoFocus", &R::m_AutoFocus, 1),
    dw("DefaultSharpness", &R::m_DefaultSharpness, 2, false),
    clamped(dw("DefaultRedPreviewOffset", &R::m_DefaultRedPreviewOffset, 0), kOffsetMin,
            kOffsetMax),
    clamped(dw("DefaultBluePreviewOffset", &R::m_DefaultBluePreviewOffset, 0, false), kOffsetMin,
            kOffsetMax),
    clamped(dw("DefaultRedFlashOffset", &R::m_DefaultRedFlashOffset, 0, false), kOffsetMin,
            kOffsetMax),
    clamped(dw("DefaultBlueFlashOffset", &R::m_DefaultBlueFlashOffset, 0, false), kOffsetMin,
            kBlueFlashOffsetMax),
    dw("DefaultChromaPreviewLevel", &R::m_DefaultChromaPreviewLevel, 72, false),
    dw("DefaultChromaFlashLevel", &R::m_DefaultChromaFlashLevel, 74, false),
    dw("DefaultAperature", &R::m_DefaultAperature, 3, false),
    dw("DefaultFlashDelay", &R::m_DefaultFlashDelay, 500, false),
    dwFrom("ChromaLevel", &R::m_ChromaLevel, &R::m_DefaultChromaPreviewLevel),
    dwFrom("FlashChromaLevel", &R::m_FlashChromaLevel, &R::m_DefaultChromaFlashLevel),
    bounded(dw("Top", &R::m_Top, 0), Bound::Top),
    bounded(dw("Left", &R::m_Left, 0), Bound::Left),
    clamped(dw("FlashIrisLevel", &R::m_FlashIrisLevel, 17), 0, kFlashIrisLevelMax),
    ranged(dw("PreviewCapture", &R::m_PreviewCapture, 1), 0, 1, 1),
    ranged(dw("ZoomPreset", &R::m_ZoomPreset, 0), 0, 3, 2),
    ranged(dw("FlashCapture", &R::m_FlashCapture, 0), 0, 1, 1),
    ranged(dwFrom("Sharpness", &R::m_Sharpness, &R::m_DefaultSharpness), 0, 3, 2),
    clamped(dwFrom("RedPreviewOffset", &R::m_RedPreviewOffset, &R::m_DefaultRedPreviewOffset),
            kOffsetMin, kOffsetMax),
    clamped(dwFrom("RedFlashOffset", &R::m_RedFlashOffset, &R::m_DefaultRedFlashOffset), kOffsetMin,
            kOffsetMax),
    clamped(dwFrom("BluePreviewOffset", &R::m_BluePreviewOffset, &R::m_DefaultBluePreviewOffset),
            kOffsetMin, kOffsetMax),
    clamped(dwFrom("BlueFlashOffset", &R::m_BlueFlashOffset, &R::m_DefaultBlueFlashOffset),
            kOffsetMin, kBlueFlashOffsetMax),
    dw("Brightness", &R::m_Brightness, 124),
    dw("Contrast", &R::m_Contrast, 64),
    ranged(dwFrom("Aperature", &R::m_Aperature, &R::m_DefaultAperature), 0, 4, 3),
    dw("PTZSpeed", &R::m_PTZSpeed, 1),
    dw("CompressionLevel", &R::m_CompressionLevel, 75),
    dw("CropSelect", &R::m_CropSelect, 0),
    ranged(dw("LiveCapture", &R::m_LiveCapture, 1), 0, 2, 1),
    dw("ZoomAutoPosition", &R::m_ZoomAutoPosition, 0, false),
    dw("AutoPositionEnabled", &R::m_AutoPositionEnabled, 0),
    dw("CalibrationError", &R::m_CalibrationError, 60, false),
    dw("Pan Reverse", &R::m_PanReverse, 0),
    dw("Tilt Reverse", &R::m_TiltReverse, 0),
    dw("XCenterOffset", &R::m_XCenterOffset, 0),
    dw("YCenterOffset", &R::m_YCenterOffset, 0),
    dw("Lock Zoom", &R::m_LockZoom, 0),
    dw("Lock Iris", &R::m_LockIris, 0),
    dw("Auto White", &R::m_AutoWhite, 0),
    clamped(dw("Red Lock Gain", &R::m_RedLockGain, 0), 0, kGainMax),
    clamped(dw("Blue Lock Gain", &R::m_BlueLockGain, 0), 0, kGainMax),
    dw("Flash Color Correction", &R::m_FlashColorCorrection, 1),
    byteRow("RedFlashCorrection", &R::m_RedFlashCorrection),
    byteRow("BlueFlashCorrection", &R::m_BlueFlashCorrection),
    byteRow("RedLiveCorrection", &R::m_RedLiveCorrection),
    byteRow("BlueLiveCorrection", &R::m_BlueLiveCorrection),
    dw("ColorCorrectionLock", &R::m_ColorCorrectionLock, 0),
    ranged(dw("Capture Type", &R::m_CaptureType, 0), 0, 2, 0),
    dw("Compression Factor", &R::m_CompressionFactor, 10),
    dw("Save File Type", &R::m_SaveFileType, 1),
    dw("Horizontal_DPI", &R::m_HorizontalDpi, 96, false),
    dw("Vertical_DPI", &R::m_VerticalDpi, 96, false),
    dw("RotationAngle", &R::m_RotationAngle, 0),
    dw("CropWidth", &R::m_CropWidth, 0),
    dw("CropHeight", &R::m_CropHeight, 0),
    dw("FramingGuide", &R::m_FramingGuide, 0),
    dw("PortraitCheck", &R::m_PortraitCheck, 0),
    dw("PortraitConfirm", &R::m_PortraitConfirm, 0),
}};

constexpr std::size_t kFlashCaptureRow = 28;
constexpr std::size_t kRotationRow = 64;
constexpr std::size_t kCropWidthRow = 65;
static_assert(std::string_view(kRows[kFlashCaptureRow].name) == "FlashCapture");
static_assert(std::string_view(kRows[kRotationRow].name) == "RotationAngle");
static_assert(std::string_view(kRows[kCropWidthRow].name) == "CropWidth");
// The rows added after the crop size start here.
constexpr std::size_t kFirstAddedRow = kCropWidthRow + 2;
static_assert(std::string_view(kRows[kFirstAddedRow].name) == "FramingGuide");

// The order SaveSettings writes in; every name is a saved row, "FlashDelay" or
// "AutoCorrectionFactor".
constexpr std::array<const char*, 59> kSaveOrder{
    "Zoom Position",
    "Interface",
    "CropWidth",
    "CropHeight",
    "AutoFocus",
    "FlashIrisLevel",
    "Top",
    "Left",
    "FlashDelay",
    "PreviewCapture",
    "ZoomPreset",
    "FlashCapture",
    "Sharpness",
    "RedPreviewOffset",
    "RedFlashOffset",
    "BluePreviewOffset",
    "BlueFlashOffset",
    "ChromaLevel",
    "FlashChromaLevel",
    "Brightness",
    "Contrast",
    "Aperature",
    "PTZSpeed",
    "CompressionLevel",
    "CropSelect",
    "PassWord",
    "LiveCapture",
    "AutoCorrectionFactor",
    "AutoPositionEnabled",
    "Pan Reverse",
    "Tilt Reverse",
    "XCenterOffset",
    "YCenterOffset",
    "Lock Zoom",
    "Lock Iris",
    "RotationAngle",
    "Auto White",
    "Red Lock Gain",
    "Blue Lock Gain",
    "DefaultRedPreviewOffset",
    "Flash Color Correction",
    "RedFlashCorrection",
    "BlueFlashCorrection",
    "RedLiveCorrection",
    "BlueLiveCorrection",
    "ColorCorrectionLock",
    "Capture Type",
    "Compression Factor",
    "Path",
    "Save File Type",
    "TiltSetting",
    "PanSetting",
    "ZoomSetting",
    "ZoomPreset1",
    "ZoomPreset2",
    "ZoomPreset3",
    "FramingGuide",
    "PortraitCheck",
    "PortraitConfirm",
};

// Every row marked saved appears in the save order, and nothing else does (besides the two
// values that are saved and never loaded).
constexpr bool saveOrderMatchesRows() {
    std::size_t savedRows = 0;
    for (const Row& row : kRows) {
        if (!row.saved) {
            continue;
        }
        ++savedRows;
        bool found = false;
        for (const char* name : kSaveOrder) {
            found = found || std::string_view(name) == row.name;
        }
        if (!found) {
            return false;
        }
    }
    return savedRows + 2 == kSaveOrder.size();
}
static_assert(saveOrderMatchesRows());

const Row* findRow(std::string_view name) {
    for (const Row& row : kRows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

std::optional<std::int32_t> readDword(const RegistryKey& key, const char* name) {
    const auto v = key.read(name);
    if (!v || v->data.size() != 4) {
        return std::nullopt;
    }
    const std::uint32_t u = static_cast<std::uint32_t>(v->data[0]) |
                            (static_cast<std::uint32_t>(v->data[1]) << 8) |
                            (static_cast<std::uint32_t>(v->data[2]) << 16) |
                            (static_cast<std::uint32_t>(v->data[3]) << 24);
    return static_cast<std::int32_t>(u);
}

std::optional<std::string> readText(const RegistryKey& key, const char* name) {
    const auto v = key.read(name);
    if (!v || v->data.size() > kTextReadLimit) {
        return std::nullopt;
    }
    const auto nul = std::find(v->data.begin(), v->data.end(), std::uint8_t{0});
    return std::string(v->data.begin(), nul);
}

void writeDword(RegistryKey& key, const char* name, std::int32_t value) {
    key.write(name, RegistryValue::dword(static_cast<std::uint32_t>(value)));
}

void writeText(RegistryKey& key, const char* name, std::string_view text) {
    key.write(name, RegistryValue::text(text));
}

void writeRow(RegistryKey& key, const Row& row, const SettingsRecord& r) {
    switch (row.kind) {
        case Kind::Dword:
            writeDword(key, row.name, r.*row.dword);
            break;
        case Kind::Byte:
            writeDword(key, row.name, r.*row.byte);
            break;
        case Kind::Text:
            writeText(key, row.name, r.*row.text);
            break;
    }
}

std::string textDefault(TextDefault which, const PlatformDefaults& defaults) {
    switch (which) {
        case TextDefault::JpgFileName:
            return defaults.jpgFileName;
        case TextDefault::Path:
            return defaults.path;
        case TextDefault::NoPassword:
            return "None";
        case TextDefault::None:
            break;
    }
    return {};
}

void applyBound(const Row& row, SettingsRecord& r) {
    std::int32_t& v = r.*row.dword;
    switch (row.bound) {
        case Bound::None:
            break;
        case Bound::Top:
            if (v < 0) {
                v = 2;
            } else if (v > r.m_ScreenHeight) {
                v = r.m_ScreenHeight - 2;
            }
            break;
        case Bound::Left:
            if (v < 0) {
                v = 0;
            } else if (v > r.m_ScreenWidth) {
                v = r.m_ScreenWidth - 10;
            }
            break;
        case Bound::Range:
            if (v < row.lo || v > row.hi) {
                v = row.replacement;
            }
            break;
        case Bound::Clamp:
            v = std::clamp(v, row.lo, row.hi);
            break;
    }
}

// A stored password that stands for "unreadable" when the value itself was lost: a value of no
// type, which the loader never takes for text.
RegistryValue unreadablePasswordMarker() {
    return RegistryValue{platform::regtype::kNone, {}};
}

// The password value as stored is text of a readable length ending in its one NUL, and not a
// hash costlier than the station makes. Anything else that is there fails closed: taking it for
// absent would replace the lock by "None".
bool isReadablePassword(const RegistryValue& v) {
    if ((v.type != platform::regtype::kSz && v.type != platform::regtype::kExpandSz) ||
        v.data.empty() || v.data.size() > kTextReadLimit || v.data.back() != 0 ||
        std::find(v.data.begin(), v.data.end(), std::uint8_t{0}) != v.data.end() - 1) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
    return !isPasswordHashTooCostly(text);
}

// The password row. Absent: "None", written back. Present (or damaged in the file) but not
// readable: the lock stays, the stored value is kept as it is, or marked when the file lost it.
void loadPassword(RegistryKey* key, const Row& row, SettingsRecord& r) {
    r.m_PassWordUnreadable = false;
    if (key != nullptr) {
        const auto v = key->read(row.name);
        if (v && isReadablePassword(*v)) {
            r.m_PassWord.assign(reinterpret_cast<const char*>(v->data.data()), v->data.size() - 1);
            return;
        }
        if (v || key->isDamaged(row.name)) {
            r.m_PassWord.clear();
            r.m_PassWordUnreadable = true;
            if (!v) {
                key->write(row.name, unreadablePasswordMarker());
            }
            return;
        }
    }
    r.m_PassWord = "None";
    if (key != nullptr) {
        writeText(*key, row.name, r.m_PassWord);
    }
}

// Reads one row into the record; an absent or unreadable value takes the default, which is
// written back when the key is open.
void loadRow(RegistryKey* key, const Row& row, SettingsRecord& r,
             const PlatformDefaults& defaults) {
    if (row.textDefault == TextDefault::NoPassword) {
        loadPassword(key, row, r);
        return;
    }
    switch (row.kind) {
        case Kind::Text: {
            auto v = key ? readText(*key, row.name) : std::nullopt;
            if (v) {
                r.*row.text = std::move(*v);
                return;
            }
            r.*row.text = textDefault(row.textDefault, defaults);
            break;
        }
        case Kind::Byte: {
            const auto v = key ? readDword(*key, row.name) : std::nullopt;
            if (v) {
                r.*row.byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*v) & 0xFF);
                return;
            }
            r.*row.byte = static_cast<std::uint8_t>(row.fixedDefault);
            break;
        }
        case Kind::Dword: {
            const auto v = key ? readDword(*key, row.name) : std::nullopt;
            if (v) {
                r.*row.dword = *v;
                applyBound(row, r);
                return;
            }
            r.*row.dword = row.defaultFrom ? r.*row.defaultFrom : row.fixedDefault;
            break;
        }
    }
    if (key) {
        writeRow(*key, row, r);
    }
    if (row.kind == Kind::Dword) {
        applyBound(row, r);
    }
}

std::int32_t clampTo(std::int64_t v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
}

// The crop size. Unturned, the rectangle lies in the live frame and its corner is set here;
// turned, it lies in the frame turned on its side and the layout places it.
void loadCropSize(RegistryKey* key, SettingsRecord& r) {
    const auto storedWidth = key ? readDword(*key, "CropWidth") : std::nullopt;
    const auto storedHeight = key ? readDword(*key, "CropHeight") : std::nullopt;
    const bool lawEnforcement = r.m_Interface == 0;

    if (r.m_RotationAngle == 0) {
        // Offsets are computed in 64 bits: any stored 32-bit size is allowed.
        std::int64_t left = 8;
        std::int64_t top = 6;
        if (storedWidth) {
            r.m_CropWidth = *storedWidth;
            left = (kFrameWidth - static_cast<std::int64_t>(r.m_CropWidth)) / 2;
        } else {
            r.m_CropWidth = 624;
            if (key) {
                writeDword(*key, "CropWidth", r.m_CropWidth);
            }
        }
        if (storedHeight) {
            r.m_CropHeight = *storedHeight;
            top = (kFrameHeight - static_cast<std::int64_t>(r.m_CropHeight)) / 2;
        } else {
            r.m_CropHeight = 468;
            if (key) {
                writeDword(*key, "CropHeight", r.m_CropHeight);
            }
        }
        if (r.m_CropWidth > kFrameWidth) {
            r.m_CropWidth = kFrameWidth;
            left = 0;
        }
        if (r.m_CropHeight > kFrameHeight) {
            r.m_CropHeight = kFrameHeight;
            top = 0;
        }
        // A small width keeps the corner computed from the stored width (the rectangle then
        // grows to the right); the height is treated the same way.
        r.m_CropWidth = std::max(r.m_CropWidth, kMinCropSide);
        r.m_CropHeight = std::max(r.m_CropHeight, kMinCropSide);
        // Whatever was stored, the rectangle stays inside the frame.
        r.m_CropLeft = clampTo(left, 0, kFrameWidth - r.m_CropWidth);
        r.m_CropTop = clampTo(top, 0, kFrameHeight - r.m_CropHeight);
    } else {
        if (storedWidth) {
            r.m_CropWidth = *storedWidth;
        } else {
            // Only the Law Enforcement layout has its own size; every other value of Interface
            // selects the Standard layout, and its size.
            r.m_CropWidth = lawEnforcement ? 468 : 480;
            if (key) {
                writeDword(*key, "CropWidth", r.m_CropWidth);
            }
        }
        if (storedHeight) {
            r.m_CropHeight = *storedHeight;
        } else {
            r.m_CropHeight = lawEnforcement ? 624 : 600;
            if (key) {
                writeDword(*key, "CropHeight", r.m_CropHeight);
            }
        }
        // The turned frame is as wide as the live frame is high, and as high as it is wide.
        r.m_CropWidth = std::clamp(r.m_CropWidth, kMinCropSide, kFrameHeight);
        r.m_CropHeight = std::clamp(r.m_CropHeight, kMinCropSide, kFrameWidth);
    }
}

std::string formatFactor(float factor) {
    // "%g" of the value as a double, independent of the process's locale.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                      static_cast<double>(factor), std::chars_format::general, 6);
    if (result.ec != std::errc{}) {
        return "0";
    }
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

void LoadListener::settingsUnreadable(const std::string& reason) {
    std::fprintf(stderr, "korvane: the settings cannot be read (%s); starting on the defaults\n",
                 reason.c_str());
}

PlatformDefaults PlatformDefaults::forPicturesFolder(std::string_view folder) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    return PlatformDefaults{path + "Korvane.JPG", path};
}

bool LoadSettings(RegistryKey& key, SettingsRecord& record, ScreenSize screen,
                  const PlatformDefaults& defaults, LoadListener* listener) {
    record.m_ScreenWidth = screen.width;
    record.m_ScreenHeight = screen.height;
    // With no key, every value takes its default and nothing is written.
    RegistryKey* k = key.open() ? &key : nullptr;
    if (k == nullptr) {
        LoadListener fallback;
        (listener ? listener : &fallback)->settingsUnreadable(key.lastError());
    }

    for (std::size_t i = 0; i < kCropWidthRow; ++i) {
        loadRow(k, kRows[i], record, defaults);
        if (listener && i == kFlashCaptureRow) {
            listener->flashCaptureLoaded(record);
        }
        if (listener && i == kRotationRow) {
            listener->rotationLoaded(record);
        }
    }
    loadCropSize(k, record);
    for (std::size_t i = kFirstAddedRow; i < kRows.size(); ++i) {
        loadRow(k, kRows[i], record, defaults);
    }
    return k != nullptr && key.close();
}

bool SaveSettings(RegistryKey& key, SettingsRecord& record, WindowPosition window) {
    record.m_Top = window.top;
    record.m_Left = window.left;
    if (!key.open()) {
        return false;
    }
    bool complete = true;
    for (const char* name : kSaveOrder) {
        const std::string_view n(name);
        if (n == "FlashDelay") {
            writeDword(key, name, record.m_FlashDelay);
        } else if (n == "AutoCorrectionFactor") {
            record.m_AutoCorrectionText = formatFactor(record.m_AutoCorrectionFactor);
            writeText(key, name, record.m_AutoCorrectionText);
        } else if (n == "PassWord" && record.m_PassWordUnreadable) {
            // Left as stored (or marked, when the file lost it), so that the lock stays until
            // an administrator mends the value.
            if (!key.read(name)) {
                key.write(name, unreadablePasswordMarker());
            }
        } else if (n == "PassWord" && isPasswordRequired(record.m_PassWord) &&
                   !isPasswordHash(record.m_PassWord)) {
            // The password is never written in the clear: a plain one (typed into the store by
            // an administrator) becomes its hash. Should hashing fail, the stored value is left
            // as it is and the next save tries again.
            if (auto hash = hashPassword(record.m_PassWord)) {
                record.m_PassWord = std::move(*hash);
                writeText(key, name, record.m_PassWord);
            } else {
                complete = false;
            }
        } else {
            writeRow(key, *findRow(n), record);
        }
    }
    return key.close() && complete;
}

std::string_view brightnessCaption(const SettingsRecord& record) {
    return record.m_FlashCapture == 1 ? "Flash Brightness" : "Live Brightness";
}

}  // namespace korvane::settings

// Loading and saving the settings record over the registry key.
#include "settings/settings_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace korvane::settings {

namespace {

using platform::RegistryKey;
using platform::RegistryValue;

// Text values longer than this many bytes (terminating NUL included) cannot be read back whole
// and count as absent.
constexpr std::size_t kTextReadLimit = 255;

enum class Kind : std::uint8_t { Dword, Byte, Text, Factor, Orientation };
enum class TextDefault : std::uint8_t { None, JpgFileName, Path };
enum class Bound : std::uint8_t { None, Top, Left, Range, Clamp };
// What loading does with the value, and with one that is absent or cannot be read.
enum class Load : std::uint8_t {
    // Read; absent or unreadable, the default is taken and written back to the key.
    TakeDefault,
    // The password: absent, "None" written back; there but unreadable, the lock stays and the
    // stored value is kept (see loadPassword).
    Password,
    // The crop width, with the crop height: the crop size's own rules (see loadCropSize).
    CropSize,
    // Loaded with the entry before it.
    WithCropWidth,
    // Saved, never loaded.
    Never,
};
// The main window's work run right after the entry loads (see LoadListener).
enum class Notify : std::uint8_t { None, FlashCaptureLoaded, RotationLoaded };

// Not written by a save.
constexpr int kNotSaved = -1;

// One stored value of the settings record: its name in the key, its member, its default, the
// bounds loading applies to the member, its place in a save, and what loading does with it. The
// default of a value is its member's initialiser in SettingsRecord, unless `defaultFrom` or
// `textDefault` says otherwise.
struct Entry {
    const char* name;
    Kind kind = Kind::Dword;
    std::int32_t SettingsRecord::*dword = nullptr;
    std::uint8_t SettingsRecord::*byte = nullptr;
    std::string SettingsRecord::*text = nullptr;
    Orientation SettingsRecord::*orientation = nullptr;
    // When set, the default is this (earlier) member's value at the moment the entry is read.
    std::int32_t SettingsRecord::*defaultFrom = nullptr;
    TextDefault textDefault = TextDefault::None;
    Bound bound = Bound::None;
    // Bound::Range: outside lo..hi becomes `replacement`. Bound::Clamp: below lo becomes lo,
    // above hi becomes hi.
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t replacement = 0;
    // The value's place among the values a save writes, from 0; kNotSaved when it writes none.
    int savePosition = kNotSaved;
    Load load = Load::TakeDefault;
    Notify notify = Notify::None;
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

constexpr Entry dw(const char* name, std::int32_t R::*m, int save) {
    return Entry{.name = name, .dword = m, .savePosition = save};
}
constexpr Entry dwFrom(const char* name, std::int32_t R::*m, std::int32_t R::*from, int save) {
    return Entry{.name = name, .dword = m, .defaultFrom = from, .savePosition = save};
}
constexpr Entry ranged(Entry entry, std::int32_t lo, std::int32_t hi, std::int32_t replacement) {
    entry.bound = Bound::Range;
    entry.lo = lo;
    entry.hi = hi;
    entry.replacement = replacement;
    return entry;
}
constexpr Entry clamped(Entry entry, std::int32_t lo, std::int32_t hi) {
    entry.bound = Bound::Clamp;
    entry.lo = lo;
    entry.hi = hi;
    return entry;
}
constexpr Entry bounded(Entry entry, Bound bound) {
    entry.bound = bound;
    return entry;
}
constexpr Entry notifying(Entry entry, Notify notify) {
    entry.notify = notify;
    return entry;
}
constexpr Entry byteEntry(const char* name, std::uint8_t R::*m, int save) {
    return Entry{.name = name, .kind = Kind::Byte, .byte = m, .savePosition = save};
}
constexpr Entry textEntry(const char* name, std::string R::*m, TextDefault def, int save) {
    return Entry{
        .name = name, .kind = Kind::Text, .text = m, .textDefault = def, .savePosition = save};
}
constexpr Entry password(const char* name, std::string R::*m, int save) {
    return Entry{
        .name = name, .kind = Kind::Text, .text = m, .savePosition = save, .load = Load::Password};
}
constexpr Entry cropSize(const char* name, std::int32_t R::*m, Load load, int save) {
    return Entry{.name = name, .dword = m, .savePosition = save, .load = load};
}
constexpr Entry savedOnly(const char* name, std::int32_t R::*m, int save) {
    return Entry{.name = name, .dword = m, .savePosition = save, .load = Load::Never};
}
constexpr Entry orientationEntry(const char* name, Orientation R::*m, int save) {
    return Entry{.name = name, .kind = Kind::Orientation, .orientation = m, .savePosition = save};
}
constexpr Entry factor(const char* name, int save) {
    return Entry{.name = name, .kind = Kind::Factor, .savePosition = save, .load = Load::Never};
}

// The settings record, once: every stored value in load order. The crop size has rules of its
// own, applied by loadCropSize; the entries after it were added later and load as any other.
constexpr std::array kEntries{
    textEntry("JPG File Name", &R::m_JpgFileName, TextDefault::JpgFileName, kNotSaved),
    textEntry("Path", &R::m_Path, TextDefault::Path, 48),
    password("PassWord", &R::m_PassWord, 25),
    dw("Interface", &R::m_Interface, 1),
    dw("PanSetting", &R::m_PanSetting, 51),
    dw("TiltSetting", &R::m_TiltSetting, 50),
    dw("ZoomSetting", &R::m_ZoomSetting, 52),
    dw("ZoomPreset1", &R::m_ZoomPreset1, 53),
    dw("ZoomPreset2", &R::m_ZoomPreset2, 54),
    dw("ZoomPreset3", &R::m_ZoomPreset3, 55),
    dw("Zoom Position", &R::m_ZoomPosition, 0),
    dw("AutoFocus", &R::m_AutoFocus, 4),
    dw("DefaultSharpness", &R::m_DefaultSharpness, kNotSaved),
    clamped(dw("DefaultRedPreviewOffset", &R::m_DefaultRedPreviewOffset, 39), kOffsetMin,
            kOffsetMax),
    clamped(dw("DefaultBluePreviewOffset", &R::m_DefaultBluePreviewOffset, kNotSaved), kOffsetMin,
            kOffsetMax),
    clamped(dw("DefaultRedFlashOffset", &R::m_DefaultRedFlashOffset, kNotSaved), kOffsetMin,
            kOffsetMax),
    clamped(dw("DefaultBlueFlashOffset", &R::m_DefaultBlueFlashOffset, kNotSaved), kOffsetMin,
            kBlueFlashOffsetMax),
    dw("DefaultChromaPreviewLevel", &R::m_DefaultChromaPreviewLevel, kNotSaved),
    dw("DefaultChromaFlashLevel", &R::m_DefaultChromaFlashLevel, kNotSaved),
    dw("DefaultAperature", &R::m_DefaultAperature, kNotSaved),
    dw("DefaultFlashDelay", &R::m_DefaultFlashDelay, kNotSaved),
    dwFrom("ChromaLevel", &R::m_ChromaLevel, &R::m_DefaultChromaPreviewLevel, 17),
    dwFrom("FlashChromaLevel", &R::m_FlashChromaLevel, &R::m_DefaultChromaFlashLevel, 18),
    bounded(dw("Top", &R::m_Top, 6), Bound::Top),
    bounded(dw("Left", &R::m_Left, 7), Bound::Left),
    clamped(dw("FlashIrisLevel", &R::m_FlashIrisLevel, 5), 0, kFlashIrisLevelMax),
    ranged(dw("PreviewCapture", &R::m_PreviewCapture, 9), 0, 1, 1),
    ranged(dw("ZoomPreset", &R::m_ZoomPreset, 10), 0, 3, 2),
    notifying(ranged(dw("FlashCapture", &R::m_FlashCapture, 11), 0, 1, 1),
              Notify::FlashCaptureLoaded),
    ranged(dwFrom("Sharpness", &R::m_Sharpness, &R::m_DefaultSharpness, 12), 0, 3, 2),
    clamped(dwFrom("RedPreviewOffset", &R::m_RedPreviewOffset, &R::m_DefaultRedPreviewOffset, 13),
            kOffsetMin, kOffsetMax),
    clamped(dwFrom("RedFlashOffset", &R::m_RedFlashOffset, &R::m_DefaultRedFlashOffset, 14),
            kOffsetMin, kOffsetMax),
    clamped(
        dwFrom("BluePreviewOffset", &R::m_BluePreviewOffset, &R::m_DefaultBluePreviewOffset, 15),
        kOffsetMin, kOffsetMax),
    clamped(dwFrom("BlueFlashOffset", &R::m_BlueFlashOffset, &R::m_DefaultBlueFlashOffset, 16),
            kOffsetMin, kBlueFlashOffsetMax),
    dw("Brightness", &R::m_Brightness, 19),
    dw("Contrast", &R::m_Contrast, 20),
    ranged(dwFrom("Aperature", &R::m_Aperature, &R::m_DefaultAperature, 21), 0, 4, 3),
    dw("PTZSpeed", &R::m_PTZSpeed, 22),
    dw("CompressionLevel", &R::m_CompressionLevel, 23),
    dw("CropSelect", &R::m_CropSelect, 24),
    ranged(dw("LiveCapture", &R::m_LiveCapture, 26), 0, 2, 1),
    dw("ZoomAutoPosition", &R::m_ZoomAutoPosition, kNotSaved),
    dw("AutoPositionEnabled", &R::m_AutoPositionEnabled, 28),
    dw("CalibrationError", &R::m_CalibrationError, kNotSaved),
    dw("Pan Reverse", &R::m_PanReverse, 29),
    dw("Tilt Reverse", &R::m_TiltReverse, 30),
    dw("XCenterOffset", &R::m_XCenterOffset, 31),
    dw("YCenterOffset", &R::m_YCenterOffset, 32),
    dw("Lock Zoom", &R::m_LockZoom, 33),
    dw("Lock Iris", &R::m_LockIris, 34),
    dw("Auto White", &R::m_AutoWhite, 36),
    clamped(dw("Red Lock Gain", &R::m_RedLockGain, 37), 0, kGainMax),
    clamped(dw("Blue Lock Gain", &R::m_BlueLockGain, 38), 0, kGainMax),
    dw("Flash Color Correction", &R::m_FlashColorCorrection, 40),
    byteEntry("RedFlashCorrection", &R::m_RedFlashCorrection, 41),
    byteEntry("BlueFlashCorrection", &R::m_BlueFlashCorrection, 42),
    byteEntry("RedLiveCorrection", &R::m_RedLiveCorrection, 43),
    byteEntry("BlueLiveCorrection", &R::m_BlueLiveCorrection, 44),
    dw("ColorCorrectionLock", &R::m_ColorCorrectionLock, 45),
    ranged(dw("Capture Type", &R::m_CaptureType, 46), 0, 2, 0),
    dw("Compression Factor", &R::m_CompressionFactor, 47),
    dw("Save File Type", &R::m_SaveFileType, 49),
    dw("Horizontal_DPI", &R::m_HorizontalDpi, kNotSaved),
    dw("Vertical_DPI", &R::m_VerticalDpi, kNotSaved),
    notifying(orientationEntry("RotationAngle", &R::m_RotationAngle, 35), Notify::RotationLoaded),
    cropSize("CropWidth", &R::m_CropWidth, Load::CropSize, 2),
    cropSize("CropHeight", &R::m_CropHeight, Load::WithCropWidth, 3),
    dw("FramingGuide", &R::m_FramingGuide, 56),
    dw("PortraitCheck", &R::m_PortraitCheck, 57),
    dw("PortraitConfirm", &R::m_PortraitConfirm, 58),
    // Saved but never loaded.
    savedOnly("FlashDelay", &R::m_FlashDelay, 8),
    factor("AutoCorrectionFactor", 27),
};

constexpr std::size_t countEntries(bool (*which)(const Entry&)) {
    std::size_t n = 0;
    for (const Entry& e : kEntries) {
        n += which(e) ? 1 : 0;
    }
    return n;
}
constexpr std::size_t kSavedCount =
    countEntries([](const Entry& e) { return e.savePosition >= 0; });
static_assert(countEntries([](const Entry& e) { return e.load != Load::Never; }) ==
              kStoredValueCount);

// The entries in the order a save writes them. Each save position is taken by exactly one entry.
constexpr std::array<std::size_t, kSavedCount> saveOrder() {
    std::array<std::size_t, kSavedCount> order{};
    std::array<bool, kSavedCount> taken{};
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        const int at = kEntries[i].savePosition;
        if (at < 0) {
            continue;
        }
        if (static_cast<std::size_t>(at) >= kSavedCount || taken[static_cast<std::size_t>(at)]) {
            throw "save positions must be 0 to the number of saved values, each once";
        }
        taken[static_cast<std::size_t>(at)] = true;
        order[static_cast<std::size_t>(at)] = i;
    }
    return order;
}
constexpr std::array<std::size_t, kSavedCount> kSaveOrder = saveOrder();

// The crop height loads with the crop width, right after it.
constexpr bool cropHeightFollowsCropWidth() {
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        if ((kEntries[i].load == Load::CropSize) !=
            (i + 1 < kEntries.size() && kEntries[i + 1].load == Load::WithCropWidth)) {
            return false;
        }
    }
    return true;
}
static_assert(cropHeightFollowsCropWidth());

// The record's defaults, as its member initialisers give them.
const SettingsRecord& recordDefaults() {
    static const SettingsRecord defaults;
    return defaults;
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

// Writes the entry's member to the key. The factor is written as its text, which the record
// keeps.
void writeEntry(RegistryKey& key, const Entry& e, SettingsRecord& r) {
    switch (e.kind) {
        case Kind::Dword:
            writeDword(key, e.name, r.*e.dword);
            break;
        case Kind::Byte:
            writeDword(key, e.name, r.*e.byte);
            break;
        case Kind::Orientation:
            writeDword(key, e.name, (r.*e.orientation).code());
            break;
        case Kind::Text:
            writeText(key, e.name, r.*e.text);
            break;
        case Kind::Factor:
            r.m_AutoCorrectionText = formatFactor(r.m_AutoCorrectionFactor);
            writeText(key, e.name, r.m_AutoCorrectionText);
            break;
    }
}

std::string textDefault(const Entry& e, const PlatformDefaults& defaults) {
    switch (e.textDefault) {
        case TextDefault::JpgFileName:
            return defaults.jpgFileName;
        case TextDefault::Path:
            return defaults.path;
        case TextDefault::None:
            break;
    }
    return recordDefaults().*e.text;
}

void applyBound(const Entry& e, SettingsRecord& r) {
    std::int32_t& v = r.*e.dword;
    switch (e.bound) {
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
            if (v < e.lo || v > e.hi) {
                v = e.replacement;
            }
            break;
        case Bound::Clamp:
            v = std::clamp(v, e.lo, e.hi);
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

// The password. Absent: "None", written back. Present (or damaged in the file) but not
// readable: the lock stays, the stored value is kept as it is, or marked when the file lost it.
void loadPassword(RegistryKey* key, const Entry& e, SettingsRecord& r) {
    r.m_PassWordUnreadable = false;
    if (key != nullptr) {
        const auto v = key->read(e.name);
        if (v && isReadablePassword(*v)) {
            r.*e.text =
                std::string(reinterpret_cast<const char*>(v->data.data()), v->data.size() - 1);
            return;
        }
        if (v || key->isDamaged(e.name)) {
            (r.*e.text).clear();
            r.m_PassWordUnreadable = true;
            if (!v) {
                key->write(e.name, unreadablePasswordMarker());
            }
            return;
        }
    }
    r.*e.text = recordDefaults().*e.text;
    if (key != nullptr) {
        writeText(*key, e.name, r.*e.text);
    }
}

// Reads one entry into the record; an absent or unreadable value takes the default, which is
// written back when the key is open.
void loadEntry(RegistryKey* key, const Entry& e, SettingsRecord& r,
               const PlatformDefaults& defaults) {
    switch (e.kind) {
        case Kind::Text: {
            auto v = key ? readText(*key, e.name) : std::nullopt;
            if (v) {
                r.*e.text = std::move(*v);
                return;
            }
            r.*e.text = textDefault(e, defaults);
            break;
        }
        case Kind::Byte: {
            const auto v = key ? readDword(*key, e.name) : std::nullopt;
            if (v) {
                r.*e.byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*v) & 0xFF);
                return;
            }
            r.*e.byte = recordDefaults().*e.byte;
            break;
        }
        case Kind::Dword: {
            const auto v = key ? readDword(*key, e.name) : std::nullopt;
            if (v) {
                r.*e.dword = *v;
                applyBound(e, r);
                return;
            }
            r.*e.dword = e.defaultFrom ? r.*e.defaultFrom : recordDefaults().*e.dword;
            break;
        }
        case Kind::Orientation: {
            const auto v = key ? readDword(*key, e.name) : std::nullopt;
            if (v) {
                r.*e.orientation = Orientation::fromCode(*v);
                return;
            }
            r.*e.orientation = recordDefaults().*e.orientation;
            break;
        }
        case Kind::Factor:
            return;
    }
    if (key) {
        writeEntry(*key, e, r);
    }
    if (e.kind == Kind::Dword) {
        applyBound(e, r);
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
    // The frame the crop rectangle lies in, upright or turned.
    const geometry::Size frame = r.m_RotationAngle.frame();

    if (r.m_RotationAngle.isUpright()) {
        // Offsets are computed in 64 bits: any stored 32-bit size is allowed.
        std::int64_t left = 8;
        std::int64_t top = 6;
        if (storedWidth) {
            r.m_CropWidth = *storedWidth;
            left = (frame.width - static_cast<std::int64_t>(r.m_CropWidth)) / 2;
        } else {
            r.m_CropWidth = recordDefaults().m_CropWidth;
            if (key) {
                writeDword(*key, "CropWidth", r.m_CropWidth);
            }
        }
        if (storedHeight) {
            r.m_CropHeight = *storedHeight;
            top = (frame.height - static_cast<std::int64_t>(r.m_CropHeight)) / 2;
        } else {
            r.m_CropHeight = recordDefaults().m_CropHeight;
            if (key) {
                writeDword(*key, "CropHeight", r.m_CropHeight);
            }
        }
        if (r.m_CropWidth > frame.width) {
            r.m_CropWidth = frame.width;
            left = 0;
        }
        if (r.m_CropHeight > frame.height) {
            r.m_CropHeight = frame.height;
            top = 0;
        }
        // A small width keeps the corner computed from the stored width (the rectangle then
        // grows to the right); the height is treated the same way.
        r.m_CropWidth = std::max(r.m_CropWidth, kMinCropSide);
        r.m_CropHeight = std::max(r.m_CropHeight, kMinCropSide);
        // Whatever was stored, the rectangle stays inside the frame.
        r.m_CropLeft = clampTo(left, 0, frame.width - r.m_CropWidth);
        r.m_CropTop = clampTo(top, 0, frame.height - r.m_CropHeight);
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
        r.m_CropWidth = std::clamp(r.m_CropWidth, kMinCropSide, frame.width);
        r.m_CropHeight = std::clamp(r.m_CropHeight, kMinCropSide, frame.height);
    }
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
    record.m_SettingsUnreadable = k == nullptr;
    if (k == nullptr) {
        LoadListener fallback;
        (listener ? listener : &fallback)->settingsUnreadable(key.lastError());
    }

    for (const Entry& e : kEntries) {
        switch (e.load) {
            case Load::TakeDefault:
                loadEntry(k, e, record, defaults);
                break;
            case Load::Password:
                loadPassword(k, e, record);
                break;
            case Load::CropSize:
                loadCropSize(k, record);
                break;
            case Load::WithCropWidth:
            case Load::Never:
                break;
        }
        if (listener && e.notify == Notify::FlashCaptureLoaded) {
            listener->flashCaptureLoaded(record);
        }
        if (listener && e.notify == Notify::RotationLoaded) {
            listener->rotationLoaded(record);
        }
    }
    record.m_HostBusName = k ? readText(*k, "HostBusName").value_or(std::string()) : std::string();
    record.m_Camera = k ? readText(*k, "Camera").value_or(std::string()) : std::string();
    if (k == nullptr) {
        // Whatever password the unread file holds, the sheet stays locked as for a damaged one.
        record.m_PassWord.clear();
        record.m_PassWordUnreadable = true;
    }
    return k != nullptr && key.close();
}

bool SaveSettings(RegistryKey& key, SettingsRecord& record, WindowPosition window) {
    record.m_Top = window.top;
    record.m_Left = window.left;
    if (record.m_SettingsUnreadable || !key.open()) {
        return false;
    }
    bool complete = true;
    for (const std::size_t i : kSaveOrder) {
        const Entry& e = kEntries[i];
        if (e.load == Load::Password && record.m_PassWordUnreadable) {
            // Left as stored (or marked, when the file lost it), so that the lock stays until
            // an administrator mends the value.
            if (!key.read(e.name)) {
                key.write(e.name, unreadablePasswordMarker());
            }
        } else if (e.load == Load::Password && isPasswordRequired(record.*e.text) &&
                   !isPasswordHash(record.*e.text)) {
            // The password is never written in the clear: a plain one (typed into the store by
            // an administrator) becomes its hash. Should hashing fail, the stored value is left
            // as it is and the next save tries again.
            if (auto hash = hashPassword(record.*e.text)) {
                record.*e.text = std::move(*hash);
                writeText(key, e.name, record.*e.text);
            } else {
                complete = false;
            }
        } else {
            writeEntry(key, e, record);
        }
    }
    return key.close() && complete;
}

std::string_view brightnessCaption(const SettingsRecord& record) {
    return record.m_FlashCapture == 1 ? "Flash Brightness" : "Live Brightness";
}

}  // namespace korvane::settings

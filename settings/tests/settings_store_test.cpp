// Loading and saving the settings against a temporary registry file.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

#include "store_fixture.h"

namespace korvane::settings {
namespace {

using platform::RegistryKey;
using platform::RegistryValue;
using R = SettingsRecord;
using Store = testing::StoreFixture;

// The stored values as the station's documentation lists them: name, member, and whether a save
// writes it.
using Member =
    std::variant<std::int32_t R::*, std::uint8_t R::*, std::string R::*, Orientation R::*>;
// One row of the table that drives the comparisons below. The variant lets a single list cover
// numbers, bytes, texts and the orientation, so a loop over the rows can compare or change the
// stored members without naming them.
struct Field {
    const char* name;
    Member member;
    // False for a value that a load reads and, when absent, writes with its default, but that a
    // save leaves alone. The round trip then expects the first load's value back, not the changed
    // one.
    bool saved;
};

// The rows stand in the order of the record's stored block, and there are 70 of them, as
// kStoredValueCount says. Their position matters: the round trip derives test values from it, so
// RedFlashCorrection as row 55 gets 0xC0 + 55. A row inserted in the middle shifts the numbers of
// those after it. The static list is built on the first call and then shared by reference.
const std::vector<Field>& fields() {
    static const std::vector<Field> f{
        {"JPG File Name", &R::m_JpgFileName, false},
        {"Path", &R::m_Path, true},
        {"PassWord", &R::m_PassWord, true},
        {"Interface", &R::m_Interface, true},
        {"PanSetting", &R::m_PanSetting, true},
        {"TiltSetting", &R::m_TiltSetting, true},
        {"ZoomSetting", &R::m_ZoomSetting, true},
        {"ZoomPreset1", &R::m_ZoomPreset1, true},
        {"ZoomPreset2", &R::m_ZoomPreset2, true},
        {"ZoomPreset3", &R::m_ZoomPreset3, true},
        {"Zoom Position", &R::m_ZoomPosition, true},
        {"AutoFocus", &R::m_AutoFocus, true},
        {"DefaultSharpness", &R::m_DefaultSharpness, false},
        {"DefaultRedPreviewOffset", &R::m_DefaultRedPreviewOffset, true},
        {"DefaultBluePreviewOffset", &R::m_DefaultBluePreviewOffset, false},
        {"DefaultRedFlashOffset", &R::m_DefaultRedFlashOffset, false},
        {"DefaultBlueFlashOffset", &R::m_DefaultBlueFlashOffset, false},
        {"DefaultChromaPreviewLevel", &R::m_DefaultChromaPreviewLevel, false},
        {"DefaultChromaFlashLevel", &R::m_DefaultChromaFlashLevel, false},
        {"DefaultAperature", &R::m_DefaultAperature, false},
        {"DefaultFlashDelay", &R::m_DefaultFlashDelay, false},
        {"ChromaLevel", &R::m_ChromaLevel, true},
        {"FlashChromaLevel", &R::m_FlashChromaLevel, true},
        {"Top", &R::m_Top, true},
        {"Left", &R::m_Left, true},
        {"FlashIrisLevel", &R::m_FlashIrisLevel, true},
        {"PreviewCapture", &R::m_PreviewCapture, true},
        {"ZoomPreset", &R::m_ZoomPreset, true},
        {"FlashCapture", &R::m_FlashCapture, true},
        {"Sharpness", &R::m_Sharpness, true},
        {"RedPreviewOffset", &R::m_RedPreviewOffset, true},
        {"RedFlashOffset", &R::m_RedFlashOffset, true},
        {"BluePreviewOffset", &R::m_BluePreviewOffset, true},
        {"BlueFlashOffset", &R::m_BlueFlashOffset, true},
        {"Brightness", &R::m_Brightness, true},
        {"Contrast", &R::m_Contrast, true},
        {"Aperature", &R::m_Aperature, true},
        {"PTZSpeed", &R::m_PTZSpeed, true},
        {"CompressionLevel", &R::m_CompressionLevel, true},
        {"CropSelect", &R::m_CropSelect, true},
        {"LiveCapture", &R::m_LiveCapture, true},
        {"ZoomAutoPosition", &R::m_ZoomAutoPosition, false},
        {"AutoPositionEnabled", &R::m_AutoPositionEnabled, true},
        {"CalibrationError", &R::m_CalibrationError, false},
        {"Pan Reverse", &R::m_PanReverse, true},
        {"Tilt Reverse", &R::m_TiltReverse, true},
        {"XCenterOffset", &R::m_XCenterOffset, true},
        {"YCenterOffset", &R::m_YCenterOffset, true},
        {"Lock Zoom", &R::m_LockZoom, true},
        {"Lock Iris", &R::m_LockIris, true},
        {"Auto White", &R::m_AutoWhite, true},
        {"Red Lock Gain", &R::m_RedLockGain, true},
        {"Blue Lock Gain", &R::m_BlueLockGain, true},
        {"Flash Color Correction", &R::m_FlashColorCorrection, true},
        {"RedFlashCorrection", &R::m_RedFlashCorrection, true},
        {"BlueFlashCorrection", &R::m_BlueFlashCorrection, true},
        {"RedLiveCorrection", &R::m_RedLiveCorrection, true},
        {"BlueLiveCorrection", &R::m_BlueLiveCorrection, true},
        {"ColorCorrectionLock", &R::m_ColorCorrectionLock, true},
        {"Capture Type", &R::m_CaptureType, true},
        {"Compression Factor", &R::m_CompressionFactor, true},
        {"Save File Type", &R::m_SaveFileType, true},
        {"Horizontal_DPI", &R::m_HorizontalDpi, false},
        {"Vertical_DPI", &R::m_VerticalDpi, false},
        {"RotationAngle", &R::m_RotationAngle, true},
        {"CropWidth", &R::m_CropWidth, true},
        {"CropHeight", &R::m_CropHeight, true},
        {"FramingGuide", &R::m_FramingGuide, true},
        {"PortraitCheck", &R::m_PortraitCheck, true},
        {"PortraitConfirm", &R::m_PortraitConfirm, true},
    };
    return f;
}

// The member's value as text, for comparisons across types.
std::string show(const R& r, const Member& m) {
    // The visitor picks the conversion by the member pointer's type at compile time, since each
    // branch compiles only for its own type. An orientation goes through its code, so a damaged
    // code such as 1000 stays visible in the text.
    return std::visit(
        [&](auto p) -> std::string {
            if constexpr (std::is_same_v<decltype(p), std::string R::*>) {
                return r.*p;
            } else if constexpr (std::is_same_v<decltype(p), Orientation R::*>) {
                return std::to_string((r.*p).code());
            } else {
                // The 32-bit and the byte members share this branch. The cast makes both print as
                // plain decimal numbers, so a byte of 0xC8 gives "200" and a negative offset keeps
                // its sign.
                return std::to_string(static_cast<long long>(r.*p));
            }
        },
        m);
}

// A key in memory that records the names it is asked to write, in order. It can refuse to open.
class RecordingKey final : public RegistryKey {
  public:
    // Set before the load or save under test. It makes open() fail, which stands in for a key that
    // cannot be reached.
    bool refuseOpen = false;
    // Kept in the order of first writing. A test may fill it beforehand to act as a key that
    // already holds values.
    std::vector<std::pair<std::string, RegistryValue>> values;
    // One entry for each accepted write, overwrites included, so a value written twice shows up
    // twice. Refused writes leave no trace here, which lets a test prove that nothing was written
    // by finding it empty.
    std::vector<std::string> writes;

    // The result follows refuseOpen at the time of the call, so a key that was open becomes closed
    // again if the flag was set in between.
    bool open() override {
        open_ = !refuseOpen;
        return open_;
    }
    bool isOpen() const override { return open_; }
    // A closed key reads as if it held nothing, so code that forgets to open it sees absent
    // values. Tests look at the contents through value() instead, which does not depend on the
    // open state.
    std::optional<RegistryValue> read(std::string_view name) const override {
        return open_ ? value(name) : std::nullopt;
    }
    // What the key holds, open or not.
    std::optional<RegistryValue> value(std::string_view name) const {
        for (const auto& [n, v] : values) {
            if (n == name) {
                return v;
            }
        }
        return std::nullopt;
    }
    // A known name is overwritten in place and keeps its position, and a new one goes to the end.
    // The write is logged in both cases, but only after the check that the key is open.
    bool write(std::string_view name, const RegistryValue& value) override {
        if (!open_) {
            return false;
        }
        writes.emplace_back(name);
        for (auto& [n, v] : values) {
            if (n == name) {
                v = value;
                return true;
            }
        }
        values.emplace_back(std::string(name), value);
        return true;
    }
    // Removing, listing names and error texts are stubs, because the tests that use this key only
    // look at what is read and written. A test that needs them has to use the file-backed key.
    bool remove(std::string_view) override { return false; }
    std::vector<std::string> valueNames() const override { return {}; }
    bool close() override {
        open_ = false;
        return true;
    }
    std::string lastError() const override { return {}; }

  private:
    bool open_ = false;
};

// ---------------------------------------------------------------------------------------------

TEST_F(Store, FirstStartWritesEveryValueWithItsDefault) {
    // With no file present every value counts as absent, so this one load writes the whole default
    // set. The text is compared byte for byte, which also fixes the header, the order of the
    // values and the blank line at the end. Numbers appear in hexadecimal: the flash delay of 500
    // is 000001f4 and the crop width of 624 is 00000270.
    R r;
    ASSERT_TRUE(load(r));
    EXPECT_EQ(fileText(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Korvane]\n"
              "\"JPG File Name\"=\"/home/op/Pictures/Korvane.JPG\"\n"
              "\"Path\"=\"/home/op/Pictures/\"\n"
              "\"PassWord\"=\"None\"\n"
              "\"Interface\"=dword:00000001\n"
              "\"PanSetting\"=dword:00000000\n"
              "\"TiltSetting\"=dword:00000000\n"
              "\"ZoomSetting\"=dword:00000000\n"
              "\"ZoomPreset1\"=dword:00000000\n"
              "\"ZoomPreset2\"=dword:00000000\n"
              "\"ZoomPreset3\"=dword:00000000\n"
              "\"Zoom Position\"=dword:00000000\n"
              "\"AutoFocus\"=dword:00000001\n"
              "\"DefaultSharpness\"=dword:00000002\n"
              "\"DefaultRedPreviewOffset\"=dword:00000000\n"
              "\"DefaultBluePreviewOffset\"=dword:00000000\n"
              "\"DefaultRedFlashOffset\"=dword:00000000\n"
              "\"DefaultBlueFlashOffset\"=dword:00000000\n"
              "\"DefaultChromaPreviewLevel\"=dword:00000048\n"
              "\"DefaultChromaFlashLevel\"=dword:0000004a\n"
              "\"DefaultAperature\"=dword:00000003\n"
              "\"DefaultFlashDelay\"=dword:000001f4\n"
              "\"ChromaLevel\"=dword:00000048\n"
              "\"FlashChromaLevel\"=dword:0000004a\n"
              "\"Top\"=dword:00000000\n"
              "\"Left\"=dword:00000000\n"
              "\"FlashIrisLevel\"=dword:00000011\n"
              "\"PreviewCapture\"=dword:00000001\n"
              "\"ZoomPreset\"=dword:00000000\n"
              "\"FlashCapture\"=dword:00000000\n"
              "\"Sharpness\"=dword:00000002\n"
              "\"RedPreviewOffset\"=dword:00000000\n"
              "\"RedFlashOffset\"=dword:00000000\n"
              "\"BluePreviewOffset\"=dword:00000000\n"
              "\"BlueFlashOffset\"=dword:00000000\n"
              "\"Brightness\"=dword:0000007c\n"
              "\"Contrast\"=dword:00000040\n"
              "\"Aperature\"=dword:00000003\n"
              "\"PTZSpeed\"=dword:00000001\n"
              "\"CompressionLevel\"=dword:0000004b\n"
              "\"CropSelect\"=dword:00000000\n"
              "\"LiveCapture\"=dword:00000001\n"
              "\"ZoomAutoPosition\"=dword:00000000\n"
              "\"AutoPositionEnabled\"=dword:00000000\n"
              "\"CalibrationError\"=dword:0000003c\n"
              "\"Pan Reverse\"=dword:00000000\n"
              "\"Tilt Reverse\"=dword:00000000\n"
              "\"XCenterOffset\"=dword:00000000\n"
              "\"YCenterOffset\"=dword:00000000\n"
              "\"Lock Zoom\"=dword:00000000\n"
              "\"Lock Iris\"=dword:00000000\n"
              "\"Auto White\"=dword:00000000\n"
              "\"Red Lock Gain\"=dword:00000000\n"
              "\"Blue Lock Gain\"=dword:00000000\n"
              "\"Flash Color Correction\"=dword:00000001\n"
              "\"RedFlashCorrection\"=dword:00000000\n"
              "\"BlueFlashCorrection\"=dword:00000000\n"
              "\"RedLiveCorrection\"=dword:00000000\n"
              "\"BlueLiveCorrection\"=dword:00000000\n"
              "\"ColorCorrectionLock\"=dword:00000000\n"
              "\"Capture Type\"=dword:00000000\n"
              "\"Compression Factor\"=dword:0000000a\n"
              "\"Save File Type\"=dword:00000001\n"
              "\"Horizontal_DPI\"=dword:00000060\n"
              "\"Vertical_DPI\"=dword:00000060\n"
              "\"RotationAngle\"=dword:00000000\n"
              "\"CropWidth\"=dword:00000270\n"
              "\"CropHeight\"=dword:000001d4\n"
              "\"FramingGuide\"=dword:00000000\n"
              "\"PortraitCheck\"=dword:00000000\n"
              "\"PortraitConfirm\"=dword:00000000\n"
              "\n");

    // The members hold the same defaults: what the file says is what the station runs with.
    R fresh;
    platform::FileRegistryKey key(file_.string());
    ASSERT_TRUE(key.open());
    // Equal counts, together with a successful read of each row's name, show that the file and the
    // table name the same values, with no extra one in the file.
    ASSERT_EQ(key.valueNames().size(), fields().size());
    for (const Field& f : fields()) {
        const auto v = key.read(f.name);
        ASSERT_TRUE(v) << f.name;
        if (v->type == platform::regtype::kSz) {
            // The stored text carries its terminating NUL as the last byte, and the member does
            // not, so that byte is left out of the comparison.
            EXPECT_EQ(show(r, f.member), std::string(v->data.begin(), v->data.end() - 1)) << f.name;
        } else {
            // The four bytes are put together with the lowest first: f4 01 00 00 becomes 0xf4 +
            // 0x01 * 256 = 500. No default is negative, so the sign bit does not come into play.
            EXPECT_EQ(show(r, f.member), std::to_string(v->data[0] | v->data[1] << 8 |
                                                        v->data[2] << 16 | v->data[3] << 24))
                << f.name;
        }
    }
    // The corner is not stored but worked out by the load. It centres the crop in the 640 x 480
    // frame: (640 - 624) / 2 = 8 and (480 - 468) / 2 = 6.
    EXPECT_EQ(r.m_CropLeft, 8);
    EXPECT_EQ(r.m_CropTop, 6);
    // The screen size comes from the argument the fixture passes to the load, not from the file.
    EXPECT_EQ(r.m_ScreenWidth, 1920);
    EXPECT_EQ(r.m_ScreenHeight, 1080);
}

TEST_F(Store, ASecondStartWritesNothing) {
    R r;
    ASSERT_TRUE(load(r));
    // A hand edit that the loader must leave alone while every value is present.
    replaceLine("Brightness", "\"Brightness\"=dword:00000050 ");
    // The hand-edited line ends in a space, which belongs to the bytes compared after the second
    // load. Taking the text here, after the edit, makes any rewriting of the file by that load
    // visible.
    const std::string before = fileText();
    R again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(again.m_Brightness, 0x50);
}

// ---------------------------------------------------------------------------------------------
// Bounds after reading: they change the member, never the stored value.

struct BoundCase {
    const char* name;
    // Signed, so that negative values can be listed as they are. The test turns it into the
    // unsigned 32-bit pattern the file holds.
    std::int32_t stored;
    std::int32_t R::*member;
    // What the member holds after the load. It is not always the nearest limit: on the 1080-line
    // screen a Top of 1081 becomes 1078 and one of -5 becomes 2, while a ZoomPreset of 7 falls
    // back to 2. A FlashIrisLevel of 33, by contrast, is clamped to 32.
    std::int32_t loaded;
};

// Joins the file fixture with gtest's parameter interface, so each case gets its own fixture
// object and the same load and file helpers as the plain tests.
class Bounds : public Store, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(Bounds, ApplyToTheMemberOnly) {
    const BoundCase& c = GetParam();
    // The first load creates the complete file, which gives replaceLine a line to replace.
    R first;
    ASSERT_TRUE(load(first));
    char line[128];
    // Negative numbers are written as their two's complement pattern, so -5 becomes fffffffb. The
    // cast to unsigned matches the %08x conversion.
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08x", c.name, static_cast<unsigned>(c.stored));
    replaceLine(c.name, line);

    R r;
    ASSERT_TRUE(load(r));
    EXPECT_EQ(r.*c.member, c.loaded);
    // The stored value must still be the one put there. Writing the bounded value back would
    // replace what was configured, for example a window position that is valid on a larger screen.
    EXPECT_EQ(stored(c.name), RegistryValue::dword(static_cast<std::uint32_t>(c.stored)));
}

// Screen 1920 x 1080.
INSTANTIATE_TEST_SUITE_P(
    Store, Bounds,
    ::testing::Values(BoundCase{"Top", -5, &R::m_Top, 2}, BoundCase{"Top", 0, &R::m_Top, 0},
                      BoundCase{"Top", 1080, &R::m_Top, 1080},
                      BoundCase{"Top", 1081, &R::m_Top, 1078}, BoundCase{"Left", -5, &R::m_Left, 0},
                      BoundCase{"Left", 1920, &R::m_Left, 1920},
                      BoundCase{"Left", 5000, &R::m_Left, 1910},
                      BoundCase{"PreviewCapture", 2, &R::m_PreviewCapture, 1},
                      BoundCase{"PreviewCapture", 0, &R::m_PreviewCapture, 0},
                      BoundCase{"ZoomPreset", 7, &R::m_ZoomPreset, 2},
                      BoundCase{"ZoomPreset", -1, &R::m_ZoomPreset, 2},
                      BoundCase{"ZoomPreset", 3, &R::m_ZoomPreset, 3},
                      BoundCase{"FlashCapture", 5, &R::m_FlashCapture, 1},
                      BoundCase{"FlashCapture", -1, &R::m_FlashCapture, 1},
                      BoundCase{"Sharpness", 4, &R::m_Sharpness, 2},
                      BoundCase{"Sharpness", 0, &R::m_Sharpness, 0},
                      BoundCase{"Aperature", 5, &R::m_Aperature, 3},
                      BoundCase{"Aperature", 4, &R::m_Aperature, 4},
                      BoundCase{"LiveCapture", 3, &R::m_LiveCapture, 1},
                      BoundCase{"LiveCapture", 2, &R::m_LiveCapture, 2},
                      BoundCase{"Capture Type", 3, &R::m_CaptureType, 0},
                      BoundCase{"Capture Type", 2, &R::m_CaptureType, 2},
                      // Values that become a command code or a gain sum keep to the ranges
                      // the station sets them in.
                      BoundCase{"FlashIrisLevel", 0x7FFFFFFF, &R::m_FlashIrisLevel, 32},
                      BoundCase{"FlashIrisLevel", 33, &R::m_FlashIrisLevel, 32},
                      BoundCase{"FlashIrisLevel", 32, &R::m_FlashIrisLevel, 32},
                      BoundCase{"FlashIrisLevel", -1, &R::m_FlashIrisLevel, 0},
                      BoundCase{"RedPreviewOffset", 26, &R::m_RedPreviewOffset, 25},
                      BoundCase{"RedPreviewOffset", INT32_MIN, &R::m_RedPreviewOffset, -25},
                      BoundCase{"BluePreviewOffset", -26, &R::m_BluePreviewOffset, -25},
                      BoundCase{"RedFlashOffset", 1000, &R::m_RedFlashOffset, 25},
                      BoundCase{"BlueFlashOffset", 50, &R::m_BlueFlashOffset, 50},
                      BoundCase{"BlueFlashOffset", 51, &R::m_BlueFlashOffset, 50},
                      BoundCase{"DefaultRedPreviewOffset", 99, &R::m_DefaultRedPreviewOffset, 25},
                      BoundCase{"DefaultBluePreviewOffset", -99, &R::m_DefaultBluePreviewOffset,
                                -25},
                      BoundCase{"DefaultRedFlashOffset", -99, &R::m_DefaultRedFlashOffset, -25},
                      BoundCase{"DefaultBlueFlashOffset", 99, &R::m_DefaultBlueFlashOffset, 50},
                      BoundCase{"Red Lock Gain", 256, &R::m_RedLockGain, 255},
                      BoundCase{"Blue Lock Gain", -1, &R::m_BlueLockGain, 0},
                      BoundCase{"Blue Lock Gain", 255, &R::m_BlueLockGain, 255},
                      BoundCase{"Brightness", 100000, &R::m_Brightness, 100000},
                      BoundCase{"Interface", 7, &R::m_Interface, 7}));

// ---------------------------------------------------------------------------------------------
// The crop size.

struct CropCase {
    // Turned into the test's name by the generator at the end of the suite, so labels must still
    // differ after punctuation and spaces have become underscores.
    const char* label;
    std::int32_t rotation;
    // Matters only for a turned picture whose crop size is absent: 0 gives 468 x 624 as the
    // default, and other values such as 1 or 7 give 480 x 600.
    std::int32_t interface;
    // An empty optional means the value is missing from the key, which is different from a stored
    // 0: only a missing one takes the default and is written back.
    std::optional<std::int32_t> storedWidth, storedHeight;
    std::int32_t width, height;  // members after loading
    std::int32_t left, top;      // -1: left as they were
};

class CropSize : public Store, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropSize, FollowsTheRotation) {
    const CropCase& c = GetParam();
    // The key in memory is filled before the load and can hold just the values a case needs.
    // LoadSettings opens it itself, and the test reads the contents afterwards through value().
    RecordingKey key;
    key.values = {{"RotationAngle", RegistryValue::dword(static_cast<std::uint32_t>(c.rotation))},
                  {"Interface", RegistryValue::dword(static_cast<std::uint32_t>(c.interface))}};
    if (c.storedWidth) {
        key.values.emplace_back("CropWidth",
                                RegistryValue::dword(static_cast<std::uint32_t>(*c.storedWidth)));
    }
    if (c.storedHeight) {
        key.values.emplace_back("CropHeight",
                                RegistryValue::dword(static_cast<std::uint32_t>(*c.storedHeight)));
    }
    R r;
    // The corner is preset to -1, which no expected corner uses. Cases with a turned picture
    // expect the -1 to survive, which shows that the load works out the corner only for rotation
    // 0.
    r.m_CropLeft = -1;
    r.m_CropTop = -1;
    LoadSettings(key, r, screen_, defaults_);
    EXPECT_EQ(r.m_CropWidth, c.width);
    EXPECT_EQ(r.m_CropHeight, c.height);
    // For a size below the minimum the expected corner follows the stored size and not the raised
    // one. A stored width of 50 is raised to 100, yet the left edge is (640 - 50) / 2 = 295 and
    // not 270.
    EXPECT_EQ(r.m_CropLeft, c.left);
    EXPECT_EQ(r.m_CropTop, c.top);
    if (c.rotation == 0) {
        // The rectangle lies inside the frame.
        EXPECT_GE(r.m_CropLeft, 0);
        EXPECT_GE(r.m_CropTop, 0);
        // The corner is also kept low enough for the raised size to fit. A stored width of -1000
        // would centre at (640 + 1000) / 2 = 820, but with the width raised to 100 the left edge
        // can be at most 540.
        EXPECT_LE(r.m_CropLeft + r.m_CropWidth, 640);
        EXPECT_LE(r.m_CropTop + r.m_CropHeight, 480);
    }
    // An absent size is written back with its default; a stored one is left as stored.
    const auto w = key.value("CropWidth");
    const auto h = key.value("CropHeight");
    ASSERT_TRUE(w && h);
    if (!c.storedWidth) {
        // Comparing with the member works because the defaults lie within the bounds, so the value
        // written and the value loaded are the same number.
        EXPECT_EQ(*w, RegistryValue::dword(static_cast<std::uint32_t>(c.width)));
    } else {
        // A size outside the bounds stays in the key as it was. A stored width of 700 is still 700
        // there, while the member holds 640.
        EXPECT_EQ(*w, RegistryValue::dword(static_cast<std::uint32_t>(*c.storedWidth)));
    }
    if (!c.storedHeight) {
        EXPECT_EQ(*h, RegistryValue::dword(static_cast<std::uint32_t>(c.height)));
    } else {
        EXPECT_EQ(*h, RegistryValue::dword(static_cast<std::uint32_t>(*c.storedHeight)));
    }
}

// The sides are held between 100 and the frame's side, and the frame depends on the rotation: 700
// x 500 becomes 640 x 480 unturned, and 500 x 700 becomes 480 x 640 turned. A rotation code of 5
// names no turn but is handled like a turned one. The INT_MIN and INT_MAX case checks that
// centring such sizes does not overflow into a wrong corner.
INSTANTIATE_TEST_SUITE_P(
    Store, CropSize,
    ::testing::Values(CropCase{"unturned defaults", 0, 1, {}, {}, 624, 468, 8, 6},
                      CropCase{"unturned stored", 0, 1, 320, 241, 320, 241, 160, 119},
                      CropCase{"unturned too large", 0, 1, 700, 500, 640, 480, 0, 0},
                      CropCase{"unturned narrow keeps the stored width's corner", 0, 1, 50, 468,
                               100, 468, 295, 6},
                      CropCase{"unturned low keeps the stored height's corner", 0, 1, 624, 50, 624,
                               100, 8, 215},
                      CropCase{"unturned negative width stays in the frame", 0, 1, -1000, -1000,
                               100, 100, 540, 380},
                      CropCase{"unturned extreme sizes", 0, 1, INT_MIN, INT_MAX, 100, 480, 540, 0},
                      CropCase{"turned Law Enforcement defaults", 1, 0, {}, {}, 468, 624, -1, -1},
                      CropCase{"turned Standard defaults", 1, 1, {}, {}, 480, 600, -1, -1},
                      CropCase{"turned other layout value", 2, 7, {}, {}, 480, 600, -1, -1},
                      CropCase{"other rotation value", 5, 0, {}, {}, 468, 624, -1, -1},
                      CropCase{"turned too large", 1, 1, 500, 700, 480, 640, -1, -1},
                      CropCase{"turned too small", 2, 0, 50, 20, 100, 100, -1, -1}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in a parameterised test's name, so
        // every other character of the label becomes an underscore. The cast to unsigned char is
        // needed because isalnum is undefined for negative char values.
        std::string n;
        for (char ch : std::string(info.param.label)) {
            n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
        }
        return n;
    });

// ---------------------------------------------------------------------------------------------
// Absent and damaged values.

struct DamageCase {
    // Becomes the test's name, as with the crop cases, so two labels must not differ in
    // punctuation alone.
    const char* label;
    const char* name;
    // The full text of the line, without the line break. It may be something the parser cannot
    // read, which is the point of several cases.
    std::string line;  // replaces the value's line
    Member member;
    // The member as show() writes it, so numbers are given in decimal even where the file's line
    // is hexadecimal.
    std::string loaded;     // the member afterwards
    std::string rewritten;  // the value's line afterwards ("" = left as it was)
};

class Damaged : public Store, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, ValuesAreTakenOrReplacedByTheirDefault) {
    const DamageCase& c = GetParam();
    R first;
    ASSERT_TRUE(load(first));
    // A value after the damaged one, changed by hand: it must still load.
    replaceLine("Vertical_DPI", "\"Vertical_DPI\"=dword:0000012c");
    // The damaged name must stand before Vertical_DPI in the loading order for the check of that
    // value to mean anything. All names used in the cases do.
    replaceLine(c.name, c.line);

    R r;
    ASSERT_TRUE(load(r));
    EXPECT_EQ(show(r, c.member), c.loaded);
    // Hexadecimal 12c is 300. The hand-set number shows that the load went on past the damaged
    // value and did not fall back to defaults for the rest.
    EXPECT_EQ(r.m_VerticalDpi, 300);
    const std::string text = fileText();
    // An empty rewritten text means the value was usable as it stood, so the original line has to
    // be found again unchanged.
    const std::string expectedLine = c.rewritten.empty() ? c.line : c.rewritten;
    // The line breaks on both sides make this a match of the whole line. Without them a longer
    // line that merely contains the expected text would pass.
    EXPECT_NE(text.find("\n" + expectedLine + "\n"), std::string::npos) << text;
}

// The two lengths on either side of the limit for a text. With its terminating NUL, 254 characters
// take 255 bytes and are still read; one more character makes the value count as unreadable.
const std::string k254(254, 'p');
const std::string k255(255, 'p');

// Size decides more than type. Four bytes of any type load as a number, so 0a,00,00,00 gives 10,
// while two or five bytes give the default. A byte member also needs four bytes and keeps the
// lowest, so 0x12c8 loads as 0xc8 = 200. A text takes the bytes up to the first NUL whatever the
// type: the number 0x2f is stored as 2f 00 00 00 and reads as "/".
INSTANTIATE_TEST_SUITE_P(
    Store, Damaged,
    ::testing::Values(
        DamageCase{"two-byte dword", "Brightness", "\"Brightness\"=hex(4):0a,00", &R::m_Brightness,
                   "124", "\"Brightness\"=dword:0000007c"},
        DamageCase{"five-byte dword", "Brightness", "\"Brightness\"=hex(4):0a,00,00,00,00",
                   &R::m_Brightness, "124", "\"Brightness\"=dword:0000007c"},
        DamageCase{"unreadable line", "Brightness", "\"Brightness\"=dword:0x0a", &R::m_Brightness,
                   "124", "\"Brightness\"=dword:0000007c"},
        DamageCase{"deleted", "Contrast", "\"Contrast\"=-", &R::m_Contrast, "64",
                   "\"Contrast\"=dword:00000040"},
        DamageCase{"any type of four bytes", "Brightness", "\"Brightness\"=hex:0a,00,00,00",
                   &R::m_Brightness, "10", ""},
        DamageCase{"a byte member takes the low byte", "RedFlashCorrection",
                   "\"RedFlashCorrection\"=dword:000012c8", &R::m_RedFlashCorrection, "200", ""},
        DamageCase{"a byte member of the wrong size", "BlueLiveCorrection",
                   "\"BlueLiveCorrection\"=hex(4):05", &R::m_BlueLiveCorrection, "0",
                   "\"BlueLiveCorrection\"=dword:00000000"},
        DamageCase{"text of any type", "Path", "\"Path\"=dword:0000002f", &R::m_Path, "/", ""},
        DamageCase{"text ends at its first NUL", "Path", "\"Path\"=hex(1):61,62,00,63", &R::m_Path,
                   "ab", ""},
        DamageCase{"text without NUL", "Path", "\"Path\"=hex(1):61,62", &R::m_Path, "ab", ""},
        DamageCase{"longest readable text", "Path", "\"Path\"=\"" + k254 + "\"", &R::m_Path, k254,
                   ""},
        DamageCase{"text too long to read", "Path", "\"Path\"=\"" + k255 + "\"", &R::m_Path,
                   "/home/op/Pictures/", "\"Path\"=\"/home/op/Pictures/\""},
        DamageCase{"broken text", "JPG File Name", "\"JPG File Name\"=\"/tmp/x.JPG",
                   &R::m_JpgFileName, "/home/op/Pictures/Korvane.JPG",
                   "\"JPG File Name\"=\"/home/op/Pictures/Korvane.JPG\""}),
    [](const auto& info) {
        // The same rule for test names as in the crop suite: anything but a letter or digit
        // becomes an underscore.
        std::string n;
        for (char ch : std::string(info.param.label)) {
            n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
        }
        return n;
    });

// ---------------------------------------------------------------------------------------------

TEST_F(Store, DefaultRowsAreReadBeforeTheirPartners) {
    // The file holds the Default rows but, apart from RedFlashOffset, none of the values that take
    // their default from them. The loader must therefore have read each Default row before its
    // partner; otherwise the partner would get the fixed number.
    putFile(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvane]\n"
        "\"DefaultSharpness\"=dword:00000001\n"
        "\"DefaultRedPreviewOffset\"=dword:00000005\n"
        "\"DefaultBluePreviewOffset\"=dword:fffffffa\n"
        "\"DefaultRedFlashOffset\"=dword:00000007\n"
        "\"DefaultBlueFlashOffset\"=dword:00000008\n"
        "\"DefaultChromaPreviewLevel\"=dword:00000032\n"
        "\"DefaultChromaFlashLevel\"=dword:00000033\n"
        "\"DefaultAperature\"=dword:00000009\n"
        "\"RedFlashOffset\"=dword:00000013\n");  // a partner that is present keeps its value
    R r;
    ASSERT_TRUE(load(r));
    EXPECT_EQ(r.m_Sharpness, 1);
    EXPECT_EQ(r.m_RedPreviewOffset, 5);
    // The file's fffffffa is -6 as a signed number, so the sign has to survive both the reading of
    // the Default row and its copying to the partner.
    EXPECT_EQ(r.m_BluePreviewOffset, -6);
    // Hexadecimal 13 is 19. The row is present, so the 7 from DefaultRedFlashOffset is not used
    // for it.
    EXPECT_EQ(r.m_RedFlashOffset, 19);
    EXPECT_EQ(r.m_BlueFlashOffset, 8);
    EXPECT_EQ(r.m_ChromaLevel, 50);
    EXPECT_EQ(r.m_FlashChromaLevel, 51);
    // The partner's default is written as taken; the bound then applies to the member only.
    EXPECT_EQ(r.m_Aperature, 3);
    // The 9 is taken over from DefaultAperature and stored before the bound turns the member into
    // 3. A later load reads 9 from the key and arrives at 3 again.
    EXPECT_EQ(stored("Aperature"), RegistryValue::dword(9));
    EXPECT_EQ(stored("Sharpness"), RegistryValue::dword(1));
    EXPECT_EQ(stored("BluePreviewOffset"), RegistryValue::dword(0xFFFFFFFA));
    EXPECT_EQ(stored("ChromaLevel"), RegistryValue::dword(50));
    EXPECT_EQ(stored("FlashChromaLevel"), RegistryValue::dword(51));
    EXPECT_EQ(stored("RedFlashOffset"), RegistryValue::dword(19));
}

// Every member set to a value of its own (within its bounds), saved and loaded again.
TEST_F(Store, ARoundTripKeepsEverySavedValue) {
    // The first load supplies both a complete file and the values expected back for the rows that
    // a save does not write.
    R initial;
    ASSERT_TRUE(load(initial));

    R changed = initial;
    int n = 0;
    // Each row gets a value made from its position, so two members swapped in the save or the load
    // come back with each other's number and are noticed. With equal values such a mix-up would
    // pass.
    for (const Field& f : fields()) {
        ++n;
        std::visit(
            [&](auto p) {
                if constexpr (std::is_same_v<decltype(p), std::string R::*>) {
                    changed.*p = "/srv/stills " + std::to_string(n) + "/";
                } else if constexpr (std::is_same_v<decltype(p), std::uint8_t R::*>) {
                    // A byte has room for 0xC0 plus the row number: the last byte member is row
                    // 58, which gives 250.
                    changed.*p = static_cast<std::uint8_t>(0xC0 + n);
                } else if constexpr (std::is_same_v<decltype(p), Orientation R::*>) {
                    changed.*p = Orientation::fromCode(1000 + n);
                } else {
                    changed.*p = 1000 + n;
                }
            },
            f.member);
    }
    changed.m_PassWord = "None";  // the password has tests of its own
    // The members that the load bounds now get values inside their ranges, since 1000 and more
    // would come back changed. The numbers chosen also differ from the defaults, so that a value
    // which was not saved would show.
    changed.m_PreviewCapture = 0;
    changed.m_ZoomPreset = 3;
    changed.m_FlashCapture = 1;
    changed.m_Sharpness = 3;
    changed.m_Aperature = 4;
    changed.m_LiveCapture = 2;
    changed.m_CaptureType = 2;
    changed.m_FlashIrisLevel = 31;
    changed.m_DefaultRedPreviewOffset = 14;
    changed.m_RedPreviewOffset = -24;
    changed.m_RedFlashOffset = 23;
    changed.m_BluePreviewOffset = -22;
    changed.m_BlueFlashOffset = 49;
    changed.m_RedLockGain = 252;
    changed.m_BlueLockGain = 253;
    // Rotation 0 is needed for the corner checks at the end, because the load works out the corner
    // only for the unturned picture. The crop size must then fit into 640 x 480.
    changed.m_RotationAngle = Orientation::upright();
    changed.m_CropWidth = 600;
    changed.m_CropHeight = 400;
    // The delay and the correction factor are saved but not loaded, so they have no row in the
    // table and are checked in the file instead.
    changed.m_FlashDelay = 250;
    changed.m_AutoCorrectionFactor = 1.25f;
    ASSERT_TRUE(save(changed, WindowPosition{123, 45}));
    // The save copies the given window position into the record before writing, replacing the row
    // numbers that the loop had put into Left and Top.
    EXPECT_EQ(changed.m_Left, 123);
    EXPECT_EQ(changed.m_Top, 45);
    EXPECT_EQ(changed.m_AutoCorrectionText, "1.25");
    EXPECT_EQ(stored("FlashDelay"), RegistryValue::dword(250));
    EXPECT_EQ(stored("AutoCorrectionFactor"), RegistryValue::text("1.25"));
    // A byte member is stored as a full 32-bit number. Row 55 makes this 192 + 55 = 247.
    EXPECT_EQ(stored("RedFlashCorrection"), RegistryValue::dword(0xC0 + 55));

    R back;
    ASSERT_TRUE(load(back));
    for (const Field& f : fields()) {
        // A row that is not saved must come back as the first load left it, although the record
        // held another value when it was saved.
        EXPECT_EQ(show(back, f.member), show(f.saved ? changed : initial, f.member)) << f.name;
    }
    // The centred corner of the 600 x 400 crop: (640 - 600) / 2 = 20 and (480 - 400) / 2 = 40.
    EXPECT_EQ(back.m_CropLeft, 20);
    EXPECT_EQ(back.m_CropTop, 40);
}

// A file written before the framing guide's value existed loads every value as it did, with the
// guide hidden; the value then joins the file with that default, and a shown guide is kept.
TEST_F(Store, AFileWithoutTheFramingGuideLoadsAsBefore) {
    R initial;
    ASSERT_TRUE(load(initial));
    R changed = initial;
    changed.m_CropWidth = 500;
    changed.m_XCenterOffset = -7;
    changed.m_Brightness = 140;
    ASSERT_TRUE(save(changed));
    {
        // The key lives in a block of its own, so it is closed and gone before the fixture opens
        // the same file again.
        platform::FileRegistryKey key(file_.string());
        ASSERT_TRUE(key.open());
        ASSERT_TRUE(key.remove("FramingGuide"));
        ASSERT_TRUE(key.close());
    }
    // The text ends in a blank line. The later comparison takes off that last line break, adds the
    // new value's line and ends with a blank line again, which is how the file looks when a value
    // joins it.
    const std::string before = fileText();
    ASSERT_EQ(before.find("FramingGuide"), std::string::npos);

    R old;
    // Preset to the opposite of the default, so the 0 expected below can only come from the load
    // and not from the record's initialiser.
    old.m_FramingGuide = 1;
    ASSERT_TRUE(load(old));
    EXPECT_EQ(old.m_FramingGuide, 0);
    for (const Field& f : fields()) {
        EXPECT_EQ(show(old, f.member), show(changed, f.member)) << f.name;
    }
    // Only the new value was added, at the end.
    EXPECT_EQ(fileText(),
              before.substr(0, before.size() - 1) + "\"FramingGuide\"=dword:00000000\n\n");

    old.m_FramingGuide = 1;
    ASSERT_TRUE(save(old));
    R again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.m_FramingGuide, 1);
}

// A settings file stored beside the tests, whole.
std::string storedFile(const char* name) {
    // Opened in binary mode so that the line endings arrive unchanged for byte comparisons. A file
    // that cannot be opened is reported as a failure here, and the caller goes on with an empty
    // text.
    std::ifstream in(std::filesystem::path(KORVANE_SETTINGS_TEST_DATA) / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of a settings file's values, in the order the file holds them.
std::vector<std::string> valueNamesInOrder(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Value lines are the ones that begin with a quote, so the header, the key's line in
        // brackets and blank lines are passed over.
        if (line.size() > 1 && line.front() == '"') {
            // Takes what lies between the first two quotes: in "Top"=dword:00000000 the second
            // quote is at index 4, so three characters are copied from index 1. Escaped quotes
            // inside a name are not handled.
            names.push_back(line.substr(1, line.find('"', 1) - 1));
        }
    }
    return names;
}

// The settings of an operator's session (the file the station wrote at its close) saved over
// nothing: a save alone writes the stored file, its values in the save order.
TEST_F(Store, ASaveOverNothingWritesTheStoredFileInItsOrder) {
    putFile(storedFile("operator_session.reg"));
    R r;
    ASSERT_TRUE(load(r));
    // With the file gone, the save cannot lean on values that are already there. What it writes is
    // just its own set in its own order, without the rows that only a load puts into the file.
    std::filesystem::remove(file_);
    // The save replaces the record's window position with the one it is given, so the loaded
    // position is passed back to keep Left and Top as the stored session has them.
    ASSERT_TRUE(save(r, WindowPosition{r.m_Left, r.m_Top}));
    EXPECT_EQ(fileText(), storedFile("operator_session_saved.reg"));
}

TEST_F(Store, SavingWritesInItsOrderWithoutBounds) {
    RecordingKey key;
    R r;
    r.m_ZoomPreset = 7;
    r.m_FlashCapture = 5;
    // The key is not opened here, so the accepted writes also show that SaveSettings opens it. The
    // negative position goes in unbounded, since bounds belong to loading.
    ASSERT_TRUE(SaveSettings(key, r, WindowPosition{-40, -30}));
    const auto order = valueNamesInOrder(storedFile("operator_session_saved.reg"));
    // Of the 70 values that a load reads, 13 are not saved, which leaves 57. The flash delay and
    // the correction factor, which are saved but not loaded, bring the number to 59.
    EXPECT_EQ(order.size(), 59u);
    // Compares the sequence of calls and not just the set of names, so a changed order, a missing
    // value or a second write of the same value makes it fail.
    EXPECT_EQ(key.writes, order);
    // A load would turn this 7 into 2. The save stores what the record holds and leaves the
    // correcting to the next load.
    EXPECT_EQ(key.value("ZoomPreset"), RegistryValue::dword(7));
    EXPECT_EQ(key.value("FlashCapture"), RegistryValue::dword(5));
    // Negative coordinates are stored as their unsigned 32-bit pattern, so the cast is part of the
    // expected value.
    EXPECT_EQ(key.value("Top"), RegistryValue::dword(static_cast<std::uint32_t>(-30)));
    EXPECT_EQ(key.value("Left"), RegistryValue::dword(static_cast<std::uint32_t>(-40)));
    // Before anything sets them: the factory flash delay, and no correction factor yet.
    EXPECT_EQ(key.value("FlashDelay"), RegistryValue::dword(500));
    EXPECT_EQ(key.value("AutoCorrectionFactor"), RegistryValue::text("0"));
}

TEST_F(Store, TheFactorIsSavedAsPrintfGeneralText) {
    // The general format keeps six significant digits, which is why 123456789 shrinks to
    // 1.23457e+08, and it switches to an exponent below 0.0001. The short texts for 0.1 and 0.0001
    // also show that the float's rounding error does not reach the file.
    const std::pair<float, const char*> cases[] = {
        {1.25f, "1.25"},     {0.1f, "0.1"},       {-3.5f, "-3.5"}, {123456789.0f, "1.23457e+08"},
        {0.0001f, "0.0001"}, {0.00001f, "1e-05"},
    };
    for (const auto& [factor, text] : cases) {
        RecordingKey key;
        R r;
        r.m_AutoCorrectionFactor = factor;
        SaveSettings(key, r, {});
        EXPECT_EQ(key.value("AutoCorrectionFactor"), RegistryValue::text(text)) << text;
    }
}

TEST_F(Store, ValuesThatAreNeverSavedKeepWhatTheStoreHolds) {
    R r;
    ASSERT_TRUE(load(r));
    replaceLine("JPG File Name", "\"JPG File Name\"=\"/srv/fixed.JPG\"");
    replaceLine("Horizontal_DPI", "\"Horizontal_DPI\"=dword:0000012c");
    // Loads again into the same record, so that the members hold what was just edited into the
    // file before the test changes them.
    ASSERT_TRUE(load(r));
    ASSERT_EQ(r.m_JpgFileName, "/srv/fixed.JPG");

    // These members now differ from the file on purpose. Apart from the last one, the save must
    // leave the stored values alone, so an administrator's entry is not lost even if the running
    // station changes its copy.
    r.m_JpgFileName = "/elsewhere.JPG";
    r.m_HorizontalDpi = 72;
    r.m_DefaultSharpness = 0;
    r.m_ZoomAutoPosition = 77;
    r.m_CalibrationError = 1;
    r.m_DefaultRedPreviewOffset = 9;  // the one of its family that is saved
    ASSERT_TRUE(save(r));
    EXPECT_EQ(stored("JPG File Name"), RegistryValue::text("/srv/fixed.JPG"));
    EXPECT_EQ(stored("Horizontal_DPI"), RegistryValue::dword(300));
    EXPECT_EQ(stored("DefaultSharpness"), RegistryValue::dword(2));
    EXPECT_EQ(stored("ZoomAutoPosition"), RegistryValue::dword(0));
    EXPECT_EQ(stored("CalibrationError"), RegistryValue::dword(60));
    EXPECT_EQ(stored("DefaultRedPreviewOffset"), RegistryValue::dword(9));
}

TEST_F(Store, WithoutAKeyEveryMemberTakesItsDefaultAndNothingIsWritten) {
    RecordingKey key;
    key.refuseOpen = true;
    R r;
    // Values that are not defaults, to show that the load assigns the members even when it cannot
    // read anything.
    r.m_Brightness = 1;
    r.m_Path = "stale";
    r.m_ChromaLevel = 3;
    EXPECT_FALSE(LoadSettings(key, r, screen_, defaults_));
    EXPECT_EQ(r.m_Brightness, 124);
    EXPECT_EQ(r.m_Path, "/home/op/Pictures/");
    // Whatever lock the unread key holds stays: the sheet is locked.
    EXPECT_TRUE(r.m_PassWordUnreadable);
    EXPECT_TRUE(r.m_SettingsUnreadable);
    // This default comes by way of DefaultChromaPreviewLevel, so the 72 shows that the chain from
    // a Default row to its partner also works without a key.
    EXPECT_EQ(r.m_ChromaLevel, 72);
    EXPECT_EQ(r.m_CropWidth, 624);
    // The corner is worked out from the default crop size here too, so the record is complete
    // enough to run with.
    EXPECT_EQ(r.m_CropLeft, 8);
    EXPECT_TRUE(key.writes.empty());

    EXPECT_FALSE(SaveSettings(key, r, {}));
    EXPECT_TRUE(key.writes.empty());
}

TEST_F(Store, ASettingsFileThatCannotBeReadIsNeitherUsedNorOverwritten) {
    // Creates a directory at the path of the settings file itself, parents included, so that the
    // path exists but cannot be read as a file.
    std::filesystem::create_directories(file_);  // a folder where the file should be
    R r;
    EXPECT_FALSE(load(r));
    EXPECT_EQ(r.m_Brightness, 124);
    EXPECT_FALSE(save(r));
    EXPECT_TRUE(std::filesystem::is_directory(file_));
}

// A settings file that is there but cannot be read: the station runs on the defaults, the sheet
// stays locked, and no save of that run writes the file, even once an administrator has repaired
// it meanwhile; a missing file is no such failure and is written as usual.
struct UnreadableCase {
    const char* name;
    // Puts what cannot be read at `file` (inside `dir`).
    void (*spoil)(const std::filesystem::path& dir, const std::filesystem::path& file);
};

class UnreadableAtStart : public Store, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableAtStart, TheFileIsNeverWrittenInThatRun) {
    // The obstacle has to be in place before the load, since the decision not to write is taken
    // there and kept in the record for later saves.
    GetParam().spoil(dir_, file_);
    R r;
    EXPECT_FALSE(load(r));
    EXPECT_TRUE(r.m_SettingsUnreadable);
    EXPECT_TRUE(r.m_PassWordUnreadable);
    EXPECT_EQ(r.m_Brightness, 124);

    // The administrator repairs the file while the station runs.
    std::error_code ec;
    // Clears away whichever obstacle the case created, be it a large file in the folder, a
    // directory at the file's path or a plain file in the folder's place. The error code overloads
    // keep a failed removal from throwing.
    std::filesystem::remove_all(dir_ / "Korvane", ec);
    std::filesystem::remove(dir_ / "Korvane", ec);
    const std::string repaired =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Korvane]\r\n"
        "\"PassWord\"=\"admin-secret\"\r\n\"Brightness\"=dword:00000050\r\n";
    putFile(repaired);

    // The record now differs from the repaired file, so a save that went through would show up in
    // the text.
    r.m_Brightness = 3;
    EXPECT_FALSE(save(r, {10, 20}));
    // The second attempt shows that a refused save does not reset the mark in the record, although
    // the file is readable by now.
    EXPECT_FALSE(save(r, {10, 20}));
    EXPECT_EQ(fileText(), repaired);
}

INSTANTIATE_TEST_SUITE_P(
    Store, UnreadableAtStart,
    ::testing::Values(
        UnreadableCase{"LargerThanASettingsFile",
                       [](const std::filesystem::path&, const std::filesystem::path& file) {
                           // The content before the padding is a well-formed settings file with a
                           // password, so only its size can be the reason for refusing it. The
                           // padding alone is 5 * 1024 * 1024 = 5242880 bytes.
                           std::filesystem::create_directories(file.parent_path());
                           std::ofstream out(file, std::ios::binary);
                           out << "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\Software\\Korvane]\r\n"
                                  "\"PassWord\"=\"admin-secret\"\r\n";
                           out << std::string(5 * 1024 * 1024, ';');
                       }},
        UnreadableCase{"AFolderAtThePath",
                       [](const std::filesystem::path&, const std::filesystem::path& file) {
                           std::filesystem::create_directories(file);
                       }},
        UnreadableCase{"ItsFolderCannotBeMade",
                       [](const std::filesystem::path& dir, const std::filesystem::path&) {
                           // A regular file takes the name of the settings folder, so the folder
                           // cannot be created and the path inside it cannot be reached.
                           std::ofstream(dir / "Korvane") << "a file where the folder goes";
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, AMissingFileIsWrittenAsUsual) {
    R r;
    EXPECT_TRUE(load(r));
    // An absent file must not be confused with an unreadable one. If it were, a first start would
    // keep the settings sheet locked and would not store anything.
    EXPECT_FALSE(r.m_SettingsUnreadable);
    EXPECT_FALSE(r.m_PassWordUnreadable);
    EXPECT_TRUE(save(r));
    EXPECT_EQ(stored("PassWord"), RegistryValue::text("None"));
}

// The file holds the password's hash: a save makes it and its folder the user's alone, also
// when an administrator provisioned them readable by everyone.
TEST_F(Store, ASaveMakesTheFileAndItsFolderPrivate) {
    R r;
    ASSERT_TRUE(load(r));
    ::chmod(file_.c_str(), 0644);
    ::chmod(file_.parent_path().c_str(), 0755);
    // Has the form of a temporary file: the settings file's name with a random-looking ending. It
    // must be gone after the save and the load that follow.
    const std::filesystem::path stray = file_.string() + ".Ab3dEf9h";
    std::ofstream(stray) << "left by a save that was cut off";
    r.m_Brightness = 90;
    ASSERT_TRUE(save(r));
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: reading and writing for the
    // owner and nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
    // The folder also needs the execute bit for its owner, without which the files in it could not
    // be reached.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    R again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.m_Brightness, 90);
    EXPECT_FALSE(std::filesystem::exists(stray));
}

// A FIFO, a socket or a device at the settings path: the station starts at once on the defaults,
// says why once, and the save leaves what lies there alone. A reader that waited for the FIFO's
// writer would be let go by the writer opened below, and the test would see that it waited.
TEST_F(Store, AFifoSocketOrDeviceAtTheSettingsPathStartsOnTheDefaults) {
    // Collects the reasons instead of letting them go to the standard error stream, so that their
    // number and text can be checked.
    struct Reasons : LoadListener {
        std::vector<std::string> said;
        void settingsUnreadable(const std::string& reason) override { said.push_back(reason); }
    };
    std::filesystem::create_directories(file_.parent_path());
    const std::string path = file_.string();
    for (const char* kind : {"fifo", "socket", "device"}) {
        SCOPED_TRACE(kind);
        // Removes what the round before left at the path. A symbolic link is removed itself, not
        // the device it points to, and on the first round there is simply nothing to remove.
        std::filesystem::remove(file_);
        int socketFd = -1;
        if (std::string_view(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (std::string_view(kind) == "socket") {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path must be shorter than the field so that a terminating NUL remains after it.
            // The zero-initialised address provides that NUL, as copy() does not write one.
            ASSERT_LT(path.size(), sizeof address.sun_path);
            path.copy(address.sun_path, path.size());
            // Binding is what creates the socket's entry in the file system. The descriptor stays
            // open until the end of the round.
            ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        } else {
            // The device delivers zero bytes without end, so a reader that tried to read up to the
            // end of the file would not come back.
            std::filesystem::create_symlink("/dev/zero", file_);
        }
        // Both flags are shared between the test's thread and the watchdog, hence atomic.
        std::atomic<bool> loaded{false};
        std::atomic<bool> hadToWake{false};
        // Gives the load 100 * 50 ms = 5 seconds. Without it, a load that blocks on the FIFO would
        // hang the test run instead of failing.
        std::thread watchdog([&] {
            for (int i = 0; i < 100 && !loaded; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!loaded && std::string_view(kind) == "fifo") {
                hadToWake = true;
                // Opening the writing end lets a reader that waits in its own open() go on.
                // O_NONBLOCK makes this call fail at once when no reader is there, so the watchdog
                // cannot get stuck itself.
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
            }
        });
        Reasons reasons;
        R r;
        r.m_Brightness = 1;
        // An EXPECT and not an ASSERT, because returning from the test while the watchdog is still
        // joinable would end the whole program through the thread's destructor.
        EXPECT_FALSE(load(r, &reasons));
        // Set before the join, so the watchdog leaves its loop after at most the current 50 ms
        // sleep rather than after the full time.
        loaded = true;
        watchdog.join();
        EXPECT_FALSE(hadToWake) << "the load waited for a writer";
        EXPECT_EQ(r.m_Brightness, 124);
        EXPECT_TRUE(r.m_PassWordUnreadable);
        // Exactly one report for each start. It has to be an ASSERT because the next line reads
        // the first element.
        ASSERT_EQ(reasons.said.size(), 1u);
        EXPECT_NE(reasons.said[0].find(path), std::string::npos) << reasons.said[0];
        EXPECT_FALSE(save(r));
        // symlink_status looks at the link itself and not at its target, so a save that replaced
        // the link with a regular file would be noticed.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file_)));
        if (socketFd >= 0) {
            ::close(socketFd);
        }
    }
}

// The main window's work happens between rows and sees exactly the members loaded so far.
TEST_F(Store, TheListenerRunsRightAfterFlashCaptureAndRotation) {
    // The log line deliberately mixes members loaded before each call with one that is loaded
    // after it, so the text shows exactly where in the order the call came.
    struct Seen : LoadListener {
        std::vector<std::string> log;
        void flashCaptureLoaded(const R& r) override {
            log.push_back("flash " + std::to_string(r.m_FlashCapture) + " iris " +
                          std::to_string(r.m_FlashIrisLevel) + " sharpness " +
                          std::to_string(r.m_Sharpness) + " " + std::string(brightnessCaption(r)));
        }
        void rotationLoaded(const R& r) override {
            // Vertical_DPI is the row just before RotationAngle and CropWidth the row just after
            // it, so the two numbers enclose the moment of the call.
            log.push_back("rotation " + std::to_string(r.m_RotationAngle.code()) + " dpi " +
                          std::to_string(r.m_VerticalDpi) + " crop " +
                          std::to_string(r.m_CropWidth));
        }
    } seen;
    putFile(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvane]\n"
        "\"FlashCapture\"=dword:00000005\n\"FlashIrisLevel\"=dword:00000014\n"
        "\"Sharpness\"=dword:00000003\n\"RotationAngle\"=dword:00000001\n"
        "\"Vertical_DPI\"=dword:0000012c\n\"CropWidth\"=dword:000001c2\n");
    R r;
    // The values -9 mark what has not been loaded yet. The file holds a Sharpness of 3 and a
    // CropWidth of 450, so a call that came too late would log those instead.
    r.m_Sharpness = -9;
    r.m_CropWidth = -9;
    ASSERT_TRUE(load(r, &seen));
    // The stored FlashCapture of 5 appears as 1, so the bound is applied before the listener runs.
    // Hexadecimal 14 for the iris gives 20 and 12c for the resolution gives 300.
    EXPECT_EQ(seen.log, (std::vector<std::string>{
                            "flash 1 iris 20 sharpness -9 Flash Brightness",
                            "rotation 1 dpi 300 crop -9",
                        }));
    r.m_FlashCapture = 0;
    EXPECT_EQ(brightnessCaption(r), "Live Brightness");
}

TEST(PlatformDefaultsTest, PutStillsInThePicturesFolder) {
    // The folder is given with and without its trailing separator, and both must lead to the same
    // result with exactly one separator before the file name.
    for (const char* folder : {"/home/op/Pictures", "/home/op/Pictures/"}) {
        const PlatformDefaults d = PlatformDefaults::forPicturesFolder(folder);
        EXPECT_EQ(d.jpgFileName, "/home/op/Pictures/Korvane.JPG");
        EXPECT_EQ(d.path, "/home/op/Pictures/");
    }
}

}  // namespace
}  // namespace korvane::settings

// The camera link's property bridge: properties 0..127 from the property table (mode-record
// words mirrored to registers, live register reads, identity texts and the window, format,
// streaming and table procedures), and the entry points Get_CameraProperty and
// Set_CameraProperty, which also pass raw properties 256..511 to the driver.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "camera/camera_registers.h"
#include "camera/link_state.h"
#include "platform/utf8.h"

namespace korvane {

using namespace camera;

namespace link {

namespace {

// --- Window procedures (properties 30 to 34 and 47) ------------------------------------------

void writeWindowRegisters() {
    // The values come from the mode record, so a caller has to store its new words before calling.
    writeRegister(word(ModeRecord::kWindowWidth), kRegWindowWidth);
    writeRegister(word(ModeRecord::kWindowHeight), kRegWindowHeight);
    writeRegister(word(ModeRecord::kOutputWidth), kRegOutputWidth);
    writeRegister(word(ModeRecord::kOutputHeight), kRegOutputHeight);
}

// Selects a table resolution by its code. An unknown code and a resolution larger than the sensor
// in either direction both end in kOutOfRange. On a 1280x1024 sensor, code 8 (1024x768) is
// accepted and code 11 (1600x1200) is refused.
int selectResolution(std::uint16_t code) {
    // startStreaming fixes the read size, the buffer size and the expected frame size from the
    // window, so the window must not change under a running stream.
    if (streaming()) {
        return kNotNow;
    }
    word(ModeRecord::kScale) = 1;
    for (const Resolution& r : kResolutions) {
        // The end entry has code 0 and size 0x0, which fits every sensor. Without this stop, a
        // request for code 0 would match it and select an empty window.
        if (r.width == 0) {
            break;
        }
        if (r.code == code && r.width <= word(ModeRecord::kSensorWidth) &&
            r.height <= word(ModeRecord::kSensorHeight)) {
            // Window and output get the same size here, which is what a scale of 1 means in
            // scaleWindow.
            word(ModeRecord::kWindowWidth) = word(ModeRecord::kOutputWidth) = r.width;
            word(ModeRecord::kWindowHeight) = word(ModeRecord::kOutputHeight) = r.height;
            // Recorded so that a read of the property tells which resolution is selected.
            word(ModeRecord::kResolutionCode) = code;
            writeWindowRegisters();
            return kDone;
        }
    }
    return kOutOfRange;
}

// Makes the output size a whole multiple of the window. The factor applies to the window and not
// to the previous output, so setting 2 and then 3 gives three times the window, not six.
int scaleWindow(std::uint16_t factor) {
    if (streaming()) {
        return kNotNow;
    }
    if (factor == 0) {
        return kOutOfRange;
    }
    const unsigned w = word(ModeRecord::kWindowWidth);
    const unsigned h = word(ModeRecord::kWindowHeight);
    // Both products are formed in unsigned int: even 65535 * 65535 fits in 32 bits, so a large
    // factor cannot wrap round and pass. With a 640x480 window on a 1280x1024 sensor, factor 2
    // gives 1280x960 and passes, while factor 3 gives a width of 1920 and is refused.
    if (w * factor > word(ModeRecord::kSensorWidth) ||
        h * factor > word(ModeRecord::kSensorHeight)) {
        return kOutOfRange;
    }
    // The narrowing loses nothing, because both products were just found to be no larger than a
    // 16-bit sensor word.
    word(ModeRecord::kOutputHeight) = static_cast<std::uint16_t>(h * factor);
    word(ModeRecord::kScale) = factor;
    word(ModeRecord::kOutputWidth) = static_cast<std::uint16_t>(w * factor);
    writeWindowRegisters();
    return kDone;
}

// Properties 31 to 34: one window dimension, checked against the sensor size.
int setWindowDimension(std::size_t wordIndex, std::uint16_t reg, std::size_t limitWord,
                       std::uint16_t value, bool refuseWhileStreaming) {
    // This test comes before the record and the register are touched, so a refusal here leaves
    // both as they were.
    if (refuseWhileStreaming && streaming()) {
        return kNotNow;
    }
    // The limit is inclusive: a value equal to the sensor size is accepted.
    if (value > word(limitWord)) {
        return kOutOfRange;
    }
    word(wordIndex) = value;
    // No entry of kResolutions has code 255, so property 30 then reads as a size set by hand
    // rather than as a table resolution.
    word(ModeRecord::kResolutionCode) = 255;
    writeRegister(value, reg);
    return streaming() ? kNotNow : kDone;
}

// --- Property table ------------------------------------------------------------------------------

enum class Kind {
    None,     // not supported in this direction
    Field,    // a word of the mode record, mirrored to a register on set
    Live,     // get reads a register from the device
    Special,  // handled case by case
};

// How one property is served in each direction. The indices are int so that -1 can mark a missing
// one. They are cast back without a check, so a Field get needs a word, a Live get needs a
// register and a Field set needs both.
struct PropertyRow {
    Kind get = Kind::None;
    Kind set = Kind::None;
    int word = -1;  // mode-record word, -1 for none
    int reg = -1;   // register
};

// Row for a plain setting: a set stores the word and writes the register, and a get answers from
// the word alone.
constexpr PropertyRow field(std::size_t w, std::uint16_t r) {
    return {Kind::Field, Kind::Field, static_cast<int>(w), r};
}

// Bridge properties 0..127, indexed by property id; rows left default are unsupported both ways.
constexpr std::array<PropertyRow, kLastBridgeProperty + 1> makePropertyTable() {
    using M = ModeRecord;
    // Rows start as None in both directions, so an id that gets no row below is refused by
    // getBridge and setBridge.
    std::array<PropertyRow, kLastBridgeProperty + 1> t{};
    t[kPropGate] = field(M::kGate42, kRegGate);
    t[kPropOffsetX] = field(M::kOffsetX, kRegOffsetX);
    t[kPropOffsetY] = field(M::kOffsetY, kRegOffsetY);
    // A Special set with a Field get: the value reaches the camera by a procedure in setBridge,
    // here a table upload, and is read back from the record. No register belongs to such a row.
    t[kPropToneLift] = {Kind::Field, Kind::Special, M::kToneLift, -1};
    t[5] = field(M::kProperty5, kRegProperty5);
    // The two directions differ on purpose: a set records and sends the parameter, while a get
    // asks the device, since the same register then carries the camera's answer.
    t[kPropParamB] = {Kind::Live, Kind::Field, M::kCommandB, kRegCommandB};
    t[7] = field(M::kProperty7, kRegProperty7);
    t[kPropStreaming] = {Kind::Field, Kind::Special, M::kStreaming, -1};
    t[kPropCompressed] = {Kind::Field, Kind::Special, M::kCompressed, -1};
    t[kPropQuality] = {Kind::Field, Kind::Special, M::kQuality, -1};
    t[kPropCommand] = field(M::kCommand, kRegCommand);
    t[12] = field(M::kProperty12, kRegProperty12);
    t[kPropFormat] = {Kind::Field, Kind::Special, M::kFormat, -1};
    t[kPropToneBlend] = {Kind::Field, Kind::Special, M::kToneBlend, -1};
    t[kPropLiveRegister42] = {Kind::Live, Kind::Special, -1, kRegLive42};
    t[16] = {Kind::Live, Kind::None, -1, kRegLive16};
    t[17] = field(M::kProperty17, kRegProperty17);
    t[18] = field(M::kProperty18, kRegProperty18);
    t[19] = field(M::kProperty19, kRegProperty19);
    t[kPropIdentityWord1] = {Kind::Special, Kind::None, -1, -1};
    t[kPropIdentityText1] = {Kind::Special, Kind::None, -1, -1};
    t[kPropIdentityText1Wide] = {Kind::Special, Kind::None, -1, -1};
    t[23] = field(M::kProperty23, kRegProperty23);
    t[24] = field(M::kProperty24, kRegProperty24);
    t[kPropStateWord] = {Kind::Special, Kind::Special, -1, kRegState};
    t[kPropIdentityWord2] = {Kind::Special, Kind::None, -1, -1};
    t[kPropIdentityText2] = {Kind::Special, Kind::None, -1, -1};
    t[kPropIdentityText2Wide] = {Kind::Special, Kind::None, -1, -1};
    t[kPropParamA] = {Kind::Live, Kind::Field, M::kCommandA, kRegCommandA};
    t[kPropResolution] = {Kind::Field, Kind::Special, M::kResolutionCode, -1};
    t[kPropWindowWidth] = {Kind::Field, Kind::Special, M::kWindowWidth, -1};
    t[kPropWindowHeight] = {Kind::Field, Kind::Special, M::kWindowHeight, -1};
    t[kPropOutputWidth] = {Kind::Field, Kind::Special, M::kOutputWidth, -1};
    t[kPropOutputHeight] = {Kind::Field, Kind::Special, M::kOutputHeight, -1};
    t[kPropLargestResolution] = {Kind::Field, Kind::None, M::kLargestResolution, -1};
    t[kPropSensorWidth] = {Kind::Field, Kind::None, M::kSensorWidth, -1};
    t[kPropSensorHeight] = {Kind::Field, Kind::None, M::kSensorHeight, -1};
    t[38] = field(M::kProperty38, kRegProperty38);
    t[kPropIdentityText3] = {Kind::Special, Kind::None, -1, -1};
    t[kPropIdentityText3Wide] = {Kind::Special, Kind::None, -1, -1};
    t[41] = field(M::kProperty41, kRegProperty41);
    // The set has its own case in setBridge because of the gate. The word keeps the last value
    // written, but a get reads the register.
    t[kPropGated] = {Kind::Live, Kind::Special, M::kGated, kRegGated};
    t[kPropIdentityWord0] = {Kind::Special, Kind::None, -1, -1};
    t[44] = {Kind::Live, Kind::None, -1, kRegLive44};
    t[45] = {Kind::Live, Kind::None, -1, kRegLive45};
    t[46] = field(M::kProperty46, kRegProperty46);
    t[kPropScale] = {Kind::Field, Kind::Special, M::kScale, -1};
    t[kPropLastFrameBytes] = {Kind::Special, Kind::None, -1, -1};
    return t;
}

// Built at compile time and indexed directly by id, so callers must keep the id within
// 0..kLastBridgeProperty.
constexpr auto kProperties = makePropertyTable();

// Narrow form of an identity text: UTF-8, the platform's multibyte encoding. Returns false when
// the text holds an unpaired surrogate.
bool toNarrow(const std::u16string& text, std::string& out) {
    std::optional<std::string> narrow =
        platform::utf16ToUtf8(text, platform::UnpairedSurrogate::Refuse);
    if (!narrow) {
        out.clear();
        return false;
    }
    out = std::move(*narrow);
    return true;
}

// Delivers an identity text as UTF-16 (wide) or UTF-8. A size of 0 asks only for the bytes needed,
// terminator included, and may come with a null buffer. A wide text is cut to fit a short buffer,
// while a narrow one is delivered whole or not at all.
int getIdentityText(int index, bool wide, std::uint8_t* buffer, unsigned size, unsigned* outLen) {
    const std::u16string text = state().identity.text(index);
    const unsigned chars = static_cast<unsigned>(text.size());
    if (size == 0 && wide) {
        if (outLen != nullptr) {
            *outLen = 2 * (chars + 1);
        }
        return kDone;
    }
    if (size == 0) {
        // The narrow text is UTF-8: the size needed is that of the conversion, which a character
        // outside ASCII makes longer than the count of characters.
        std::string narrow;
        if (!toNarrow(text, narrow)) {
            return kFailed;
        }
        if (outLen != nullptr) {
            *outLen = static_cast<unsigned>(narrow.size() + 1);
        }
        return kDone;
    }
    if (buffer == nullptr) {
        return kFailed;
    }
    // Clearing the whole buffer supplies the terminator in both forms and leaves no old bytes
    // behind the text.
    std::memset(buffer, 0, size);
    if (wide) {
        const unsigned needed = 2 * (chars + 1);
        // The terminator is already there: the buffer was cleared. A short buffer gets as many
        // bytes of the text as leave its last unit zero.
        const unsigned copy = size >= needed ? needed - 2 : (size >= 2 ? size - 2 : 0);
        // Each unit is stored low byte first. A text of 5 units needs 12 bytes: a 12-byte buffer
        // receives 10 bytes of text, an 8-byte one receives 6, which is 3 units and the
        // terminator. The count never passes twice the text's length, so the index stays inside
        // it.
        for (unsigned i = 0; i < copy; ++i) {
            const char16_t unit = text[i / 2];
            buffer[i] = static_cast<std::uint8_t>(i % 2 == 0 ? unit & 0xFF : unit >> 8);
        }
        if (outLen != nullptr) {
            *outLen = size >= needed ? needed : size;
        }
        return kDone;
    }
    std::string narrow;
    // UTF-8 characters vary in length, and a cut could split one, so a text that does not fit
    // fails. Five ASCII characters need a buffer of 6 bytes.
    if (!toNarrow(text, narrow) || narrow.size() + 1 > size) {
        return kFailed;
    }
    std::memcpy(buffer, narrow.data(), narrow.size());
    if (outLen != nullptr) {
        *outLen = static_cast<unsigned>(narrow.size() + 1);
    }
    return kDone;
}

}  // namespace

// Serves a get for an id the caller has already checked against kLastBridgeProperty. The row
// decides whether the answer comes from the mode record, from the device or from the link's own
// state.
int getBridge(unsigned id, std::uint8_t* buffer, unsigned size, unsigned* outLen) {
    const PropertyRow& row = kProperties[id];
    if (row.get == Kind::None) {
        return kUnsupported;
    }
    // The texts branch off before the size test below, because a size of 0 is a valid question for
    // them and an error for the 16-bit values.
    switch (id) {
        case kPropIdentityText1:
        case kPropIdentityText1Wide:
            return getIdentityText(1, id == kPropIdentityText1Wide, buffer, size, outLen);
        case kPropIdentityText2:
        case kPropIdentityText2Wide:
            return getIdentityText(2, id == kPropIdentityText2Wide, buffer, size, outLen);
        case kPropIdentityText3:
        case kPropIdentityText3Wide:
            return getIdentityText(3, id == kPropIdentityText3Wide, buffer, size, outLen);
        default:
            break;
    }
    // Every other get delivers a 16-bit value (property 48 a 32-bit one): a buffer that cannot
    // hold it is refused rather than overrun.
    const unsigned needed = id == kPropLastFrameBytes ? 4 : 2;
    if (size < needed) {
        return kTooSmall;
    }
    if (buffer == nullptr) {
        return kFailed;
    }
    // The value fills only the first bytes, and the rest of a larger buffer reads as zero. That is
    // why the length reported at the end is the whole buffer size.
    std::memset(buffer, 0, size);
    std::uint16_t value = 0;
    switch (row.get) {
        case Kind::Field:
            value = word(static_cast<std::size_t>(row.word));
            break;
        case Kind::Live:
            // The register's value goes straight into the caller's buffer and `value` stays 0, so
            // the store after the switch must leave Live rows out.
            readRegister(static_cast<std::uint16_t>(row.reg), buffer);
            break;
        default:
            switch (id) {
                case kPropIdentityWord1:
                    value = state().identity.word(1);
                    break;
                case kPropStateWord:
                    value = state().stateWord;
                    break;
                case kPropIdentityWord2:
                    value = state().identity.word(2);
                    break;
                case kPropIdentityWord0:
                    value = state().identity.word(0);
                    break;
                case kPropLastFrameBytes: {
                    // The 32-bit count is stored as two 16-bit halves, low half first: 0x00012345
                    // goes out as 0x2345 and then 0x0001.
                    const std::uint32_t count = state().lastByteCount;
                    putU16(buffer, static_cast<std::uint16_t>(count & 0xFFFF));
                    putU16(buffer + 2, static_cast<std::uint16_t>(count >> 16));
                    break;
                }
                default:
                    break;
            }
            break;
    }
    // Live gets and the frame byte count have already filled the buffer, and storing `value` here
    // would overwrite their first two bytes with 0.
    if (row.get != Kind::Live && id != kPropLastFrameBytes) {
        putU16(buffer, value);
    }
    if (outLen != nullptr) {
        *outLen = size;
    }
    return kDone;
}

// Serves a set for an id already checked against the table's range. Plain settings are finished in
// the first switch, and only Special rows reach the second one.
int setBridge(unsigned id, std::uint16_t value) {
    const PropertyRow& row = kProperties[id];
    switch (row.set) {
        case Kind::None:
        case Kind::Live:
            return kUnsupported;
        case Kind::Field:
            // The record is updated along with the register, because later Field gets answer from
            // the record without asking the device.
            word(static_cast<std::size_t>(row.word)) = value;
            writeRegister(value, static_cast<std::uint16_t>(row.reg));
            return kDone;
        case Kind::Special:
            break;
    }
    switch (id) {
        case kPropToneLift:
        case kPropToneBlend:
            // makeToneCurve takes lift and blend in 0..255, so 300 is kept as 255, and that is
            // also what a get returns. The curve depends on both words, so a change of either one
            // ends in the same upload.
            word(static_cast<std::size_t>(row.word)) = std::min<std::uint16_t>(value, 255);
            return uploadToneCurve();
        case kPropStreaming:
            // Any non-zero value starts the stream, and startStreaming stores the value itself, so
            // a set of 2 reads back as 2.
            if (value != 0) {
                startStreaming(value);
            } else {
                stopStreaming();
            }
            return kDone;
        case kPropCompressed:
            // Nothing is sent here: startStreaming turns this word into the transfer register, and
            // it tests for exactly 1, not for any non-zero value.
            word(ModeRecord::kCompressed) = value;
            return kDone;
        case kPropQuality:
            // Quality is capped at 100, the upper end of what makeQuantTables accepts.
            word(ModeRecord::kQuality) = std::min<std::uint16_t>(value, 100);
            return uploadQuantTables();
        case kPropFormat:
            // The frame code handles just these four formats. Any other value would give a frame
            // size of 0 and fail in the conversion, so it is refused before it is recorded.
            if (value != kFormatBgr24 && value != kFormatRgb565 && value != kFormatGray8 &&
                value != kFormatCompressed) {
                return kOutOfRange;
            }
            word(ModeRecord::kFormat) = value;
            return kDone;
        case kPropLiveRegister42:
            writeRegister(value, kRegLive42);
            return kDone;
        case kPropStateWord:
            // The state word lives in the link state and not in the mode record. A get returns
            // this copy, not the register.
            state().stateWord = value;
            writeRegister(value, kRegState);
            return kDone;
        case kPropResolution:
            return selectResolution(value);
        case kPropWindowWidth:
            return setWindowDimension(ModeRecord::kWindowWidth, kRegWindowWidth,
                                      ModeRecord::kSensorWidth, value, true);
        case kPropWindowHeight:
            return setWindowDimension(ModeRecord::kWindowHeight, kRegWindowHeight,
                                      ModeRecord::kSensorHeight, value, false);
        case kPropOutputWidth:
            return setWindowDimension(ModeRecord::kOutputWidth, kRegOutputWidth,
                                      ModeRecord::kSensorWidth, value, false);
        case kPropOutputHeight:
            return setWindowDimension(ModeRecord::kOutputHeight, kRegOutputHeight,
                                      ModeRecord::kSensorHeight, value, false);
        case kPropGated:
            // Property 1 is the gate: while its word is not 0, neither the record nor the register
            // changes. The defaults set it to 1, so it has to be cleared first.
            if (word(ModeRecord::kGate42) != 0) {
                return kNotNow;
            }
            word(ModeRecord::kGated) = value;
            writeRegister(value, kRegGated);
            return kDone;
        case kPropScale:
            return scaleWindow(value);
        default:
            return kUnsupported;
    }
}

}  // namespace link

// Entry point for reads. Without a device every id fails, even those whose answer is already held
// in memory.
int Get_CameraProperty(unsigned id, void* buffer, unsigned size, unsigned* out_len) {
    const link::LinkState& s = link::state();
    if (!s.device) {
        return kFailed;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (id <= kLastBridgeProperty) {
        return link::getBridge(id, bytes, size, out_len);
    }
    // Ids between the bridge range and the raw range, and those above the raw range, fall through
    // to kUnsupported.
    if (id >= kFirstRawProperty && id <= kLastRawProperty) {
        return link::readRawProperty(id, bytes, size, out_len);
    }
    return kUnsupported;
}

// Entry point for writes. `size` matters only to raw properties, since bridge properties are
// always 16 bits wide.
int Set_CameraProperty(unsigned id, std::int32_t value, unsigned size) {
    const link::LinkState& s = link::state();
    if (!s.device) {
        return kFailed;
    }
    if (id <= kLastBridgeProperty) {
        // Only the low 16 bits survive: -1 becomes 65535, which the capped properties then reduce
        // to 255 or 100, and 65536 becomes 0, which for property 8 means stop.
        return link::setBridge(id, static_cast<std::uint16_t>(value & 0xFFFF));
    }
    if (id >= kFirstRawProperty && id <= kLastRawProperty) {
        // A raw property gets the full 32-bit value, without the mask used above.
        return link::writeRawProperty(id, value, size);
    }
    return kUnsupported;
}

}  // namespace korvane

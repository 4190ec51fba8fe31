#include "camera/camera_link.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "camera/camera_link_debug.h"
#include "camera/camera_properties.h"
#include "camera/camera_registers.h"
#include "camera/camera_state.h"
#include "camera/camera_tables.h"
#include "decode/jpeg_decoder.h"
#include "decode/pixel_convert.h"
#include "platform/device.h"
#include "platform/socket_device.h"

namespace korvane {

namespace {

using namespace camera;

// Device paths are kept in a buffer of 512 wide characters: at most 511 and the NUL.
constexpr std::size_t kMaxPathLength = 511;

struct LinkState {
    std::unique_ptr<platform::Device> device;  // null while no camera is open

    std::uint16_t modeIndex = 0;
    std::uint16_t stateWord = 0;
    ModeRecord mode;
    bool decoderCreated = false;
    JpegDecoder* decoder = nullptr;
    // Sizes in bytes. They are computed in std::size_t from a window no larger than
    // kMaxFrameWidth x kMaxFrameHeight, so they can never wrap.
    std::size_t outputFrameSize = 0;
    std::size_t decodeBufferSize = 0;
    std::size_t readSize = 0;
    std::uint32_t lastByteCount = 0;
    std::unique_ptr<std::uint8_t[]> decodeBuffer;
    std::size_t decodeBufferAllocated = 0;
    std::unique_ptr<std::uint8_t[]> compressedBuffer;
    std::size_t compressedCapacity = 0;
    DeviceIdentity identity;
    // The window in force when streaming last started: every frame read of that stream uses it,
    // so a window change while streaming cannot make a read overrun the buffers sized for it.
    int streamWidth = 0;
    int streamHeight = 0;

    // Everything but the device handle and the decoder back to zero.
    void clearState() {
        modeIndex = 0;
        stateWord = 0;
        mode = ModeRecord{};
        outputFrameSize = decodeBufferSize = readSize = lastByteCount = 0;
        freeFrameBuffers();
        identity = DeviceIdentity{};
        streamWidth = streamHeight = 0;
    }

    void freeFrameBuffers() {
        decodeBuffer.reset();
        decodeBufferAllocated = 0;
        freeCompressedBuffer();
    }

    // The decoder keeps a pointer into the compressed buffer from its last parse: it forgets
    // that frame before the buffer goes, so no later decode can read freed memory.
    void freeCompressedBuffer() {
        if (decoder != nullptr) {
            Jpeg_ReleaseFrame(decoder);
        }
        compressedBuffer.reset();
        compressedCapacity = 0;
    }
};

LinkState& link() {
    static LinkState state;
    return state;
}

platform::DeviceBus* g_bus = nullptr;
CameraDecoderFactory g_createDecoder = Jpeg_CreateDecoder;

platform::DeviceBus& deviceBus() {
    if (g_bus != nullptr) {
        return *g_bus;
    }
    static platform::SocketDeviceBus socketBus;
    return socketBus;
}

std::uint16_t& word(std::size_t k) {
    return link().mode.word[k];
}

void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The 8-byte request header: direction, kind, value, register (little-endian words).
std::array<std::uint8_t, 8> requestHeader(bool write, std::uint16_t value, std::uint16_t reg) {
    std::array<std::uint8_t, 8> h{};
    putU16(&h[0], write ? 1 : 0);
    putU16(&h[2], write ? 0x60 : 0x61);
    putU16(&h[4], value);
    putU16(&h[6], reg);
    return h;
}

bool sendControl(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned) {
    returned = 0;
    platform::Device* device = link().device.get();
    return device != nullptr && device->control(platform::kIoctlRegister, in, out, returned);
}

// Register write: 0 when the device accepted it, 1 when it refused.
int writeRegister(std::uint16_t value, std::uint16_t reg) {
    const auto header = requestHeader(true, value, reg);
    std::uint32_t returned = 0;
    return sendControl(header, {}, returned) ? kDone : kFailed;
}

// Register read into two bytes; they stay cleared when the device refuses.
int readRegister(std::uint16_t reg, std::uint8_t* dst) {
    dst[0] = dst[1] = 0;
    const auto header = requestHeader(false, 0, reg);
    std::array<std::uint8_t, 2> value{};
    std::uint32_t returned = 0;
    if (!sendControl(header, value, returned)) {
        return kFailed;
    }
    std::memcpy(dst, value.data(), std::min<std::uint32_t>(returned, 2));
    return kDone;
}

int uploadTable(std::uint16_t selector, const std::uint8_t* payload) {
    std::array<std::uint8_t, 264> request{};
    const auto header = requestHeader(true, 0, selector);
    std::copy(header.begin(), header.end(), request.begin());
    std::memcpy(request.data() + 8, payload, 256);
    std::uint32_t returned = 0;
    return sendControl(request, {}, returned) ? kDone : kFailed;
}

int uploadToneCurve() {
    const auto curve = makeToneCurve(word(ModeRecord::kToneLift), word(ModeRecord::kToneBlend));
    return uploadTable(kTableToneCurve, curve.data());
}

int uploadQuantTables() {
    const auto tables = makeQuantTables(word(ModeRecord::kQuality));
    std::array<std::uint8_t, 256> payload{};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        putU16(&payload[2 * i], tables[i]);
    }
    return uploadTable(kTableQuant, payload.data());
}

// --- Streaming (property 8) -------------------------------------------------------------------

// Bytes of a w x h picture at `bytesPerPixel`, in a type that cannot wrap for any 16-bit size.
std::size_t frameBytes(int w, int h, int bytesPerPixel) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
           static_cast<std::size_t>(bytesPerPixel);
}

// Bytes per pixel a frame read writes for `format`; 0 for the compressed stream, whose size is
// that of the read.
int outputBytesPerPixel(std::uint16_t format) {
    switch (format) {
        case kFormatBgr24:
            return 3;
        case kFormatRgb565:
            return 2;
        case kFormatGray8:
            return 1;
        default:
            return 0;
    }
}

void startStreaming(std::uint16_t value) {
    LinkState& s = link();
    word(ModeRecord::kStreaming) = value;
    // The sensor size the window was checked against is at most the camera's limit, so these
    // hold too; they are kept within it here as well, so no size below can exceed its bound.
    const int w = std::min<int>(word(ModeRecord::kWindowWidth), kMaxFrameWidth);
    const int h = std::min<int>(word(ModeRecord::kWindowHeight), kMaxFrameHeight);
    const std::uint16_t format = word(ModeRecord::kFormat);
    if (format == kFormatCompressed || word(ModeRecord::kCompressed) == 1) {
        writeRegister(kTransferCompressed, kRegTransfer);
        s.readSize = frameBytes(w, h, 3);
    } else {
        writeRegister(0, kRegTransfer);
        s.readSize = frameBytes(w, h, 2);
    }
    writeRegister(1, kRegStream);
    s.outputFrameSize = frameBytes(w, h, outputBytesPerPixel(format));
    s.decodeBufferSize = frameBytes(w, h, 2);
    s.streamWidth = w;
    s.streamHeight = h;
}

void stopStreaming() {
    word(ModeRecord::kStreaming) = 0;
    writeRegister(0, kRegStream);
    link().freeFrameBuffers();
}

bool streaming() {
    return word(ModeRecord::kStreaming) != 0;
}

// --- Window procedures (properties 30 to 34 and 47) ------------------------------------------

void writeWindowRegisters() {
    writeRegister(word(ModeRecord::kWindowWidth), kRegWindowWidth);
    writeRegister(word(ModeRecord::kWindowHeight), kRegWindowHeight);
    writeRegister(word(ModeRecord::kOutputWidth), kRegOutputWidth);
    writeRegister(word(ModeRecord::kOutputHeight), kRegOutputHeight);
}

int selectResolution(std::uint16_t code) {
    if (streaming()) {
        return kNotNow;
    }
    word(ModeRecord::kScale) = 1;
    for (const Resolution& r : kResolutions) {
        if (r.width == 0) {
            break;
        }
        if (r.code == code && r.width <= word(ModeRecord::kSensorWidth) &&
            r.height <= word(ModeRecord::kSensorHeight)) {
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

int scaleWindow(std::uint16_t factor) {
    if (streaming()) {
        return kNotNow;
    }
    if (factor == 0) {
        return kOutOfRange;
    }
    const unsigned w = word(ModeRecord::kWindowWidth);
    const unsigned h = word(ModeRecord::kWindowHeight);
    if (w * factor > word(ModeRecord::kSensorWidth) ||
        h * factor > word(ModeRecord::kSensorHeight)) {
        return kOutOfRange;
    }
    word(ModeRecord::kOutputHeight) = static_cast<std::uint16_t>(h * factor);
    word(ModeRecord::kScale) = factor;
    word(ModeRecord::kOutputWidth) = static_cast<std::uint16_t>(w * factor);
    writeWindowRegisters();
    return kDone;
}

// Properties 31 to 34: one window dimension, checked against the sensor size.
int setWindowDimension(std::size_t wordIndex, std::uint16_t reg, std::size_t limitWord,
                       std::uint16_t value, bool refuseWhileStreaming) {
    if (refuseWhileStreaming && streaming()) {
        return kNotNow;
    }
    if (value > word(limitWord)) {
        return kOutOfRange;
    }
    word(wordIndex) = value;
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

struct PropertyRow {
    Kind get = Kind::None;
    Kind set = Kind::None;
    int word = -1;  // mode-record word, -1 for none
    int reg = -1;   // register
};

constexpr PropertyRow field(std::size_t w, std::uint16_t r) {
    return {Kind::Field, Kind::Field, static_cast<int>(w), r};
}

// Bridge properties 0..127, indexed by property id; rows left default are unsupported both ways.
constexpr std::array<PropertyRow, kLastBridgeProperty + 1> makePropertyTable() {
    using M = ModeRecord;
    std::array<PropertyRow, kLastBridgeProperty + 1> t{};
    t[kPropGate] = field(M::kGate42, kRegGate);
    t[kPropOffsetX] = field(M::kOffsetX, kRegOffsetX);
    t[kPropOffsetY] = field(M::kOffsetY, kRegOffsetY);
    t[kPropToneLift] = {Kind::Field, Kind::Special, M::kToneLift, -1};
    t[5] = field(M::kProperty5, kRegProperty5);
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
    t[kPropGated] = {Kind::Live, Kind::Special, M::kGated, kRegGated};
    t[kPropIdentityWord0] = {Kind::Special, Kind::None, -1, -1};
    t[44] = {Kind::Live, Kind::None, -1, kRegLive44};
    t[45] = {Kind::Live, Kind::None, -1, kRegLive45};
    t[46] = field(M::kProperty46, kRegProperty46);
    t[kPropScale] = {Kind::Field, Kind::Special, M::kScale, -1};
    t[kPropLastFrameBytes] = {Kind::Special, Kind::None, -1, -1};
    return t;
}

constexpr auto kProperties = makePropertyTable();

// Narrow form of an identity text: UTF-8, the platform's multibyte encoding. Returns false when
// the text holds an unpaired surrogate.
bool toNarrow(const std::u16string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

int getIdentityText(int index, bool wide, std::uint8_t* buffer, unsigned size, unsigned* outLen) {
    const std::u16string text = link().identity.text(index);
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
    std::memset(buffer, 0, size);
    if (wide) {
        const unsigned needed = 2 * (chars + 1);
        // The terminator is already there: the buffer was cleared. A short buffer gets as many
        // bytes of the text as leave its last unit zero.
        const unsigned copy = size >= needed ? needed - 2 : (size >= 2 ? size - 2 : 0);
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
    if (!toNarrow(text, narrow) || narrow.size() + 1 > size) {
        return kFailed;
    }
    std::memcpy(buffer, narrow.data(), narrow.size());
    if (outLen != nullptr) {
        *outLen = static_cast<unsigned>(narrow.size() + 1);
    }
    return kDone;
}

int getBridge(unsigned id, std::uint8_t* buffer, unsigned size, unsigned* outLen) {
    const PropertyRow& row = kProperties[id];
    if (row.get == Kind::None) {
        return kUnsupported;
    }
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
    std::memset(buffer, 0, size);
    std::uint16_t value = 0;
    switch (row.get) {
        case Kind::Field:
            value = word(static_cast<std::size_t>(row.word));
            break;
        case Kind::Live:
            readRegister(static_cast<std::uint16_t>(row.reg), buffer);
            break;
        default:
            switch (id) {
                case kPropIdentityWord1:
                    value = link().identity.word(1);
                    break;
                case kPropStateWord:
                    value = link().stateWord;
                    break;
                case kPropIdentityWord2:
                    value = link().identity.word(2);
                    break;
                case kPropIdentityWord0:
                    value = link().identity.word(0);
                    break;
                case kPropLastFrameBytes: {
                    const std::uint32_t count = link().lastByteCount;
                    putU16(buffer, static_cast<std::uint16_t>(count & 0xFFFF));
                    putU16(buffer + 2, static_cast<std::uint16_t>(count >> 16));
                    break;
                }
                default:
                    break;
            }
            break;
    }
    if (row.get != Kind::Live && id != kPropLastFrameBytes) {
        putU16(buffer, value);
    }
    if (outLen != nullptr) {
        *outLen = size;
    }
    return kDone;
}

int setBridge(unsigned id, std::uint16_t value) {
    const PropertyRow& row = kProperties[id];
    switch (row.set) {
        case Kind::None:
        case Kind::Live:
            return kUnsupported;
        case Kind::Field:
            word(static_cast<std::size_t>(row.word)) = value;
            writeRegister(value, static_cast<std::uint16_t>(row.reg));
            return kDone;
        case Kind::Special:
            break;
    }
    switch (id) {
        case kPropToneLift:
        case kPropToneBlend:
            word(static_cast<std::size_t>(row.word)) = std::min<std::uint16_t>(value, 255);
            return uploadToneCurve();
        case kPropStreaming:
            if (value != 0) {
                startStreaming(value);
            } else {
                stopStreaming();
            }
            return kDone;
        case kPropCompressed:
            word(ModeRecord::kCompressed) = value;
            return kDone;
        case kPropQuality:
            word(ModeRecord::kQuality) = std::min<std::uint16_t>(value, 100);
            return uploadQuantTables();
        case kPropFormat:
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
            link().stateWord = value;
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

// --- Open and close ----------------------------------------------------------------------------

void readIdentity() {
    LinkState& s = link();
    std::array<std::uint8_t, platform::kIdentitySize> record{};
    std::uint32_t returned = 0;
    if (s.device->control(platform::kIoctlIdentity, {}, record, returned)) {
        std::copy(record.begin(), record.begin() + std::min<std::size_t>(returned, record.size()),
                  s.identity.bytes.begin());
    }
}

void programCamera() {
    // The sensor size bounds every window, and so every buffer the link sizes from one. A device
    // may report anything up to 65535 x 65535: a size beyond the camera's largest resolution is
    // taken as that resolution, never trusted.
    std::array<std::uint8_t, 2> value{};
    readRegister(kRegSensorWidth, value.data());
    word(ModeRecord::kSensorWidth) = std::min<std::uint16_t>(
        static_cast<std::uint16_t>(value[0] | (value[1] << 8)), kMaxFrameWidth);
    readRegister(kRegSensorHeight, value.data());
    word(ModeRecord::kSensorHeight) = std::min<std::uint16_t>(
        static_cast<std::uint16_t>(value[0] | (value[1] << 8)), kMaxFrameHeight);

    for (const Resolution& r : kResolutions) {
        if (r.width == 0 || r.width > word(ModeRecord::kSensorWidth) ||
            r.height > word(ModeRecord::kSensorHeight)) {
            break;
        }
        word(ModeRecord::kLargestResolution) = r.code;
    }

    using M = ModeRecord;
    writeRegister(word(M::kGate42), kRegGate);
    writeRegister(word(M::kProperty7), kRegProperty7);
    writeRegister(word(M::kProperty5), kRegProperty5);
    writeRegister(word(M::kCommandB), kRegCommandB);
    setBridge(kPropQuality, word(M::kQuality));
    writeRegister(word(M::kCommand), kRegCommand);
    writeRegister(word(M::kProperty12), kRegProperty12);
    writeRegister(word(M::kProperty17), kRegProperty17);
    // The tone curve takes both of its words at once; property 4 stores the lift and uploads.
    word(M::kToneBlend) = std::min<std::uint16_t>(word(M::kToneBlend), 255);
    setBridge(kPropToneLift, word(M::kToneLift));
    writeRegister(word(M::kProperty18), kRegProperty18);
    writeRegister(word(M::kProperty19), kRegProperty19);
    writeRegister(word(M::kProperty23), kRegProperty23);
    writeRegister(word(M::kProperty24), kRegProperty24);
    setBridge(kPropParamA, word(M::kCommandA));
    setBridge(38, word(M::kProperty38));
    setBridge(41, word(M::kProperty41));
    setBridge(kPropGated, word(M::kGated));
    setBridge(46, word(M::kProperty46));
    writeRegister(0, kRegClearedAtOpen21);
    writeRegister(0, kRegClearedAtOpen46);
}

}  // namespace

void Camera_SetDeviceBus(platform::DeviceBus* bus) {
    g_bus = bus;
}

void Camera_SetDecoderFactory(CameraDecoderFactory create) {
    g_createDecoder = create != nullptr ? create : Jpeg_CreateDecoder;
}

JpegDecoder* Camera_Decoder() {
    return link().decoder;
}

int Open_Camera() {
    LinkState& s = link();
    // A device that has gone is no open camera: it is closed and found again from discovery.
    if (s.device && s.device->lost()) {
        Close_Camera();
    }
    if (s.device) {
        return kDone;
    }
    std::optional<std::string> path = deviceBus().firstInterface();
    if (!path) {
        Close_Camera();
        return kFailed;
    }
    if (path->size() > kMaxPathLength) {
        path->resize(kMaxPathLength);
    }
    s.device = deviceBus().open(*path);
    if (!s.device) {
        Close_Camera();
        return kFailed;
    }
    s.clearState();
    readIdentity();
    s.mode = ModeRecord::defaults();
    programCamera();
    if (g_createDecoder(&s.decoder, kJpegOutputYuv422) != 0) {
        s.decoderCreated = false;
        Close_Camera();
        return kFailed;
    }
    s.decoderCreated = true;
    return kDone;
}

int Close_Camera() {
    LinkState& s = link();
    if (s.device) {
        stopStreaming();
        s.stateWord = 0;
        writeRegister(0, kRegState);
        s.device.reset();
    }
    if (s.decodeBuffer) {
        s.decodeBuffer.reset();
        s.decodeBufferAllocated = 0;
    }
    if (s.decoderCreated && s.decoder != nullptr) {
        Jpeg_DestroyDecoder(&s.decoder);
    }
    s.decoderCreated = false;
    return kDone;
}

int Get_CameraProperty(unsigned id, void* buffer, unsigned size, unsigned* out_len) {
    LinkState& s = link();
    if (!s.device) {
        return kFailed;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (id <= kLastBridgeProperty) {
        return getBridge(id, bytes, size, out_len);
    }
    if (id >= kFirstRawProperty && id <= kLastRawProperty) {
        if (bytes == nullptr && size != 0) {
            return kFailed;
        }
        if (size != 0) {
            std::memset(bytes, 0, size);
        }
        const auto header = requestHeader(false, 0, static_cast<std::uint16_t>(id));
        std::uint32_t returned = 0;
        if (!sendControl(header, std::span<std::uint8_t>(bytes, size), returned)) {
            return kFailed;
        }
        if (out_len != nullptr) {
            *out_len = std::min(returned, size);  // never more than the buffer holds
        }
        return kDone;
    }
    return kUnsupported;
}

int Set_CameraProperty(unsigned id, std::int32_t value, unsigned size) {
    LinkState& s = link();
    if (!s.device) {
        return kFailed;
    }
    if (id <= kLastBridgeProperty) {
        return setBridge(id, static_cast<std::uint16_t>(value & 0xFFFF));
    }
    if (id >= kFirstRawProperty && id <= kLastRawProperty) {
        const auto reg = static_cast<std::uint16_t>(id);
        std::uint32_t returned = 0;
        if (size <= 2) {
            const auto header =
                requestHeader(true, static_cast<std::uint16_t>(value & 0xFFFF), reg);
            return sendControl(header, {}, returned) ? kDone : kFailed;
        }
        // The value has four bytes; a raw write cannot carry more.
        if (size > 4) {
            return kOutOfRange;
        }
        std::array<std::uint8_t, 12> request{};
        const auto header = requestHeader(true, 0, reg);
        std::copy(header.begin(), header.end(), request.begin());
        const auto u = static_cast<std::uint32_t>(value);
        for (unsigned i = 0; i < size; ++i) {
            request[8 + i] = static_cast<std::uint8_t>(u >> (8 * i));
        }
        return sendControl(std::span<const std::uint8_t>(request.data(), 8 + size), {}, returned)
                   ? kDone
                   : kFailed;
    }
    return kUnsupported;
}

int Read_CameraFrame(void* buffer, unsigned size, int* out_len) {
    LinkState& s = link();
    if (!s.device) {
        return kFailed;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint16_t format = word(ModeRecord::kFormat);
    std::uint32_t got = 0;

    if (format == kFormatCompressed) {
        if (out == nullptr && size != 0) {
            return kFailed;
        }
        if (!s.device->read(std::span<std::uint8_t>(out, size), got)) {
            return kFailed;
        }
        got = std::min<std::uint32_t>(got, size);  // a device never delivers more than asked
        if (out_len != nullptr) {
            *out_len = static_cast<int>(got);
        }
        s.lastByteCount = got;
        return kDone;
    }

    // Nothing to read into before a stream has fixed the sizes.
    if (s.decodeBufferSize == 0) {
        return kFailed;
    }
    // The frame this read writes: the stream's window in the format asked for now. A buffer
    // smaller than that is refused before anything is read or written, with the size needed.
    const std::size_t frameSize =
        frameBytes(s.streamWidth, s.streamHeight, outputBytesPerPixel(format));
    if (size < frameSize) {
        if (out_len != nullptr) {
            *out_len = static_cast<int>(frameSize);
        }
        return kTooSmall;
    }
    if (out == nullptr) {
        return kFailed;
    }
    if (!s.decodeBuffer || s.decodeBufferAllocated != s.decodeBufferSize) {
        // Cleared once, so that a short first frame never shows leftover memory.
        s.decodeBuffer.reset(new (std::nothrow) std::uint8_t[s.decodeBufferSize]());
        if (!s.decodeBuffer) {
            s.decodeBufferAllocated = 0;
            return kFailed;
        }
        s.decodeBufferAllocated = s.decodeBufferSize;
    }

    if (word(ModeRecord::kCompressed) == 1) {
        if (!s.compressedBuffer || s.compressedCapacity != s.readSize) {
            s.freeCompressedBuffer();
            s.compressedBuffer.reset(new (std::nothrow) std::uint8_t[s.readSize]);
            if (!s.compressedBuffer) {
                return kFailed;
            }
            s.compressedCapacity = s.readSize;
        }
        if (!s.device->read(std::span<std::uint8_t>(s.compressedBuffer.get(), s.readSize), got)) {
            return kFailed;
        }
        got = static_cast<std::uint32_t>(std::min<std::size_t>(got, s.readSize));
        int width = 0;
        int height = 0;
        if (Jpeg_ParseHeaders(s.decoder, s.compressedBuffer.get(), got, &width, &height) != 0) {
            return kFailed;
        }
        // A frame of another size than the stream's window would not fit the decode buffer.
        if (width != s.streamWidth || height != s.streamHeight) {
            return kFailed;
        }
        Jpeg_DecodeFrame(s.decoder, s.decodeBuffer.get());
    } else {
        if (!s.device->read(std::span<std::uint8_t>(s.decodeBuffer.get(), s.decodeBufferSize),
                            got)) {
            return kFailed;
        }
        got = static_cast<std::uint32_t>(std::min<std::size_t>(got, s.decodeBufferSize));
    }

    const int w = s.streamWidth;
    const int h = s.streamHeight;
    switch (format) {
        case kFormatBgr24:
            Convert_Yuy2ToBgr24(out, w, h, s.decodeBuffer.get());
            break;
        case kFormatRgb565:
            Convert_Yuy2ToRgb565(out, w, h, s.decodeBuffer.get());
            break;
        case kFormatGray8:
            Convert_Yuy2ToGray8(out, w, h, s.decodeBuffer.get());
            break;
        default:
            return kFailed;
    }
    // The bytes written: the output frame size, also after a format change while streaming.
    if (out_len != nullptr) {
        *out_len = static_cast<int>(frameSize);
    }
    s.lastByteCount = got;
    return kDone;
}

bool Camera_IsDeviceLost() {
    const LinkState& s = link();
    return s.device != nullptr && s.device->lost();
}

CameraLinkSnapshot Camera_Snapshot() {
    const LinkState& s = link();
    CameraLinkSnapshot snap;
    snap.open = s.device != nullptr;
    snap.mode = s.mode;
    snap.stateWord = s.stateWord;
    snap.decoderCreated = s.decoderCreated && s.decoder != nullptr;
    snap.outputFrameSize = s.outputFrameSize;
    snap.decodeBufferSize = s.decodeBufferSize;
    snap.readSize = s.readSize;
    snap.lastByteCount = s.lastByteCount;
    snap.decodeBufferAllocated = s.decodeBuffer ? s.decodeBufferAllocated : 0;
    snap.compressedCapacity = s.compressedBuffer ? s.compressedCapacity : 0;
    return snap;
}

}  // namespace korvane

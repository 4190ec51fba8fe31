// The camera link's open and close: discovery, the identity record, the initial programming of
// the camera and the decoder; the lost-device query and the views for tests and tools.

#include "camera/camera_link.h"

#include <algorithm>
#include <optional>
#include <string>

#include "camera/camera_link_debug.h"
#include "camera/camera_properties.h"
#include "camera/camera_registers.h"
#include "camera/link_state.h"
#include "decode/jpeg_decoder.h"
#include "platform/socket_device.h"

namespace korvane {

using namespace camera;

namespace link {

// Built on the first call and shared by the whole process: the functions here that work on the
// link reach the same object through it.
LinkState& state() {
    static LinkState s;
    return s;
}

// Returns a reference into the mode record, so assigning to word(k) changes the link's state. k
// must be one of ModeRecord's indices; nothing is checked here.
std::uint16_t& word(std::size_t k) {
    return state().mode.word[k];
}

}  // namespace link

namespace {

using namespace link;

// Device paths are kept in a buffer of 512 wide characters: at most 511 and the NUL.
constexpr std::size_t kMaxPathLength = 511;

// Not owned: whoever sets a bus keeps it alive while the link may use it. Null selects the socket
// bus, which is built when first needed.
platform::DeviceBus* g_bus = nullptr;
CameraDecoderFactory g_createDecoder = Jpeg_CreateDecoder;

platform::DeviceBus& deviceBus() {
    if (g_bus != nullptr) {
        return *g_bus;
    }
    static platform::SocketDeviceBus socketBus;
    return socketBus;
}

void readIdentity() {
    LinkState& s = state();
    std::array<std::uint8_t, platform::kIdentitySize> record{};
    std::uint32_t returned = 0;
    // A refused request leaves the identity as it was, and opening goes on. The device's byte
    // count is capped at the record's size; if it returns 10 bytes, the first 10 are replaced and
    // the rest stay.
    if (s.device->control(platform::kIoctlIdentity, {}, record, returned)) {
        std::copy(record.begin(), record.begin() + std::min<std::size_t>(returned, record.size()),
                  s.identity.bytes.begin());
    }
}

// Needs an open device and a mode record already holding its defaults, because the writes below
// send that record's words. The sensor size comes first, since the choice of the largest
// resolution depends on it.
void programCamera() {
    // The sensor size bounds every window, and so every buffer the link sizes from one. A device
    // may report anything up to 65535 x 65535: a size beyond the camera's largest resolution is
    // taken as that resolution, never trusted.
    std::array<std::uint8_t, 2> value{};
    readRegister(kRegSensorWidth, value.data());
    // The register arrives low byte first: 0x80, 0x07 gives 0x0780, or 1920. A reported 65535
    // becomes 2560.
    word(ModeRecord::kSensorWidth) = std::min<std::uint16_t>(
        static_cast<std::uint16_t>(value[0] | (value[1] << 8)), kMaxFrameWidth);
    readRegister(kRegSensorHeight, value.data());
    word(ModeRecord::kSensorHeight) = std::min<std::uint16_t>(
        static_cast<std::uint16_t>(value[0] | (value[1] << 8)), kMaxFrameHeight);

    // Keeps the code of the last entry that fits and stops at the first that does not, so the
    // table must run from small to large; a zero width ends it. If entries were 640 x 480, 1280 x
    // 960 and 2560 x 1920, a 1600 x 1200 sensor would get the second. When not even the first
    // fits, the word keeps its default.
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
    // Goes through the property setter and not a plain register write, because setting the quality
    // also uploads the quantisation tables.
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

// A camera that is already open stays on its old bus. Open_Camera returns early for it, so the new
// bus is used after a close or a device loss.
void Camera_SetDeviceBus(platform::DeviceBus* bus) {
    g_bus = bus;
}

void Camera_SetDecoderFactory(CameraDecoderFactory create) {
    // Replacing null here keeps g_createDecoder callable, so Open_Camera calls it unchecked.
    // Close_Camera frees the result with Jpeg_DestroyDecoder whichever factory made it, so a
    // factory must return a decoder that function can destroy.
    g_createDecoder = create != nullptr ? create : Jpeg_CreateDecoder;
}

JpegDecoder* Camera_Decoder() {
    return state().decoder;
}

// Opening an already open, working camera returns kDone and leaves its settings alone. The failure
// paths go through Close_Camera, which releases whatever was acquired up to that point.
int Open_Camera() {
    LinkState& s = state();
    // A device that has gone is no open camera: it is closed and found again from discovery.
    if (s.device && s.device->lost()) {
        // Closing resets s.device, so the next test falls through to discovery.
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
    // A 600-byte path is cut to 511 bytes, and the open is then tried with the shortened path.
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
    // Must come before programCamera, which sends these words and stores the sensor size and
    // largest resolution among them; assigning the defaults afterwards would wipe those out.
    s.mode = ModeRecord::defaults();
    programCamera();
    if (g_createDecoder(&s.decoder, kJpegOutputYuv422) != 0) {
        // With the flag false, Close_Camera does not try to destroy whatever the failed factory
        // left in s.decoder.
        s.decoderCreated = false;
        Close_Camera();
        return kFailed;
    }
    s.decoderCreated = true;
    return kDone;
}

// May be called in any state, including after a half-finished open: each part is released only if
// it is there, and the result is kDone either way.
int Close_Camera() {
    LinkState& s = state();
    if (s.device) {
        // Stopping the stream and clearing the state register both need the device, so they come
        // before the reset that gives it up.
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
    // Cleared even when there was no decoder to destroy, so a second close does not destroy one
    // twice.
    s.decoderCreated = false;
    return kDone;
}

bool Camera_IsDeviceLost() {
    const LinkState& s = state();
    return s.device != nullptr && s.device->lost();
}

// Returns a copy, so later changes to the link do not show in it. The two buffer capacities are
// reported as 0 without their buffer, whatever the stored number says.
CameraLinkSnapshot Camera_Snapshot() {
    const LinkState& s = state();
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

namespace camera {
namespace {

// Holds no state of its own: its calls end in the one process-wide link, so a second object would
// drive the same camera.
class ProcessLink final : public CameraLink {
  public:
    int open() override { return Open_Camera(); }
    int close() override { return Close_Camera(); }
    int getProperty(unsigned id, void* buffer, unsigned size, unsigned* outLen) override {
        return Get_CameraProperty(id, buffer, size, outLen);
    }
    int setProperty(unsigned id, std::int32_t value, unsigned size) override {
        return Set_CameraProperty(id, value, size);
    }
    int readFrame(void* buffer, unsigned size, int* outLen) override {
        return Read_CameraFrame(buffer, size, outLen);
    }
    int readPicture(PictureFrame& frame, int* outLen) override {
        return Read_CameraPictureFrame(frame, outLen);
    }
    bool deviceLost() override { return Camera_IsDeviceLost(); }
};

}  // namespace

// The object lives until the program ends; callers may keep the reference but do not own it.
CameraLink& processLink() {
    static ProcessLink link;
    return link;
}

}  // namespace camera

}  // namespace korvane

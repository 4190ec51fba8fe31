// libFuzzer target for the camera link against a device that lies: the input decides the sensor
// size the device reports (up to 65535 x 65535), which requests it refuses, what every frame read
// delivers (raw bytes, a JPEG of the programmed window, a JPEG of another size, damaged JPEGs, a
// failure) and when the connection breaks, and the station-side calls in between: property
// writes (window, scale, resolution, format, streaming, tables), property reads with buffers of
// any size, and frame reads into buffers of exactly the size the input names. Every buffer is
// allocated at its exact size, so the sanitizers see any access beyond it; the results are
// checked against the link's promises (a refused read leaves the buffer untouched, a frame never
// claims more bytes than the buffer holds).
//
// Input: sensor width and height (two little-endian 16-bit words), then up to 48 operations of
// one code byte and its arguments; bytes past the end read as 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "camera/camera_properties.h"
#include "platform/device.h"
#include "sim/jpeg_encoder.h"

namespace {

using namespace korvane;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | byte() << 8);
    }
    std::uint32_t u24() {
        const std::uint32_t lo = u16();
        return lo | static_cast<std::uint32_t>(byte()) << 16;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What the next frame reads deliver.
enum class FrameMode : std::uint8_t {
    Raw,          // `deliver` bytes of a pattern
    WindowJpeg,   // a JPEG of the window the link programmed (registers 29 and 30)
    HostileJpeg,  // a JPEG of another size
    Fail,         // the read is refused
};

struct DeviceScript {
    std::uint16_t sensorWidth = 0;
    std::uint16_t sensorHeight = 0;
    std::uint16_t refusedRegister = 0xFFFF;  // reads and writes of this number are refused
    bool identityFails = false;
    FrameMode frameMode = FrameMode::Raw;
    std::uint32_t deliver = 0;        // Raw: bytes delivered (at most what was asked)
    std::uint16_t hostileWidth = 16;  // HostileJpeg: the frame's size
    std::uint16_t hostileHeight = 8;
    std::uint32_t damageAt = 0;  // JPEGs: one byte changed at this offset (0: none)
    std::uint8_t damageXor = 0;
    bool breakNow = false;  // the connection breaks at the next request
};

// A device that answers as the script says. Registers hold what was written.
class ScriptedDevice final : public platform::Device {
  public:
    explicit ScriptedDevice(DeviceScript& script) : script_(script) {}

    bool control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned) override {
        returned = 0;
        if (!alive()) {
            return false;
        }
        if (code == platform::kIoctlIdentity) {
            if (script_.identityFails) {
                return false;
            }
            // Texts with a character outside ASCII, one outside the basic plane and, at the end of
            // the third, an unpaired surrogate.
            const char16_t* texts[3] = {u"Model \u00e9\u20ac", u"SN \U0001F4F7 7", u"FW \xD800"};
            const std::size_t offsets[3] = {4, 518, 1030};
            const std::size_t n = std::min<std::size_t>(out.size(), platform::kIdentitySize);
            std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
            for (int t = 0; t < 3; ++t) {
                std::size_t at = offsets[t];
                for (const char16_t* c = texts[t]; *c != 0 && at + 1 < n; ++c, at += 2) {
                    out[at] = static_cast<std::uint8_t>(*c & 0xFF);
                    out[at + 1] = static_cast<std::uint8_t>(*c >> 8);
                }
            }
            returned = static_cast<std::uint32_t>(n);
            return true;
        }
        if (code != platform::kIoctlRegister || in.size() < 8) {
            return false;
        }
        const auto word = [&](int i) {
            return static_cast<std::uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
        };
        const std::uint16_t number = word(3);
        if (number == script_.refusedRegister) {
            return false;
        }
        if (word(0) == 0) {  // a read
            std::uint16_t value = number < 256 ? regs_[number] : 0x1234;
            if (number == 33) {
                value = script_.sensorWidth;
            } else if (number == 34) {
                value = script_.sensorHeight;
            }
            const std::size_t n = std::min<std::size_t>(out.size(), number < 256 ? 2 : 4);
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = static_cast<std::uint8_t>(i < 2 ? value >> (8 * i) : 0);
            }
            returned = static_cast<std::uint32_t>(n);
            return true;
        }
        if (number < 256 && in.size() == 8) {
            regs_[number] = word(2);
        }
        return true;
    }

    bool read(std::span<std::uint8_t> buffer, std::uint32_t& got) override {
        got = 0;
        if (!alive()) {
            return false;
        }
        std::vector<std::uint8_t> frame;
        switch (script_.frameMode) {
            case FrameMode::Fail:
                return false;
            case FrameMode::Raw:
                frame.resize(std::min<std::size_t>(script_.deliver, buffer.size()));
                for (std::size_t i = 0; i < frame.size(); ++i) {
                    frame[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
                }
                break;
            case FrameMode::WindowJpeg:
                frame = jpeg(regs_[29], regs_[30]);
                break;
            case FrameMode::HostileJpeg:
                frame = jpeg(script_.hostileWidth, script_.hostileHeight);
                break;
        }
        if (script_.damageAt != 0 && script_.damageAt < frame.size()) {
            frame[script_.damageAt] ^= script_.damageXor;
        }
        const std::size_t n = std::min(frame.size(), buffer.size());
        std::copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
        got = static_cast<std::uint32_t>(n);
        return true;
    }

    bool lost() const override { return broken_; }

  private:
    bool alive() {
        if (script_.breakNow) {
            script_.breakNow = false;
            broken_ = true;
        }
        return !broken_;
    }

    // A frame of the given size as the camera encodes it; small frames only, so each run stays
    // fast (larger windows get an empty frame, which the link refuses).
    std::vector<std::uint8_t> jpeg(int w, int h) const {
        if (w <= 0 || h <= 0 || w % 2 != 0 || static_cast<long>(w) * h > 320L * 240) {
            return {};
        }
        std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                       2);
        for (std::size_t i = 0; i < yuy2.size(); ++i) {
            yuy2[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 7));
        }
        return sim::encodeFrameJpeg(yuy2, w, h, sim::kAnnexKQuantZigzag);
    }

    DeviceScript& script_;
    std::array<std::uint16_t, 256> regs_{};
    bool broken_ = false;
};

class ScriptedBus final : public platform::DeviceBus {
  public:
    explicit ScriptedBus(DeviceScript& script) : script_(script) {}
    std::optional<std::string> firstInterface() override { return std::string("fuzz:0"); }
    std::unique_ptr<platform::Device> open(const std::string&) override {
        return std::make_unique<ScriptedDevice>(script_);
    }

  private:
    DeviceScript& script_;
};

// The property ids whose writes matter to sizes, buffers and tables.
constexpr unsigned kSetIds[] = {
    camera::kPropStreaming,    camera::kPropCompressed,   camera::kPropFormat,
    camera::kPropResolution,   camera::kPropWindowWidth,  camera::kPropWindowHeight,
    camera::kPropOutputWidth,  camera::kPropOutputHeight, camera::kPropScale,
    camera::kPropQuality,      camera::kPropToneLift,     camera::kPropToneBlend,
    camera::kPropGate,         camera::kPropGated,        camera::kPropStateWord,
    camera::kFirstRawProperty, camera::kLastRawProperty,  999,
};

void trap(bool fault) {
    if (fault) {
        __builtin_trap();
    }
}

// The preview's read: the frame kept, then drawn whole in one of the turns (or a turn it does not
// know, which it refuses) or as a window of any place and size, into a buffer of the stride asked
// for with a guard behind it. A draw writes only within the rows it was given, or nothing.
void readPictureFrame(Input& in) {
    camera::PictureFrame frame;
    int outLen = -7;
    const int result = Read_CameraPictureFrame(frame, &outLen);
    trap(result == camera::kDone ? outLen != frame.width() * frame.height() * 4 : outLen != -7);
    const std::uint8_t kind = in.byte() % 5;
    const PictureWindow window{in.u16() % 700 - 30, in.u16() % 520 - 20, in.u16() % 700,
                               in.u16() % 520};
    const std::size_t stride = in.u16() % 3000;
    const std::size_t rows =
        kind == 4 ? static_cast<std::size_t>(std::max(window.height, 0))
                  : static_cast<std::size_t>(std::max(frame.width(), frame.height()));
    const std::size_t guard = 64;
    std::vector<std::uint8_t> buffer(stride * rows + guard, 0xA5);
    if (kind == 4) {
        (void)frame.drawWindow(buffer.data(), stride, window);
    } else {
        (void)frame.draw(buffer.data(), stride, static_cast<PictureTurn>(kind));
    }
    trap(std::any_of(buffer.end() - static_cast<std::ptrdiff_t>(guard), buffer.end(),
                     [](std::uint8_t b) { return b != 0xA5; }));
}

void readFrame(Input& in) {
    // The pixel formats' read, or the preview's.
    if (in.byte() % 2 == 1) {
        readPictureFrame(in);
        return;
    }
    // The size: what the link asks for, one byte less, or any size up to 16 MB.
    int needed = 0;
    std::uint8_t probe = 0;
    const bool told = Read_CameraFrame(&probe, 0, &needed) == camera::kTooSmall;
    const std::uint8_t choice = in.byte() % 3;
    std::size_t size = in.u24();
    if (told && choice == 0) {
        size = static_cast<std::size_t>(needed);
    } else if (told && choice == 1 && needed > 0) {
        size = static_cast<std::size_t>(needed) - 1;
    }
    std::vector<std::uint8_t> buffer(size, 0xA5);
    int outLen = -7;
    const int result = Read_CameraFrame(buffer.data(), static_cast<unsigned>(size), &outLen);
    if (result == camera::kTooSmall) {
        trap(outLen < 0 || static_cast<std::size_t>(outLen) <= size);
        trap(std::any_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b != 0xA5; }));
    } else if (result == camera::kDone) {
        trap(outLen < 0 || static_cast<std::size_t>(outLen) > size);
    } else {
        trap(outLen != -7);
    }
}

void getProperty(Input& in) {
    const unsigned id = in.u16() % 520;
    const bool small = in.byte() % 2 == 0;
    const unsigned size = small ? in.byte() % 9u : in.u16() % 1100u;
    std::vector<std::uint8_t> buffer(size, 0xA5);
    unsigned outLen = 0;
    (void)Get_CameraProperty(id, size == 0 ? nullptr : buffer.data(), size, &outLen);
}

void startStream(Input& in) {
    // Each argument is read in its own statement: the order of the input bytes is fixed.
    const std::uint16_t width = in.u16();
    Set_CameraProperty(camera::kPropWindowWidth, width, 4);
    const std::uint16_t height = in.u16();
    Set_CameraProperty(camera::kPropWindowHeight, height, 4);
    const std::uint8_t format = in.byte();
    Set_CameraProperty(camera::kPropFormat, format, 4);
    const std::uint8_t compressed = in.byte() % 2;
    Set_CameraProperty(camera::kPropCompressed, compressed, 4);
    Set_CameraProperty(camera::kPropStreaming, 1, 4);
}

void steerDevice(Input& in, DeviceScript& script) {
    switch (in.byte() % 6) {
        case 0:
            script.frameMode = static_cast<FrameMode>(in.byte() % 4);
            break;
        case 1:
            script.deliver = in.u24();
            break;
        case 2:
            script.hostileWidth = in.u16();
            script.hostileHeight = in.u16();  // after the width: statements are sequenced
            break;
        case 3:
            script.damageAt = in.u16();
            script.damageXor = in.byte();
            break;
        case 4:
            script.refusedRegister = in.u16();
            break;
        default:
            script.identityFails = !script.identityFails;
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    DeviceScript script;
    script.sensorWidth = in.u16();
    script.sensorHeight = in.u16();
    ScriptedBus bus(script);
    Camera_SetDeviceBus(&bus);
    if (Open_Camera() == camera::kDone) {
        for (int op = 0; op < 48 && !in.done(); ++op) {
            switch (in.byte() % 8) {
                case 0: {
                    const unsigned id = kSetIds[in.byte() % std::size(kSetIds)];
                    const std::uint32_t low = in.u16();
                    const std::uint32_t high = in.u16();
                    const unsigned bytes = in.byte() % 6;
                    Set_CameraProperty(id, static_cast<std::int32_t>(low | high << 16), bytes);
                    break;
                }
                case 1:
                    getProperty(in);
                    break;
                case 2:
                    readFrame(in);
                    break;
                case 3:
                    startStream(in);
                    break;
                case 4:
                    Set_CameraProperty(camera::kPropStreaming, 0, 4);
                    break;
                case 5:
                    // A lost device is opened again by Open_Camera alone; otherwise close first.
                    if (!Camera_IsDeviceLost()) {
                        Close_Camera();
                    }
                    trap(Open_Camera() != camera::kDone || Camera_IsDeviceLost());
                    break;
                case 6:
                    steerDevice(in, script);
                    break;
                default:
                    script.breakNow = true;
                    break;
            }
        }
    }
    Close_Camera();
    Camera_SetDeviceBus(nullptr);
    return 0;
}

// The simulated camera device: request formats, registers, streaming and pacing, faults, the bus.
#include "sim/camera_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sim/jpeg_encoder.h"
#include "sim/tests/jpeg_test_util.h"
#include "testsupport/reference_jpeg.h"

namespace korvane::sim {
namespace {

using platform::kIoctlIdentity;
using platform::kIoctlRegister;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// An 8-byte request header, optionally followed by `extra` payload bytes of value `fill`.
Bytes header(std::uint16_t direction, std::uint16_t kind, std::uint16_t value, std::uint16_t reg,
             std::size_t extra = 0, std::uint8_t fill = 0) {
    // The whole buffer starts as `fill` and the four little-endian words then overwrite its first
    // 8 bytes, so `fill` shows only behind the header. With extra = 4 and fill = 1 the payload
    // reads back as 0x01010101, the 16843009 in the session log at the end.
    Bytes b(8 + extra, fill);
    platform::storeLe16(&b[0], direction);
    platform::storeLe16(&b[2], kind);
    platform::storeLe16(&b[4], value);
    platform::storeLe16(&b[6], reg);
    return b;
}
// Direction 1 goes with kind 0x60, and the value travels in the header itself with nothing behind
// it. writeRequest(300, 0xBEEF) is the bytes 01 00 60 00 EF BE 2C 01.
Bytes writeRequest(std::uint16_t reg, std::uint16_t value) {
    return header(1, 0x60, value, reg);
}
// Direction 0 goes with kind 0x61. The value word is zero because the answer comes back through
// the output buffer.
Bytes readRequest(std::uint16_t reg) {
    return header(0, 0x61, 0, reg);
}

std::array<std::uint8_t, 256> invertedCurve() {
    std::array<std::uint8_t, 256> c{};
    // The counter is an int: a std::uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
        c[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    return c;
}

// `out` keeps the full capacity offered, including bytes the device left alone; `returned` says
// how many of them are the answer.
struct Reply {
    bool ok = false;
    std::uint32_t returned = 0;
    Bytes out;
};

// Fixture for one open camera on a virtual clock, with each request recorded in `log`. Inside this
// namespace the name Device means this fixture, so the platform's handle type has to be written
// platform::Device.
class Device : public ::testing::Test {
  protected:
    void SetUp() override { make(Config{}); }

    // Replaces the camera with one built from `config`. The old device goes first because it was
    // given a raw pointer to the log that the next line replaces. The log is cleared after the
    // open, so a test counts only its own requests.
    void make(const Config& config) {
        device.reset();
        log = std::make_unique<RequestLog>(clock);
        device = std::make_unique<CameraDevice>(config, clock, log.get());
        ASSERT_TRUE(device->open());
        log->clear();
    }

    Reply control(std::uint32_t code, const Bytes& in, std::size_t capacity) {
        Reply r;
        // The 0xEE fill marks bytes the device did not write: a refused request must leave all of
        // them, and a short answer must leave the ones behind it.
        r.out.assign(capacity, 0xEE);
        r.ok = device->control(code, in, r.out, r.returned);
        return r;
    }
    bool write(std::uint16_t reg, std::uint16_t value) {
        return control(kIoctlRegister, writeRequest(reg, value), 0).ok;
    }
    // Gives nullopt when the device refuses the read. An accepted register read must report
    // exactly 2 bytes, low byte first.
    std::optional<std::uint16_t> read(std::uint16_t reg) {
        const Reply r = control(kIoctlRegister, readRequest(reg), 2);
        if (!r.ok) {
            return std::nullopt;
        }
        EXPECT_EQ(r.returned, 2u);
        return platform::loadLe16(r.out.data());
    }
    // An upload looks like a register write with the selector in the register field, a zero value
    // and the payload behind the header. The device takes it only with a payload of exactly 256
    // bytes.
    bool upload(std::uint16_t selector, const Bytes& payload) {
        Bytes in = header(1, 0x60, 0, selector);
        in.insert(in.end(), payload.begin(), payload.end());
        return control(kIoctlRegister, in, 0).ok;
    }
    // Packs 128 words into the 256 bytes an upload needs, low byte first: 301 (0x012D) becomes 2D
    // 01. Words 0 to 63 are the first table and 64 to 127 the second.
    bool uploadQuant(const std::array<std::uint16_t, 128>& words) {
        Bytes payload(2 * words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            platform::storeLe16(&payload[2 * i], words[i]);
        }
        return upload(25, payload);
    }
    // Register 6 is written last because it starts the stream and its frame clock; by then width
    // (29), height (30) and transfer mode (10, where 16 means compressed) are in place. An
    // impossible window passes here too, since the device checks it only when a frame is read.
    void startStream(std::uint16_t w, std::uint16_t h, bool compressed) {
        ASSERT_TRUE(write(29, w));
        ASSERT_TRUE(write(30, h));
        ASSERT_TRUE(write(10, compressed ? 16 : 0));
        ASSERT_TRUE(write(6, 1));
    }
    // One frame read of `asked` bytes; nullopt when refused.
    std::optional<Bytes> frame(std::size_t asked) {
        Bytes buffer(asked, 0xEE);
        // The odd starting value shows that the device itself sets the count to 0 on a refused
        // read.
        std::uint32_t got = 12345;
        if (!device->read(buffer, got)) {
            EXPECT_EQ(got, 0u);
            return std::nullopt;
        }
        EXPECT_LE(got, asked);
        // Cutting the buffer to the delivered size lets tests compare whole frames with ==, length
        // included.
        buffer.resize(got);
        return buffer;
    }
    // The picture the device should deliver as frame `number` of a w × h window.
    Bytes picture(std::uint64_t number, int w, int h) {
        // The expectation uses the device's view and tone curve as they are at this call, with
        // only the frame number replaced. Call it while the curve that shaped the frame is still
        // loaded. A pixel takes 2 bytes, so 64 × 48 gives 6144.
        View view = device->view();
        view.frameNumber = static_cast<std::uint32_t>(number);
        Bytes out(static_cast<std::size_t>(w) * h * 2);
        SceneRenderer renderer;
        EXPECT_TRUE(renderer.render(out, w, h, view, device->toneCurve()));
        return out;
    }
    // The log must hold an entry: back() on an empty list is undefined, so make a request after
    // clear() before calling this.
    const LogEntry& last() const { return log->entries().back(); }
    // The clock counts microseconds, so 33333 reads as 33.333 ms.
    double nowMs() const { return static_cast<double>(clock.now().count()) / 1000.0; }

    // Members are destroyed in reverse order, so the device goes before the log and the clock it
    // was given. Keep this order.
    platform::VirtualClock clock;
    std::unique_ptr<RequestLog> log;
    std::unique_ptr<CameraDevice> device;
};

// --- Request formats -----------------------------------------------------------------------------

struct ShapeCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::uint32_t code;
    Bytes in;
    // Size of the output buffer offered with the request; 0 offers none.
    std::size_t capacity;
    bool ok;
    std::uint32_t returned;
    std::string op;  // how the log names it
};

// Without this, googletest would describe a failing case by dumping the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ShapeCase& c) {
    return os << c.name;
}

class RequestShapes : public Device, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(RequestShapes, AreAcceptedOrRefused) {
    const ShapeCase& c = GetParam();
    const Reply r = control(c.code, c.in, c.capacity);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.returned, c.returned);
    // One request makes one entry, accepted or not. This holds for the table because none of its
    // cases writes register 7, which logs a second "command" entry.
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(last().op, c.op);
    // The logged result is optional because some entries have none: "command" and "close" lines
    // carry no "ok".
    EXPECT_EQ(last().ok, std::optional<bool>(c.ok));
    if (!c.ok) {
        // A refusal writes nothing to the caller's buffer.
        EXPECT_TRUE(
            std::all_of(r.out.begin(), r.out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

// Numbers 0 to 255 are registers, 256 to 511 raw properties, and 512 is out of range. Bytes behind
// a write must number exactly 256 for the first group and 1 to 4 for the second. A malformed
// request is logged as "invalid", while a well-formed one that is refused, such as a write to
// register 33 or an upload to selector 12, keeps its own operation name.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestShapes,
    ::testing::Values(
        ShapeCase{"register_write", kIoctlRegister, writeRequest(1, 5), 0, true, 0, "write"},
        ShapeCase{"register_write_with_output", kIoctlRegister, writeRequest(1, 5), 4, true, 0,
                  "write"},
        ShapeCase{"register_read", kIoctlRegister, readRequest(1), 2, true, 2, "read"},
        ShapeCase{"register_read_large_output", kIoctlRegister, readRequest(255), 8, true, 2,
                  "read"},
        ShapeCase{"register_read_output_too_small", kIoctlRegister, readRequest(1), 1, false, 0,
                  "read"},
        ShapeCase{"sensor_width_is_read_only", kIoctlRegister, writeRequest(33, 640), 0, false, 0,
                  "write"},
        ShapeCase{"sensor_height_is_read_only", kIoctlRegister, writeRequest(34, 480), 0, false, 0,
                  "write"},
        ShapeCase{"empty_input", kIoctlRegister, Bytes{}, 0, false, 0, "invalid"},
        ShapeCase{"short_header", kIoctlRegister, Bytes{1, 0, 0x60, 0, 5, 0, 1}, 0, false, 0,
                  "invalid"},
        ShapeCase{"unknown_direction", kIoctlRegister, header(2, 0x60, 5, 1), 0, false, 0,
                  "invalid"},
        ShapeCase{"write_with_read_kind", kIoctlRegister, header(1, 0x61, 5, 1), 0, false, 0,
                  "invalid"},
        ShapeCase{"read_with_write_kind", kIoctlRegister, header(0, 0x60, 0, 1), 2, false, 0,
                  "invalid"},
        ShapeCase{"register_number_too_large", kIoctlRegister, writeRequest(512, 1), 0, false, 0,
                  "invalid"},
        ShapeCase{"read_with_bytes_behind", kIoctlRegister, header(0, 0x61, 0, 1, 4), 2, false, 0,
                  "invalid"},
        ShapeCase{"register_write_with_bytes_behind", kIoctlRegister, header(1, 0x60, 0, 5, 2), 0,
                  false, 0, "invalid"},
        ShapeCase{"tone_curve_upload", kIoctlRegister, header(1, 0x60, 0, 13, 256), 0, true, 0,
                  "upload"},
        ShapeCase{"quant_upload", kIoctlRegister, header(1, 0x60, 0, 25, 256, 1), 0, true, 0,
                  "upload"},
        ShapeCase{"upload_to_another_selector", kIoctlRegister, header(1, 0x60, 0, 12, 256), 0,
                  false, 0, "upload"},
        ShapeCase{"upload_one_byte_short", kIoctlRegister, header(1, 0x60, 0, 13, 255), 0, false, 0,
                  "invalid"},
        ShapeCase{"upload_one_byte_long", kIoctlRegister, header(1, 0x60, 0, 13, 257), 0, false, 0,
                  "invalid"},
        ShapeCase{"raw_write_in_header", kIoctlRegister, writeRequest(300, 7), 0, true, 0,
                  "raw_write"},
        ShapeCase{"raw_write_one_byte_behind", kIoctlRegister, header(1, 0x60, 0, 256, 1), 0, true,
                  0, "raw_write"},
        ShapeCase{"raw_write_four_bytes_behind", kIoctlRegister, header(1, 0x60, 0, 511, 4), 0,
                  true, 0, "raw_write"},
        ShapeCase{"raw_write_five_bytes_behind", kIoctlRegister, header(1, 0x60, 0, 300, 5), 0,
                  false, 0, "invalid"},
        ShapeCase{"raw_read", kIoctlRegister, readRequest(300), 4, true, 4, "raw_read"},
        ShapeCase{"raw_read_two_bytes", kIoctlRegister, readRequest(300), 2, true, 2, "raw_read"},
        ShapeCase{"raw_read_large_buffer", kIoctlRegister, readRequest(511), 8, true, 4,
                  "raw_read"},
        ShapeCase{"raw_read_no_buffer", kIoctlRegister, readRequest(300), 0, false, 0, "raw_read"},
        ShapeCase{"identity", kIoctlIdentity, Bytes{}, 1542, true, 1542, "identity"},
        ShapeCase{"identity_large_buffer", kIoctlIdentity, Bytes{}, 2000, true, 1542, "identity"},
        ShapeCase{"identity_buffer_too_small", kIoctlIdentity, Bytes{}, 1541, false, 0, "identity"},
        ShapeCase{"identity_with_input", kIoctlIdentity, readRequest(1), 1542, false, 0,
                  "identity"},
        ShapeCase{"unknown_code", 0x22E008, writeRequest(1, 5), 0, false, 0, "invalid"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// --- Registers, uploads, raw properties, identity ------------------------------------------------

TEST_F(Device, RegistersKeepWhatIsWritten) {
    struct Case {
        std::uint16_t reg, value;
    };
    // The cases take in both ends of the register range, 0 and 255, and the largest 16-bit value.
    for (const Case c :
         {Case{0, 0xFFFF}, Case{1, 1}, Case{7, 137}, Case{29, 640}, Case{255, 0x1234}}) {
        ASSERT_TRUE(write(c.reg, c.value));
        EXPECT_EQ(read(c.reg), std::optional<std::uint16_t>(c.value)) << c.reg;
        // reg() looks into the device directly and adds no log entry, so last() below is still the
        // read made one line up.
        EXPECT_EQ(device->reg(c.reg), c.value);
        EXPECT_EQ(last().op, "read");
        EXPECT_EQ(last().reg, std::optional<std::uint32_t>(c.reg));
        EXPECT_EQ(last().value, std::optional<std::int64_t>(c.value));
    }
    EXPECT_EQ(read(2), std::optional<std::uint16_t>(0));  // never written
}

TEST_F(Device, SensorSizeComesFromTheConfiguration) {
    Config config;
    config.sensorWidth = 1600;
    config.sensorHeight = 1200;
    // A default Config gives a sensor width of 1280, so reading 1600 shows that the register
    // follows the configuration. The refused write further down must leave it at 1600.
    make(config);
    EXPECT_EQ(read(33), std::optional<std::uint16_t>(1600));
    EXPECT_EQ(read(34), std::optional<std::uint16_t>(1200));
    EXPECT_FALSE(write(33, 640));
    EXPECT_EQ(read(33), std::optional<std::uint16_t>(1600));
}

TEST_F(Device, UploadsAreStoredAndLoggedWithTheirPayload) {
    Bytes curve(256);
    for (int i = 0; i < 256; ++i) {
        // The falling curve differs from the one the device starts with: entry 255 is 0 here and
        // 255 there, so a lost upload would show.
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    ASSERT_TRUE(upload(13, curve));
    EXPECT_TRUE(std::equal(curve.begin(), curve.end(), device->toneCurve().begin()));
    EXPECT_EQ(last().sel, std::optional<std::uint32_t>(13));
    EXPECT_EQ(last().bytes, std::optional<std::uint32_t>(256));
    EXPECT_EQ(last().payload, curve);

    // Until the station uploads its own, the camera uses the Annex K tables.
    EXPECT_EQ(device->quantTables(), kAnnexKQuantZigzag);
    std::array<std::uint16_t, 128> quant{};
    for (std::size_t i = 0; i < quant.size(); ++i) {
        // The largest word is 127 * 300 + 1 = 38101, which still fits 16 bits. Storing only the
        // low byte, or swapping the bytes, would change the table.
        quant[i] = static_cast<std::uint16_t>(i * 300 + 1);  // words above 255 too
    }
    ASSERT_TRUE(uploadQuant(quant));
    EXPECT_EQ(device->quantTables(), quant);

    // A refused upload changes nothing.
    EXPECT_FALSE(upload(12, Bytes(256, 9)));
    // Selector 12 had the right payload size, so a device that ignored the selector would have
    // overwritten one of the two tables.
    EXPECT_EQ(device->quantTables(), quant);
    EXPECT_TRUE(std::equal(curve.begin(), curve.end(), device->toneCurve().begin()));
}

TEST_F(Device, RawPropertiesHoldUpToFourBytes) {
    // In the header: the 16-bit value.
    ASSERT_TRUE(control(kIoctlRegister, writeRequest(300, 0xBEEF), 0).ok);
    EXPECT_EQ(device->rawProperty(300), 0xBEEFu);
    EXPECT_EQ(last().value, std::optional<std::int64_t>(0xBEEF));
    // The log gives a byte count only when the value came behind the header.
    EXPECT_EQ(last().bytes, std::nullopt);
    Reply r = control(kIoctlRegister, readRequest(300), 4);
    ASSERT_TRUE(r.ok);
    // A property is 32 bits wide, so a 16-bit value reads back with two zero bytes on top.
    EXPECT_EQ(r.out, (Bytes{0xEF, 0xBE, 0, 0}));

    // Behind the header: 1 to 4 little-endian bytes replace the whole value.
    Bytes in = header(1, 0x60, 0x7777, 300);
    // With bytes behind the header, its value word (0x7777 here) is ignored. Three bytes 01 02 03
    // make 0x030201, and the missing top byte becomes 0.
    in.insert(in.end(), {0x01, 0x02, 0x03});
    ASSERT_TRUE(control(kIoctlRegister, in, 0).ok);
    EXPECT_EQ(device->rawProperty(300), 0x030201u);
    EXPECT_EQ(last().value, std::optional<std::int64_t>(0x030201));
    EXPECT_EQ(last().bytes, std::optional<std::uint32_t>(3));

    struct Case {
        std::size_t capacity;
        Bytes expected;
    };
    // A read copies min(capacity, 4) bytes from the low end. One byte of 0x030201 is 01; a buffer
    // of 6 gets 01 02 03 00 and keeps its last two 0xEE bytes.
    for (const Case& c :
         {Case{1, {0x01}}, Case{2, {0x01, 0x02}}, Case{6, {1, 2, 3, 0, 0xEE, 0xEE}}}) {
        r = control(kIoctlRegister, readRequest(300), c.capacity);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.returned, std::min<std::size_t>(c.capacity, 4));
        EXPECT_EQ(r.out, c.expected);
        // The log shows the whole property even when the caller's buffer took only part of it.
        EXPECT_EQ(last().value, std::optional<std::int64_t>(0x030201));
    }
    // Other properties are untouched.
    EXPECT_EQ(device->rawProperty(301), 0u);
}

// The 1542 bytes are two words (offsets 0 and 2), the model text at 4, the third word at 516, the
// serial at 518 and the firmware at 1030. Each text field is 256 UTF-16 units, or 512 bytes, so
// the last one ends at 1030 + 512 = 1542.
TEST_F(Device, IdentityRecordLayout) {
    Config config;
    config.identityWords = {0x0102, 0x0304, 0x0506};
    config.model = u"M\u00e9";
    config.serial = std::u16string(300, u'S');  // longer than the field
    config.firmware = u"";
    make(config);
    const Reply r = control(kIoctlIdentity, {}, 1542);
    ASSERT_TRUE(r.ok);
    const Bytes& b = r.out;
    // Words are stored low byte first: 0x0102 becomes 02 01.
    EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0x02, 0x01, 0x04, 0x03}));
    EXPECT_EQ((Bytes{b[4], b[5], b[6], b[7], b[8], b[9]}), (Bytes{'M', 0, 0xE9, 0, 0, 0}));
    // Two characters and the terminator end at offset 10; the rest of the model field, up to the
    // word at 516, must be zero and not leftover 0xEE.
    EXPECT_TRUE(
        std::all_of(b.begin() + 10, b.begin() + 516, [](std::uint8_t x) { return x == 0; }));
    EXPECT_EQ(b[516], 0x06);
    EXPECT_EQ(b[517], 0x05);
    // A text is cut to 255 units so that its terminator fits the field.
    for (std::size_t i = 0; i < 255; ++i) {
        ASSERT_EQ(b[518 + 2 * i], 'S') << i;
        ASSERT_EQ(b[519 + 2 * i], 0) << i;
    }
    // Unit 255 of the serial lies at bytes 1028 and 1029, directly before the firmware field.
    // Without the cut, the 300-unit text would run into that field.
    EXPECT_EQ(b[518 + 510], 0);
    EXPECT_EQ(b[519 + 510], 0);
    // An empty text still fills its whole field with zeros.
    EXPECT_TRUE(std::all_of(b.begin() + 1030, b.end(), [](std::uint8_t x) { return x == 0; }));
}

// --- Opening and closing -------------------------------------------------------------------------

TEST_F(Device, ServesOneClientAndRefusesRequestsWhileClosed) {
    EXPECT_FALSE(device->open());  // already open
    EXPECT_EQ(last().op, "open");
    EXPECT_EQ(last().ok, std::optional<bool>(false));
    startStream(64, 48, false);
    device->close();
    EXPECT_EQ(last().op, "close");
    EXPECT_FALSE(device->streaming());
    // Closing stops the stream by clearing register 6, while the window registers keep their
    // values, as the read of register 29 at the end shows.
    EXPECT_EQ(device->reg(6), 0);
    log->clear();
    EXPECT_FALSE(write(1, 1));
    EXPECT_FALSE(read(1).has_value());
    EXPECT_FALSE(control(kIoctlIdentity, {}, 1542).ok);
    EXPECT_FALSE(frame(64 * 48 * 2).has_value());
    // The four requests above were refused because the device is closed, yet each one is logged.
    EXPECT_EQ(log->entries().size(), 4u);
    device->close();  // nothing more to close
    EXPECT_EQ(log->entries().size(), 4u);
    // Registers survive a close, as in a camera that stays powered.
    ASSERT_TRUE(device->open());
    EXPECT_EQ(read(29), std::optional<std::uint16_t>(64));
}

// --- Streaming -----------------------------------------------------------------------------------

TEST_F(Device, FramesOnlyWhileStreaming) {
    ASSERT_TRUE(write(29, 64));
    ASSERT_TRUE(write(30, 48));
    // The window is already set here, so the missing start in register 6 is the only reason for
    // the refusal. Asking for 10000 bytes is no obstacle: once streaming, the same call delivers
    // the 6144-byte frame.
    EXPECT_FALSE(frame(10000).has_value());
    EXPECT_EQ(last().op, "frame");
    EXPECT_EQ(last().asked, std::optional<std::uint32_t>(10000));
    EXPECT_EQ(last().ok, std::optional<bool>(false));
    ASSERT_TRUE(write(6, 1));
    EXPECT_TRUE(device->streaming());
    EXPECT_TRUE(frame(10000).has_value());
    ASSERT_TRUE(write(6, 0));
    EXPECT_FALSE(frame(10000).has_value());
}

TEST_F(Device, UncompressedFrameIsTheWindowsPictureOrItsFirstBytes) {
    startStream(640, 480, false);
    // The buffer has room for 3 bytes a pixel but the frame has 2, so 921600 bytes are asked for
    // and 614400 delivered.
    const auto full = frame(640 * 480 * 3);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, picture(0, 640, 480));
    EXPECT_EQ(last().asked, std::optional<std::uint32_t>(640 * 480 * 3));
    EXPECT_EQ(last().bytes, std::optional<std::uint32_t>(640 * 480 * 2));

    // A buffer smaller than the frame is not an error. The read gets the first 1000 bytes of frame
    // 1, not the remainder of frame 0, because each successful read moves on to a new frame.
    const auto part = frame(1000);
    ASSERT_TRUE(part.has_value());
    const Bytes next = picture(1, 640, 480);
    EXPECT_EQ(*part, Bytes(next.begin(), next.begin() + 1000));
}

TEST_F(Device, UploadedToneCurveShapesTheFrames) {
    Bytes curve(256);
    const auto inverted = invertedCurve();
    std::copy(inverted.begin(), inverted.end(), curve.begin());
    startStream(64, 48, false);
    const auto plain = frame(64 * 48 * 2);
    ASSERT_TRUE(upload(13, curve));
    clock.advance(milliseconds(1000));  // frames 0..29 dropped; frame 30 is delivered
    const auto mapped = frame(64 * 48 * 2);
    ASSERT_TRUE(plain && mapped);
    EXPECT_EQ(device->lastFrameNumber(), std::optional<std::uint64_t>(30));
    // picture() takes the curve from the device, so this expects frame 30 drawn through the
    // inverted curve.
    EXPECT_EQ(*mapped, picture(30, 64, 48));
    EXPECT_NE(*mapped, *plain);
}

class Pacing : public Device, public ::testing::WithParamInterface<double> {};

// A read blocks until the next frame is due: frame k at stream start + k / fps.
TEST_P(Pacing, ReadsFollowTheFrameRate) {
    Config config;
    config.fps = GetParam();
    make(config);
    clock.advance(microseconds(123457));  // the stream starts at an arbitrary time
    startStream(64, 48, false);
    // Requests take no virtual time, so the clock still stands at the moment register 6 was
    // written.
    const double start = nowMs();
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(frame(64 * 48 * 2).has_value());
        // The tolerance covers the clock's whole microseconds: at 30 fps frame 2 is due at 66.6667
        // ms, which the clock can only hold to the nearest tick.
        EXPECT_NEAR(nowMs() - start, k * 1000.0 / GetParam(), 0.001) << "frame " << k;
        EXPECT_EQ(device->lastFrameNumber(), std::optional<std::uint64_t>(k));
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, Pacing, ::testing::Values(30.0, 25.0, 10.0, 7.5));

TEST_F(Device, ALateReaderGetsTheLatestDueFrame) {
    startStream(64, 48, false);
    ASSERT_TRUE(frame(64 * 48 * 2).has_value());  // frame 0, at once
    clock.advance(milliseconds(250));             // frames 1..7 become due meanwhile
    const double before = nowMs();
    const auto late = frame(64 * 48 * 2);
    ASSERT_TRUE(late.has_value());
    EXPECT_DOUBLE_EQ(nowMs(), before);  // no wait
    // At 30 fps, 250 ms is 7.5 frame periods. Frame 7 was due at 233.333 ms and frame 8 is not due
    // yet, so 7 is delivered and 1 to 6 are skipped.
    EXPECT_EQ(device->lastFrameNumber(), std::optional<std::uint64_t>(7));
    EXPECT_EQ(*late, picture(7, 64, 48));
    // The next one is frame 8, due at 266.667 ms.
    ASSERT_TRUE(frame(64 * 48 * 2).has_value());
    EXPECT_EQ(device->lastFrameNumber(), std::optional<std::uint64_t>(8));
    EXPECT_NEAR(nowMs(), 800.0 / 3.0, 0.001);
}

TEST_F(Device, RestartingTheStreamRestartsItsFrames) {
    startStream(64, 48, false);
    ASSERT_TRUE(frame(64 * 48 * 2).has_value());
    ASSERT_TRUE(frame(64 * 48 * 2).has_value());
    ASSERT_TRUE(write(6, 0));
    clock.advance(microseconds(5000));
    ASSERT_TRUE(write(6, 1));
    // The clock is about 38.333 ms past the first start: one frame period of waiting plus the 5 ms
    // advance. Frame 0 must nevertheless be due at once, since numbering and timing begin again
    // here.
    const double restart = nowMs();
    ASSERT_TRUE(frame(64 * 48 * 2).has_value());
    EXPECT_DOUBLE_EQ(nowMs(), restart);
    EXPECT_EQ(device->lastFrameNumber(), std::optional<std::uint64_t>(0));
}

// Window and transfer changes made while streaming reach the next frame; writing register 6
// again while streaming does not restart the frame clock.
TEST_F(Device, ChangesWhileStreamingReachTheNextFrame) {
    startStream(64, 48, false);
    ASSERT_TRUE(frame(100000).has_value());
    ASSERT_TRUE(write(29, 32));
    auto f = frame(100000);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, picture(1, 32, 48));
    ASSERT_TRUE(write(10, 16));
    ASSERT_TRUE(write(6, 1));
    f = frame(100000);
    ASSERT_TRUE(f.has_value());
    // Had the second write to register 6 restarted the stream, this would be frame 0.
    EXPECT_EQ(device->lastFrameNumber(), std::optional<std::uint64_t>(2));
    const auto decoded = testsupport::referenceDecode(*f);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 32);
    EXPECT_EQ(decoded->height, 48);
    // A window the sensor cannot give fails the read, and the stream goes on once it is fixed.
    ASSERT_TRUE(write(30, 2000));
    EXPECT_FALSE(frame(100000).has_value());
    ASSERT_TRUE(write(30, 48));
    EXPECT_TRUE(frame(100000).has_value());
}

TEST_F(Device, ImpossibleWindowsAreRefusedAtTheRead) {
    // Zero width, zero height, an odd width, and one window each beyond the 1280 and 1024 of the
    // default sensor. Pixels of a YUY2 picture share chroma in pairs, so 641 has no whole last
    // pair; 1282 and 1026 are even and fail by size alone.
    struct Case {
        std::uint16_t w, h;
    };
    for (const Case c :
         {Case{0, 480}, Case{640, 0}, Case{641, 480}, Case{1282, 480}, Case{640, 1026}}) {
        startStream(c.w, c.h, false);
        const double before = nowMs();
        EXPECT_FALSE(frame(4000000).has_value()) << c.w << "x" << c.h;
        EXPECT_EQ(last().ok, std::optional<bool>(false));
        EXPECT_DOUBLE_EQ(nowMs(), before);
        // Stopping here makes the next startStream() begin a new stream; writing 1 to register 6
        // while streaming would leave the old one running.
        ASSERT_TRUE(write(6, 0));
    }
    startStream(1280, 1024, false);  // the whole sensor is fine
    EXPECT_TRUE(frame(1280 * 1024 * 2).has_value());
}

TEST_F(Device, CompressedFramesAreJpegsWithTheUploadedTables) {
    const auto quant = testing::quantForQuality(75);
    ASSERT_TRUE(uploadQuant(quant));
    startStream(640, 480, true);
    const auto f = frame(640 * 480 * 3);
    ASSERT_TRUE(f.has_value());
    EXPECT_LT(f->size(), 640u * 480 * 2);
    EXPECT_EQ(last().bytes, std::optional<std::uint32_t>(f->size()));

    const auto markers = testing::allMarkers(*f);
    // With no DHT segment in the frame, the decoder has to supply the standard Huffman tables
    // itself.
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC4), 0);  // no DHT
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDD), 0);  // no DRI
    Bytes tables;
    for (const auto& s : testing::headerSegments(*f)) {
        if (s.marker == 0xDB) {
            // Joining the DQT payloads makes the check independent of whether the two tables come
            // in one segment or two.
            tables.insert(tables.end(), s.payload.begin(), s.payload.end());
        }
    }
    // A table is one byte for precision and id plus 64 one-byte values, so two tables make 130
    // bytes. The values start at offsets 1 and 66; offset 65 is the second table's own id byte.
    ASSERT_EQ(tables.size(), 130u);
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_EQ(tables[1 + k], quant[k]);
        EXPECT_EQ(tables[66 + k], quant[64 + k]);
    }

    const auto decoded = testsupport::referenceDecode(*f);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 640);
    ASSERT_EQ(decoded->height, 480);
    const auto src = testing::splitYuy2(picture(0, 640, 480));
    // JPEG is lossy, so the planes are compared by signal-to-noise ratio in dB and not byte by
    // byte.
    EXPECT_GE(testing::psnr(src.y, decoded->y), 36.0);
    EXPECT_GE(testing::psnr(src.u, decoded->cb), 44.0);
    EXPECT_GE(testing::psnr(src.v, decoded->cr), 44.0);
}

// --- Faults --------------------------------------------------------------------------------------

TEST_F(Device, OpenFault) {
    // The fixture leaves the camera open, and opening it twice is refused anyway. Without this
    // close, the refusal below would say nothing about the fault.
    device->close();
    device->faults().openFails = true;
    EXPECT_FALSE(device->open());
    EXPECT_EQ(last().op, "open");
    EXPECT_EQ(last().ok, std::optional<bool>(false));
    device->faults().openFails = false;
    EXPECT_TRUE(device->open());
    EXPECT_EQ(last().ok, std::optional<bool>(true));
}

TEST_F(Device, IdentityFault) {
    device->faults().identityFails = true;
    const Reply r = control(kIoctlIdentity, {}, 1542);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.returned, 0u);
    device->faults().identityFails = false;
    EXPECT_TRUE(control(kIoctlIdentity, {}, 1542).ok);
}

TEST_F(Device, RefusedWritesAndReads) {
    // Known values go in before the faults are set, so the checks can show that a refused write
    // left the old value in place.
    ASSERT_TRUE(write(1, 5));
    ASSERT_TRUE(control(kIoctlRegister, writeRequest(300, 5), 0).ok);
    // One set serves three kinds of number: 1 is a register, 13 an upload selector and 300 a raw
    // property.
    device->faults().refusedWrites = {1, 13, 300};
    device->faults().refusedReads = {2, 301};

    EXPECT_FALSE(write(1, 6));
    EXPECT_EQ(device->reg(1), 5);
    // The log records the value that was attempted, 6, although the register still holds 5.
    EXPECT_EQ(last().value, std::optional<std::int64_t>(6));
    EXPECT_EQ(last().ok, std::optional<bool>(false));
    EXPECT_FALSE(upload(13, Bytes(256, 0)));
    // The refused payload was all zeros, so 255 in the last entry shows that the starting curve is
    // still loaded.
    EXPECT_EQ(device->toneCurve()[255], 255);
    EXPECT_TRUE(upload(25, Bytes(256, 1)));
    EXPECT_FALSE(control(kIoctlRegister, writeRequest(300, 6), 0).ok);
    EXPECT_EQ(device->rawProperty(300), 5u);
    EXPECT_TRUE(write(2, 9));  // other registers are unaffected

    EXPECT_FALSE(read(2).has_value());
    EXPECT_EQ(read(1), std::optional<std::uint16_t>(5));
    EXPECT_FALSE(control(kIoctlRegister, readRequest(301), 4).ok);
    EXPECT_TRUE(control(kIoctlRegister, readRequest(300), 4).ok);
}

TEST_F(Device, FrameReadFaultsCanChangeMidStream) {
    startStream(64, 48, false);
    device->faults().readsFail = true;
    EXPECT_FALSE(frame(64 * 48 * 2).has_value());
    device->faults().readsFail = false;
    EXPECT_TRUE(frame(64 * 48 * 2).has_value());

    // The delivered size is limited by both the cap and the request: 1000 of the 6144 bytes here,
    // and 500 when only 500 are asked for below.
    device->faults().shortReadBytes = 1000;
    auto f = frame(64 * 48 * 2);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), 1000u);
    EXPECT_EQ(last().bytes, std::optional<std::uint32_t>(1000));
    f = frame(500);  // fewer asked than the cap
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), 500u);
    // The cap stays set across the restart, so the compressed frame is cut at 1000 bytes as well.
    ASSERT_TRUE(write(6, 0));
    startStream(320, 240, true);
    f = frame(320 * 240 * 3);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), 1000u);
    EXPECT_EQ((Bytes{(*f)[0], (*f)[1]}), (Bytes{0xFF, 0xD8}));  // the frame's first bytes
}

TEST_F(Device, CorruptJpegDamagesOnlyTheEntropyData) {
    const auto quant = testing::quantForQuality(75);
    ASSERT_TRUE(uploadQuant(quant));
    startStream(320, 240, true);
    device->faults().corruptJpeg = true;
    const auto bad = frame(320 * 240 * 3);
    ASSERT_TRUE(bad.has_value());
    const auto source = picture(0, 320, 240);
    // Encodes the same picture with the same tables as the device, giving the undamaged frame to
    // compare with.
    const auto good = encodeFrameJpeg(source, 320, 240, quant);

    ASSERT_EQ(bad->size(), good.size());
    // Receives the offset where the header segments end and the entropy-coded data begins. All
    // bytes before it must match the good frame.
    std::size_t entropy = 0;
    ASSERT_FALSE(testing::headerSegments(good, &entropy).empty());
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(entropy),
                           bad->begin()));
    EXPECT_NE(*bad, good);
    EXPECT_EQ(testing::allMarkers(*bad), testing::allMarkers(good));  // no marker made or lost
    EXPECT_EQ((Bytes{bad->end()[-2], bad->end()[-1]}), (Bytes{0xFF, 0xD9}));

    const auto decoded = testsupport::referenceDecode(*bad);
    ASSERT_TRUE(decoded);  // still parses: only the picture is damaged
    const auto src = testing::splitYuy2(source);
    // With the same tables the intact frame in the test above must reach at least 36 dB, so a
    // value below 25 means visible damage.
    EXPECT_LT(testing::psnr(src.y, decoded->y), 25.0);
}

// --- The control module --------------------------------------------------------------------------

class FakeModule final : public ControlModule {
  public:
    // Both parameters are in-out: the device passes in registers 26 and 4 and stores the answers
    // back. The two answers differ from each other and from the inputs, so swapped or lost ones
    // would show.
    void command(std::uint16_t code, std::uint16_t& a, std::uint16_t& b) override {
        codes.push_back(code);
        a = static_cast<std::uint16_t>(a + 1);
        b = code;
    }
    // Moves the view by a fixed amount, so a frame drawn without asking the module would not
    // match.
    void updateView(View& view) override { view.panX = 0.05; }
    std::vector<std::uint16_t> codes;
};

TEST_F(Device, CommandsGoToTheControlModule) {
    // Registers 26 and 4 hold the parameters a and b and must be written before register 7, whose
    // write issues the command.
    ASSERT_TRUE(write(26, 10));
    ASSERT_TRUE(write(4, 20));
    log->clear();
    // Without a module the command is stored and the parameters stay as they are.
    ASSERT_TRUE(write(7, 137));
    ASSERT_EQ(log->entries().size(), 2u);
    EXPECT_EQ(log->entries()[1].op, "command");
    EXPECT_EQ(log->entries()[1].extra, R"("code":137,"a":10,"b":20,"answer_a":10,"answer_b":20)");

    FakeModule module;
    device->setControlModule(&module);
    log->clear();
    ASSERT_TRUE(write(7, 155));
    // The braces build a one-element list holding 155; parentheses would build 155 zeros.
    EXPECT_EQ(module.codes, std::vector<std::uint16_t>{155});
    // Parameter a was 10 and the module added 1, while b became the command code. Both are now
    // visible through ordinary register reads.
    EXPECT_EQ(read(26), std::optional<std::uint16_t>(11));
    EXPECT_EQ(read(4), std::optional<std::uint16_t>(155));
    ASSERT_GE(log->entries().size(), 2u);
    EXPECT_EQ(log->entries()[0].op, "write");
    EXPECT_EQ(log->entries()[1].extra, R"("code":155,"a":10,"b":20,"answer_a":11,"answer_b":155)");

    // A refused command write reaches nobody.
    device->faults().refusedWrites = {7};
    EXPECT_FALSE(write(7, 3));
    // Still the single earlier command: the refused write was stopped before the module was
    // called.
    EXPECT_EQ(module.codes.size(), 1u);

    // Frames are rendered from the view the module sets up.
    startStream(64, 48, false);
    const auto f = frame(64 * 48 * 2);
    ASSERT_TRUE(f.has_value());
    View view = device->view();
    view.panX = 0.05;
    Bytes expected(64 * 48 * 2);
    SceneRenderer renderer;
    ASSERT_TRUE(renderer.render(expected, 64, 48, view, device->toneCurve()));
    EXPECT_EQ(*f, expected);
    // The module is local to this test and dies before the fixture's device, so the device must
    // let go of the pointer here.
    device->setControlModule(nullptr);
}

// --- The request log of a session ----------------------------------------------------------------

TEST(DeviceLog, OneJsonLinePerRequestInVirtualTime) {
    platform::VirtualClock clock;
    // Log time counts from the creation of the log, not from the clock's zero: the first line
    // below says 0.4 ms, not 7.4.
    clock.advance(milliseconds(7));
    std::ostringstream sink;
    RequestLog log(clock, &sink);
    CameraDevice device(Config{}, clock, &log);
    std::uint32_t returned = 0;
    Bytes out(1542);
    // Five steps of 0.4 ms put the raw write at 2 ms. The requests after it share that time, since
    // only step() and a waiting frame read move the clock.
    const auto step = [&] { clock.advance(microseconds(400)); };

    step();
    ASSERT_TRUE(device.open());
    step();
    ASSERT_TRUE(device.control(kIoctlIdentity, {}, out, returned));
    step();
    ASSERT_TRUE(device.control(kIoctlRegister, readRequest(33), std::span(out).first(2), returned));
    step();
    ASSERT_TRUE(device.control(kIoctlRegister, header(1, 0x60, 0, 25, 256, 1), {}, returned));
    step();
    ASSERT_TRUE(device.control(kIoctlRegister, header(1, 0x60, 0, 300, 4, 1), {}, returned));
    ASSERT_TRUE(
        device.control(kIoctlRegister, readRequest(300), std::span(out).first(4), returned));
    ASSERT_TRUE(device.control(kIoctlRegister, writeRequest(7, 137), {}, returned));
    // Register 6 comes last because it starts the stream; frame 0 is then due at 2 ms and frame 1
    // at 2 + 33.333 = 35.333 ms.
    for (const auto& [reg, value] : {std::pair{29, 32}, {30, 16}, {6, 1}}) {
        ASSERT_TRUE(device.control(
            kIoctlRegister,
            writeRequest(static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(value)), {},
            returned));
    }
    // A 32 × 16 window makes 32 * 16 * 2 = 1024 bytes, so the log shows 2000 asked and 1024
    // delivered.
    Bytes frame(2000);
    ASSERT_TRUE(device.read(frame, returned));
    ASSERT_TRUE(device.read(frame, returned));  // waits for frame 1
    // Direction 7 is neither read nor write. The "invalid" line repeats the header fields and
    // gives the control code in decimal.
    EXPECT_FALSE(device.control(kIoctlRegister, header(7, 7, 7, 7), {}, returned));
    device.close();

    const std::string expected =
        R"({"t_ms":0.4,"op":"open","ok":true}
{"t_ms":0.8,"op":"identity","bytes":1542,"ok":true}
{"t_ms":1.2,"op":"read","reg":33,"value":1280,"ok":true}
{"t_ms":1.6,"op":"upload","sel":25,"bytes":256,"ok":true}
{"t_ms":2,"op":"raw_write","id":300,"value":16843009,"bytes":4,"ok":true}
{"t_ms":2,"op":"raw_read","id":300,"value":16843009,"bytes":4,"ok":true}
{"t_ms":2,"op":"write","reg":7,"value":137,"ok":true}
{"t_ms":2,"op":"command","code":137,"a":0,"b":0,"answer_a":0,"answer_b":0}
{"t_ms":2,"op":"write","reg":29,"value":32,"ok":true}
{"t_ms":2,"op":"write","reg":30,"value":16,"ok":true}
{"t_ms":2,"op":"write","reg":6,"value":1,"ok":true}
{"t_ms":2,"op":"frame","asked":2000,"bytes":1024,"ok":true}
{"t_ms":35.333,"op":"frame","asked":2000,"bytes":1024,"ok":true}
{"t_ms":35.333,"op":"invalid","reg":7,"bytes":8,"code":2285568,"direction":7,"kind":7,"ok":false}
{"t_ms":35.333,"op":"close"}
)";
    // The comparison is exact, so key order, number format and the newline after the last entry
    // are part of the log's format.
    EXPECT_EQ(sink.str(), expected);
    // There are 14 calls but 15 entries, because the write to register 7 also logs its command.
    ASSERT_EQ(log.entries().size(), 15u);
    // Entry 3 is the table upload. Its payload is kept in memory while the JSON line gives only
    // the byte count.
    EXPECT_EQ(log.entries()[3].payload, Bytes(256, 1));
}

// --- The in-process bus --------------------------------------------------------------------------

class Bus : public ::testing::Test {
  protected:
    // Members are built in this order: the device needs the clock and the log, and the bus needs
    // the device. The device starts closed here; opening it is the bus's work.
    platform::VirtualClock clock;
    RequestLog log{clock};
    CameraDevice device{Config{}, clock, &log};
    InProcessBus bus{device, "sim:7"};

    // Sends the write through a bus handle and not to the device directly, so the result also
    // depends on whether the handle is still connected.
    static bool write(platform::Device& handle, std::uint16_t reg, std::uint16_t value) {
        std::uint32_t returned = 0;
        return handle.control(kIoctlRegister, writeRequest(reg, value), {}, returned);
    }
};

TEST_F(Bus, FindsAndOpensTheCamera) {
    EXPECT_EQ(bus.firstInterface(), std::optional<std::string>("sim:7"));
    EXPECT_EQ(bus.open("sim:8"), nullptr);
    // An absent camera is neither listed nor opened, even under its right name.
    bus.setPresent(false);
    EXPECT_EQ(bus.firstInterface(), std::nullopt);
    EXPECT_EQ(bus.open("sim:7"), nullptr);
    bus.setPresent(true);

    auto handle = bus.open("sim:7");
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(write(*handle, 1, 2));
    EXPECT_EQ(bus.open("sim:7"), nullptr);  // one client at a time
    // Dropping the handle is what closes the device, and it frees the place for the next client.
    handle.reset();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(log.entries().back().op, "close");

    device.faults().openFails = true;
    // The camera is present this time, but the device refuses to open, and the caller sees the
    // same null as for an unknown name.
    EXPECT_EQ(bus.open("sim:7"), nullptr);
}

TEST_F(Bus, DisconnectFailsEveryRequestOnOldHandles) {
    auto handle = bus.open("sim:7");
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(write(*handle, 29, 64));
    ASSERT_TRUE(write(*handle, 30, 48));
    ASSERT_TRUE(write(*handle, 6, 1));
    Bytes frame(64 * 48 * 2);
    std::uint32_t got = 0;
    ASSERT_TRUE(handle->read(frame, got));

    bus.disconnect();
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.streaming());
    // Counted after the disconnect, so that entries it may log itself do not disturb the
    // comparison below.
    const std::size_t logged = log.entries().size();
    EXPECT_FALSE(write(*handle, 1, 1));
    // A nonzero start shows that even a dead handle sets the count to 0.
    got = 99;
    EXPECT_FALSE(handle->read(frame, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(log.entries().size(), logged);  // the device never saw them

    // The camera comes back: a new handle works; dropping the dead one closes nothing.
    auto again = bus.open("sim:7");
    ASSERT_NE(again, nullptr);
    // The old handle refers to the same device as the new one. Closing it here regardless would
    // end the session that `again` has just opened.
    handle.reset();
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(write(*again, 1, 1));
}

}  // namespace
}  // namespace korvane::sim

// The camera link against the simulated camera: open and close, its properties, raw requests.
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_link_debug.h"
#include "camera/camera_tables.h"
#include "camera/tests/link_fixture.h"

namespace korvane {
namespace {

using testing::LinkFixture;

// Drives the camera calls against a simulated device and checks both sides: the result code and
// value the caller gets, and the requests the device logged. A test opens the camera through the
// fixture, acts, then compares log entries by operation, register and value. Refusals are injected
// through the device's faults, and parameterised suites run one body over tables of property ids
// and registers. Checks that count requests need a log that holds only the step under test, so
// several tests clear it after their set-up.
class CameraLink : public LinkFixture {};

// --- Open and close ----------------------------------------------------------------------------

struct Expected {
    // The operation is compared for each request; the two optional fields below are compared only
    // where they are set.
    std::string op;
    std::optional<unsigned> reg;  // register, or table selector for uploads
    std::optional<long> value;
};

TEST_F(CameraLink, OpenProgramsTheCameraInOrder) {
    ASSERT_EQ(Open_Camera(), 0);
    // Reads 33 and 34 fetch the sensor's width and height. Uploads 25 and 13 are the quantisation
    // tables and the tone curve; they have no single value to compare, so their payloads are
    // checked after the loop.
    const std::vector<Expected> expected = {
        {"open", {}, {}},   {"identity", {}, {}}, {"read", 33, 1280}, {"read", 34, 1024},
        {"write", 1, 1},    {"write", 5, 125},    {"write", 48, 0},   {"write", 4, 125},
        {"upload", 25, {}}, {"write", 7, 125},    {"write", 9, 1},    {"write", 15, 0},
        {"upload", 13, {}}, {"write", 17, 0},     {"write", 18, 0},   {"write", 19, 0},
        {"write", 20, 0},   {"write", 26, 125},   {"write", 35, 125}, {"write", 36, 125},
        {"write", 2, 1},    {"write", 21, 0},     {"write", 46, 0},
    };
    std::vector<sim::LogEntry> seen;
    for (const auto& e : log->entries()) {
        if (e.op != "command") {  // the head's own account of a command write
            seen.push_back(e);
        }
    }
    // Must stop the test on a mismatch, because the loop below indexes seen by the length of
    // expected.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i) + " " + expected[i].op);
        EXPECT_EQ(seen[i].op, expected[i].op);
        if (expected[i].reg) {
            // An upload is logged with its table selector in sel, any other request with its
            // register in reg.
            EXPECT_EQ(seen[i].op == "upload" ? seen[i].sel : seen[i].reg, expected[i].reg);
        }
        if (expected[i].value) {
            EXPECT_EQ(seen[i].value, expected[i].value);
        }
        if (seen[i].op != "open") {
            EXPECT_EQ(seen[i].ok, std::optional<bool>(true));
        }
    }

    // The uploads byte for byte: quality 75, and the tone curve for lift 0 and blend 70.
    const auto quant = makeQuantTables(75);
    // Counted from 0, entry 8 of the list above is the upload to selector 25 and entry 12 the one
    // to selector 13. Moving a request in the list moves these indexes too.
    const auto& q = seen[8].payload;
    ASSERT_EQ(q.size(), 256u);
    for (int i = 0; i < 128; ++i) {
        // The payload holds 16-bit words, low byte first: a word of 300 would arrive as 2C 01 and
        // be joined again as 0x2C | 0x01 << 8.
        EXPECT_EQ(q[2 * i] | (q[2 * i + 1] << 8), quant[i]) << "quant word " << i;
    }
    const auto curve = makeToneCurve(0, 70);
    ASSERT_EQ(seen[12].payload.size(), 256u);
    EXPECT_TRUE(std::equal(curve.begin(), curve.end(), seen[12].payload.begin()));
    // Beyond the bytes sent, the device must also have taken both tables in as its own state.
    EXPECT_EQ(device->toneCurve(), curve);
    EXPECT_EQ(device->quantTables(), quant);
}

// Opening an open camera succeeds without programming it again, so settings changed since the
// first open are not overwritten. The check also relies on openCamera leaving the log empty.
TEST_F(CameraLink, SecondOpenSendsNothing) {
    openCamera();
    EXPECT_EQ(Open_Camera(), 0);
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(CameraLink, CloseWithNothingOpenSendsNothing) {
    EXPECT_EQ(Close_Camera(), 0);
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(CameraLink, CloseStopsStreamingAndClearsTheStateWord) {
    openCamera();
    // Gives the state word a non-zero value, so that closing has something to clear.
    ASSERT_EQ(Set_CameraProperty(25, 1, 4), 0);
    startStream(2, true);
    log->clear();
    EXPECT_EQ(Close_Camera(), 0);
    // Streaming is stopped through register 6 before the state word is cleared through register
    // 23; the order is part of what is checked.
    const auto writes = entries("write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].reg, 6u);
    EXPECT_EQ(writes[0].value, 0);
    EXPECT_EQ(writes[1].reg, 23u);
    EXPECT_EQ(writes[1].value, 0);
    EXPECT_FALSE(Camera_Snapshot().open);
    EXPECT_FALSE(Camera_Snapshot().decoderCreated);
}

TEST_F(CameraLink, EverythingFailsWhileClosed) {
    openCamera();
    Close_Camera();
    unsigned char buffer[16] = {};
    unsigned len = 0;
    int outLen = 0;
    EXPECT_EQ(Get_CameraProperty(1, buffer, 4, &len), 1);
    // Id 300 takes the raw path, which fails in sendControl because there is no device, whereas id
    // 1 belongs to the property table.
    EXPECT_EQ(Get_CameraProperty(300, buffer, 4, &len), 1);
    EXPECT_EQ(Set_CameraProperty(1, 5, 4), 1);
    EXPECT_EQ(Read_CameraFrame(buffer, sizeof buffer, &outLen), 1);
    // ... until the next open.
    EXPECT_EQ(Open_Camera(), 0);
    // The set to 5 made while closed has left no trace: the property is back at its default of 1.
    EXPECT_EQ(get(1), 1u);
}

TEST_F(CameraLink, OpenFailsWithoutACameraOrWhenItCannotBeOpened) {
    bus->setPresent(false);
    EXPECT_EQ(Open_Camera(), 1);
    bus->setPresent(true);
    // Here the camera is on the bus but refuses to open, a different failure from the missing
    // camera above with the same result.
    device->faults().openFails = true;
    EXPECT_EQ(Open_Camera(), 1);
    EXPECT_FALSE(Camera_Snapshot().open);
    device->faults().openFails = false;
    EXPECT_EQ(Open_Camera(), 0);
}

// A decoder that cannot be created (no memory) closes the device again, and open fails.
TEST_F(CameraLink, OpenFailsWhenTheDecoderCannotBeCreated) {
    Camera_SetDecoderFactory([](JpegDecoder** decoder, int) {
        *decoder = nullptr;
        return 1;
    });
    EXPECT_EQ(Open_Camera(), 1);
    // Null brings back the normal decoder creation. It is restored before the first ASSERT, which
    // could end the test early and leave the failing factory in place.
    Camera_SetDecoderFactory(nullptr);
    const auto snap = Camera_Snapshot();
    EXPECT_FALSE(snap.open);
    EXPECT_FALSE(snap.decoderCreated);
    EXPECT_FALSE(device->isOpen());
    ASSERT_FALSE(log->entries().empty());
    EXPECT_EQ(log->entries().back().op, "close");
    // The camera was programmed, then the close sequence ran: stop streaming, state word 0.
    const auto writes = entries("write");
    // Guards the index size() - 2 below, which would wrap with fewer than two writes.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].reg, 6u);
    EXPECT_EQ(writes.back().reg, 23u);
    int outLen = 0;
    unsigned char buffer[4];
    EXPECT_EQ(Read_CameraFrame(buffer, sizeof buffer, &outLen), 1);
    // A later open creates the decoder as always.
    EXPECT_EQ(Open_Camera(), 0);
    EXPECT_TRUE(Camera_Snapshot().decoderCreated);
}

TEST_F(CameraLink, FailedIdentityLeavesZerosAndEmptyTexts) {
    device->faults().identityFails = true;
    openCamera();
    EXPECT_EQ(get(20), 0u);
    EXPECT_EQ(get(26), 0u);
    EXPECT_EQ(get(43), 0u);
    unsigned len = 0;
    EXPECT_EQ(Get_CameraProperty(22, nullptr, 0, &len), 0);
    // An empty wide text still needs its terminator, one 16-bit unit; the narrow one further down
    // needs a single byte.
    EXPECT_EQ(len, 2u);
    char narrow[8];
    EXPECT_EQ(Get_CameraProperty(21, narrow, sizeof narrow, &len), 0);
    EXPECT_EQ(len, 1u);
    EXPECT_STREQ(narrow, "");
}

TEST_F(CameraLink, FailedProgrammingIsIgnored) {
    // Registers 1 and 4 are plain writes, while 13 and 25 are the selectors of the two table
    // uploads, so both kinds of refusal are covered in one open.
    device->faults().refusedWrites = {1, 4, 13, 25};
    device->faults().refusedReads = {33, 34};
    ASSERT_EQ(Open_Camera(), 0);
    // Words hold their values as if sent; the sensor size stayed 0, so nothing fits.
    EXPECT_EQ(get(1), 1u);
    EXPECT_EQ(get(10), 75u);
    EXPECT_EQ(get(36), 0u);
    EXPECT_EQ(get(35), 0u);
    // With a sensor width of 0 even 640 is too large, and no resolution code fits either, so both
    // calls give 5.
    EXPECT_EQ(Set_CameraProperty(31, 640, 4), 5);
    EXPECT_EQ(Set_CameraProperty(30, 1, 4), 5);
}

// --- Sensor size and the largest resolution ------------------------------------------------------

struct SensorCase {
    std::uint16_t w, h;
    // The resolution code expected from property 35; 0 means that not even the smallest resolution
    // fits.
    unsigned largest;
};

class SensorSizes : public LinkFixture, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(SensorSizes, LargestResolutionStopsAtTheFirstThatDoesNotFit) {
    sim::Config config;
    config.sensorWidth = GetParam().w;
    config.sensorHeight = GetParam().h;
    // The configured camera must be in place before the open, because that is when the sensor size
    // is read.
    makeCamera(config);
    openCamera();
    EXPECT_EQ(get(35), GetParam().largest);
    EXPECT_EQ(get(36), GetParam().w);
    EXPECT_EQ(get(37), GetParam().h);
}

// The sizes sit on the edges. 1280 × 1024 reaches code 10, and taking the height down to 960 gives
// 9. 1600 × 1199 is one row short of code 11, which is 1600 × 1200, and so stays at 10.
INSTANTIATE_TEST_SUITE_P(CameraLink, SensorSizes,
                         ::testing::Values(SensorCase{1280, 1024, 10}, SensorCase{1280, 960, 9},
                                           SensorCase{640, 480, 6}, SensorCase{2560, 1920, 13},
                                           SensorCase{100, 100, 0}, SensorCase{1600, 1199, 10}));

// --- Field properties ----------------------------------------------------------------------------

struct FieldCase {
    unsigned id;
    unsigned defaultValue;
    // Property ids and register numbers are separate numberings: property 3 mirrors to register
    // 32, property 46 to register 2.
    unsigned reg;
};

class FieldProperties : public LinkFixture, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldProperties, SetStoresAndMirrorsToTheRegister) {
    const FieldCase& c = GetParam();
    openCamera();
    if (c.defaultValue != ~0u) {
        EXPECT_EQ(get(c.id), c.defaultValue);
    }
    // Only the low 16 bits count.
    EXPECT_EQ(Set_CameraProperty(c.id, 0x10000 + 517, 4), 0);
    const auto writes = entries("write");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].reg, c.reg);
    EXPECT_EQ(writes[0].value, 517);
    EXPECT_EQ(device->reg(static_cast<std::uint16_t>(c.reg)), 517);
    EXPECT_EQ(get(c.id), 517u);
}

TEST_P(FieldProperties, RefusedWriteStillUpdatesTheWord) {
    const FieldCase& c = GetParam();
    openCamera();
    device->faults().refusedWrites = {static_cast<std::uint16_t>(c.reg)};
    // The result is still 0: for these properties a caller cannot tell from the code that the
    // device refused the write. Only the log entry shows it.
    EXPECT_EQ(Set_CameraProperty(c.id, 33, 4), 0);
    EXPECT_EQ(entries("write").at(0).ok, std::optional<bool>(false));
    if (c.defaultValue != ~0u) {  // a live property reads the register, which kept its value
        EXPECT_EQ(get(c.id), 33u);
    }
}

// Live-read properties (6, 29) are checked through their register separately; ~0 skips the
// default check for them.
INSTANTIATE_TEST_SUITE_P(
    CameraLink, FieldProperties,
    ::testing::Values(FieldCase{1, 1, 1}, FieldCase{2, 0, 31}, FieldCase{3, 0, 32},
                      FieldCase{5, 0, 48}, FieldCase{6, ~0u, 4}, FieldCase{7, 125, 5},
                      FieldCase{11, 125, 7}, FieldCase{12, 1, 9}, FieldCase{17, 0, 15},
                      FieldCase{18, 0, 17}, FieldCase{19, 0, 18}, FieldCase{23, 0, 19},
                      FieldCase{24, 0, 20}, FieldCase{29, ~0u, 26}, FieldCase{38, 125, 35},
                      FieldCase{41, 125, 36}, FieldCase{46, 1, 2}),
    [](const auto& info) { return "Property" + std::to_string(info.param.id); });

// --- Live properties
// ------------------------------------------------------------------------------

struct LiveCase {
    unsigned id;
    unsigned reg;
};

class LiveProperties : public LinkFixture, public ::testing::WithParamInterface<LiveCase> {};

// Writes a register directly, as the camera itself might change it.
void pokeRegister(sim::CameraDevice& device, std::uint16_t reg, std::uint16_t value) {
    // The same layout as requestHeader builds: 1 for a write, 0x60, the value, the register.
    // Writing 0x1234 to register 42 gives 01 00 60 00 34 12 2A 00.
    const std::uint8_t request[8] = {1,
                                     0,
                                     0x60,
                                     0,
                                     static_cast<std::uint8_t>(value & 0xFF),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(reg & 0xFF),
                                     static_cast<std::uint8_t>(reg >> 8)};
    std::uint32_t returned = 0;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(device.control(platform::kIoctlRegister, request, {}, returned));
}

TEST_P(LiveProperties, GetReadsTheRegisterFromTheDevice) {
    const LiveCase& c = GetParam();
    openCamera();
    pokeRegister(*device, static_cast<std::uint16_t>(c.reg), 0x1234);
    log->clear();
    // The link never set this value itself, so getting it back shows that the read went to the
    // device and not to a stored word.
    EXPECT_EQ(get(c.id), 0x1234u);
    const auto reads = entries("read");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].reg, c.reg);
}

TEST_P(LiveProperties, RefusedReadGivesZeroAndSuccess) {
    const LiveCase& c = GetParam();
    openCamera();
    pokeRegister(*device, static_cast<std::uint16_t>(c.reg), 0x1234);
    device->faults().refusedReads = {static_cast<std::uint16_t>(c.reg)};
    // The filler makes the zeros below meaningful: they must have been written by the call, over
    // all four bytes.
    unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    unsigned len = 0;
    // A refused live read counts as success with value 0 and a full length, unlike a refused raw
    // read, which returns 1 and leaves the length alone.
    EXPECT_EQ(Get_CameraProperty(c.id, buffer, 4, &len), 0);
    EXPECT_EQ(len, 4u);
    for (unsigned char b : buffer) {
        EXPECT_EQ(b, 0);
    }
}

// Properties 6 and 29 are also in the field cases above: a set writes the same register, 4 or 26,
// that a get reads back.
INSTANTIATE_TEST_SUITE_P(CameraLink, LiveProperties,
                         ::testing::Values(LiveCase{6, 4}, LiveCase{15, 42}, LiveCase{16, 14},
                                           LiveCase{29, 26}, LiveCase{42, 37}, LiveCase{44, 8},
                                           LiveCase{45, 16}),
                         [](const auto& info) {
                             return "Property" + std::to_string(info.param.id);
                         });

// --- Directions that are not supported ----------------------------------------------------------

TEST_F(CameraLink, UnsupportedDirectionsAndIds) {
    openCamera();
    unsigned char buffer[4];
    unsigned len = 0;
    // Ids such as 16 and 20 can be read but not set. 0, 49 and 127 are no properties, 128 and 255
    // lie between the property table and the raw ids 256 to 511, and 512 is the first id past
    // them.
    for (unsigned id : {16u, 20u, 21u, 22u, 26u, 27u, 28u,  35u,  36u,  37u,  39u,  40u,
                        43u, 44u, 45u, 48u, 0u,  49u, 127u, 128u, 255u, 512u, 1000u}) {
        EXPECT_EQ(Set_CameraProperty(id, 1, 4), 3) << "set " << id;
    }
    // 70000 does not fit in 16 bits, so it also covers an id that would turn into another one,
    // 4464, if it were narrowed.
    for (unsigned id : {0u, 49u, 100u, 127u, 128u, 255u, 512u, 70000u}) {
        EXPECT_EQ(Get_CameraProperty(id, buffer, 4, &len), 3) << "get " << id;
    }
    EXPECT_TRUE(entries("write").empty());
}

// --- Properties with procedures -----------------------------------------------------------------

TEST_F(CameraLink, PixelFormatAcceptsOnlyTheFourFormats) {
    openCamera();
    EXPECT_EQ(get(13), 4u);
    for (int format : {2, 4, 6, 11}) {
        EXPECT_EQ(Set_CameraProperty(13, format, 4), 0);
        EXPECT_EQ(get(13), static_cast<unsigned>(format));
    }
    // The loop above ended with 11, so each refusal must leave 11 in place. 0x10007 has 7 in its
    // low word, which is no accepted format either.
    for (int format : {0, 1, 3, 5, 7, 12, 0x10007}) {
        EXPECT_EQ(Set_CameraProperty(13, format, 4), 5) << format;
        EXPECT_EQ(get(13), 11u);
    }
    // The format is a setting of the link alone; changing it sends the camera no register write.
    EXPECT_TRUE(entries("write").empty());
}

TEST_F(CameraLink, QualityIsClampedAndUploaded) {
    openCamera();
    EXPECT_EQ(Set_CameraProperty(10, 150, 4), 0);
    EXPECT_EQ(get(10), 100u);
    const auto uploads = entries("upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].sel, 25u);
    // Quality 150 was clamped to 100, where each entry of the tables is 1.
    for (std::uint16_t v : device->quantTables()) {
        ASSERT_EQ(v, 1);
    }
    device->faults().refusedWrites = {25};
    // An upload reports the refusal, unlike the field properties, yet the new quality is stored
    // all the same.
    EXPECT_EQ(Set_CameraProperty(10, 50, 4), 1);
    EXPECT_EQ(get(10), 50u);
}

TEST_F(CameraLink, ToneCurveWordsAreClampedAndUploaded) {
    openCamera();
    EXPECT_EQ(Set_CameraProperty(4, 300, 4), 0);
    EXPECT_EQ(get(4), 255u);
    EXPECT_EQ(Set_CameraProperty(14, 300, 4), 0);
    EXPECT_EQ(get(14), 255u);
    // Each of the two sets uploads the whole curve again, built from both words as they stand at
    // that moment.
    EXPECT_EQ(entries("upload").size(), 2u);
    EXPECT_EQ(device->toneCurve(), makeToneCurve(255, 255));
    device->faults().refusedWrites = {13};
    // As with the quality, the refused upload gives 1 but the word has already changed to 0.
    EXPECT_EQ(Set_CameraProperty(14, 0, 4), 1);
    EXPECT_EQ(get(14), 0u);
}

TEST_F(CameraLink, Property15WritesRegister42WithoutStoring) {
    openCamera();
    EXPECT_EQ(Set_CameraProperty(15, 77, 4), 0);
    const auto writes = entries("write");
    // One write and nothing else: the value goes straight to register 42.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].reg, 42u);
    EXPECT_EQ(get(15), 77u);  // read live from the register
}

TEST_F(CameraLink, StateWordMirrorsToRegister23) {
    openCamera();
    EXPECT_EQ(get(25), 0u);
    EXPECT_EQ(Set_CameraProperty(25, 1, 4), 0);
    EXPECT_EQ(get(25), 1u);
    EXPECT_EQ(device->reg(23), 1);
}

TEST_F(CameraLink, Property42IsGatedByWord0) {
    openCamera();
    // Property 1 is at its default of 1 here, which blocks the set with 7 before anything is sent.
    // Once it is 0, the same set goes through to register 37.
    EXPECT_EQ(Set_CameraProperty(42, 9, 4), 7);
    EXPECT_TRUE(entries("write").empty());
    ASSERT_EQ(Set_CameraProperty(1, 0, 4), 0);
    // Setting property 1 wrote a register itself; without this the count below would be 2.
    log->clear();
    EXPECT_EQ(Set_CameraProperty(42, 9, 4), 0);
    ASSERT_EQ(entries("write").size(), 1u);
    EXPECT_EQ(entries("write")[0].reg, 37u);
    EXPECT_EQ(get(42), 9u);
}

TEST_F(CameraLink, CompressedFlagIsStoredWithoutARequest) {
    openCamera();
    EXPECT_EQ(Set_CameraProperty(9, 1, 4), 0);
    EXPECT_EQ(get(9), 1u);
    // Neither the set nor the get may reach the device, so the whole log is checked and not just
    // the writes.
    EXPECT_TRUE(log->entries().empty());
}

// --- Window
// ----------------------------------------------------------------------------------------

TEST_F(CameraLink, WindowDimensionsAreCheckedAgainstTheSensor) {
    openCamera();
    EXPECT_EQ(get(30), 1u);
    // Each dimension is tried one past the sensor's 1280 × 1024; the exact size is accepted
    // further down, so the limit is inclusive.
    EXPECT_EQ(Set_CameraProperty(31, 1281, 4), 5);
    EXPECT_EQ(Set_CameraProperty(32, 1025, 4), 5);
    EXPECT_EQ(Set_CameraProperty(33, 1281, 4), 5);
    EXPECT_EQ(Set_CameraProperty(34, 1025, 4), 5);
    EXPECT_EQ(get(30), 1u);
    EXPECT_EQ(Set_CameraProperty(31, 1280, 4), 0);
    // The window is now 1280 wide but still has its old height, which matches no resolution code,
    // and 255 stands for that.
    EXPECT_EQ(get(30), 255u);
    EXPECT_EQ(Set_CameraProperty(32, 1024, 4), 0);
    EXPECT_EQ(Set_CameraProperty(33, 640, 4), 0);
    EXPECT_EQ(Set_CameraProperty(34, 480, 4), 0);
    // Properties 31 and 32, the window, go to registers 29 and 30; properties 33 and 34, the
    // output size, go to 27 and 28.
    EXPECT_EQ(device->reg(29), 1280);
    EXPECT_EQ(device->reg(30), 1024);
    EXPECT_EQ(device->reg(27), 640);
    EXPECT_EQ(device->reg(28), 480);
}

TEST_F(CameraLink, WindowWhileStreaming) {
    openCamera();
    startStream(2, false);
    log->clear();
    // While streaming, property 31 is turned down with 7 and keeps its 640. Properties 32 to 34
    // also return 7 but still store and send their values, hence the three writes counted below.
    EXPECT_EQ(Set_CameraProperty(31, 320, 4), 7);
    EXPECT_EQ(get(31), 640u);
    EXPECT_TRUE(entries("write").empty());
    EXPECT_EQ(Set_CameraProperty(32, 240, 4), 7);
    EXPECT_EQ(get(32), 240u);
    EXPECT_EQ(Set_CameraProperty(33, 320, 4), 7);
    EXPECT_EQ(get(33), 320u);
    EXPECT_EQ(Set_CameraProperty(34, 240, 4), 7);
    EXPECT_EQ(get(34), 240u);
    EXPECT_EQ(entries("write").size(), 3u);
    EXPECT_EQ(Set_CameraProperty(30, 6, 4), 7);
    EXPECT_EQ(Set_CameraProperty(47, 1, 4), 7);
}

TEST_F(CameraLink, SelectResolutionByCode) {
    openCamera();
    // Puts the scale at 1 first, so that the output size equals the window in the checks that
    // follow.
    ASSERT_EQ(Set_CameraProperty(47, 1, 4), 0);
    log->clear();
    EXPECT_EQ(Set_CameraProperty(30, 6, 4), 0);
    EXPECT_EQ(get(31), 640u);
    EXPECT_EQ(get(32), 480u);
    EXPECT_EQ(get(33), 640u);
    EXPECT_EQ(get(34), 480u);
    EXPECT_EQ(get(47), 1u);
    EXPECT_EQ(get(30), 6u);
    const auto writes = entries("write");
    ASSERT_EQ(writes.size(), 4u);
    // The window registers 29 and 30 come before the output registers 27 and 28, each pair width
    // first.
    const unsigned order[] = {29, 30, 27, 28};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].reg, order[i]);
    }
    EXPECT_EQ(Set_CameraProperty(30, 11, 4), 5);  // 1600 × 1200 does not fit 1280 × 1024
    // 0 means no resolution in the answer of property 35 and cannot be selected; 14 is one above
    // 13, the code a 2560 × 1920 sensor reports.
    EXPECT_EQ(Set_CameraProperty(30, 0, 4), 5);
    EXPECT_EQ(Set_CameraProperty(30, 14, 4), 5);
    EXPECT_EQ(get(31), 640u);
}

TEST_F(CameraLink, ScaleTheWindow) {
    openCamera();
    ASSERT_EQ(Set_CameraProperty(30, 6, 4), 0);
    log->clear();
    // Scale 2 doubles the 640 × 480 window to an output of 1280 × 960, which still fits the 1280 ×
    // 1024 sensor; scale 3 would need 1920 × 1440.
    EXPECT_EQ(Set_CameraProperty(47, 2, 4), 0);
    EXPECT_EQ(get(33), 1280u);
    EXPECT_EQ(get(34), 960u);
    EXPECT_EQ(get(47), 2u);
    // The whole window goes out, window before output, width before height.
    const auto writes = entries("write");
    ASSERT_EQ(writes.size(), 4u);
    const unsigned order[4][2] = {{29, 640}, {30, 480}, {27, 1280}, {28, 960}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].reg, order[i][0]) << i;
        EXPECT_EQ(writes[i].value, order[i][1]) << i;
    }
    EXPECT_EQ(Set_CameraProperty(47, 0, 4), 5);
    EXPECT_EQ(Set_CameraProperty(47, 3, 4), 5);
    EXPECT_EQ(get(47), 2u);
}

// --- Buffers and identity -----------------------------------------------------------------------

TEST_F(CameraLink, GetClearsTheBufferAndReportsItsSize) {
    openCamera();
    unsigned char buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    unsigned len = 0;
    EXPECT_EQ(Get_CameraProperty(7, buffer, 8, &len), 0);
    // For a table property the length is the size of the buffer, 8, and not the two bytes of the
    // value; the rest is zeroed.
    EXPECT_EQ(len, 8u);
    const unsigned char expected[8] = {125, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    // The length pointer is optional.
    EXPECT_EQ(Get_CameraProperty(7, buffer, 4, nullptr), 0);
}

TEST_F(CameraLink, ABufferTooSmallForTheValueIsRefused) {
    openCamera();
    unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    unsigned len = 99;
    // Two bytes are too few for property 48, and one byte is too few for the 16-bit value of
    // property 7. Both are refused with 8, leaving the length and the second byte as they were.
    EXPECT_EQ(Get_CameraProperty(48, buffer, 2, &len), 8);
    EXPECT_EQ(len, 99u);
    EXPECT_EQ(Get_CameraProperty(7, buffer, 1, &len), 8);
    EXPECT_EQ(buffer[1], 0xAA);
}

TEST_F(CameraLink, IdentityWordsAndTexts) {
    sim::Config config;
    config.identityWords = {0x0103, 0x0312, 0x0417};
    config.model = u"Model \u00e9";  // one character outside ASCII
    config.serial = u"SN-42";
    config.firmware = u"FW 1.0";
    makeCamera(config);
    openCamera();
    // The three configured words come back as properties 43, 20 and 26, in that order.
    EXPECT_EQ(get(43), 0x0103u);
    EXPECT_EQ(get(20), 0x0312u);
    EXPECT_EQ(get(26), 0x0417u);

    unsigned len = 0;
    // Size 0 asks for the size needed.
    EXPECT_EQ(Get_CameraProperty(28, nullptr, 0, &len), 0);
    // SN-42 has five characters; with the terminator that is six 16-bit units, or 12 bytes.
    // Property 27 gives the same text in narrow form, 6 bytes.
    EXPECT_EQ(len, 12u);
    EXPECT_EQ(Get_CameraProperty(27, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 6u);
    // The narrow text is UTF-8: the size needed counts its bytes, and a buffer of that size
    // takes the text.
    EXPECT_EQ(Get_CameraProperty(21, nullptr, 0, &len), 0);
    // Six plain characters, two bytes for the accented one and the terminator make 9.
    EXPECT_EQ(len, 9u);
    std::vector<char> sized(len);
    EXPECT_EQ(Get_CameraProperty(21, sized.data(), len, &len), 0);
    EXPECT_STREQ(sized.data(), "Model \xc3\xa9");
    // Null buffer with a size.
    EXPECT_EQ(Get_CameraProperty(27, nullptr, 8, &len), 1);

    char narrow[32];
    EXPECT_EQ(Get_CameraProperty(27, narrow, sizeof narrow, &len), 0);
    EXPECT_STREQ(narrow, "SN-42");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(Get_CameraProperty(21, narrow, sizeof narrow, &len), 0);
    EXPECT_STREQ(narrow, "Model \xc3\xa9");
    EXPECT_EQ(len, 9u);
    // A narrow text that does not fit fails as a whole, whereas the wide one below is cut to the
    // buffer.
    EXPECT_EQ(Get_CameraProperty(39, narrow, 3, &len), 1);  // too small for the conversion

    char16_t wide[16];
    EXPECT_EQ(Get_CameraProperty(40, wide, sizeof wide, &len), 0);
    EXPECT_EQ(std::u16string(wide), u"FW 1.0");
    // The length is what the text takes, seven units of two bytes, not the 32 bytes offered.
    EXPECT_EQ(len, 14u);
    // A short buffer keeps its last unit zero.
    std::memset(wide, 0xAA, sizeof wide);
    // Eight bytes hold four units: three characters and the terminating zero.
    EXPECT_EQ(Get_CameraProperty(40, wide, 8, &len), 0);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"FW ") + char16_t(0));
    EXPECT_EQ(wide[4], 0xAAAA);  // nothing past the size
    // One byte cannot hold a whole unit, so no character is stored and that byte is cleared.
    EXPECT_EQ(Get_CameraProperty(22, wide, 1, &len), 0);
    EXPECT_EQ(wide[0] & 0xFF, 0);
}

// --- Raw properties
// -------------------------------------------------------------------------------

TEST_F(CameraLink, RawWritesCarryTheValueInTheHeaderOrBehindIt) {
    openCamera();
    struct Case {
        unsigned size;
        std::size_t requestBytes;
    };
    // Size 2 is the last that travels in the header and size 3 the first whose bytes follow it, so
    // both sides of the switch are tried.
    for (const Case c : {Case{0, 8}, Case{1, 8}, Case{2, 8}, Case{3, 11}, Case{4, 12}}) {
        log->clear();
        EXPECT_EQ(Set_CameraProperty(300, 0x12345678, c.size), 0) << c.size;
        const auto writes = entries("raw_write");
        ASSERT_EQ(writes.size(), 1u) << c.size;
        EXPECT_EQ(writes[0].id, 300u);
        // Sizes 0 and 1 still send 16 bits, because the header has a whole word for the value;
        // size 3 drops only the top byte.
        const long expected = c.size <= 2 ? 0x5678 : (c.size == 3 ? 0x345678 : 0x12345678);
        EXPECT_EQ(writes[0].value, expected) << c.size;
    }
    log->clear();
    // A size of 5 exceeds the four bytes of the value and is refused before any request is made.
    EXPECT_EQ(Set_CameraProperty(300, 1, 5), 5);
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(CameraLink, RefusedRawRequestsFail) {
    openCamera();
    device->faults().refusedWrites = {300};
    device->faults().refusedReads = {300};
    // Sizes 0 and 2 take the header path and 3 and 4 the path with appended bytes; both must pass
    // the refusal on.
    for (unsigned size : {0u, 2u, 3u, 4u}) {
        EXPECT_EQ(Set_CameraProperty(300, 0x01020304, size), 1) << size;
    }
    EXPECT_EQ(device->rawProperty(300), 0u);
    unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    unsigned len = 99;
    EXPECT_EQ(Get_CameraProperty(300, buffer, 4, &len), 1);
    // The length is written only after a successful request, so the caller's 99 survives.
    EXPECT_EQ(len, 99u);
    for (unsigned char b : buffer) {
        EXPECT_EQ(b, 0);  // cleared before the request
    }
    // Refused requests are logged as well, which shows that each call reached the device and was
    // not stopped earlier.
    EXPECT_EQ(entries("raw_write").size(), 4u);
    EXPECT_EQ(entries("raw_read").size(), 1u);
    // Another raw id is not affected.
    EXPECT_EQ(Set_CameraProperty(301, 7, 4), 0);
    EXPECT_EQ(Get_CameraProperty(301, buffer, 4, &len), 0);
    EXPECT_EQ(buffer[0], 7);
}

TEST_F(CameraLink, RawReadPassesTheDriversCount) {
    openCamera();
    ASSERT_EQ(Set_CameraProperty(511, 0x0A0B0C0D, 4), 0);
    unsigned char buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    unsigned len = 0;
    EXPECT_EQ(Get_CameraProperty(511, buffer, 8, &len), 0);
    // A raw read reports the driver's count, 4, and not the buffer's size as the table properties
    // do.
    EXPECT_EQ(len, 4u);
    // The value arrives low byte first, and the last four bytes are zero because the buffer is
    // cleared before the request.
    const unsigned char expected[8] = {0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    // 256 is the first raw id and 511, used above, the last, so both ends of the range are shown
    // to reach the driver.
    EXPECT_EQ(Get_CameraProperty(256, buffer, 4, &len), 0);
    EXPECT_EQ(entries("raw_read").size(), 2u);
}

}  // namespace
}  // namespace korvane

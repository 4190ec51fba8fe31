// The camera link's request I/O: register reads and writes, table uploads and raw property
// requests, in the 8-byte request format of the driver's register control code.

#include <algorithm>
#include <cstring>

#include "camera/camera_properties.h"
#include "camera/camera_registers.h"
#include "camera/camera_tables.h"
#include "camera/link_state.h"

namespace korvane::link {

using namespace camera;

// Each request to the camera starts as the eight bytes of requestHeader, goes through sendControl
// to the device held in the shared link state, and ends as a result code. Values of up to two
// bytes travel inside the header; tables and wider raw values follow it from byte 8. The table
// uploads take their parameters from the mode record, so its words must be set before an upload is
// called.
void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writing 640 to register 29 gives the bytes 01 00 60 00 80 02 1D 00.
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
    // Cleared first so that no stale count is left when there is no device to ask.
    returned = 0;
    platform::Device* device = state().device.get();
    return device != nullptr && device->control(platform::kIoctlRegister, in, out, returned);
}

int writeRegister(std::uint16_t value, std::uint16_t reg) {
    const auto header = requestHeader(true, value, reg);
    std::uint32_t returned = 0;
    return sendControl(header, {}, returned) ? kDone : kFailed;
}

int readRegister(std::uint16_t reg, std::uint8_t* dst) {
    dst[0] = dst[1] = 0;
    const auto header = requestHeader(false, 0, reg);
    std::array<std::uint8_t, 2> value{};
    std::uint32_t returned = 0;
    if (!sendControl(header, value, returned)) {
        return kFailed;
    }
    // The count comes from the driver, so it is capped at the two bytes dst has room for; a
    // one-byte answer leaves dst[1] zero.
    std::memcpy(dst, value.data(), std::min<std::uint32_t>(returned, 2));
    return kDone;
}

namespace {

int uploadTable(std::uint16_t selector, const std::uint8_t* payload) {
    std::array<std::uint8_t, 264> request{};
    const auto header = requestHeader(true, 0, selector);
    std::copy(header.begin(), header.end(), request.begin());
    // Copies 256 bytes unconditionally, so the payload must be at least that long; with the header
    // it fills the request exactly.
    std::memcpy(request.data() + 8, payload, 256);
    std::uint32_t returned = 0;
    return sendControl(request, {}, returned) ? kDone : kFailed;
}

}  // namespace

int uploadToneCurve() {
    const auto curve = makeToneCurve(word(ModeRecord::kToneLift), word(ModeRecord::kToneBlend));
    return uploadTable(kTableToneCurve, curve.data());
}

int uploadQuantTables() {
    const auto tables = makeQuantTables(word(ModeRecord::kQuality));
    std::array<std::uint8_t, 256> payload{};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // Word i goes to bytes 2i and 2i + 1, low byte first, so the payload has room for 128
        // words.
        putU16(&payload[2 * i], tables[i]);
    }
    return uploadTable(kTableQuant, payload.data());
}

int readRawProperty(unsigned id, std::uint8_t* bytes, unsigned size, unsigned* out_len) {
    // A null buffer is accepted with size 0: the request is then sent with an empty output.
    if (bytes == nullptr && size != 0) {
        return kFailed;
    }
    if (size != 0) {
        // Cleared before the request, so a refused read leaves zeros and a short answer has zeros
        // behind it.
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

int writeRawProperty(unsigned id, std::int32_t value, unsigned size) {
    const auto reg = static_cast<std::uint16_t>(id);
    std::uint32_t returned = 0;
    // Sizes 0, 1 and 2 send the same request, with the low 16 bits whole: 0x12345678 goes out as
    // 0x5678 even for size 1.
    if (size <= 2) {
        const auto header = requestHeader(true, static_cast<std::uint16_t>(value & 0xFFFF), reg);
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
        // Size 3 with 0x12345678 appends 78 56 34, and 11 bytes are sent.
        request[8 + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    return sendControl(std::span<const std::uint8_t>(request.data(), 8 + size), {}, returned)
               ? kDone
               : kFailed;
}

}  // namespace korvane::link

// The simulated camera device: registers, uploads, identity, frames; and the in-process bus.
#include "sim/camera_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/jpeg_encoder.h"

namespace korvane::sim {

namespace {

// The 8-byte request header: four little-endian 16-bit words.
constexpr std::uint16_t kDirectionRead = 0;
constexpr std::uint16_t kDirectionWrite = 1;
constexpr std::uint16_t kKindWrite = 0x60;
constexpr std::uint16_t kKindRead = 0x61;
constexpr std::size_t kHeaderSize = 8;
// An upload is the header plus a 256-byte table, 264 bytes in all; this exact length is what tells
// it from a plain register write, which carries the same direction and kind.
constexpr std::size_t kUploadSize = kHeaderSize + 256;
constexpr std::uint16_t kSelectorToneCurve = 13;
constexpr std::uint16_t kSelectorQuant = 25;
constexpr std::uint16_t kRawFirst = 256;
constexpr std::uint16_t kRawLast = 511;
// A raw property is 32 bits wide, so at most four data bytes follow the header of a raw write or
// come back from a raw read.
constexpr std::size_t kRawMaxBytes = 4;

constexpr std::uint16_t kRegCommand = 7;
constexpr std::uint16_t kRegStreaming = 6;
constexpr std::uint16_t kRegTransfer = 10;
constexpr std::uint16_t kRegParamB = 4;
constexpr std::uint16_t kRegParamA = 26;
constexpr std::uint16_t kRegWindowWidth = 29;
constexpr std::uint16_t kRegWindowHeight = 30;
constexpr std::uint16_t kRegSensorWidth = 33;
constexpr std::uint16_t kRegSensorHeight = 34;
// A mask rather than a whole register value: read() tests this bit alone, so other bits set in
// register 10 do not change the transfer.
constexpr std::uint16_t kTransferCompressed = 16;

// Index counts 16-bit words, not bytes: index 3 reads bytes 6 and 7, low byte first. There is no
// bounds check, so the caller must have made sure that 2 * index + 2 bytes exist.
std::uint16_t word(std::span<const std::uint8_t> in, std::size_t index) {
    return static_cast<std::uint16_t>(in[2 * index] | (in[2 * index + 1] << 8));
}

bool contains(const std::vector<std::uint16_t>& list, std::uint16_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Both ends are included. A true result is also what makes id - kRawFirst a valid index into the
// 256-entry raw array.
bool isRaw(std::uint16_t id) {
    return id >= kRawFirst && id <= kRawLast;
}

// Writes just the characters, low byte first, and relies on the caller having zeroed the field:
// the terminator and the padding are whatever was there before. A text over 255 units is cut so
// that the last unit stays free for the terminator.
void putText(std::span<std::uint8_t> out, std::size_t offset, const std::u16string& text) {
    // 256 UTF-16 units including the terminator; the rest of the field stays zero.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    for (std::size_t i = 0; i < n; ++i) {
        out[offset + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[offset + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

void putWord(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
    out[offset] = static_cast<std::uint8_t>(value & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Damages the entropy-coded data of a JPEG while keeping every marker segment intact: roughly
// one byte in 97 after the scan header is changed, never into or out of a 0xFF (so no marker is
// created or destroyed and byte stuffing stays valid).
void corruptEntropyData(std::vector<std::uint8_t>& jpeg, std::uint64_t frame) {
    // Walks the marker segments to find the scan header. A segment's length counts its own two
    // bytes but not the two marker bytes, hence the step of 2 + length.
    std::size_t pos = 2;  // after SOI
    std::size_t start = 0;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        const std::size_t length = static_cast<std::size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
        if (marker == 0xDA) {
            start = pos + 2 + length;
            break;
        }
        pos += 2 + length;
    }
    // Zero means that no scan header was found; a scan with no data ahead of the two end bytes is
    // left alone as well.
    if (start == 0 || start + 2 >= jpeg.size()) {
        return;
    }
    const std::size_t end = jpeg.size() - 2;  // keep EOI
    // The frame number shifts the pattern, so consecutive frames are damaged at different places:
    // frame 100 begins at start + 4, since 100 % 97 is 3, and goes on at start + 101. The extra 1
    // keeps jpeg[i - 1] inside the scan data.
    for (std::size_t i = start + 1 + frame % 97; i < end; i += 97) {
        // A byte that follows 0xFF is either a stuffed zero or a marker code, so changing it would
        // alter the marker structure; both bytes of such a pair are skipped.
        if (jpeg[i] == 0xFF || jpeg[i - 1] == 0xFF) {
            continue;
        }
        // The XOR changes any byte, but it turns 0xA5 into 0xFF, which a decoder would take for
        // the start of a marker; that one result is replaced by zero.
        std::uint8_t damaged = jpeg[i] ^ 0x5A;
        if (damaged == 0xFF) {
            damaged = 0x00;
        }
        jpeg[i] = damaged;
    }
}

}  // namespace

// All state of the device, shared by the request handlers and the frame path. The clock, log,
// module and source are referenced but not owned, so they must outlive their use here.
struct CameraDevice::Impl {
    Impl(Config c, platform::Clock& clk, RequestLog* l) : config(std::move(c)), clock(clk), log(l) {
        // Written as a negated range test so that NaN, for which each comparison is false, also
        // falls back to 30. The frame timing divides by this value, so it must stay positive.
        if (!(config.fps > 0.0 && config.fps <= 1000.0)) {
            config.fps = 30.0;
        }
        // The identity curve (entry i holds i) applies until the first tone upload.
        for (std::size_t i = 0; i < tone.size(); ++i) {
            tone[i] = static_cast<std::uint8_t>(i);
        }
        // The view every frame starts from. Reads work on a copy of it, so what a module changes
        // for one frame does not build up in the next.
        baseView.sensorWidth = config.sensorWidth;
        baseView.sensorHeight = config.sensorHeight;
        baseView.seed = config.seed;
        baseView.subject = config.subject;
    }

    Config config;
    platform::Clock& clock;
    RequestLog* log;
    ControlModule* module = nullptr;
    FrameSource* source = nullptr;

    bool open = false;
    std::array<std::uint16_t, 256> regs{};
    std::array<std::uint32_t, kRawLast - kRawFirst + 1> raw{};
    std::array<std::uint8_t, 256> tone{};
    std::array<std::uint16_t, 128> quant = kAnnexKQuantZigzag;  // until the first upload

    // Streaming: frame k of the stream is due at streamStart + k / fps.
    bool streaming = false;
    platform::Clock::Duration streamStart{0};
    // The lowest frame number the next read may deliver. It moves past each frame handed out, so
    // no frame is delivered twice within one stream.
    std::uint64_t nextFrame = 0;
    // Empty until a read succeeds; stopping or restarting the stream does not clear it.
    std::optional<std::uint64_t> lastFrame;

    View baseView;
    SceneRenderer renderer;
    // Kept between reads so that its storage can be reused while the window size stays the same.
    std::vector<std::uint8_t> picture;  // the YUY2 frame being delivered

    void record(LogEntry entry) {
        if (log != nullptr) {
            log->add(std::move(entry));
        }
    }

    // Computed from the frame number each time instead of by adding up rounded periods, so
    // rounding errors do not accumulate. At 30 fps frames 1, 2 and 3 are due 33333, 66667 and
    // 100000 microseconds after the start.
    platform::Clock::Duration due(std::uint64_t frame) const {
        return streamStart + platform::Clock::Duration(static_cast<std::int64_t>(
                                 std::llround(static_cast<double>(frame) * 1e6 / config.fps)));
    }

    // The frame a read made now delivers, after waiting for it when it is not due yet.
    std::uint64_t awaitFrame() {
        const platform::Clock::Duration now = clock.now();
        std::uint64_t latest = 0;
        // At or before the start, latest stays 0, which also keeps a negative time from being
        // converted to an unsigned number.
        if (now > streamStart) {
            // The product is only an estimate, because due times are rounded; the two loops move
            // it to the newest frame already due. At 30 fps and 33333 microseconds it gives
            // 0.99999, cut to 0, yet frame 1 is due at exactly that time, so the first loop raises
            // it to 1.
            latest = static_cast<std::uint64_t>(static_cast<double>((now - streamStart).count()) *
                                                config.fps / 1e6);
            while (due(latest + 1) <= now) {
                ++latest;
            }
            while (latest > 0 && due(latest) > now) {
                --latest;
            }
        }
        std::uint64_t frame = nextFrame;
        // With nextFrame at 3 and frame 5 the newest due, the read skips to 5 at once; with frame
        // 2 the newest, it sleeps until frame 3 is due.
        if (latest >= nextFrame) {
            frame = latest;  // a late reader gets the newest frame; the ones it missed are gone
        } else {
            clock.sleepUntil(due(frame));
        }
        nextFrame = frame + 1;
        return frame;
    }

    // Returns false without changing anything when the device is closed, the register is on the
    // refused list, or it is one of the two sensor size registers. The index must be below 256,
    // which registerRequest checks.
    bool writeRegister(std::uint16_t r, std::uint16_t value) {
        if (!open || contains(config.faults.refusedWrites, r) || r == kRegSensorWidth ||
            r == kRegSensorHeight) {
            return false;
        }
        regs[r] = value;
        if (r == kRegStreaming) {
            // Switching on starts the frame clock; a further non-zero write keeps it running.
            if (value != 0 && !streaming) {
                streamStart = clock.now();
                nextFrame = 0;
            }
            // The source hears of the switch from on to off only; writing zero to a stream that is
            // already off does not notify it again.
            if (value == 0 && streaming && source != nullptr) {
                source->stopped();
            }
            // Updated last, because both tests above compare the new value with the previous
            // state.
            streaming = value != 0;
        }
        return true;
    }

    std::optional<std::uint16_t> readRegister(std::uint16_t r) const {
        if (!open || contains(config.faults.refusedReads, r)) {
            return std::nullopt;
        }
        // The sensor size is worked out on each read and not kept in regs, so a change to the
        // faults shows at once.
        if (r == kRegSensorWidth || r == kRegSensorHeight) {
            return reportedSensor(r);
        }
        return regs[r];
    }

    // What registers 33 and 34 read: the real sensor's size unless a fault misreports it.
    std::uint16_t reportedSensor(std::uint16_t r) const {
        const Faults& f = config.faults;
        if (r == kRegSensorWidth) {
            return f.reportedSensorWidth != 0 ? f.reportedSensorWidth : config.sensorWidth;
        }
        return f.reportedSensorHeight != 0 ? f.reportedSensorHeight : config.sensorHeight;
    }

    // Runs after the write to register 7 has been stored, so the code is taken from regs. The
    // parameters must already be in registers 26 and 4, and the module's answers overwrite them
    // there.
    void runCommand() {
        const std::uint16_t code = regs[kRegCommand];
        std::uint16_t a = regs[kRegParamA];
        std::uint16_t b = regs[kRegParamB];
        // The module changes a and b in place; these copies let the log show the question beside
        // the answer. Without a module the two are equal.
        const std::uint16_t a0 = a;
        const std::uint16_t b0 = b;
        if (module != nullptr) {
            module->command(code, a, b);
            regs[kRegParamA] = a;
            regs[kRegParamB] = b;
        }
        LogEntry e;
        e.op = "command";
        e.extra = "\"code\":" + std::to_string(code) + ",\"a\":" + std::to_string(a0) +
                  ",\"b\":" + std::to_string(b0) + ",\"answer_a\":" + std::to_string(a) +
                  ",\"answer_b\":" + std::to_string(b);
        record(std::move(e));
    }

    bool registerRequest(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         std::uint32_t& returned);
    bool identityRequest(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         std::uint32_t& returned);
};

bool CameraDevice::Impl::identityRequest(std::span<const std::uint8_t> in,
                                         std::span<std::uint8_t> out, std::uint32_t& returned) {
    LogEntry e;
    e.op = "identity";
    // The request takes no input and needs room for the whole record; a smaller buffer is refused,
    // not partly filled.
    const bool ok =
        open && in.empty() && out.size() >= platform::kIdentitySize && !config.faults.identityFails;
    if (ok) {
        // Inside this block the name hides the record() method, so the logging call has to stay
        // outside it.
        const auto record = out.first(platform::kIdentitySize);
        // Must come before the texts are written: putText leaves the terminators and the unused
        // tails to this fill.
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        putWord(record, 0, config.identityWords[0]);
        putWord(record, 2, config.identityWords[1]);
        // Each text field takes 512 bytes, which fixes the offsets: the model runs from 4 to 515,
        // a word sits at 516, the serial runs from 518 to 1029, and the firmware starts at 1030.
        putText(record, 4, config.model);
        putWord(record, 516, config.identityWords[2]);
        putText(record, 518, config.serial);
        putText(record, 1030, config.firmware);
        returned = static_cast<std::uint32_t>(platform::kIdentitySize);
        e.bytes = returned;
    }
    e.ok = ok;
    record(std::move(e));
    return ok;
}

// Reads the four header words, then tries the request shapes in turn by direction, kind, length
// and number. The shapes do not overlap, and each logs one entry and returns; what matches none of
// them is logged as invalid at the end. A caller relies on returned staying 0 on failure, which
// control() sets up beforehand.
bool CameraDevice::Impl::registerRequest(std::span<const std::uint8_t> in,
                                         std::span<std::uint8_t> out, std::uint32_t& returned) {
    // Has to precede the calls to word(), which do not check their bounds.
    if (in.size() < kHeaderSize) {
        LogEntry e;
        e.op = "invalid";
        e.bytes = static_cast<std::uint32_t>(in.size());
        e.extra = "\"code\":" + std::to_string(platform::kIoctlRegister);
        e.ok = false;
        record(std::move(e));
        return false;
    }
    const std::uint16_t direction = word(in, 0);
    const std::uint16_t kind = word(in, 1);
    const std::uint16_t value = word(in, 2);
    const std::uint16_t number = word(in, 3);
    const std::size_t extraBytes = in.size() - kHeaderSize;
    LogEntry e;

    if (direction == kDirectionRead && kind == kKindRead && extraBytes == 0 && number < 256) {
        e.op = "read";
        e.reg = number;
        // An output buffer under two bytes fails in the same way as a refused register, and the
        // entry then carries no value.
        const auto v = out.size() >= 2 ? readRegister(number) : std::nullopt;
        if (v) {
            putWord(out, 0, *v);
            returned = 2;
            e.value = *v;
        }
        e.ok = v.has_value();
        record(std::move(e));
        return v.has_value();
    }
    if (direction == kDirectionRead && kind == kKindRead && extraBytes == 0 && isRaw(number)) {
        e.op = "raw_read";
        e.id = number;
        const bool ok = open && !out.empty() && !contains(config.faults.refusedReads, number);
        if (ok) {
            const std::uint32_t v = raw[number - kRawFirst];
            // A short buffer receives the low bytes: 0x11223344 read into three bytes gives 44 33
            // 22. The log still records the full value.
            const std::size_t n = std::min(out.size(), kRawMaxBytes);
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
            returned = static_cast<std::uint32_t>(n);
            e.value = v;
            e.bytes = returned;
        }
        e.ok = ok;
        record(std::move(e));
        return ok;
    }
    if (direction == kDirectionWrite && kind == kKindWrite && extraBytes == 0 && number < 256) {
        e.op = "write";
        e.reg = number;
        e.value = value;
        const bool ok = writeRegister(number, value);
        e.ok = ok;
        // Logged before the command runs, so the write entry comes ahead of the command entry. The
        // result is kept in ok because e has been moved from by then.
        record(std::move(e));
        if (ok && number == kRegCommand) {
            runCommand();
        }
        return ok;
    }
    if (direction == kDirectionWrite && kind == kKindWrite && in.size() == kUploadSize &&
        number < 256) {
        e.op = "upload";
        e.sel = number;
        e.bytes = 256;
        // Copied before the checks, so the log holds the payload of a refused upload too.
        e.payload.assign(in.begin() + kHeaderSize, in.end());
        // Selectors share the refused list with the registers: listing 13 refuses both the tone
        // curve upload and a plain write to register 13.
        const bool ok = open && (number == kSelectorToneCurve || number == kSelectorQuant) &&
                        !contains(config.faults.refusedWrites, number);
        if (ok && number == kSelectorToneCurve) {
            std::copy(e.payload.begin(), e.payload.end(), tone.begin());
        } else if (ok) {
            // The 256 bytes are read as 128 little-endian words.
            for (std::size_t i = 0; i < quant.size(); ++i) {
                quant[i] = word(e.payload, i);
            }
        }
        e.ok = ok;
        record(std::move(e));
        return ok;
    }
    if (direction == kDirectionWrite && kind == kKindWrite && isRaw(number) &&
        extraBytes <= kRawMaxBytes) {
        e.op = "raw_write";
        e.id = number;
        std::uint32_t v = value;
        // Without data bytes the header's 16-bit value is stored, widened with zeros. With them
        // the header value is ignored and they form the number, low byte first: 01 02 03 becomes
        // 0x030201. The whole property is replaced, so bytes not sent become zero.
        if (extraBytes > 0) {
            v = 0;
            for (std::size_t i = 0; i < extraBytes; ++i) {
                v |= static_cast<std::uint32_t>(in[kHeaderSize + i]) << (8 * i);
            }
            e.bytes = static_cast<std::uint32_t>(extraBytes);
        }
        e.value = v;
        const bool ok = open && !contains(config.faults.refusedWrites, number);
        if (ok) {
            raw[number - kRawFirst] = v;
        }
        e.ok = ok;
        record(std::move(e));
        return ok;
    }
    // Unknown direction or kind, a register number out of range, or a length that fits no
    // request shape.
    e.op = "invalid";
    e.reg = number;
    e.bytes = static_cast<std::uint32_t>(in.size());
    e.extra = "\"code\":" + std::to_string(platform::kIoctlRegister) +
              ",\"direction\":" + std::to_string(direction) + ",\"kind\":" + std::to_string(kind);
    e.ok = false;
    record(std::move(e));
    return false;
}

CameraDevice::CameraDevice(Config config, platform::Clock& clock, RequestLog* log)
    : impl_(std::make_unique<Impl>(std::move(config), clock, log)) {}

CameraDevice::~CameraDevice() = default;

// Fails while another client holds the device, and logs the attempt either way.
bool CameraDevice::open() {
    const bool ok = !impl_->open && !impl_->config.faults.openFails;
    LogEntry e;
    e.op = "open";
    e.ok = ok;
    impl_->record(std::move(e));
    if (ok) {
        impl_->open = true;
    }
    return ok;
}

void CameraDevice::close() {
    // Closing a closed device does nothing: no log entry, and the module and source are not told
    // again.
    if (!impl_->open) {
        return;
    }
    impl_->open = false;
    if (impl_->streaming && impl_->source != nullptr) {
        impl_->source->stopped();
    }
    impl_->streaming = false;
    // Cleared directly, since writeRegister refuses every write once open is false. It keeps
    // register 6 in step with the streaming flag.
    impl_->regs[kRegStreaming] = 0;
    if (impl_->module != nullptr) {
        impl_->module->closed();
    }
    LogEntry e;
    e.op = "close";
    impl_->record(std::move(e));
}

bool CameraDevice::isOpen() const {
    return impl_->open;
}

bool CameraDevice::control(std::uint32_t code, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out, std::uint32_t& returned) {
    // Reset first, so a request that fails reports no output bytes.
    returned = 0;
    if (code == platform::kIoctlRegister) {
        return impl_->registerRequest(in, out, returned);
    }
    if (code == platform::kIoctlIdentity) {
        return impl_->identityRequest(in, out, returned);
    }
    LogEntry e;
    e.op = "invalid";
    e.bytes = static_cast<std::uint32_t>(in.size());
    e.extra = "\"code\":" + std::to_string(code);
    e.ok = false;
    impl_->record(std::move(e));
    return false;
}

bool CameraDevice::read(std::span<std::uint8_t> buffer, std::uint32_t& got) {
    Impl& d = *impl_;
    got = 0;
    LogEntry e;
    e.op = "frame";
    e.asked = static_cast<std::uint32_t>(std::min<std::size_t>(buffer.size(), UINT32_MAX));
    // Shared by the failure exits. It moves the entry into the log, so each path must return right
    // after calling it.
    const auto fail = [&] {
        e.bytes = 0;
        e.ok = false;
        d.record(std::move(e));
        return false;
    };
    // The window and the transfer in force when the frame is read out (or the hostile size).
    const Faults& faults = d.config.faults;
    const int w = faults.frameWidth != 0 ? faults.frameWidth : d.regs[kRegWindowWidth];
    const int h = faults.frameHeight != 0 ? faults.frameHeight : d.regs[kRegWindowHeight];
    const bool compressed = (d.regs[kRegTransfer] & kTransferCompressed) != 0;
    // Checked before waiting, so a refused read returns at once and uses up no frame number. The
    // width must be even because YUY2 stores pixels in pairs that share their colour samples.
    if (!d.open || !d.streaming || d.config.faults.readsFail || w <= 0 || h <= 0 || w % 2 != 0 ||
        w > d.config.sensorWidth || h > d.config.sensorHeight) {
        return fail();
    }
    // From here on the frame number is spent: if rendering or encoding fails below, the next read
    // goes on to a later frame, while lastFrame keeps the last one delivered.
    const std::uint64_t frame = d.awaitFrame();
    View view = d.baseView;
    view.frameNumber = static_cast<std::uint32_t>(frame);
    if (d.module != nullptr) {
        d.module->updateView(view);
    }
    // YUY2 takes two bytes per pixel, so a 640 x 480 window needs 614400 bytes. The size must be
    // set before the source or renderer is handed the buffer.
    d.picture.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2);
    std::vector<std::uint8_t> jpeg;
    FrameSource::Form form = FrameSource::Form::Yuy2;
    // A source replaces the renderer entirely and is not given the tone curve. A JPEG it returns
    // when none was asked for counts as a failure.
    if (d.source != nullptr) {
        form = d.source->frame(view, w, h, compressed, d.picture, jpeg);
        if (form == FrameSource::Form::Failed || (form == FrameSource::Form::Jpeg && !compressed)) {
            return fail();
        }
    } else if (!d.renderer.render(d.picture, w, h, view, d.tone)) {
        return fail();
    }
    // A view into picture or the local jpeg, not a copy, so neither may be resized between here
    // and the memcpy.
    std::span<const std::uint8_t> data = d.picture;
    if (form == FrameSource::Form::Jpeg) {
        if (d.config.faults.corruptJpeg) {
            corruptEntropyData(jpeg, frame);
        }
        data = jpeg;
    } else if (compressed) {
        // Only YUY2 pictures reach this step; a JPEG from the source is passed on without using
        // the uploaded quantisation tables.
        jpeg = encodeFrameJpeg(d.picture, w, h, d.quant);
        if (jpeg.empty()) {
            return fail();
        }
        if (d.config.faults.corruptJpeg) {
            corruptEntropyData(jpeg, frame);
        }
        data = jpeg;
    }
    // A buffer smaller than the frame gets its first bytes and the read still succeeds; got tells
    // the caller how many were written.
    std::size_t n = std::min(buffer.size(), data.size());
    if (d.config.faults.shortReadBytes != 0) {
        n = std::min<std::size_t>(n, d.config.faults.shortReadBytes);
    }
    std::memcpy(buffer.data(), data.data(), n);
    got = static_cast<std::uint32_t>(n);
    d.lastFrame = frame;
    e.bytes = got;
    e.ok = true;
    d.record(std::move(e));
    return true;
}

void CameraDevice::setControlModule(ControlModule* module) {
    impl_->module = module;
}

void CameraDevice::setFrameSource(FrameSource* source) {
    impl_->source = source;
}

// For inspection, so unlike a register request it works on a closed device, ignores refused reads
// and leaves no log entry. Numbers above 255 give 0.
std::uint16_t CameraDevice::reg(std::uint16_t number) const {
    if (number == kRegSensorWidth || number == kRegSensorHeight) {
        return impl_->reportedSensor(number);
    }
    return number < 256 ? impl_->regs[number] : 0;
}

std::uint32_t CameraDevice::rawProperty(std::uint16_t id) const {
    return isRaw(id) ? impl_->raw[id - kRawFirst] : 0;
}

// A reference to the live table: a later upload changes what the holder sees, so copy it to
// compare before and after.
const std::array<std::uint8_t, 256>& CameraDevice::toneCurve() const {
    return impl_->tone;
}
const std::array<std::uint16_t, 128>& CameraDevice::quantTables() const {
    return impl_->quant;
}
bool CameraDevice::streaming() const {
    return impl_->streaming;
}
std::optional<std::uint64_t> CameraDevice::lastFrameNumber() const {
    return impl_->lastFrame;
}
View CameraDevice::view() const {
    return impl_->baseView;
}
Faults& CameraDevice::faults() {
    return impl_->config.faults;
}
const Config& CameraDevice::config() const {
    return impl_->config;
}

// --- The in-process bus --------------------------------------------------------------------------

namespace {

// One client's handle on the device. It shares a Connection with the bus, and once the bus marks
// that as dead, requests fail here without reaching the device.
class InProcessHandle final : public platform::Device {
  public:
    // The device must already be open: the bus opens it before creating the handle, which just
    // counts itself and closes the device when destroyed.
    InProcessHandle(CameraDevice& device, std::shared_ptr<InProcessBus::Connection> connection)
        : device_(device), connection_(std::move(connection)) {
        ++connection_->openHandles;
    }
    ~InProcessHandle() override {
        // After a disconnect the bus has already closed the device, and a newer handle may have
        // opened it since; closing it from a stale handle would cut off that client.
        if (connection_->alive) {
            --connection_->openHandles;
            device_.close();
        }
    }
    InProcessHandle(const InProcessHandle&) = delete;
    InProcessHandle& operator=(const InProcessHandle&) = delete;

    bool control(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned) override {
        // Needed here as well, because a dead connection skips the device call that would
        // otherwise reset it.
        returned = 0;
        return connection_->alive && device_.control(code, in, out, returned);
    }
    bool read(std::span<std::uint8_t> buffer, std::uint32_t& got) override {
        got = 0;
        return connection_->alive && device_.read(buffer, got);
    }
    bool lost() const override { return !connection_->alive; }

  private:
    CameraDevice& device_;
    std::shared_ptr<InProcessBus::Connection> connection_;
};

}  // namespace

InProcessBus::InProcessBus(CameraDevice& device, std::string path)
    : device_(device), path_(std::move(path)), connection_(std::make_shared<Connection>()) {}

std::optional<std::string> InProcessBus::firstInterface() {
    if (!present_) {
        return std::nullopt;
    }
    return path_;
}

std::unique_ptr<platform::Device> InProcessBus::open(const std::string& path) {
    // The device is opened last, so a wrong path or an unplugged bus leaves its state and log
    // untouched. The device refuses a second open, so a second handle cannot be had while the
    // first still holds it.
    if (!present_ || path != path_ || !device_.open()) {
        return nullptr;
    }
    return std::make_unique<InProcessHandle>(device_, connection_);
}

void InProcessBus::disconnect() {
    // The count covers handles made by this bus, so a device opened directly, with no handle from
    // here, is not closed.
    if (connection_->openHandles > 0) {
        device_.close();
    }
    connection_->alive = false;
    // Old handles keep the dead Connection alive through their shared pointer and stay lost for
    // good, while handles opened later share this new one with a count starting at zero.
    connection_ = std::make_shared<Connection>();
}

}  // namespace korvane::sim

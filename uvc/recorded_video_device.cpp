// Loading, serving and writing recorded cameras.

#include "uvc/recorded_video_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "uvc/base64.h"

namespace korvane::uvc {

// Plays a camera back from a JSON recording and writes such recordings from a device. load reads
// and parses the text and passes it to fromJson, which checks the lists and fills the formats,
// controls, stored values and frames. Control reads and writes then work on the stored values, and
// readFrame loops over the frames from a cursor that startStream resets. recordDevice goes the
// other way through the VideoDevice interface, under the member names that fromJson looks up.
// Control access, stream starts and frame reads are refused once the camera counts as unplugged.
std::string fourccText(std::uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // The lowest byte is the first character: 0x56595559 gives "YUYV". An unprintable byte
        // becomes '?', so the text keeps its four characters but no longer converts back to the
        // same code.
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// Returns 0 for text that is not exactly four characters; callers take 0 as "no valid code".
std::uint32_t fourccFromText(const std::string& text) {
    if (text.size() != 4) {
        return 0;
    }
    return fourcc(text[0], text[1], text[2], text[3]);
}

namespace {

// Reads a whole number within [low, high], both ends included. False when there is no number, or
// it has a fraction or lies outside the range; `out` then keeps what the caller put there.
bool readInt(const Json& object, const char* key, std::int64_t low, std::int64_t high,
             std::int64_t& out) {
    const std::optional<double> v = numberMember(object, key);
    if (!v) {
        return false;
    }
    // The range is checked while the value is still a double, because converting one that does not
    // fit the integer type is undefined. NaN fails the first test, as it never equals itself.
    const double d = *v;
    if (d != std::floor(d) || d < static_cast<double>(low) || d > static_cast<double>(high)) {
        return false;
    }
    out = static_cast<std::int64_t>(d);
    return true;
}

// A list member into `list` (nullptr when absent); false, saying so in `error`, when the member
// is there and no list.
bool listMember(const Json& object, const char* key, const Json*& list, std::string& error) {
    list = member(object, key);
    if (list != nullptr && !list->is_array()) {
        error = std::string("\"") + key + "\" is not a list";
        return false;
    }
    return true;
}

// Gives 0 both for a missing member and for text of the wrong length, so one comparison covers
// both.
std::uint32_t fourccMember(const Json& object) {
    const std::string* code = textMember(object, "fourcc");
    return code == nullptr ? 0 : fourccFromText(*code);
}

// Bounds for data read from a recording: the side limit holds for listed sizes and for frames
// alike, the byte limit (64 MiB) for one decoded frame.
constexpr int kMaxSide = 8192;
constexpr std::size_t kMaxFrameBytes = 64u << 20;

}  // namespace

std::unique_ptr<RecordedVideoDevice> RecordedVideoDevice::load(const std::string& path,
                                                               std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the recording " + path;
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto json = parseJson(text.str(), error);
    if (!json) {
        error = path + ": " + error;
        return nullptr;
    }
    auto device = fromJson(*json, error);
    if (!device) {
        error = path + ": " + error;
    }
    return device;
}

// Only "card" is required; an absent list leaves that part of the device empty. The first bad
// entry rejects the whole recording, and the half-filled device is freed with `d`.
std::unique_ptr<RecordedVideoDevice> RecordedVideoDevice::fromJson(const Json& recording,
                                                                   std::string& error) try {
    std::unique_ptr<RecordedVideoDevice> d(new RecordedVideoDevice());
    const std::string* card = textMember(recording, "card");
    if (card == nullptr) {
        error = "the recording has no \"card\" name";
        return nullptr;
    }
    d->card_ = *card;
    const Json* formats = nullptr;
    if (!listMember(recording, "formats", formats, error)) {
        return nullptr;
    }
    if (formats != nullptr) {
        for (const Json& f : *formats) {
            FormatInfo info;
            if ((info.fourcc = fourccMember(f)) == 0) {
                error = "a format has no four-character \"fourcc\"";
                return nullptr;
            }
            if (const std::string* desc = textMember(f, "description"); desc != nullptr) {
                info.description = *desc;
            }
            const Json* sizes = nullptr;
            if (!listMember(f, "sizes", sizes, error)) {
                return nullptr;
            }
            if (sizes != nullptr) {
                for (const Json& s : *sizes) {
                    // An entry that is no string is dumped as JSON only so that the message can
                    // show it; the is_string test below still refuses it.
                    const std::string text = s.is_string() ? s.get<std::string>() : dumpJson(s);
                    int w = 0;
                    int h = 0;
                    char x = 0;
                    std::istringstream parse(text);
                    if (!s.is_string() || !(parse >> w >> x >> h) || x != 'x' || w < 1 || h < 1 ||
                        w > kMaxSide || h > kMaxSide) {
                        error = "a frame size is not WxH: \"" + text + "\"";
                        return nullptr;
                    }
                    info.sizes.emplace_back(w, h);
                }
            }
            d->formats_.push_back(std::move(info));
        }
    }
    const Json* controls = nullptr;
    if (!listMember(recording, "controls", controls, error)) {
        return nullptr;
    }
    if (controls != nullptr) {
        for (const Json& c : *controls) {
            ControlInfo info;
            std::int64_t id = 0;
            std::int64_t type = 0;
            std::int64_t mn = 0;
            std::int64_t mx = 0;
            std::int64_t step = 1;
            std::int64_t def = 0;
            // The limits match the 32-bit fields of ControlInfo, so the casts below lose nothing.
            // The id is unsigned and may go up to UINT32_MAX, which is why the values are held in
            // 64 bits here.
            constexpr std::int64_t lo = INT32_MIN;
            constexpr std::int64_t hi = INT32_MAX;
            if (!readInt(c, "id", 1, UINT32_MAX, id) || !readInt(c, "type", 1, 255, type) ||
                !readInt(c, "min", lo, hi, mn) || !readInt(c, "max", lo, hi, mx) ||
                !readInt(c, "default", lo, hi, def) || mn > mx) {
                error = "a control lacks a valid id, type, min, max or default";
                return nullptr;
            }
            // The step may be left out and then stays 1, but a step that is present and invalid
            // rejects the recording.
            if (member(c, "step") != nullptr && (!readInt(c, "step", 0, hi, step))) {
                error = "a control's step is not a number";
                return nullptr;
            }
            info.id = static_cast<std::uint32_t>(id);
            info.type = static_cast<std::uint32_t>(type);
            info.minimum = static_cast<std::int32_t>(mn);
            info.maximum = static_cast<std::int32_t>(mx);
            // A step of 0 is accepted and stored as 1, because setControls divides by it.
            info.step = static_cast<std::int32_t>(std::max<std::int64_t>(step, 1));
            // A default outside the range is pulled to the nearest end, whereas a recorded value
            // outside the range is an error below.
            info.defaultValue = static_cast<std::int32_t>(std::clamp(def, mn, mx));
            if (const std::string* name = textMember(c, "name"); name != nullptr) {
                info.name = *name;
            }
            info.writeOnly = flagMember(c, "write_only");
            // Without a recorded value the control starts at its default, so every control loaded
            // here has an entry in values_.
            std::int64_t value = info.defaultValue;
            if (member(c, "value") != nullptr && !readInt(c, "value", mn, mx, value)) {
                error = "control " + info.name + ": its value lies outside its range";
                return nullptr;
            }
            d->values_[info.id] = static_cast<std::int32_t>(value);
            d->controls_.push_back(std::move(info));
        }
    }
    const Json* frames = nullptr;
    if (!listMember(recording, "frames", frames, error)) {
        return nullptr;
    }
    if (frames != nullptr) {
        for (const Json& f : *frames) {
            Frame frame;
            std::int64_t w = 0;
            std::int64_t h = 0;
            const std::string* data = textMember(f, "data");
            // The order of the tests matters: the length of the text is checked before decoding,
            // so an oversized frame is refused before memory is spent on it. Four base64
            // characters carry three bytes, hence / 4 * 3.
            if ((frame.fourcc = fourccMember(f)) == 0 || !readInt(f, "width", 1, kMaxSide, w) ||
                !readInt(f, "height", 1, kMaxSide, h) || data == nullptr ||
                data->size() / 4 * 3 > kMaxFrameBytes || !base64Decode(*data, frame.bytes) ||
                frame.bytes.empty()) {
                error = "a frame lacks its fourcc, width, height or base64 data";
                return nullptr;
            }
            frame.width = static_cast<int>(w);
            frame.height = static_cast<int>(h);
            // flagged_ and frames_ share their index and must grow together; readFrame looks up
            // both at the same position.
            d->flagged_.push_back(flagMember(f, "error"));
            d->frames_.push_back(std::move(frame));
        }
    }
    return d;
} catch (const nlohmann::json::exception& e) {
    // Every member is looked at for its type before it is read; a value of a kind nothing
    // expected is still a broken recording, never a crash.
    error = std::string("the recording is malformed: ") + e.what();
    return nullptr;
}

// Returns a pointer into controls_, or nullptr for an id the recording does not list.
const ControlInfo* RecordedVideoDevice::control(std::uint32_t id) const {
    for (const ControlInfo& c : controls_) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

bool RecordedVideoDevice::getControl(std::uint32_t id, std::int32_t& value) {
    if (!plugged_) {
        error_ = "the camera was unplugged";
        return false;
    }
    const ControlInfo* c = control(id);
    if (c == nullptr || c->writeOnly) {
        error_ = c == nullptr ? "no such control" : "the control is write-only";
        return false;
    }
    value = values_[id];
    return true;
}

// A batch of one, so it obeys the same checks and rounding. The adjusted value stays in the local
// copy; a caller that wants it reads the control back.
bool RecordedVideoDevice::setControl(std::uint32_t id, std::int32_t value) {
    ControlValue v{id, value};
    return setControls(std::span<ControlValue>(&v, 1));
}

// The automatic mode that rules a control (its master in the driver) and the master's value
// that leaves the control to the user: while the master holds another, writes are refused.
bool RecordedVideoDevice::inactive(std::uint32_t id) const {
    // For white balance and focus the manual value is 0, automatic mode off. Exposure has a menu
    // instead: only V4L2_EXPOSURE_MANUAL frees the exposure time, so aperture priority blocks it
    // too.
    const struct {
        std::uint32_t slave, master;
        std::int32_t manual;
    } pairs[] = {
        {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_RED_BALANCE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_BLUE_BALANCE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0},
    };
    for (const auto& p : pairs) {
        // A control whose master the recording does not list counts as free.
        if (p.slave == id && control(p.master) != nullptr) {
            const auto it = values_.find(p.master);
            return it != values_.end() && it->second != p.manual;
        }
    }
    return false;
}

bool RecordedVideoDevice::setControls(std::span<ControlValue> values) {
    if (!plugged_) {
        error_ = "the camera was unplugged";
        return false;
    }
    // All or nothing, as the driver commits a request.
    for (const ControlValue& v : values) {
        // This pass only checks and the next one writes, so a refused entry leaves all values as
        // they were. The masters are judged by their values before the call, not by others in the
        // same batch.
        const ControlInfo* c = control(v.id);
        if (c == nullptr) {
            error_ = "no such control";
            return false;
        }
        if (c->readOnly || inactive(v.id)) {
            error_ = c->readOnly ? "the control is read-only"
                                 : "the control is inactive: its automatic mode rules it";
            return false;
        }
    }
    for (ControlValue& v : values) {
        // Not null: the first pass has found every id.
        const ControlInfo* c = control(v.id);
        // Worked in 64 bits, since the span from minimum to maximum can exceed 32.
        std::int64_t r = std::clamp<std::int64_t>(v.value, c->minimum, c->maximum);
        const std::int64_t offset = r - c->minimum;
        // Rounds to the nearest step counted from the minimum, halves upwards. With 0 to 10 in
        // steps of 4, a 6 becomes (6 + 2) / 4 * 4 = 8; a 10 becomes 12, which the next line cuts
        // back to 10.
        r = c->minimum + (offset + c->step / 2) / c->step * c->step;
        // Written back into the caller's span, so the caller sees the value that took effect.
        v.value = static_cast<std::int32_t>(std::min<std::int64_t>(r, c->maximum));
        if (!c->writeOnly) {
            values_[v.id] = v.value;
        }
    }
    return true;
}

// The format and size must match a listed mode exactly. The mode is not used to choose frames:
// readFrame hands them out with their own recorded format and size.
bool RecordedVideoDevice::startStream(std::uint32_t code, int width, int height) {
    if (!plugged_) {
        error_ = "the camera was unplugged";
        return false;
    }
    for (const FormatInfo& f : formats_) {
        if (f.fourcc == code && std::find(f.sizes.begin(), f.sizes.end(),
                                          std::make_pair(width, height)) != f.sizes.end()) {
            if (frames_.empty()) {
                error_ = "the recording holds no frames";
                return false;
            }
            streaming_ = true;
            // Each start replays from the first recorded frame.
            next_ = 0;
            return true;
        }
    }
    error_ = "the camera has no " + fourccText(code) + " " + std::to_string(width) + "x" +
             std::to_string(height) + " mode";
    return false;
}

bool RecordedVideoDevice::readFrame(Frame& frame) {
    if (!plugged_) {
        error_ = "the camera was unplugged";
        return false;
    }
    // The empty test also guards the modulo below against a division by zero.
    if (!streaming_ || frames_.empty()) {
        error_ = "not streaming";
        return false;
    }
    // Frames the driver flagged as damaged are skipped, as the kernel form skips them.
    for (std::size_t tried = 0; tried < frames_.size(); ++tried) {
        const std::size_t at = next_;
        // The cursor moves on before the flag is looked at, so a damaged frame is passed over for
        // good in this round. With three frames and the middle one flagged, reads give 0, 2, 0, 2.
        // One round at most is tried, so a recording with only damaged frames ends in an error
        // instead of an endless loop.
        next_ = (next_ + 1) % frames_.size();
        if (!flagged_[at]) {
            frame = frames_[at];
            return true;
        }
    }
    error_ = "every frame of the recording is damaged";
    return false;
}

Json frameJson(const Frame& frame) {
    Json f = Json::object();
    f["fourcc"] = fourccText(frame.fourcc);
    f["width"] = frame.width;
    f["height"] = frame.height;
    f["data"] = base64Encode(frame.bytes);
    return f;
}

// Always returns a recording. `error` is set only when the stream cannot start, and the card,
// formats and controls are still returned then, with an empty frame list.
Json recordDevice(VideoDevice& device, int frameCount, std::string& error) {
    Json r = Json::object();
    r["card"] = device.card();
    Json formats = Json::array();
    const auto formatList = device.formats();
    for (const FormatInfo& f : formatList) {
        Json fj = Json::object();
        fj["fourcc"] = fourccText(f.fourcc);
        fj["description"] = f.description;
        Json sizes = Json::array();
        for (const auto& [w, h] : f.sizes) {
            sizes.push_back(Json(std::to_string(w) + "x" + std::to_string(h)));
        }
        fj["sizes"] = std::move(sizes);
        formats.push_back(std::move(fj));
    }
    r["formats"] = std::move(formats);
    Json controls = Json::array();
    for (const ControlInfo& c : device.controls()) {
        Json cj = Json::object();
        cj["id"] = c.id;
        cj["name"] = c.name;
        cj["type"] = c.type;
        cj["min"] = c.minimum;
        cj["max"] = c.maximum;
        cj["step"] = c.step;
        cj["default"] = c.defaultValue;
        std::int32_t value = 0;
        if (c.writeOnly) {
            cj["write_only"] = true;
        } else if (device.getControl(c.id, value)) {
            cj["value"] = value;
        }
        controls.push_back(std::move(cj));
    }
    r["controls"] = std::move(controls);
    Json frames = Json::array();
    // The stream: the first format with 640 x 480, MJPEG before YUYV; else the first size.
    std::uint32_t code = 0;
    std::pair<int, int> size{0, 0};
    // The code == 0 test makes the first match final. As the wanted codes form the outer loop,
    // MJPEG at 640 x 480 wins even when the device lists YUYV first.
    for (const std::uint32_t want : {kFourccMjpeg, kFourccYuyv}) {
        for (const FormatInfo& f : formatList) {
            for (const auto& s : f.sizes) {
                if (code == 0 && f.fourcc == want && s == std::make_pair(640, 480)) {
                    code = want;
                    size = s;
                }
            }
        }
    }
    // Here the device's own order decides: a YUYV format listed before MJPEG is taken. Other
    // formats are never streamed, and without either code stays 0 and no frames are recorded.
    for (const FormatInfo& f : formatList) {
        if (code == 0 && (f.fourcc == kFourccMjpeg || f.fourcc == kFourccYuyv) &&
            !f.sizes.empty()) {
            code = f.fourcc;
            size = f.sizes.front();
        }
    }
    if (frameCount > 0 && code != 0) {
        if (!device.startStream(code, size.first, size.second)) {
            error = "cannot stream: " + device.lastError();
        } else {
            Frame frame;
            // Stops early at the first failed read and keeps the frames got so far, so the list
            // may be shorter than frameCount.
            for (int i = 0; i < frameCount && device.readFrame(frame); ++i) {
                frames.push_back(frameJson(frame));
            }
            device.stopStream();
        }
    }
    r["frames"] = std::move(frames);
    return r;
}

}  // namespace korvane::uvc

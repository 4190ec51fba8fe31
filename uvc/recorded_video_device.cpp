// Loading, serving and writing recorded cameras.

#include "uvc/recorded_video_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace korvane::uvc {

std::string fourccText(std::uint32_t code) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

std::uint32_t fourccFromText(const std::string& text) {
    if (text.size() != 4) {
        return 0;
    }
    return fourcc(text[0], text[1], text[2], text[3]);
}

namespace {

bool readInt(const Json& object, const char* key, std::int64_t low, std::int64_t high,
             std::int64_t& out) {
    const Json* v = object.find(key);
    if (v == nullptr || !v->isNumber()) {
        return false;
    }
    const double d = v->asNumber();
    if (d != std::floor(d) || d < static_cast<double>(low) || d > static_cast<double>(high)) {
        return false;
    }
    out = static_cast<std::int64_t>(d);
    return true;
}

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
    const auto json = Json::parse(text.str(), error);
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

std::unique_ptr<RecordedVideoDevice> RecordedVideoDevice::fromJson(const Json& recording,
                                                                   std::string& error) {
    std::unique_ptr<RecordedVideoDevice> d(new RecordedVideoDevice());
    const Json* card = recording.find("card");
    if (card == nullptr || !card->isString()) {
        error = "the recording has no \"card\" name";
        return nullptr;
    }
    d->card_ = card->asString();
    if (const Json* formats = recording.find("formats"); formats != nullptr) {
        for (const Json& f : formats->items()) {
            FormatInfo info;
            const Json* code = f.find("fourcc");
            if (code == nullptr || (info.fourcc = fourccFromText(code->asString())) == 0) {
                error = "a format has no four-character \"fourcc\"";
                return nullptr;
            }
            if (const Json* desc = f.find("description"); desc != nullptr) {
                info.description = desc->asString();
            }
            if (const Json* sizes = f.find("sizes"); sizes != nullptr) {
                for (const Json& s : sizes->items()) {
                    int w = 0;
                    int h = 0;
                    char x = 0;
                    std::istringstream parse(s.asString());
                    if (!(parse >> w >> x >> h) || x != 'x' || w < 1 || h < 1 || w > kMaxSide ||
                        h > kMaxSide) {
                        error = "a frame size is not WxH: \"" + s.asString() + "\"";
                        return nullptr;
                    }
                    info.sizes.emplace_back(w, h);
                }
            }
            d->formats_.push_back(std::move(info));
        }
    }
    if (const Json* controls = recording.find("controls"); controls != nullptr) {
        for (const Json& c : controls->items()) {
            ControlInfo info;
            std::int64_t id = 0;
            std::int64_t type = 0;
            std::int64_t mn = 0;
            std::int64_t mx = 0;
            std::int64_t step = 1;
            std::int64_t def = 0;
            constexpr std::int64_t lo = INT32_MIN;
            constexpr std::int64_t hi = INT32_MAX;
            if (!readInt(c, "id", 1, UINT32_MAX, id) || !readInt(c, "type", 1, 255, type) ||
                !readInt(c, "min", lo, hi, mn) || !readInt(c, "max", lo, hi, mx) ||
                !readInt(c, "default", lo, hi, def) || mn > mx) {
                error = "a control lacks a valid id, type, min, max or default";
                return nullptr;
            }
            if (c.find("step") != nullptr && (!readInt(c, "step", 0, hi, step))) {
                error = "a control's step is not a number";
                return nullptr;
            }
            info.id = static_cast<std::uint32_t>(id);
            info.type = static_cast<std::uint32_t>(type);
            info.minimum = static_cast<std::int32_t>(mn);
            info.maximum = static_cast<std::int32_t>(mx);
            info.step = static_cast<std::int32_t>(std::max<std::int64_t>(step, 1));
            info.defaultValue = static_cast<std::int32_t>(std::clamp(def, mn, mx));
            if (const Json* name = c.find("name"); name != nullptr) {
                info.name = name->asString();
            }
            if (const Json* wo = c.find("write_only"); wo != nullptr) {
                info.writeOnly = wo->asBool();
            }
            std::int64_t value = info.defaultValue;
            if (c.find("value") != nullptr && !readInt(c, "value", mn, mx, value)) {
                error = "control " + info.name + ": its value lies outside its range";
                return nullptr;
            }
            d->values_[info.id] = static_cast<std::int32_t>(value);
            d->controls_.push_back(std::move(info));
        }
    }
    if (const Json* frames = recording.find("frames"); frames != nullptr) {
        for (const Json& f : frames->items()) {
            Frame frame;
            std::int64_t w = 0;
            std::int64_t h = 0;
            const Json* code = f.find("fourcc");
            const Json* data = f.find("data");
            if (code == nullptr || (frame.fourcc = fourccFromText(code->asString())) == 0 ||
                !readInt(f, "width", 1, kMaxSide, w) || !readInt(f, "height", 1, kMaxSide, h) ||
                data == nullptr || !data->isString() ||
                data->asString().size() / 4 * 3 > kMaxFrameBytes ||
                !base64Decode(data->asString(), frame.bytes) || frame.bytes.empty()) {
                error = "a frame lacks its fourcc, width, height or base64 data";
                return nullptr;
            }
            frame.width = static_cast<int>(w);
            frame.height = static_cast<int>(h);
            const Json* flagged = f.find("error");
            d->flagged_.push_back(flagged != nullptr && flagged->asBool());
            d->frames_.push_back(std::move(frame));
        }
    }
    return d;
}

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

bool RecordedVideoDevice::setControl(std::uint32_t id, std::int32_t value) {
    ControlValue v{id, value};
    return setControls(std::span<ControlValue>(&v, 1));
}

// The automatic mode that rules a control (its master in the driver) and the master's value
// that leaves the control to the user: while the master holds another, writes are refused.
bool RecordedVideoDevice::inactive(std::uint32_t id) const {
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
        const ControlInfo* c = control(v.id);
        std::int64_t r = std::clamp<std::int64_t>(v.value, c->minimum, c->maximum);
        const std::int64_t offset = r - c->minimum;
        r = c->minimum + (offset + c->step / 2) / c->step * c->step;
        v.value = static_cast<std::int32_t>(std::min<std::int64_t>(r, c->maximum));
        if (!c->writeOnly) {
            values_[v.id] = v.value;
        }
    }
    return true;
}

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
    if (!streaming_ || frames_.empty()) {
        error_ = "not streaming";
        return false;
    }
    // Frames the driver flagged as damaged are skipped, as the kernel form skips them.
    for (std::size_t tried = 0; tried < frames_.size(); ++tried) {
        const std::size_t at = next_;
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
    f.set("fourcc", Json::string(fourccText(frame.fourcc)));
    f.set("width", Json::number(frame.width));
    f.set("height", Json::number(frame.height));
    f.set("data", Json::string(base64Encode(frame.bytes)));
    return f;
}

Json recordDevice(VideoDevice& device, int frameCount, std::string& error) {
    Json r = Json::object();
    r.set("card", Json::string(device.card()));
    Json formats = Json::array();
    const auto formatList = device.formats();
    for (const FormatInfo& f : formatList) {
        Json fj = Json::object();
        fj.set("fourcc", Json::string(fourccText(f.fourcc)));
        fj.set("description", Json::string(f.description));
        Json sizes = Json::array();
        for (const auto& [w, h] : f.sizes) {
            sizes.push(Json::string(std::to_string(w) + "x" + std::to_string(h)));
        }
        fj.set("sizes", std::move(sizes));
        formats.push(std::move(fj));
    }
    r.set("formats", std::move(formats));
    Json controls = Json::array();
    for (const ControlInfo& c : device.controls()) {
        Json cj = Json::object();
        cj.set("id", Json::number(c.id));
        cj.set("name", Json::string(c.name));
        cj.set("type", Json::number(c.type));
        cj.set("min", Json::number(c.minimum));
        cj.set("max", Json::number(c.maximum));
        cj.set("step", Json::number(c.step));
        cj.set("default", Json::number(c.defaultValue));
        std::int32_t value = 0;
        if (c.writeOnly) {
            cj.set("write_only", Json::boolean(true));
        } else if (device.getControl(c.id, value)) {
            cj.set("value", Json::number(value));
        }
        controls.push(std::move(cj));
    }
    r.set("controls", std::move(controls));
    Json frames = Json::array();
    // The stream: the first format with 640 x 480, MJPEG before YUYV; else the first size.
    std::uint32_t code = 0;
    std::pair<int, int> size{0, 0};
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
            for (int i = 0; i < frameCount && device.readFrame(frame); ++i) {
                frames.push(frameJson(frame));
            }
            device.stopStream();
        }
    }
    r.set("frames", std::move(frames));
    return r;
}

}  // namespace korvane::uvc
